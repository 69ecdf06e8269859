// The demo's simulated desktop alone: the track plays on only while playing and comes round at its
// end, the transport keeps what it is not given, and the tick runs in the default mode until stopped.
#include "Quorvellan/app/DemoSimulation.hpp"

#include "Quorvellan/dashboard/PreviewDocuments.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

namespace {

using quorvellan::DemoSimulation;

// Members are built before SetUp runs, so the demo and its state exist before the virtual clock is
// installed. After that clock is in place, the demo's timer fires only when a test advances
// main-loop time by hand.
class DemoSimulationTests : public ::testing::Test {
protected:
    void SetUp() override { platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>()); }
    DemoSimulation demo;
    quorvellan::QuorvellanState state = quorvellan::makeDemoState();
};

TEST_F(DemoSimulationTests, ThePlayingTrackMovesOnASecondATickAndComesRound) {
    struct Case {
        bool playing;
        std::int64_t position, expected;
    };
    const auto duration = quorvellan::kDemoTrackDurationMs;
    // In the third case, a track 400 ms before its end, plus one 1000 ms tick, is expected to land
    // 600 ms into the next round. The paused case keeps its 5000 ms position.
    for (const auto c : {Case{true, 5000, 6000}, Case{false, 5000, 5000}, Case{true, duration - 400, 600}}) {
        state.music = demo.musicState(c.playing, c.position, 40);
        // The tick is read before each advance, so the check holds across the looped cases: every
        // advance adds exactly one to it.
        const int before = demo.tick();
        demo.advance(state, "2026-01-01T00:00:00Z");
        EXPECT_EQ(demo.tick(), before + 1);
        EXPECT_EQ(state.music.positionMs, c.expected) << c.playing << " " << c.position;
        EXPECT_EQ(state.music.isPlaying, c.playing);
        EXPECT_EQ(state.music.volumePercent, 40);
        // Advance must also fill the system snapshot, with the given timestamp and a CPU figure
        // between 17 and 43 percent inclusive.
        ASSERT_TRUE(state.system);
        EXPECT_EQ(state.system->updatedAt, "2026-01-01T00:00:00Z");
        EXPECT_GE(state.system->cpuPercent, 17);
        EXPECT_LE(state.system->cpuPercent, 43);
    }
}

TEST_F(DemoSimulationTests, TheTransportReplacesOnlyWhatItIsGiven) {
    state.music = demo.musicState(true, 12000, 55);
    demo.applyTransport(state, false, std::nullopt, std::nullopt);
    EXPECT_FALSE(state.music.isPlaying);
    EXPECT_EQ(state.music.positionMs, 12000);
    EXPECT_EQ(state.music.volumePercent, 55);
    demo.applyTransport(state, std::nullopt, 3000, 80);
    EXPECT_FALSE(state.music.isPlaying);
    EXPECT_EQ(state.music.positionMs, 3000);
    EXPECT_EQ(state.music.volumePercent, 80);
    // Another track: the title follows the index.
    const auto title = state.music.title;
    demo.setTrackIndex(1);
    demo.applyTransport(state, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_NE(state.music.title, title);
    demo.reset();
    EXPECT_EQ(demo.trackIndex(), 0);
}

TEST_F(DemoSimulationTests, TheTickRunsInTheDefaultModeUntilStopped) {
    int ticks = 0;
    demo.start(platform::MainLoop::main(), [&] { ++ticks; });
    ASSERT_TRUE(demo.timer());
    EXPECT_EQ(demo.timer()->mode(), platform::RunLoopMode::Default);
    // 3.5 seconds of virtual time yields three ticks, one per whole second; the last half second
    // fires nothing.
    platform::MainLoop::main().advance(platform::Seconds(3.5));
    EXPECT_EQ(ticks, 3);
    demo.start(platform::MainLoop::main(), [&] { ticks += 100; }); // a restart replaces the tick
    platform::MainLoop::main().advance(platform::Seconds(1.0));
    EXPECT_EQ(ticks, 103);
    // After stop, the timer is gone, so five more seconds add nothing to 103.
    demo.stop();
    EXPECT_FALSE(demo.timer());
    platform::MainLoop::main().advance(platform::Seconds(5));
    EXPECT_EQ(ticks, 103);
}

} // namespace
