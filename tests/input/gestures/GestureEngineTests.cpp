// The engine's glue beyond the rule table: the four-finger pan and its veto, haptics, the hidden
// surface, a speed change mid-gesture and reset.
#include "tests/input/gestures/GestureHost.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

namespace quorvellan::testing {
namespace {
using platform::Point;
using platform::testing::TouchScript;
using Lines = std::vector<std::string>;

class GestureEngineTest : public ::testing::Test {
protected:
    // The window and host are 1000×700, and the surface sits at (100, 100) with size 700×400, so
    // it spans x 100–800 and y 100–500. Reports go to the recording sink, and impacts to the
    // recording haptics.
    GestureEngineTest() {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        platform::Haptics::setShared(haptics);
        window->setFrame({0, 0, 1000, 700});
        host->setFrame({0, 0, 1000, 700});
        host->surface->setFrame({100, 100, 700, 400});
        host->engine.setSink(&sink);
        window->addSubview(host);
    }
    ~GestureEngineTest() override { platform::Haptics::setShared(nullptr); }
    // Builds touches with ids 1–4, 30 pt apart on one row from base, all moved by shift. The
    // default row's centre is (405, 300).
    static std::vector<std::pair<platform::Touch::Id, Point>> four(Point shift, Point base = {360, 300}) {
        std::vector<std::pair<platform::Touch::Id, Point>> out;
        for (int i = 0; i < 4; ++i) out.push_back({platform::Touch::Id(i + 1), Point{base.x + 30 * i, base.y} + shift});
        return out;
    }
    std::shared_ptr<platform::RecordingHaptics> haptics = std::make_shared<platform::RecordingHaptics>();
    std::shared_ptr<platform::Window> window = platform::View::make<platform::Window>();
    std::shared_ptr<GestureHostView> host = platform::View::make<GestureHostView>();
    RecordingGestureSink sink;
};

TEST_F(GestureEngineTest, TheFourFingerPanMayBeginOnlyOnAVisibleSurfaceOfAPlatformWithChords) {
    auto& pan = *host->engine.fourFingerPanRecognizer();
    struct Row {
        const char* platform;
        bool hidden;
        Point base;
        bool begins;
    } rows[] = {
        {"macos", false, {360, 300}, true},
        {"windows", false, {360, 300}, true},
        {"linux", false, {360, 300}, false},
        {"", false, {360, 300}, false},
        {"macos", true, {360, 300}, false},
        {"macos", false, {830, 600}, false}, // the fingers' centre lies beyond the margin
    };
    for (const Row& r : rows) {
        host->platform = r.platform;
        host->surface->setHidden(r.hidden);
        // The reset between rows forgets the previous row's touches before new ones go down.
        host->engine.reset();
        TouchScript s(*window);
        s.down(four({}, r.base)).wait(0.1).move(four({0, -20}, r.base));
        bool running = pan.state() == platform::GestureRecognizerState::began ||
                       pan.state() == platform::GestureRecognizerState::changed;
        EXPECT_EQ(running, r.begins) << r.platform << " hidden " << r.hidden;
        // The engine vetoes any other pan recogniser, so a fresh one is refused in every row.
        EXPECT_FALSE(host->engine.gestureRecognizerShouldBegin(*std::make_shared<platform::PanGestureRecognizer>()));
        s.wait(1).up({1, 2, 3, 4});
    }
}

TEST_F(GestureEngineTest, ThePanAloneFiresTheChordOnceForItsTranslation) {
    auto& pan = *host->engine.fourFingerPanRecognizer();
    TouchScript s(*window);
    s.down(four({})).wait(0.1).move(four({0, -12}));
    ASSERT_EQ(pan.state(), platform::GestureRecognizerState::began);
    // The same call the pan's action makes, with its translation past the threshold.
    pan.setTranslation({0, -50}, host.get());
    s.wait(0.01).move(four({0, -13})); // below the threshold as the touches see it; the pan decides
    EXPECT_EQ(sink.log, (Lines{"contact off 0 v(0,0)", "key up+ctrl"}));
    EXPECT_EQ(haptics->count(platform::RecordingHaptics::Kind::impact), 1u);
    EXPECT_EQ(haptics->calls().back().style, platform::ImpactStyle::medium);
}

TEST_F(GestureEngineTest, DragPressGivesALightImpact) {
    TouchScript s(*window);
    // Three fingers held then moved press the drag button, which gives one light impact.
    s.down({{1, {360, 300}}, {2, {390, 300}}, {3, {420, 300}}}).wait(0.1).move({{1, {363, 300}}, {2, {393, 300}}, {3, {423, 300}}});
    ASSERT_TRUE(host->engine.isDragButtonDown());
    ASSERT_EQ(haptics->count(platform::RecordingHaptics::Kind::impact), 1u);
    EXPECT_EQ(haptics->calls().back().style, platform::ImpactStyle::light);
}

TEST_F(GestureEngineTest, WhileTheSurfaceIsHiddenOnlyTheLiftIsReported) {
    host->surface->setHidden(true);
    TouchScript s(*window);
    s.down(1, {400, 300}).wait(0.05).move(1, {450, 300}).wait(0.05).up(1);
    // Moves on a hidden surface report nothing; only the lift's contact-off line reaches the sink.
    EXPECT_EQ(sink.log, (Lines{"contact off 0 v(0,0)"}));
}

TEST_F(GestureEngineTest, ASpeedChangeMidGestureScalesOnlyTheFollowingDeltas) {
    TouchScript s(*window);
    s.down(1, {400, 300}).wait(0.05).move(1, {410, 300});
    host->speedIndex = 0;
    s.wait(0.02).move(1, {420, 300});
    host->speedIndex = 7; // out of range reads as the fastest
    s.wait(0.02).move(1, {430, 300});
    // The speed index starts at 1, which passes the 10 pt delta as 10. Index 0 scales the next 10
    // pt to 7, and the out-of-range 7 scales it to 14.
    EXPECT_EQ(sink.log, (Lines{"contact off 1 v(0,0)", "contact on 1 v(0,0)", "move 10,0", "move 7,0", "move 14,0"}));
}

TEST_F(GestureEngineTest, ResetReleasesTheDragForgetsTouchesAndKeepsTheChordCooldown) {
    TouchScript s(*window);
    s.down(four({})).wait(0.1).move(four({0, -60}));
    host->engine.reset();
    EXPECT_EQ(host->engine.trackedTouchCount(), 0u);
    s.wait(0.1).up({1, 2, 3, 4}); // lifts of forgotten touches are ignored
    // The first chord fired at 0.1 s. The retry at 0.4 s is refused and the one at 0.6 s fires, so
    // the reset left the cooldown running.
    s.wait(0.1).down(four({})).wait(0.1).move(four({0, -60})); // 0.3 s after the chord: still cooling down
    s.wait(0.2).move(four({0, -61}));                          // 0.5 s: fires
    EXPECT_EQ(sink.log, (Lines{"contact off 0 v(0,0)", "key up+ctrl", "contact off 0 v(0,0)", "key up+ctrl"}));

    s.wait(0.1).up({1, 2, 3, 4});
    sink.log.clear();
    s.wait(0.1).down({{1, {360, 300}}, {2, {390, 300}}, {3, {420, 300}}}).wait(0.1).move({{1, {365, 300}}, {2, {395, 300}}, {3, {425, 300}}});
    // Resetting mid-drag must emit the drag-up line that the lift would otherwise have produced.
    host->engine.reset();
    EXPECT_FALSE(host->engine.isDragButtonDown());
    EXPECT_EQ(sink.log, (Lines{"drag down", "move 5,0", "drag up"}));
}

TEST_F(GestureEngineTest, WithoutASinkTheStateStillMoves) {
    // With no sink, touches still move the engine into pointer mode.
    host->engine.setSink(nullptr);
    TouchScript s(*window);
    s.down(1, {400, 300}).wait(0.05).move(1, {420, 300});
    EXPECT_EQ(host->engine.gestureMode(), TrackpadGestureMode::pointer);
}

TEST(TrackpadGestureContractTest, ThreeFingerDragPlatforms) {
    struct Row {
        const char* platform;
        bool drags;
    } rows[] = {{"macos", true},  {"MacOS", true},   {"windows", true}, {"Windows 11", true}, {"linux", true},
                {"LINUX", true},  {"freebsd", false}, {"", false},      {"linux-gnu", false}, {"\xff\xfe", false}};
    for (const Row& r : rows) EXPECT_EQ(TrackpadGestureContract::supportsThreeFingerDrag(r.platform), r.drags) << r.platform;
}

} // namespace
} // namespace quorvellan::testing
