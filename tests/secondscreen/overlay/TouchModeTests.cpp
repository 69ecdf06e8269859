/*
 * Drives the second-screen overlay with scripted touches and checks what it reports. A TouchScript
 * replays timed finger and pencil contacts on an OverlayFixture. The fixture's delegate records
 * trackpad events as text lines, and take() returns and clears them, while f.touches collects the
 * absolute touches sent in pencil mode. The cases cover taps by finger count, when a finger
 * becomes a pointer and how far it moves, multi-finger gestures that differ by the configured
 * desktop platform, and how pencil mode picks the one touch it forwards.
 */
#include "Quorvellan/secondscreen/SecondScreenOverlayView.hpp"

#include "tests/secondscreen/overlay/OverlayFixture.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;
using namespace quorvellan::testing;
using namespace platform;
using Lines = std::vector<std::string>;
using platform::testing::TouchScript;

namespace {

// A one-finger hold of 0.3 s still clicks but 0.4 s does not, so the tap time limit lies between
// the two. Under freebsd, three fingers produce no click.
TEST(SecondScreenTrackpad, TapsClickByFingerCount) {
    struct Case {
        const char* name;
        int fingers;
        double hold;
        Lines expected;
    };
    const Case cases[] = {
        {"one finger", 1, 0.1, {"contact off 1 v(0,0)", "click left", "contact off 0 v(0,0)"}},
        {"one finger held 0.3 s still clicks", 1, 0.3, {"contact off 1 v(0,0)", "click left", "contact off 0 v(0,0)"}},
        {"one finger held 0.4 s does not", 1, 0.4, {"contact off 1 v(0,0)", "contact off 0 v(0,0)"}},
        {"two fingers", 2, 0.1, {"contact on 2 v(0,0)", "click right", "contact off 0 v(0,0)"}},
        {"three fingers click nothing (linux: scroll)", 3, 0.1, {"contact on 3 v(0,0)", "contact off 0 v(0,0)"}},
    };
    for (const auto& c : cases) {
        // A new fixture for each case, so no timing or contact state carries over from the case
        // before.
        OverlayFixture f;
        f.overlay->setConfiguredDesktopPlatform("freebsd");
        std::vector<std::pair<TouchScript::Id, Point>> fingers;
        std::vector<TouchScript::Id> ids;
        for (int i = 0; i < c.fingers; ++i) {
            // Fingers are 30 pt apart on y = 200 and use ids 1..n; the same ids are lifted
            // together.
            fingers.push_back({TouchScript::Id(i + 1), {200.0 + 30 * i, 200}});
            ids.push_back(TouchScript::Id(i + 1));
        }
        f.script->down(fingers).wait(c.hold).up(ids);
        EXPECT_EQ(f.delegate->take(), c.expected) << c.name;
        // The feedback dot is hidden once every finger is up, whatever the finger count.
        EXPECT_TRUE(f.overlay->touchFeedbackDot->isHidden()) << c.name;
    }
}

// With speed 1.4, the pointer decision reports all movement gathered since the down: 204 − 200 = 4
// pt × 1.4 = 5.6. The next 30 pt sample is limited to 18 pt, and 18 × 1.4 = 25.2.
TEST(SecondScreenTrackpad, PointerDecisionAndClamp) {
    OverlayFixture f;
    f.delegate->speed = 1.4;
    // 3 pt within 0.07 s waits; after 0.07 s the next sample decides, with everything gathered.
    f.script->down(1, {200, 200}).wait(0.02).move(1, {203, 200}).wait(0.06).move(1, {204, 200});
    EXPECT_EQ(f.delegate->take(), (Lines{"contact off 1 v(0,0)", "contact on 1 v(0,0)", "move 5.6,0"}));
    // A 30 pt sample moves 18 pt (x speed).
    f.script->move(1, {234, 200});
    EXPECT_EQ(f.delegate->take(), (Lines{"move 25.2,0"}));
    EXPECT_FALSE(f.overlay->touchFeedbackDot->isHidden());
    // While a finger is down, the feedback dot is visible and 40 pt wide.
    EXPECT_DOUBLE_EQ(f.overlay->touchFeedbackDot->bounds().width(), 40);
    f.script->up(1);
    EXPECT_EQ(f.delegate->take(), (Lines{"contact off 0 v(0,0)"})) << "a 30 pt sample is no tap";

    // Drifting into pointer mode (all samples under 6 pt) still clicks when lifted in time.
    f.script->at(10).down(1, {300, 300}).wait(0.08).move(1, {301, 300}).wait(0.1).up(1);
    EXPECT_EQ(f.delegate->take(),
              (Lines{"contact off 1 v(0,0)", "contact on 1 v(0,0)", "move 1.4,0", "click left", "contact off 0 v(0,0)"}));
}

// The first 1 pt move (about 1.41 pt diagonally) is under the 2.5 pt threshold. The second puts
// the fingers (3,2) from the start, about 3.6 pt away, so the button goes down and the whole
// gathered offset is sent as one move.
TEST(SecondScreenTrackpad, ThreeFingerDragOnLinux) {
    OverlayFixture f;
    f.overlay->setConfiguredDesktopPlatform("linux");
    f.script->down({{1, {200, 200}}, {2, {230, 200}}, {3, {260, 200}}});
    f.script->move({{1, {201, 201}}, {2, {231, 201}}, {3, {261, 201}}});
    EXPECT_TRUE(f.delegate->take().empty()) << "below 2.5 pt nothing happens";
    f.script->move({{1, {203, 202}}, {2, {233, 202}}, {3, {263, 202}}});
    EXPECT_EQ(f.delegate->take(), (Lines{"drag down", "move 3,2"}));
    // Choosing pencil mode mid-drag releases the button first, then reports the mode.
    f.overlay->setTouchMode(1);
    EXPECT_EQ(f.delegate->take(), (Lines{"drag up", "mode pencil"}));
}

TEST(SecondScreenTrackpad, SystemSwipeThresholdsByWidthAndCooldown) {
    struct Case {
        double width;
        double threshold;
    };
    for (auto c : {Case{390, 28}, Case{844, 46.42}, Case{1194, 54}}) {
        OverlayFixture f({c.width, 390});
        f.overlay->setConfiguredDesktopPlatform("macos");
        auto fingers = [](double dx) {
            return std::vector<std::pair<TouchScript::Id, Point>>{
                {1, {150 + dx, 150}}, {2, {180 + dx, 150}}, {3, {210 + dx, 150}}, {4, {240 + dx, 150}}};
        };
        f.script->down(fingers(0));
        f.delegate->take();
        f.script->move(fingers(-(c.threshold - 0.5)));
        EXPECT_TRUE(f.delegate->take().empty()) << c.width;
        f.script->move(fingers(-(c.threshold + 0.01)));
        EXPECT_EQ(f.delegate->take(), (Lines{"key system_space_left"})) << c.width;
        // Going much further in the same touch phase does not fire again.
        f.script->move(fingers(-(c.threshold + 40)));
        EXPECT_TRUE(f.delegate->take().empty()) << "once per phase";
        f.script->up({1, 2, 3, 4});
        f.delegate->take();
        // A second swipe within 0.45 s fires only once the cool-down has passed.
        f.script->wait(0.1).down(fingers(0));
        f.script->move(fingers(c.threshold + 1));
        EXPECT_EQ(f.delegate->take(), (Lines{"contact off 0 v(0,0)"})) << "still cooling down";
        f.script->wait(0.4).move(fingers(c.threshold + 2));
        EXPECT_EQ(f.delegate->take(), (Lines{"key system_space_right"})) << c.width;
    }
}

// Under windows, each four-finger direction maps to its own key chord. The 50,50 diagonal gives
// the same chord as straight down.
TEST(SecondScreenTrackpad, WindowsChordsAndLinuxScroll) {
    OverlayFixture f;
    f.overlay->setConfiguredDesktopPlatform("windows");
    auto four = [](double dx, double dy) {
        return std::vector<std::pair<TouchScript::Id, Point>>{
            {1, {300 + dx, 200 + dy}}, {2, {330 + dx, 200 + dy}}, {3, {360 + dx, 200 + dy}}, {4, {390 + dx, 200 + dy}}};
    };
    struct Case {
        double dx, dy;
        const char* line;
    };
    double t = 0;
    for (auto c : {Case{0, -60, "key tab+meta"}, Case{0, 60, "key d+meta"}, Case{-60, 0, "key tab+alt"},
                   Case{60, 0, "key tab+alt+shift"}, Case{50, 50, "key d+meta"}}) {
        // Each gesture starts one second after the one before, so no chord begins right after the
        // last.
        f.script->at(t += 1).down(four(0, 0));
        f.delegate->take();
        f.script->move(four(c.dx, c.dy));
        EXPECT_EQ(f.delegate->take(), (Lines{c.line})) << c.dx << "," << c.dy;
        f.script->up({1, 2, 3, 4});
    }
    // Switching to linux makes four fingers a scroll contact instead of a chord.
    f.overlay->setConfiguredDesktopPlatform("linux");
    f.delegate->take();
    f.script->at(t += 1).down(four(0, 0));
    EXPECT_EQ(f.delegate->take(), (Lines{"contact on 4 v(0,0)"})) << "four fingers scroll on linux";
}

// Only touch 1, whose down was sent first, is forwarded, always as id0 with p1. Positions are
// fractions of the overlay: 211/844 = 0.25, 195/390 = 0.5, 221/844 ≈ 0.262. The 0.4 s hold before
// the lift keeps the end an up instead of a click.
TEST(SecondScreenPencil, StrokeBelongsToTheTouchWhoseDownWasSent) {
    OverlayFixture f;
    f.overlay->setTouchMode(1);
    f.delegate->take();
    f.script->down(1, {211, 195});
    f.script->down(2, {500, 300});
    f.script->move(2, {510, 300});
    f.script->move(1, {221, 195});
    f.script->up(2);
    f.script->wait(0.4).up(1);
    EXPECT_EQ(f.touches, (Lines{"down id0 0.25,0.5 p1", "move id0 0.262,0.5 p1", "up id0 0.262,0.5 p1"}));
    EXPECT_TRUE(f.delegate->log.empty()) << "pencil mode sends nothing to the trackpad";
    f.touches.clear();
    // Short and quick: a click. Cancelled: up with pressure 0.
    f.script->down(1, {100, 100}).wait(0.1).move(1, {104, 100}).up(1);
    EXPECT_EQ(f.touches.back(), "click id0 0.123,0.256 p1");
    f.touches.clear();
    f.script->down(1, {100, 100}).cancel();
    EXPECT_EQ(f.touches, (Lines{"down id0 0.118,0.256 p1", "up id0 0.118,0.256 p0"}));
}

// The touch that closes the menu card is swallowed through its move and up. In pencil mode nothing
// reaches f.touches, and in trackpad mode the delegate gets nothing.
TEST(SecondScreenPencil, CardClosingTouchIsIgnoredInEveryPhase) {
    OverlayFixture f;
    f.overlay->setTouchMode(1);
    f.overlay->showMenuCard(false);
    f.script->down(1, {100, 100});
    f.settleAnimations();
    EXPECT_FALSE(f.overlay->isMenuCardOpen());
    f.script->move(1, {150, 100}).up(1);
    EXPECT_TRUE(f.touches.empty());
    // Trackpad mode: the swallowed touch's cancel does not end another gesture either.
    f.overlay->setTouchMode(0);
    f.overlay->showMenuCard(false);
    f.delegate->take();
    f.script->down(1, {100, 100});
    f.settleAnimations();
    f.script->move(1, {130, 100}).up(1);
    EXPECT_TRUE(f.delegate->take().empty());
}

// A pencil-type touch in trackpad mode goes out as absolute touches rather than trackpad events.
// (422,195) becomes 0.5,0.5, and a force of 2.083 is reported as p0.5.
TEST(SecondScreenPencil, ApplePencilInTrackpadModeIsAbsolute) {
    OverlayFixture f;
    f.script->down(9, {422, 195}, TouchType::pencil, 2.083);
    f.script->move(9, {432, 195});
    f.script->wait(0.5).up(9);
    ASSERT_EQ(f.touches.size(), 3u);
    EXPECT_EQ(f.touches[0], "down id0 0.5,0.5 p0.5");
    EXPECT_EQ(f.touches[2].substr(0, 2), "up");
    EXPECT_TRUE(f.delegate->log.empty());
    // Fingers keep working afterwards.
    f.script->down(1, {200, 200}).up(1);
    EXPECT_EQ(f.delegate->take(), (Lines{"contact off 1 v(0,0)", "click left", "contact off 0 v(0,0)"}));
}

} // namespace
