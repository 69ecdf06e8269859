// The gamepad: layout goldens and rule tables, the controls through a real window on the virtual
// clock, the reporting rule, gyro steering on scripted quaternions, the sensor fusion on synthetic
// streams, and pictures of the three layouts.
#include "Quorvellan/input/GamepadLayout.hpp"
#include "Quorvellan/input/GyroSteering.hpp"
#include "Quorvellan/input/XboxControllerView.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/device/MotionSource.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace quorvellan {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
using platform::testing::TouchScript;
using Mode = ControllerLayoutMode;

// ---- pure rules ----

TEST(GamepadLayout, PhoneLandscapeGolden) {
    const auto area = controllerArea({844, 390});
    EXPECT_EQ(area, (Rect{0, 0, 844, 352}));
    // Golden frames for landscape with large reach off. Unlike gyro mode below, this layout
    // supplies no wheel, so f.wheel stays empty.
    const auto f = controllerLayoutFrames(Mode::landscape, area, false);
    EXPECT_NEAR(f.leftTrigger.x(), 67.52, 1e-9);
    EXPECT_NEAR(f.leftTrigger.width(), 164, 1e-9);
    EXPECT_NEAR(f.leftTrigger.height(), 36.96, 1e-9);
    EXPECT_NEAR(f.leftStick->width(), 102, 1e-9);
    EXPECT_NEAR(f.dpad->width(), 137.7, 1e-9);
    EXPECT_NEAR(f.y.midX(), 708.96, 1e-9);
    EXPECT_NEAR(f.a.width(), 56.548, 1e-9);
    // The face buttons sit on a diamond with a step of 62.2028. B lies one step right of Y, and A
    // lies two steps below Y, so Y and A share a column.
    EXPECT_NEAR(f.b.midX() - f.y.midX(), 62.2028, 1e-9);
    EXPECT_NEAR(f.a.midY() - f.y.midY(), 2 * 62.2028, 1e-9);
    EXPECT_FALSE(f.wheel);
}

TEST(GamepadLayout, LargeReachBoundaryAndSwitcher) {
    // Large reach needs the flag on and a height of at least 600, so 599 falls short. With the
    // flag off, even a 1366×1024 tablet gets false.
    EXPECT_FALSE(usesLargeReachLayout(true, {1000, 599}));
    EXPECT_TRUE(usesLargeReachLayout(true, {1000, 600}));
    EXPECT_FALSE(usesLargeReachLayout(false, {1366, 1024}));
    // On a large tablet the landscape band is the lowest 360 pt.
    const auto f = controllerLayoutFrames(Mode::landscape, controllerArea({1366, 1024}), true);
    // Traced: the area ends at 1024 − 38 = 986, so the band starts at 986 − 360 = 626. The bumper
    // sits 3 % of the band (10.8) below that, at 636.8.
    EXPECT_NEAR(f.leftBumper.y(), (1024 - 38) - 360 + 0.03 * 360, 1e-9);
    // The switcher is 226 wide on a 390-wide portrait phone and 280 on the wider sizes. In
    // landscape it is centred at x (844 − 280) / 2 = 282, 4 pt below the 352-high area.
    EXPECT_EQ(layoutSwitcherFrame({390, 844}).width(), 226);
    EXPECT_EQ(layoutSwitcherFrame({1366, 1024}).width(), 280);
    EXPECT_EQ(layoutSwitcherFrame({844, 390}), (Rect{(844 - 280) / 2.0, 356, 280, 24}));
    // A window shorter than the 38-pt strip under the area leaves a zero-height area, and the
    // switcher is pinned at y 0.
    EXPECT_EQ(controllerArea({300, 20}).height(), 0);
    EXPECT_EQ(layoutSwitcherFrame({300, 20}).y(), 0);
}

// In gyro mode the pedals must start at or below the bottom of A and keep a non-negative height,
// even when the window is squeezed to 120 pt.
TEST(GamepadLayout, RacingPedalsNeverOverlapTheFaceButtons) {
    for (double h : {390.0, 200.0, 120.0}) {
        const auto f = controllerLayoutFrames(Mode::gyro, controllerArea({844, h}), false);
        EXPECT_GE(f.leftTrigger.minY(), f.a.maxY()) << h;
        EXPECT_GE(f.leftTrigger.height(), 0) << h;
        ASSERT_TRUE(f.wheel);
    }
}

TEST(GamepadRules, DPadTable) {
    using S = std::set<std::string>;
    // nx and ny are offsets normalised to the pad; y grows downward, so −0.5 is up. want is the
    // exact set of directions expected.
    struct Row { double nx, ny; S want; };
    // The pairs trace the rules. (0.08, 0.08) falls in the centre dead zone. Equal offsets of 0.2
    // give right alone, while 0.3 gives both. At 0.9 across, 0.5 down adds nothing but 0.55 adds
    // down, and 0.6 left joins a 0.9 downward push where 0.5 does not.
    const Row rows[] = {
        {0, 0, {}}, {0.08, 0.08, {}}, {0.5, 0, {"dpad_right"}}, {0, -0.5, {"dpad_up"}},
        {0.3, 0.3, {"dpad_right", "dpad_down"}}, {-0.26, -0.26, {"dpad_left", "dpad_up"}},
        {0.2, 0.2, {"dpad_right"}}, {0.9, 0.55, {"dpad_right", "dpad_down"}}, {0.9, 0.5, {"dpad_right"}},
        {-0.6, 0.9, {"dpad_down", "dpad_left"}}, {-0.5, 0.9, {"dpad_down"}},
    };
    for (const auto& r : rows) EXPECT_EQ(dpadDirections(r.nx, r.ny), r.want) << r.nx << "," << r.ny;
}

TEST(GamepadRules, StickAndTrigger) {
    // w is the stick's width, and R = 0.34·w = 34 is its travel radius. The live test below uses
    // the same 0.34 factor.
    const double w = 100, R = 34;
    // A sideways offset of 0.05·R is under the per-axis dead zone and reads 0. The y axis is
    // flipped, so a finger 0.5·R down gives −0.5 and 0.5·R up gives +0.5.
    EXPECT_EQ(stickVector(0.05 * R, 0.5 * R, w), (Point{0, -0.5}));
    EXPECT_EQ(stickVector(0.05 * R, -0.5 * R, w), (Point{0, 0.5}));
    // (300, 400) lies 500 pt out, far beyond R, and comes back clamped to length 1.
    const auto far = stickVector(300, 400, w);
    EXPECT_NEAR(std::hypot(far.x, far.y), 1, 1e-12);
    // Triggers run left to right; a pedal bottom to top over its body (the title strip clamps to 0).
    EXPECT_EQ(triggerValue({0, 10}, {160, 36}, false), 0);
    EXPECT_EQ(triggerValue({160, 10}, {160, 36}, false), 1);
    EXPECT_EQ(triggerValue({500, 10}, {160, 36}, false), 1);
    // A pedal reads from the top: y 0 gives 1, y 50 gives exactly 0.5, and y 110 in the lower
    // strip gives 0.
    EXPECT_EQ(triggerValue({40, 0}, {100, 120}, true), 1);
    EXPECT_EQ(triggerValue({40, 110}, {100, 120}, true), 0);
    EXPECT_NEAR(triggerValue({40, 50}, {100, 120}, true), 0.5, 1e-12);
}

// ---- the view through a window ----

struct GamepadFixture : ::testing::Test {
    // The virtual clock and the recording haptics are installed before the host and pad are built.
    // advance() moves this clock, so every timing in the tests is exact.
    void SetUp() override {
        clock = std::make_shared<platform::VirtualClock>();
        platform::MainLoop::installForTesting(clock);
        platform::Haptics::setShared(std::make_shared<platform::RecordingHaptics>());
        platform::OffscreenHostConfig config;
        config.size = {844, 390};
        host = std::make_unique<platform::OffscreenHost>(config);
        pad = platform::View::make<XboxControllerView>(motion);
        pad->setFrame({0, 0, 844, 390});
        host->window()->addSubview(pad);
        host->window()->makeKeyAndVisible();
        // The callbacks are hooked before the controller is activated and the first frame is
        // rendered. states is then cleared, so each test sees only the reports its own touches
        // cause.
        pad->onStateChanged = [this](const GamepadControlState& s) { states.push_back(s); };
        pad->onLayoutModeChanged = [this](Mode m) { events.push_back("layout " + std::to_string(int(m))); };
        pad->setControllerActive(true);
        host->renderFrame();
        states.clear();
    }
    // The pad is dropped before the host, and the shared haptics is cleared.
    // StickClickReleaseTable calls SetUp and TearDown once per row, so both must be repeatable.
    void TearDown() override {
        pad.reset();
        host.reset();
        platform::Haptics::setShared(nullptr);
    }
    void advance(double s) { platform::MainLoop::main().advance(platform::Seconds(s)); }
    // Converts a control's centre into window coordinates, which is what TouchScript takes.
    Point centreOf(const platform::View& v) { return v.convertPointTo(v.bounds().center(), host->window().get()); }
    // Turns the state log into press and release edges for one button. It walks the reports with a
    // held flag that starts false and records only changes of membership. Example: reports
    // without, with, with, without give {"press", "release"}.
    std::vector<std::string> clicks(const std::string& name) const {
        std::vector<std::string> out;
        bool held = false;
        for (const auto& s : states) {
            const bool now = s.buttons.contains(name);
            if (now != held) out.push_back(now ? "press" : "release");
            held = now;
        }
        return out;
    }

    std::shared_ptr<platform::VirtualClock> clock;
    // Built with the fixture because SetUp hands it to XboxControllerView::make. Tests script its
    // attitude through hold().
    std::shared_ptr<platform::ScriptedMotionSource> motion = std::make_shared<platform::ScriptedMotionSource>();
    std::unique_ptr<platform::OffscreenHost> host;
    std::shared_ptr<XboxControllerView> pad;
    std::vector<GamepadControlState> states;
    std::vector<std::string> events;
};

TEST_F(GamepadFixture, StickIsRelativeToWhereTheFingerLands) {
    const auto& stick = *pad->leftStick();
    // R is the travel radius. The landing point is 20, 10 off centre, yet it reads 0, 0: the stick
    // measures from where the finger lands.
    const double R = 0.34 * stick.bounds().width();
    const Point landing = centreOf(stick) + Point{20, 10};
    TouchScript script(*host->window());
    script.down(1, landing);
    ASSERT_FALSE(states.empty());
    EXPECT_EQ(states.back().leftX, 0);
    EXPECT_EQ(states.back().leftY, 0);
    // 0.04·R is under the 0.06 per-axis dead zone.
    script.move(1, landing + Point{0.04 * R, 0});
    EXPECT_EQ(states.back().leftX, 0) << "each axis has a dead zone below 0.06";
    // Screen-up is positive leftY, so (0.5R, −0.5R) reads 0.5, 0.5.
    script.move(1, landing + Point{0.5 * R, -0.5 * R});
    EXPECT_NEAR(states.back().leftX, 0.5, 1e-9);
    EXPECT_NEAR(states.back().leftY, 0.5, 1e-9);
    script.up(1);
    EXPECT_EQ(states.back().leftX, 0);
    // Waiting 0.5 s outlasts the hold and tap timers. A touch that moved must still produce no
    // click.
    advance(0.5);
    EXPECT_TRUE(clicks("left_stick").empty()) << "a moved stick never clicks";
}

TEST_F(GamepadFixture, StickHoldAndTapClicks) {
    TouchScript script(*host->window());
    const auto c = centreOf(*pad->leftStick());
    // Held still for 0.28 s: pressed until lifted.
    script.down(1, c);
    // Nothing is pressed at 0.27 s, but the press is there at 0.29 s, which brackets the 0.28 s
    // hold threshold.
    advance(0.27);
    EXPECT_TRUE(clicks("left_stick").empty());
    advance(0.02);
    EXPECT_EQ(clicks("left_stick"), std::vector<std::string>{"press"});
    advance(1);
    script.up(1);
    EXPECT_EQ(clicks("left_stick"), (std::vector<std::string>{"press", "release"}));
    // A tap: press at the lift, release 0.09 s later.
    states.clear();
    script.down(2, c);
    // Lifted after 0.1 s, short of the hold threshold, so this counts as a tap. Its release comes
    // at 0.09 s, inside the following 0.1 s wait.
    advance(0.1);
    script.up(2);
    EXPECT_EQ(clicks("left_stick"), std::vector<std::string>{"press"});
    advance(0.1);
    EXPECT_EQ(clicks("left_stick"), (std::vector<std::string>{"press", "release"}));
}

// Whatever touch follows a tap, the tap's click is released exactly once, and a release that
// belongs to an older press never cancels a newer one.
TEST_F(GamepadFixture, StickClickReleaseTable) {
    // d: finger down at the centre, m: move right by v pt, u: lift, w: wait v s, r: reset the pad,
    // h: the click is held (v 1) or not (v 0) now.
    struct Step { char op; double v = 0; };
    // calls records each argument the stick's onClick receives, in order.
    struct Row { const char* name; std::vector<Step> steps; std::vector<bool> calls; };
    // The two-tap row traced: tap 1 lifts at 0.05 s, with its release due at 0.14 s. Tap 2 runs
    // from 0.07 s to 0.10 s and is still held at 0.16 s, so tap 1's release did not cancel it. Tap
    // 2 is released at 0.19 s, which the check at 0.21 s confirms.
    const Row rows[] = {
        {"tap, then a moving touch within 0.09 s",
         {{'d'}, {'w', .05}, {'u'}, {'w', .04}, {'d'}, {'m', 30}, {'w', .3}, {'h', 0}, {'u'}, {'w', 1}, {'h', 0}},
         {true, false}},
        {"tap, hold, drag",
         {{'d'}, {'w', .05}, {'u'}, {'w', .2}, {'d'}, {'w', .3}, {'h', 1}, {'m', 30}, {'h', 1}, {'u'}, {'h', 0}},
         {true, false, true, false}},
        {"tap, then a hold begun within 0.09 s",
         {{'d'}, {'w', .05}, {'u'}, {'w', .04}, {'d'}, {'w', .3}, {'h', 1}, {'w', .5}, {'h', 1}, {'u'}, {'h', 0}},
         {true, false, true, false}},
        {"two taps within 0.09 s: the second keeps its full 0.09 s",
         {{'d'}, {'w', .05}, {'u'}, {'w', .02}, {'d'}, {'w', .03}, {'u'}, {'w', .06}, {'h', 1}, {'w', .05}, {'h', 0}},
         {true, false, true, false}},
        {"tap, then the pad resets before the release",
         {{'d'}, {'w', .05}, {'u'}, {'w', .02}, {'r'}, {'h', 0}, {'w', 1}},
         {true, false}},
        {"a moved touch never clicks", {{'d'}, {'m', 30}, {'w', .5}, {'u'}, {'w', 1}}, {}},
    };
    for (const auto& row : rows) {
        // Each row builds a fresh fixture by calling SetUp and TearDown inside the loop. The
        // framework's own SetUp and TearDown wrap the whole loop.
        SetUp();
        std::vector<bool> calls;
        auto& stick = *pad->leftStick();
        // The existing handler is captured by value and still called, so the pad keeps its own
        // click handling while calls logs each click.
        stick.onClick = [&calls, forward = stick.onClick](bool pressed) {
            calls.push_back(pressed);
            forward(pressed);
        };
        TouchScript script(*host->window());
        const auto c = centreOf(stick);
        // Each 'd' takes a fresh touch id; 'm' and 'u' act on the latest one.
        int finger = 0;
        for (const auto& step : row.steps) {
            switch (step.op) {
            case 'd': script.down(++finger, c); break;
            case 'm': script.move(finger, c + Point{step.v, 0}); break;
            case 'u': script.up(finger); break;
            case 'w': advance(step.v); break;
            case 'r': pad->reset(); break;
            case 'h':
                ASSERT_FALSE(states.empty()) << row.name;
                EXPECT_EQ(states.back().buttons.contains("left_stick"), step.v == 1) << row.name;
                break;
            }
        }
        EXPECT_EQ(calls, row.calls) << row.name;
        // The next state sent (a face button) carries no stale stick click.
        script.down(++finger, centreOf(*pad->button("a")));
        ASSERT_FALSE(states.empty()) << row.name;
        EXPECT_EQ(states.back().buttons, std::set<std::string>{"a"}) << row.name;
        script.up(finger);
        TearDown();
    }
}

TEST_F(GamepadFixture, DPadDiagonalWithoutAnInBetweenState) {
    TouchScript script(*host->window());
    const auto& d = *pad->dpad();
    const auto c = centreOf(d);
    const double half = d.bounds().width() / 2;
    // The finger lands 0.8 half-widths above the centre, which reads as up alone. The move to
    // (0.6, −0.7) goes straight to up plus right. Three reports in all prove that no right-only
    // state came between them.
    script.down(1, c + Point{0, -0.8 * half});
    script.move(1, c + Point{0.6 * half, -0.7 * half});
    script.up(1);
    ASSERT_EQ(states.size(), 3u);
    EXPECT_EQ(states[0].buttons, std::set<std::string>{"dpad_up"});
    EXPECT_EQ(states[1].buttons, (std::set<std::string>{"dpad_up", "dpad_right"}));
    EXPECT_TRUE(states[2].buttons.empty());
}

TEST_F(GamepadFixture, ButtonsAndTriggers) {
    TouchScript script(*host->window());
    script.down(1, centreOf(*pad->button("a")));
    script.down(2, centreOf(*pad->button("b")));
    EXPECT_EQ(states.back().buttons, (std::set<std::string>{"a", "b"}));
    // Off the button (straight down, so no two-finger swipe): still held.
    script.move(1, centreOf(*pad->button("a")) + Point{0, 45});
    EXPECT_TRUE(states.back().buttons.contains("a"));
    script.up(1);
    EXPECT_EQ(states.back().buttons, std::set<std::string>{"b"});
    script.up(2);
    const auto& t = *pad->rightTrigger();
    // The trigger's own origin in window coordinates, so x runs from 0 to its width: width − 1
    // gives about 1, beyond the width clamps to 1, left of 0 gives 0, and half gives 0.5.
    const auto origin = t.convertPointTo({0, 0}, host->window().get());
    script.down(3, origin + Point{t.bounds().width() - 1, 5});
    EXPECT_NEAR(states.back().rightTrigger, 1, 0.01);
    script.move(3, origin + Point{t.bounds().width() + 40, 5});
    EXPECT_EQ(states.back().rightTrigger, 1);
    script.move(3, origin + Point{-20, 5});
    EXPECT_EQ(states.back().rightTrigger, 0);
    script.move(3, origin + Point{t.bounds().width() / 2, 5});
    EXPECT_NEAR(states.back().rightTrigger, 0.5, 1e-9);
    script.up(3);
    EXPECT_EQ(states.back().rightTrigger, 0);
}

TEST_F(GamepadFixture, LayoutChangeReportsZeroFirstAndNothingWhenUnchanged) {
    TouchScript script(*host->window());
    script.down(1, centreOf(*pad->button("x")));
    // X is held and the log is cleared, so the single report after the switch is the reset with
    // empty buttons. The event "layout 1" carries int(Mode::vertical).
    states.clear();
    pad->layoutSwitcher()->selected(int(Mode::vertical));
    ASSERT_EQ(states.size(), 1u) << "a reset reports once";
    EXPECT_TRUE(states[0].buttons.empty());
    EXPECT_EQ(events, std::vector<std::string>{"layout 1"});
    // Choosing the same layout again: no reset, no report, no request.
    pad->layoutSwitcher()->selected(int(Mode::vertical));
    pad->setLayoutMode(Mode::vertical, true);
    EXPECT_EQ(states.size(), 1u);
    EXPECT_EQ(events.size(), 1u);
    // A reset with nothing held reports nothing.
    pad->reset();
    EXPECT_EQ(states.size(), 1u);
    // Swipes clamp at the ends.
    pad->layoutSwiped(true);
    pad->layoutSwiped(true);
    EXPECT_EQ(pad->layoutMode(), Mode::gyro);
    EXPECT_EQ(events, (std::vector<std::string>{"layout 1", "layout 2"}));
    EXPECT_TRUE(pad->leftStick()->isHidden());
    EXPECT_EQ(pad->leftTrigger()->title(), "BRAKE");
    script.up(1);
}

// After deactivation a full tap on Y produces no report at all.
TEST_F(GamepadFixture, NothingGoesOutWhileInactive) {
    pad->setControllerActive(false);
    TouchScript script(*host->window());
    script.down(1, centreOf(*pad->button("y")));
    script.up(1);
    EXPECT_TRUE(states.empty());
}

// ---- gyro steering ----

platform::MotionSample turned(double theta, double gravityZ = -0.2) {
    // A rotation of theta about z, as the quaternion (cos θ/2, 0, 0, sin θ/2), with gravity (0,
    // −0.98, gravityZ). With the default −0.2 the tests below stay upright; −0.9 lays the device
    // flat.
    return {{std::cos(theta / 2), 0, 0, std::sin(theta / 2)}, {0, -0.98, gravityZ}};
}

struct GyroFixture : GamepadFixture {
    void SetUp() override {
        GamepadFixture::SetUp();
        pad->setLayoutMode(Mode::gyro, false);
        // Clears whatever the switch to gyro reported, so each test counts only steering reports.
        states.clear();
    }
    void run(double seconds) { advance(seconds); }
};

TEST_F(GyroFixture, AStillDeviceReportsOnce) {
    // The held attitude reads as centre at start, so in 2 s only a single report of 0 goes out.
    motion->hold(turned(0.1));
    pad->startGyro();
    run(2);
    ASSERT_EQ(states.size(), 1u);
    EXPECT_EQ(states[0].leftX, 0);
}

TEST_F(GyroFixture, TurnsConvergeAndSaturate) {
    motion->hold(turned(0));
    pad->startGyro();
    run(0.1);
    motion->hold(turned(0.39));
    run(2);
    // A turn of +0.39 rad from the reference steers to −0.5, so positive z rotation steers left.
    // It converges within 0.004 on both the report and the wheel.
    EXPECT_NEAR(states.back().leftX, -0.5, 0.004);
    EXPECT_NEAR(pad->steeringWheel()->steeringValue(), -0.5, 0.004);
    const auto reports = states.size();
    run(1);
    EXPECT_EQ(states.size(), reports) << "held still: nothing more";
    motion->hold(turned(-0.9));
    run(2);
    // −0.9 rad lies past full lock and saturates at 1.
    EXPECT_NEAR(states.back().leftX, 1, 0.004);
    // Inside the dead zone the steering decays to 0.
    motion->hold(turned(0.01));
    run(2);
    EXPECT_NEAR(states.back().leftX, 0, 0.004);
}

TEST_F(GyroFixture, PostureHysteresisRecentresAndStop) {
    // With no posture yet the split is at 0.6. Once flat, the device stays flat at 0.55 and turns
    // upright by 0.51. Once upright, it stays so at 0.68 and goes flat at 0.69.
    EXPECT_EQ(nextGyroPosture(std::nullopt, 0.59), GyroPosture::upright);
    EXPECT_EQ(nextGyroPosture(std::nullopt, 0.6), GyroPosture::flat);
    EXPECT_EQ(nextGyroPosture(GyroPosture::flat, 0.55), GyroPosture::flat);
    EXPECT_EQ(nextGyroPosture(GyroPosture::flat, 0.51), GyroPosture::upright);
    EXPECT_EQ(nextGyroPosture(GyroPosture::upright, 0.68), GyroPosture::upright);
    EXPECT_EQ(nextGyroPosture(GyroPosture::upright, 0.69), GyroPosture::flat);

    motion->hold(turned(0, -0.2));
    pad->startGyro();
    run(0.1);
    motion->hold(turned(0.5, -0.2));
    run(1);
    ASSERT_LT(states.back().leftX, -0.5);
    // Laid flat: a new reference and a report of 0.
    motion->hold(turned(0.5, -0.9));
    // One 1/60 s step is enough for the posture to flip to flat. That takes a new reference and
    // reports 0, though the turn itself has not changed.
    run(1.0 / 60);
    EXPECT_EQ(states.back().leftX, 0);
    EXPECT_EQ(pad->steeringWheel()->steeringValue(), 0);
    run(1);
    // A tap on the wheel always reports 0.
    const auto before = states.size();
    pad->steeringWheel()->centerTapped();
    // Even with the steering already at 0, the tap adds one report.
    EXPECT_EQ(states.size(), before + 1);
    EXPECT_EQ(states.back().leftX, 0);
    // Stopping at 0 reports nothing; the updates end.
    pad->stopGyro();
    EXPECT_EQ(states.size(), before + 1);
    EXPECT_FALSE(motion->isDeviceMotionActive());
}

TEST_F(GyroFixture, NoMotionMeansNoSteering) {
    pad->stopGyro();
    // Once marked unavailable, startGyro starts no device motion and no report goes out.
    motion->available = false;
    pad->startGyro();
    run(1);
    EXPECT_TRUE(states.empty());
    EXPECT_FALSE(motion->isDeviceMotionActive());
}

TEST(SensorFusion, GyroIntegratesAndTiltFollowsGravity) {
    platform::MotionFusion fusion;
    // Flat, still, spun about z at 1 rad/s for 1 s.
    for (int i = 0; i < 100; ++i) fusion.update({0, 0, 1}, {0, 0, 9.80665}, 0.01);
    const auto q = fusion.sample().attitude;
    EXPECT_NEAR(2 * std::atan2(q.z, q.w), 1.0, 0.01);
    EXPECT_NEAR(fusion.sample().gravity[2], -1, 1e-9);
    // A drifted tilt is pulled back to the measured gravity with no rotation.
    platform::MotionFusion drift;
    for (int i = 0; i < 50; ++i) drift.update({0.5, 0, 0}, {0, 0, 9.80665}, 0.01); // a bogus 0.25 rad roll
    // 50 steps at 0.5 rad/s leave a 0.25 rad roll. 600 still steps with a level accelerometer pull
    // x and y of the attitude back under 0.01.
    for (int i = 0; i < 600; ++i) drift.update({0, 0, 0}, {0, 0, 9.80665}, 0.01);
    const auto a = drift.sample().attitude;
    EXPECT_LT(std::hypot(a.x, a.y), 0.01) << "tilt corrected";
    // The measured gravity is low-passed.
    platform::MotionFusion pass;
    pass.update({0, 0, 0}, {0, 0, 9.80665}, 0.01);
    pass.update({0, 0, 0}, {0, 9.80665, 0}, 0.01);
    // One reading along y moves the y part of gravity only to −0.15, a weight of 0.15 on the new
    // reading.
    EXPECT_NEAR(pass.sample().gravity[1], -0.15, 1e-9);
    // Non-finite steps change nothing.
    const auto kept = pass.sample().attitude;
    // A NaN time step is dropped, so the attitude compares equal to the one kept before it.
    pass.update({1, 1, 1}, {0, 0, 1}, std::nan(""));
    EXPECT_EQ(pass.sample().attitude, kept);
}

TEST_F(GamepadFixture, RenderedLayouts) {
    for (auto [mode, size, name] : {std::tuple{Mode::landscape, Size{844, 390}, "gamepad-landscape.png"},
                                    std::tuple{Mode::vertical, Size{390, 844}, "gamepad-vertical.png"},
                                    std::tuple{Mode::gyro, Size{844, 390}, "gamepad-racing.png"}}) {
        // Each picture resizes the host and the pad, then switches the layout. The racing picture
        // gets a 0.35 wheel and the landscape picture a lit up-right pad, so both show an active
        // pose. A 0.5 s wait comes before the frame is rendered and written as a PNG.
        host->resize(size, {}, 0);
        pad->setFrame({0, 0, size.width, size.height});
        pad->setLayoutMode(mode, false);
        if (mode == Mode::gyro) pad->steeringWheel()->setSteeringValue(0.35);
        if (mode == Mode::landscape) pad->dpad()->setDirections({"dpad_up", "dpad_right"});
        advance(0.5);
        host->renderFrame();
        ASSERT_TRUE(host->writePng(qvtest::artifactPath(name, "input")).has_value());
    }
}

} // namespace
} // namespace quorvellan
