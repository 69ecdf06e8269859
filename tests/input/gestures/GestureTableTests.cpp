// Finger scripts through a real window into the gesture engine, one table row per rule: what the
// sink hears, in order.
#include "tests/input/gestures/GestureHost.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace quorvellan::testing {
namespace {
using platform::Point;
using platform::testing::TouchScript;
using Lines = std::vector<std::string>;

// One table row. The name also becomes the gtest name. The script drives fingers through the
// window, and expected must equal the sink's whole log, entry for entry and in order. The surface
// always sits at (100, 100) with height 400. Only its width varies, which matters for the
// system-chord thresholds.
struct Case {
    const char* name;
    const char* platform;
    int speedIndex;
    double surfaceWidth;
    std::function<void(TouchScript&)> script;
    Lines expected;
};

// The lift lines: one finger remaining, then none, both with zero velocity. Most tap rows expect
// one or both of them.
const std::string off1 = "contact off 1 v(0,0)";
const std::string off0 = "contact off 0 v(0,0)";

// Fingers for n-finger gestures, spread around (400, 300) inside the surface at (100, 100).
std::vector<std::pair<platform::Touch::Id, Point>> fingers(int n, Point shift = {}) {
    // Finger i (from 0) lands at (360 + 30i, 300) plus shift. For example, fingers(4) gives x 360,
    // 390, 420 and 450, which is well inside a surface spanning x 100..800.
    std::vector<std::pair<platform::Touch::Id, Point>> out;
    for (int i = 0; i < n; ++i) out.push_back({platform::Touch::Id(i + 1), Point{360.0 + 30 * i, 300} + shift});
    return out;
}
// Ids 1..n, matching the ids fingers() assigns, so up(ids(n)) lifts every finger of that gesture
// at once.
std::vector<platform::Touch::Id> ids(int n) {
    std::vector<platform::Touch::Id> out;
    for (int i = 0; i < n; ++i) out.push_back(platform::Touch::Id(i + 1));
    return out;
}

// The expected numbers show a speed factor of 0.7, 1 or 1.4 for speed index 0, 1 or 2. Each step
// is clamped before scaling: 18 pt for the pointer, 32 for a drag and 48 for a scroll. For
// example, a 100 pt pointer jump at index 2 gives 18 × 1.4 = 25.2, and an 80 pt scroll gives 48 ×
// 1.4 = 67.2.
const Case kCases[] = {
    // Taps.
    {"one finger tap clicks left", "macos", 1, 700, [](TouchScript& s) { s.down(1, {400, 300}).at(0.2).up(1); },
     {off1, "click left", off0}},
    {"a tap held 0.4 s clicks nothing", "macos", 1, 700, [](TouchScript& s) { s.down(1, {400, 300}).at(0.4).up(1); },
     {off1, off0}},
    {"two fingers 0.1 s apart lifted together click right", "macos", 1, 700,
     [](TouchScript& s) { s.down(1, {400, 300}).at(0.1).down(2, {440, 300}).at(0.25).up(ids(2)); },
     {off1, "contact on 2 v(0,0)", "click right", off0}},
    {"two fingers lifted one after the other click right", "macos", 1, 700,
     [](TouchScript& s) { s.down(1, {400, 300}).at(0.1).down(2, {440, 300}).at(0.2).up(2).at(0.25).up(1); },
     {off1, "contact on 2 v(0,0)", off1, "click right", off0}},
    {"three fingers tapping click nothing and press nothing", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(3)).at(0.1).up(ids(3)); }, {off0}},
    {"three fingers tapping on freebsd scroll and click nothing", "freebsd", 1, 700,
     [](TouchScript& s) { s.down(fingers(3)).at(0.1).up(ids(3)); }, {"contact on 3 v(0,0)", off0}},

    // The pointer decision.
    {"0.5 pt within 0.04 s stays a tap", "macos", 1, 700,
     [](TouchScript& s) { s.down(1, {400, 300}).at(0.02).move(1, {400.5, 300}).at(0.2).up(1); },
     {off1, "click left", off0}},
    {"a later sample turns the held 0.5 pt into a pointer and the tap is lost", "macos", 1, 700,
     [](TouchScript& s) {
         // The 0.5 pt move at 0.02 s alone keeps the tap. The second sample at 0.05 s makes it a
         // pointer, and the move reported is the whole 0.52 pt from the landing point at factor 1.
         // The lift then reports no click.
         s.down(1, {400, 300}).at(0.02).move(1, {400.5, 300}).at(0.05).move(1, {400.52, 300}).at(0.2).up(1);
     },
     {off1, "contact on 1 v(0,0)", "move 0.52,0", off0}},
    {"1.35 pt at once is a pointer", "macos", 1, 700, [](TouchScript& s) { s.down(1, {400, 300}).at(0.01).move(1, {400, 301.4}); },
     {off1, "contact on 1 v(0,0)", "move 0,1.4"}},
    {"a 100 pt jump moves 18 times the speed", "macos", 2, 700,
     [](TouchScript& s) { s.down(1, {400, 300}).at(0.05).move(1, {500, 300}); },
     {off1, "contact on 1 v(0,0)", "move 25.2,0"}},
    {"coalesced samples each count, clamped one by one", "macos", 0, 700,
     [](TouchScript& s) {
         // The extra {410, 300} is a coalesced sample delivered with the move. Its 10 pt step
         // becomes 10 × 0.7 = 7. The remaining 30 pt step to 440 is clamped to 18 and gives 18 ×
         // 0.7 = 12.6.
         s.down(1, {400, 300}).at(0.05).move(1, {440, 300}, {{410, 300}});
     },
     {off1, "contact on 1 v(0,0)", "move 7,0", "move 12.6,0"}},

    // Three-finger drag.
    {"2 pt of three-finger travel presses nothing", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(3)).at(0.1).move(fingers(3, {2, 0})).at(0.5).up(ids(3)); }, {off0}},
    {"2.5 pt presses and moves the whole way; 1.5 pt steps are dropped", "windows", 1, 700,
     [](TouchScript& s) {
         // Travel of 2.5 pt presses the drag button and reports all 2.5 pt. The next step, from
         // 2.5 to 4, is only 1.5 pt and is dropped.
         s.down(fingers(3)).at(0.1).move(fingers(3, {2.5, 0})).at(0.15).move(fingers(3, {4, 0}));
         // The step from 4 to 5.5 is also dropped. Steps are measured from the previous sample,
         // not from the last reported one, so the last move reports 7.6 − 5.5 = 2.1 and not 5.1.
         s.at(0.2).move(fingers(3, {5.5, 0})).at(0.25).move(fingers(3, {7.6, 0})).at(0.5).up(ids(3));
     },
     {"drag down", "move 2.5,0", "move 2.1,0", "drag up", off0}},
    {"a drag step is clamped to 32 and scaled by speed", "linux", 0, 700,
     [](TouchScript& s) { s.down(fingers(3)).at(0.1).move(fingers(3, {3, 0})).at(0.2).move(fingers(3, {103, 0})); },
     {"drag down", "move 2.1,0", "move 22.4,0"}},
    {"three to two fingers releases the button and scrolls", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(3)).at(0.1).move(fingers(3, {5, 0})).at(0.2).up(3); },
     {"drag down", "move 5,0", "drag up", "contact on 2 v(0,0)"}},
    {"three fingers scroll where drag is unknown", "freebsd", 1, 700,
     [](TouchScript& s) { s.down(fingers(3)).at(0.1).move(fingers(3, {0, 5})); },
     {"contact on 3 v(0,0)", "scroll 0,5"}},
    {"a platform that merely contains linux does not drag", "gnu/linux", 1, 700,
     [](TouchScript& s) { s.down(fingers(3)); }, {"contact on 3 v(0,0)"}},
    {"upper-case names drag", "Linux", 1, 700, [](TouchScript& s) { s.down(fingers(3)).at(0.1).move(fingers(3, {3, 0})); },
     {"drag down", "move 3,0"}},
    {"a cancel releases the drag and never clicks", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(3)).at(0.1).move(fingers(3, {3, 0})).at(0.15).cancel(); },
     {"drag down", "move 3,0", "drag up", off0}},
    {"a cancelled quick tap does not click", "macos", 1, 700, [](TouchScript& s) { s.down(1, {400, 300}).at(0.1).cancel(); },
     {off1, off0}},

    // System chords.
    {"mac four fingers up 60 pt on 700 pt: ctrl+up once", "macos", 1, 700,
     [](TouchScript& s) {
         // For a 700 pt surface the threshold lies between 38 pt (no fire) and 40 pt (fires). So
         // −30 is silent and −60 sends ctrl+up.
         s.down(fingers(4)).at(0.1).move(fingers(4, {0, -30})).at(0.15).move(fingers(4, {0, -60}));
         // Moving on to −120 does not fire a second time within the same gesture. Only the lift's
         // contact line follows.
         s.at(0.2).move(fingers(4, {0, -120})).at(0.3).up(ids(4));
     },
     {off0, "key up+ctrl", off0}},
    {"mac four fingers left switch space", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {-40, 0})); }, {off0, "key system_space_left"}},
    {"mac four fingers right switch space", "macOS", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {40, 0})); }, {off0, "key system_space_right"}},
    {"mac four fingers down", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {0, 40})); }, {off0, "key down+ctrl"}},
    {"windows up is meta+tab", "windows", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {0, -40})); }, {off0, "key tab+meta"}},
    {"windows down is meta+d", "Windows 11", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {0, 40})); }, {off0, "key d+meta"}},
    {"windows left is alt+tab", "windows", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {-40, 0})); }, {off0, "key tab+alt"}},
    {"windows right is alt+shift+tab", "windows", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {40, 0})); }, {off0, "key tab+alt+shift"}},
    {"a diagonal with equal sides is vertical", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {40, -40})); }, {off0, "key up+ctrl"}},
    {"below the threshold nothing fires", "macos", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {0, -38})); }, {off0}},
    {"a narrow surface uses the 28 pt floor", "macos", 1, 400,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {0, -27})).at(0.2).move(fingers(4, {0, -29})); },
     {off0, "key up+ctrl"}},
    {"a wide surface uses the 54 pt ceiling", "macos", 1, 1100,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {0, -53})).at(0.2).move(fingers(4, {0, -55})); },
     {off0, "key up+ctrl"}},
    {"four fingers on linux scroll", "linux", 1, 700,
     [](TouchScript& s) { s.down(fingers(4)).at(0.1).move(fingers(4, {0, -60})); }, {"contact on 4 v(0,0)", "scroll 0,-48"}},
    {"a second swipe inside the cooldown waits for a later move", "macos", 1, 700,
     [](TouchScript& s) {
         // The first swipe fires at 0.1 s. Landing four fingers logs off0 both times.
         s.down(fingers(4)).at(0.1).move(fingers(4, {0, -60})).at(0.2).up(ids(4));
         // This −60 move at 0.4 s falls inside the cooldown from the first fire, so it sends
         // nothing.
         s.at(0.3).down(fingers(4)).at(0.4).move(fingers(4, {0, -60}));
         // Once the cooldown has passed, a further 1 pt move fires, because the total travel of 61
         // pt is still past the threshold.
         s.at(0.56).move(fingers(4, {0, -61}));
     },
     {off0, "key up+ctrl", off0, off0, "key up+ctrl"}},

    // Scroll.
    {"an 80 pt scroll step is clamped to 48; the release velocity is not scaled", "macos", 2, 700,
     [](TouchScript& s) { s.down(fingers(2)).at(1.0 / 60).move(fingers(2, {0, 80})).at(0.2).up(ids(2)); },
     {"contact on 2 v(0,0)", "scroll 0,67.2", "contact off 0 v(0,27.84)"}},
    {"a short scroll with 2.5 pt of travel is no tap", "macos", 1, 700,
     [](TouchScript& s) {
         // The two 1.3 pt scroll steps add up to 2.6 pt of travel, which is past the tap limit, so
         // the lift reports no right click.
         s.down(fingers(2)).at(0.05).move(fingers(2, {0, 1.3})).at(0.1).move(fingers(2, {0, 2.6})).at(0.2).up(ids(2));
     },
     {"contact on 2 v(0,0)", "scroll 0,1.3", "scroll 0,1.3", "contact off 0 v(0,0.357)"}},
    {"2.4 pt of scroll travel is still a tap", "macos", 1, 700,
     [](TouchScript& s) {
         // A total of 2.4 pt stays within the limit, so "click right" comes before the final
         // contact line.
         s.down(fingers(2)).at(0.05).move(fingers(2, {0, 1.2})).at(0.1).move(fingers(2, {0, 2.4})).at(0.2).up(ids(2));
     },
     {"contact on 2 v(0,0)", "scroll 0,1.2", "scroll 0,1.2", "click right", "contact off 0 v(0,0.329)"}},

    // What never counts.
    {"a touch beginning outside the surface and its margin never counts", "macos", 1, 700,
     [](TouchScript& s) { s.down(1, {83, 300}).at(0.1).move(1, {400, 300}).at(0.2).up(1); }, {}},
    {"a touch within the 16 pt margin counts", "macos", 1, 700, [](TouchScript& s) { s.down(1, {85, 300}).at(0.1).up(1); },
     {off1, "click left", off0}},
    {"an untracked finger lifting does not end a live gesture", "macos", 1, 700,
     [](TouchScript& s) {
         // Finger 1 has already become a pointer, moving 10 pt at factor 1.
         s.down(1, {400, 300}).at(0.05).move(1, {410, 300});
         // Finger 9 lands at (20, 20), outside the surface and its 16 pt margin (x starts at 100 −
         // 16 = 84). It is never tracked, so its lift leaves finger 1's gesture alive and the next
         // move still reports 10 pt.
         s.at(0.1).down(9, {20, 20}).at(0.15).up(9).at(0.2).move(1, {420, 300});
     },
     {off1, "contact on 1 v(0,0)", "move 10,0", "move 10,0"}},
};

// Runs ReportsInOrder once for each entry of kCases.
class GestureTable : public ::testing::TestWithParam<Case> {};

// Each run builds a fresh virtual clock, window, host and sink, so no state carries over from one
// row to the next.
TEST_P(GestureTable, ReportsInOrder) {
    const Case& c = GetParam();
    auto clock = std::make_shared<platform::VirtualClock>();
    // Installed before any view is made, so the whole script runs against the virtual clock.
    platform::MainLoop::installForTesting(clock);
    auto window = platform::View::make<platform::Window>();
    window->setFrame({0, 0, 1400, 700});
    auto host = platform::View::make<GestureHostView>();
    host->setFrame({0, 0, 1400, 700});
    // Surface coordinates are in the host's space. The host sits at the window's origin, so script
    // points in window space and surface space line up.
    host->surface->setFrame({100, 100, c.surfaceWidth, 400});
    host->platform = c.platform;
    host->speedIndex = c.speedIndex;
    RecordingGestureSink sink;
    // The sink is attached before the host enters the window and before any touch is scripted, so
    // every report lands in sink.log.
    host->engine.setSink(&sink);
    window->addSubview(host);
    TouchScript script(*window);
    c.script(script);
    // The whole log is compared. Extra, missing or reordered entries all fail.
    EXPECT_EQ(sink.log, c.expected);
}

// gtest test names allow only letters, digits and underscores. For example, "one finger tap clicks
// left" becomes "one_finger_tap_clicks_left".
INSTANTIATE_TEST_SUITE_P(Rules, GestureTable, ::testing::ValuesIn(kCases), [](const auto& info) {
    std::string n;
    // The cast avoids passing a negative char to isalnum, whose behaviour for such values is
    // undefined.
    for (char ch : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
    return n;
});

} // namespace
} // namespace quorvellan::testing
