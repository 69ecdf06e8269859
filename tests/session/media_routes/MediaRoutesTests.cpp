// Media never waits for main: a 30 fps second-screen stream and 10 ms speaker packets arrive over the
// real cable while the main thread sleeps, and the microphone sends through main-thread stalls.
#include "tests/session/media_routes/MediaRoutesFixture.hpp"

using namespace qvtest;

namespace {

TEST_F(MediaRoutes, StreamAndSpeakerArriveWhileMainSleepsAndTheMicrophoneSendsThroughStalls) {
    const auto stream = qvtest::encodePattern(45, {.width = 640, .height = 360, .fps = 30, .keyint = 30});
    ASSERT_TRUE(stream.units[0].keyframe);
    LogCapture log;
    // The desktop's thread: a picture every 33 ms and a 10 ms speaker packet every 10 ms, 1.5 s.
    std::atomic<bool> done{false};
    // Read just before the stream ends: once it ends the speaker runs dry, as it should.
    std::optional<tv_voice_stats> statsWhileStreaming;
    std::thread desktopThread([&] {
        const auto start = std::chrono::steady_clock::now();
        std::size_t unit = 0;
        for (std::uint32_t tick = 0; tick < 150; ++tick) {
            std::this_thread::sleep_until(start + tick * 10ms);
            desktop.cableSendData(wire(speakerPacket(5, tick + 1)));
            if (tick == 148) statsWhileStreaming = audio->snapshotForTesting().stats;
            while (unit < stream.units.size() && start + unit * 33333us <= std::chrono::steady_clock::now()) {
                const bool key = stream.units[unit].keyframe;
                desktop.cableSendData(wire(MediaPacket(
                    MediaPacketHeader(MediaChannel::secondScreenVideo, key ? MediaPacketType::keyframe : MediaPacketType::data,
                                      key ? MediaFlags::keyframe() : MediaFlags::none(), 0, std::uint32_t(unit), 0),
                    stream.units[unit].bytes)));
                ++unit;
            }
        }
        done = true;
    });
    // Main: runs briefly, then is blocked for 500 ms mid-stream, then stalls 50 ms out of every 100.
    loop.runFor(Seconds(0.2));
    const auto underrunsBeforeBlock = audio->snapshotForTesting().stats.underruns;
    std::this_thread::sleep_for(500ms);
    const auto underrunsAfterBlock = audio->snapshotForTesting().stats.underruns;
    while (!done) {
        std::this_thread::sleep_for(50ms);
        loop.runFor(Seconds(0.05));
    }
    desktopThread.join();
    ASSERT_TRUE(loop.runUntil([&] { return sink->decodedFrameCount() >= stream.units.size(); }, Seconds(20)))
        << sink->decodedFrameCount() << " of " << stream.units.size() << ": " << sink->errorDescription();

    // Every access unit decoded, none gated; the newest picture is the one shown.
    EXPECT_EQ(sink->decodedFrameCount(), stream.units.size());
    EXPECT_FALSE(screen->waitingForKeyframe());
    EXPECT_FALSE(log.contains("flushing"));
    auto shown = sink->displayedFrame();
    ASSERT_TRUE(shown);
    EXPECT_EQ(TestPattern(640, 360).readCounter(shown->planes[0], shown->strides[0]), stream.units.size() - 1);
    // A redraw is what main gets once it runs: one coalesced request, not a queue of pictures.
    int redraws = 0;
    sink->setOnNewFrame([&] { ++redraws; });
    loop.runFor(Seconds(0.05));
    EXPECT_LE(redraws, 1);

    // The speaker took every packet at its pace (none dropped, none piled up behind main and cut
    // back) and did not run dry while main was blocked.
    audio->drainForTesting();
    auto snapshot = audio->snapshotForTesting();
    EXPECT_EQ(snapshot.lastSequence, 150u);
    EXPECT_EQ(snapshot.speakerSamplesQueued, 150u * 480u);
    ASSERT_TRUE(statsWhileStreaming);
    EXPECT_EQ(statsWhileStreaming->trimmed, 0u);
    EXPECT_EQ(underrunsAfterBlock, underrunsBeforeBlock);
    RecordProperty("speaker_underruns_while_streaming", std::to_string(statsWhileStreaming->underruns));

    // Every microphone packet made reached the desktop.
    const std::uint64_t produced = microphoneProduced.load();
    EXPECT_GT(produced, 100u);
    EXPECT_TRUE(desktop.waitFor([&] { return microphoneAtDesktop() >= produced; }, 5s))
        << microphoneAtDesktop() << " of " << produced;
}

} // namespace
