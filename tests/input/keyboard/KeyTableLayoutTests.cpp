// The key tables, the layout maths and the typography rules as tables of numbers, and the deck
// rendered so a person can look at it.
#include "Quorvellan/input/RemoteKeyboardDeckView.hpp"
#include "Quorvellan/input/RemoteKeyboardKeys.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

namespace quorvellan {
namespace {
using platform::Rect;
using Role = KeySpec::LayoutRole;

// The number of keys in each row.
std::vector<std::size_t> counts(const KeyRows& rows) {
    std::vector<std::size_t> out;
    for (auto& r : rows) out.push_back(r.size());
    return out;
}
// Rounded to two decimals so the table compares exactly. For example, 15.366 becomes 15.37.
std::vector<double> weights(const KeyRows& rows) {
    std::vector<double> out;
    for (auto& r : rows) out.push_back(std::round(rowWeight(r) * 100) / 100);
    return out;
}

// Every full-sized table has six rows of 14.5 units. The compact tables have five rows. Only the
// last compact row differs, with 10 keys on macOS and 11 elsewhere.
TEST(KeyTable, RowCountsAndWeightsPerPlatformAndSize) {
    struct Row {
        const char* platform;
        bool full;
        std::vector<std::size_t> counts;
        std::vector<double> weights;
    } rows[] = {
        {"macos", true, {14, 14, 14, 13, 12, 11}, {14.5, 14.5, 14.5, 14.5, 14.5, 14.5}},
        {"windows", true, {14, 14, 14, 13, 12, 11}, {14.5, 14.5, 14.5, 14.5, 14.5, 14.5}},
        {"linux", true, {14, 14, 14, 13, 12, 11}, {14.5, 14.5, 14.5, 14.5, 14.5, 14.5}},
        {"macos", false, {15, 14, 13, 12, 10}, {15.37, 14.55, 14.35, 14, 14.35}},
        {"windows", false, {15, 14, 13, 12, 11}, {15.37, 14.55, 14.35, 14, 15.7}},
        {"linux", false, {15, 14, 13, 12, 11}, {15.37, 14.55, 14.35, 14, 15.7}},
    };
    for (auto& r : rows) {
        KeyRows t = remoteKeyboardKeyRows(r.platform, r.full);
        EXPECT_EQ(counts(t), r.counts) << r.platform << r.full;
        EXPECT_EQ(weights(t), r.weights) << r.platform << r.full;
    }
}

// On macOS, the top row ends with the lock key and the bottom row starts with fn. Key [0][8] is
// F8: it sends play/pause, shows the label "F8" and has an empty title. A newline in a title
// splits it into two lines.
TEST(KeyTable, TheMacFullSizedEndsAndTheOtherPlatformsDiffer) {
    KeyRows mac = remoteKeyboardKeyRows("macos", true);
    EXPECT_EQ(mac[0].back().action, KeyAction::key("system_lock_screen"));
    EXPECT_EQ(mac[0].back().functionIcon, FunctionIcon::lock);
    EXPECT_EQ(mac[0].back().accessibilityTitle, "Lock screen");
    EXPECT_EQ(mac[5].front().action, KeyAction::modifier("fn"));
    EXPECT_EQ(mac[5].front().accessibilityTitle, "Function");
    EXPECT_EQ(mac[0][8].action, KeyAction::function("system_media_play_pause", "f8"));
    EXPECT_EQ(mac[0][8].functionLabel, "F8");
    EXPECT_EQ(mac[0][8].title, "");
    EXPECT_EQ(mac[5][1].title, "⌃\ncontrol");
    EXPECT_TRUE(mac[5][1].edgeAligned);
    EXPECT_FALSE(mac[5][0].edgeAligned); // fn
    EXPECT_FALSE(mac[5][4].edgeAligned); // space
    EXPECT_EQ(mac[5][4].accessibilityTitle, "");
    EXPECT_EQ(mac[1][1].title, "!\n1");  // shifted above base
    EXPECT_EQ(mac[2][1].title, "Q");
    EXPECT_EQ(mac[5][9].layoutRole, Role::arrowBottom);

    KeyRows linux = remoteKeyboardKeyRows("linux", true);
    EXPECT_EQ(linux[0].back().action, KeyAction::key("delete"));
    EXPECT_EQ(linux[0][1].title, "F1");
    EXPECT_EQ(linux[0][1].action, KeyAction::key("f1"));
    EXPECT_EQ(linux[5][1].title, "Super");
    EXPECT_EQ(linux[5][1].action, KeyAction::modifier("meta"));
    EXPECT_EQ(remoteKeyboardKeyRows("windows", true)[5][1].title, "Win");

    KeyRows compact = remoteKeyboardKeyRows("macos", false);
    EXPECT_EQ(compact[1].back().title, "\\");
    EXPECT_DOUBLE_EQ(compact[1].back().weight, 1.2);
    // No key in the compact table is edge-aligned.
    for (auto& row : compact)
        for (auto& k : row) EXPECT_FALSE(k.edgeAligned);
    // An unknown platform gets the macOS table.
    EXPECT_EQ(remoteKeyboardKeyRows("freebsd", true), mac);
}

TEST(KeyLayout, FullSizedDeckAt1024x300) {
    KeyRows t = remoteKeyboardKeyRows("macos", true);
    // A row spans 14.5 × 47.8 − 4.541 = 688.559 pt. It is centred at (1024 − 688.559) / 2 =
    // 167.7205. Six rows span 6 × 47.8 − 4.541 = 282.259 pt, so the first row's top is (300 −
    // 282.259) / 2 = 8.8705.
    KeyboardMetrics m = keyboardMetrics(t, {1024, 300}, true);
    EXPECT_NEAR(m.horizontalMargin, 12.288, 1e-9);
    EXPECT_NEAR(m.verticalMargin, 6.6, 1e-9);
    EXPECT_NEAR(m.unit, 47.8, 1e-9);
    EXPECT_NEAR(m.gap, 4.541, 1e-9);
    EXPECT_NEAR(m.unit - m.gap, 43.259, 1e-9);
    EXPECT_NEAR(m.firstRowTop, 8.8705, 1e-9);

    // Frames round outward: the origin is floored and the far edge ceiled. For esc, 1.5 × 47.8 −
    // 4.541 = 67.159 wide, x runs from 167.72 to 234.88, which becomes 167 to 235, width 68. Its
    // height runs from 8.87 to 52.13, which becomes 8 to 53.
    auto f = keyboardKeyFrames(t, {1024, 300}, true);
    // Every row starts at x 167.7205 (made integral: 167) and rows are 47.8 apart.
    struct Golden {
        std::size_t row, key;
        Rect frame;
    } golden[] = {
        {0, 0, {167, 8, 68, 45}},    // esc, 1.5 units
        {0, 1, {239, 8, 44, 45}},    // F1
        {1, 0, {167, 56, 44, 44}},   // ` (its bottom 99.93 rounds up to 100)
        {5, 0, {167, 247, 44, 45}},  // fn
        {5, 8, {765, 247, 44, 22}},  // up arrow, upper half
        {5, 9, {765, 270, 44, 22}},  // down arrow, under it in the same column
        {5, 10, {813, 247, 44, 45}}, // right arrow right after that column
        {5, 7, {717, 247, 44, 45}},  // left arrow
    };
    for (auto& g : golden) EXPECT_EQ(f[g.row][g.key], g.frame) << g.row << "," << g.key;
    // Every row has the same width, so every row's first key starts at x 167.
    for (std::size_t r = 0; r < f.size(); ++r) EXPECT_EQ(f[r][0].x(), 167) << r;
}

TEST(KeyLayout, ATinyDeckNeverGoesBelowAnEighteenPointUnit) {
    KeyRows t = remoteKeyboardKeyRows("windows", true);
    // The unit is floored at 18 pt and the gap is 2 pt, even though 120 × 60 is too small for the
    // table.
    KeyboardMetrics m = keyboardMetrics(t, {120, 60}, true);
    EXPECT_DOUBLE_EQ(m.unit, 18);
    EXPECT_DOUBLE_EQ(m.gap, 2);
    // Empty rows give no frames.
    EXPECT_TRUE(keyboardKeyFrames({}, {100, 100}, true).empty());
}

TEST(KeyTypographyRules, RatiosCapsAndWeights) {
    KeyRows full = remoteKeyboardKeyRows("macos", true);
    KeyRows compact = remoteKeyboardKeyRows("macos", false);
    struct Row {
        const char* what;
        KeySpec spec;
        double height;
        bool full;
        double size;
        platform::FontWeight weight;
    } rows[] = {
        {"esc in the top row", full[0][0], 43.259, true, 10.38216, platform::FontWeight::regular},
        {"a top-row key caps at 13", full[0][1], 80, true, 13, platform::FontWeight::medium},
        {"delete (6 characters) uses 0.18", full[1].back(), 43.259, true, 8, platform::FontWeight::regular},
        {"delete caps at 18", full[1].back(), 200, true, 18, platform::FontWeight::regular},
        {"fn uses 0.29, medium", full[5][0], 43.259, true, 12.54511, platform::FontWeight::medium},
        {"control (two lines, 9) uses 0.18", full[5][1], 60, true, 10.8, platform::FontWeight::regular},
        {"tab (3) uses 0.22", full[2][0], 43.259, true, 9.51698, platform::FontWeight::regular},
        {"a compact letter caps at 15", compact[1][1], 80, false, 15, platform::FontWeight::medium},
        {"small keys floor at 8", compact[1][1], 10, false, 8, platform::FontWeight::medium},
    };
    for (auto& r : rows) {
        KeyTypography t = keyTypography(r.spec, r.height, r.full);
        EXPECT_NEAR(t.fontSize, r.size, 1e-4) << r.what;
        EXPECT_EQ(t.weight, r.weight) << r.what;
    }
    KeyTypography esc = keyTypography(full[0][0], 43.259, true);
    EXPECT_TRUE(esc.bottomAligned);
    // Esc's left and bottom insets grow with height, from 7 at 43.259 to 11 at 100. The top and
    // right insets stay at 4 and 5.
    EXPECT_NEAR(esc.contentInsets.left, 7, 1e-9);
    EXPECT_NEAR(esc.contentInsets.bottom, 7, 1e-9);
    EXPECT_EQ(esc.contentInsets.top, 4);
    EXPECT_EQ(esc.contentInsets.right, 5);
    EXPECT_NEAR(keyTypography(full[0][0], 100, true).contentInsets.left, 11, 1e-9);
    EXPECT_EQ(keyTypography(full[2][1], 43.259, true).contentInsets, platform::EdgeInsets{});
    // The corner radius is 0.1 × height, kept between 4 and 7: 20 gives 4 and 90 gives 7.
    EXPECT_NEAR(keyTypography(full[2][1], 43.259, true).cornerRadius, 4.3259, 1e-9);
    EXPECT_EQ(keyTypography(full[2][1], 20, true).cornerRadius, 4);
    EXPECT_EQ(keyTypography(full[2][1], 90, true).cornerRadius, 7);
}

TEST(KeyLabels, CompactLabelsFollowShiftAndCapsLock) {
    KeyRows compact = remoteKeyboardKeyRows("macos", false);
    const KeySpec& q = compact[1][1];
    const KeySpec& one = compact[0][2];
    struct Row {
        bool shift, caps;
        const char* q;
        const char* one;
    } rows[] = {{false, false, "q", "1"}, {false, true, "Q", "1"}, {true, false, "Q", "!"}, {true, true, "q", "!"}};
    // On compact keys, shift and caps lock each flip a letter's case, so both together give lower
    // case. Digits follow shift only.
    for (auto& r : rows) {
        EXPECT_EQ(displayedTitle(q, false, r.shift, r.caps), r.q);
        EXPECT_EQ(displayedTitle(one, false, r.shift, r.caps), r.one);
    }
    KeyRows full = remoteKeyboardKeyRows("macos", true);
    EXPECT_EQ(displayedTitle(full[2][1], true, true, false), "Q");
    // A two-line full-size title stays the same whatever shift and caps lock are.
    EXPECT_EQ(displayedTitle(full[1][2], true, true, true), "@\n2");
}

TEST(KeyboardDeckView, LaysOutItsKeysAndRendersForAPerson) {
    platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    platform::OffscreenHostConfig config;
    config.size = {1024, 300};
    config.scale = 2.0;
    platform::OffscreenHost host(config);
    auto deck = platform::View::make<RemoteKeyboardDeckView>();
    // Before configure, the deck is compact macOS with 5 rows.
    EXPECT_EQ(deck->platform(), "macos");
    EXPECT_FALSE(deck->isFullSized());
    EXPECT_EQ(deck->rows().size(), 5u);
    deck->setFrame({0, 0, 1024, 300});
    host.window()->addSubview(deck);
    deck->configure("macos", true);
    host.renderFrame();
    auto expected = keyboardKeyFrames(deck->keyRows(), {1024, 300}, true);
    // Every button's frame must equal the layout maths for the configured table and size.
    for (std::size_t r = 0; r < expected.size(); ++r)
        for (std::size_t k = 0; k < expected[r].size(); ++k) EXPECT_EQ(deck->rows()[r][k]->frame(), expected[r][k]);
    auto esc = deck->rows()[0][0];
    // Esc's font follows the 0.24 ratio of its own bounds height.
    EXPECT_NEAR(esc->titleLabel().font().size, 0.24 * esc->bounds().height(), 1e-9);
    ASSERT_TRUE(deck->rows()[0][8]->functionGlyph());
    EXPECT_EQ(deck->rows()[0][8]->functionLabel()->text(), "F8");
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("deck-macos-1024x300.png", "input")));

    // Switches to the compact Windows table and renders it again.
    deck->configure("windows", false);
    host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("deck-windows-compact-1024x300.png", "input")));
}

} // namespace
} // namespace quorvellan
