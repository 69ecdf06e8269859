// The numpad: press and repeat timelines on the virtual clock, the grid as a frame table, the
// release on resigning active, and a rendered picture.
#include "Quorvellan/appkit/TactileWindow.hpp"
#include "Quorvellan/input/RemoteNumpadView.hpp"
#include "platform/device/Application.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace quorvellan {
namespace {
using platform::Point;
using platform::Rect;
using platform::testing::TouchScript;
using Lines = std::vector<std::string>;

// Every impact is logged as "light", whatever its style, into the same log as the key events, so
// haptics and keys interleave in the order they happen.
class LoggingHaptics : public platform::Haptics {
public:
    explicit LoggingHaptics(std::function<void(std::string)> sink) : sink_(std::move(sink)) {}
    void impactOccurred(platform::ImpactStyle) override { sink_("light"); }

private:
    std::function<void(std::string)> sink_;
};

// Each timeline runs on a virtual clock and starts at 0.000. Log lines are its time since
// construction plus the event.
struct NumpadFixture {
    NumpadFixture() {
        clock = std::make_shared<platform::VirtualClock>();
        platform::MainLoop::installForTesting(clock);
        start = clock->uptime();
        // The lambda captures this, so the destructor clears the shared haptics before the fixture
        // goes away.
        platform::Haptics::setShared(std::make_shared<LoggingHaptics>([this](std::string s) { note(s); }));
        window = platform::View::make<TactileWindow>();
        window->setFrame({0, 0, 390, 600});
        pad = platform::View::make<RemoteNumpadView>();
        pad->setFrame({0, 0, 390, 600});
        window->addSubview(pad);
        // A repeat is logged as "repeat" even though it also counts as down. Otherwise down or up
        // follows the flag.
        pad->onKeyEvent = [this](const std::string& k, bool down, bool rep) {
            note(std::string(rep ? "repeat " : down ? "down " : "up ") + k);
        };
        // Button frames must exist before at() or buttonFor()->frame() is read.
        window->layoutIfNeeded();
    }
    ~NumpadFixture() { platform::Haptics::setShared(nullptr); }
    void note(const std::string& what) {
        char t[16];
        // Three decimals: an uptime of 0.475 after start gives "0.475 ".
        std::snprintf(t, sizeof t, "%.3f ", clock->uptime() - start);
        log.push_back(t + what);
    }
    // The pad sits at the window's origin, so a button frame's centre is also the window point
    // that TouchScript touches.
    Point at(const char* key) const { return pad->buttonFor(key)->frame().center(); }

    std::shared_ptr<platform::VirtualClock> clock;
    double start = 0;
    std::shared_ptr<TactileWindow> window;
    std::shared_ptr<RemoteNumpadView> pad;
    Lines log;
};

struct Case {
    const char* name;
    std::function<void(TouchScript&, NumpadFixture&)> script;
    Lines expected;
};

Lines holdFive() {
    Lines l{"0.000 light", "0.000 down numpad_5"};
    for (int i = 0; i < 10; ++i) {
        char t[32];
        std::snprintf(t, sizeof t, "%.3f repeat numpad_5", 0.475 + 0.055 * i);
        l.push_back(t);
    }
    l.push_back("1.000 up numpad_5");
    return l;
}

const Case kCases[] = {
    {"a short tap", [](TouchScript& s, NumpadFixture& f) { s.down(1, f.at("numpad_7")).at(0.3).up(1); },
     {"0.000 light", "0.000 down numpad_7", "0.300 up numpad_7"}},
    {"holding 5 for one second", [](TouchScript& s, NumpadFixture& f) { s.down(1, f.at("numpad_5")).at(1.0).up(1); }, holdFive()},
    {"sliding off within the margin stops the repeat at the next tick, key up on lifting",
     [](TouchScript& s, NumpadFixture& f) {
         Point p = f.at("numpad_5");
         // Sixty points below stays within the margin, so the key stays down. The repeat due at
         // 0.530 does not come, and coming back at 0.7 does not restart it.
         s.down(1, p).at(0.5).move(1, {p.x, p.y + 60}).at(0.7).move(1, p).at(0.8).up(1);
     },
     {"0.000 light", "0.000 down numpad_5", "0.475 repeat numpad_5", "0.800 up numpad_5"}},
    {"off the key before 0.42 s: no repeat even when back in time for 0.475 s",
     [](TouchScript& s, NumpadFixture& f) {
         Point p = f.at("numpad_5");
         s.down(1, p).at(0.4).move(1, {p.x, p.y + 60}).at(0.45).move(1, p).at(0.9).up(1);
     },
     {"0.000 light", "0.000 down numpad_5", "0.900 up numpad_5"}},
    {"sliding past the drag-exit margin sends key up at once",
     [](TouchScript& s, NumpadFixture& f) {
         Point p = f.at("numpad_5");
         // Two hundred points is past the margin, so up comes at 0.2. Returning at 0.3 does not
         // press the key again.
         s.down(1, p).at(0.2).move(1, {p.x, p.y + 200}).at(0.3).move(1, p).at(1.0).up(1);
     },
     {"0.000 light", "0.000 down numpad_5", "0.200 up numpad_5"}},
    {"two keys held at once each keep their own repeat",
     [](TouchScript& s, NumpadFixture& f) { s.down(1, f.at("numpad_1")).at(0.2).down(2, f.at("numpad_add")).at(0.5).up(1).at(0.7).up(2); },
     {"0.000 light", "0.000 down numpad_1", "0.200 light", "0.200 down numpad_add", "0.475 repeat numpad_1", "0.500 up numpad_1",
      "0.675 repeat numpad_add", "0.700 up numpad_add"}},
    {"resigning active releases what is held and nothing else",
     [](TouchScript& s, NumpadFixture& f) {
         s.down(1, f.at("numpad_enter")).at(0.3);
         platform::NotificationCenter::defaultCenter().post(platform::kApplicationWillResignActive);
         // The release at 1.0 adds no second up, because resigning already released the key at
         // 0.3.
         s.at(1.0).up(1);
     },
     {"0.000 light", "0.000 down numpad_enter", "0.300 up numpad_enter"}},
};

class NumpadTimeline : public ::testing::TestWithParam<Case> {};

TEST_P(NumpadTimeline, EventsInTime) {
    NumpadFixture f;
    TouchScript s(*f.window);
    GetParam().script(s, f);
    EXPECT_EQ(f.log, GetParam().expected);
    // No button may keep a repeat timer after its touch ends.
    for (auto& p : f.pad->buttons()) EXPECT_FALSE(p.button->hasRepeatTimer()) << p.button->key();
}

INSTANTIATE_TEST_SUITE_P(Keys, NumpadTimeline, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    // Test names allow only letters, digits and underscores, so "a short tap" becomes
    // "a_short_tap". Long case names are cut to 60 characters.
    for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n.substr(0, 60);
});

TEST(NumpadLayout, A390x600PortraitPadIsBoundByItsWidth) {
    NumpadFixture f;
    auto g = RemoteNumpadView::gridFor({390, 600});
    // Four cells and three gaps fill 390 less 8 on each side: 4 × 87.329 + 3 × 8.228 = 374.
    EXPECT_NEAR(g.gap, 8.228, 1e-9);
    EXPECT_NEAR(g.cell, 87.329, 1e-9);
    // Five rows span 5 × 87.329 + 4 × 8.228 = 469.557, and the grid is centred: (600 − 469.557) /
    // 2 = 65.2215. Enter spans two rows and numpad_0 two columns: 2 × 87.329 + 8.228 = 182.886.
    struct Golden {
        const char* key;
        Rect frame;
    } golden[] = {
        {"numpad_clear", {8, 65.2215, 87.329, 87.329}},
        {"numpad_multiply", {294.671, 65.2215, 87.329, 87.329}},
        {"numpad_enter", {294.671, 351.8925, 87.329, 182.886}},
        {"numpad_0", {8, 447.4495, 182.886, 87.329}},
        {"numpad_decimal", {199.114, 447.4495, 87.329, 87.329}},
    };
    for (auto& gold : golden) {
        Rect r = f.pad->buttonFor(gold.key)->frame();
        EXPECT_NEAR(r.x(), gold.frame.x(), 1e-6) << gold.key;
        EXPECT_NEAR(r.y(), gold.frame.y(), 1e-6) << gold.key;
        EXPECT_NEAR(r.width(), gold.frame.width(), 1e-6) << gold.key;
        EXPECT_NEAR(r.height(), gold.frame.height(), 1e-6) << gold.key;
    }
    // Order, titles and looks of the table.
    ASSERT_EQ(f.pad->buttons().size(), 18u);
    // Index 3 holds the multiplication sign and index 7 the minus sign U+2212, not a hyphen.
    EXPECT_EQ(f.pad->buttons()[3].button->label().text(), "\u00d7");
    EXPECT_EQ(f.pad->buttons()[7].button->label().text(), "\u2212");
    EXPECT_EQ(f.pad->buttonFor("numpad_clear")->label().font().size, 15);
    EXPECT_EQ(f.pad->buttonFor("numpad_add")->label().font().size, 21);
    EXPECT_TRUE(f.pad->buttonFor("numpad_5")->label().font().monospacedDigits);
    EXPECT_EQ(f.pad->buttonFor("numpad_clear")->label().textColor(), platform::Color::fromHex("#d7d7da"));
}

TEST(NumpadLayout, LandscapeCellsAreBoundByTheHeight) {
    // Here 300 less 16 leaves 284 for five rows and four gaps of 10, so the cell is 48.8. The four
    // columns span 225.2 and are centred in the 984 left: originX = 8 + (984 − 225.2) / 2 = 387.4.
    auto g = RemoteNumpadView::gridFor({1000, 300});
    EXPECT_DOUBLE_EQ(g.gap, 10);
    EXPECT_NEAR(g.cell, (284 - 40) / 5.0, 1e-9);
    EXPECT_NEAR(g.originX, 8 + (984 - (4 * g.cell + 30)) / 2, 1e-9);
}

TEST(NumpadView, LeavingTheWindowReleasesAHeldKey) {
    NumpadFixture f;
    TouchScript s(*f.window);
    s.down(1, f.at("numpad_9")).at(0.2);
    // Removal alone sends up at 0.2. The later lift at 1.0 logs nothing.
    f.pad->removeFromSuperview();
    EXPECT_EQ(f.log.back(), "0.200 up numpad_9");
    s.at(1).up(1);
    EXPECT_EQ(f.log.back(), "0.200 up numpad_9");
}

TEST(NumpadView, RendersForAPerson) {
    // No fixture here, so the virtual clock is installed directly. The picture is written as a PNG
    // at scale 2 for a person to look at.
    platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    platform::OffscreenHostConfig config;
    config.size = {390, 600};
    config.scale = 2.0;
    platform::OffscreenHost host(config);
    auto pad = platform::View::make<RemoteNumpadView>();
    pad->setFrame({0, 0, 390, 600});
    host.window()->addSubview(pad);
    host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("numpad-390x600.png", "input")));
}

} // namespace
} // namespace quorvellan
