// The order of one channel's packets across the two roads (the link's thread and main), and the
// intake's close barrier, under ThreadSanitizer.
#include "tests/session/media_routes/MediaRoutesFixture.hpp"

using namespace qvtest;

namespace {

TEST_F(MediaRoutes, AClosedIntakeLeavesPacketsToMainInOrderBeforeItTakesMore) {
    // Closed: packets take the main road (nobody listens there in this test, so they are dropped);
    // once open again, packets go straight to the decoder, but not ahead of those still on the road.
    screen->videoIntake()->setOpen(false);
    const auto stream = qvtest::encodePattern(6, {.width = 320, .height = 180, .fps = 30, .keyint = 30});
    auto send = [&](std::size_t i) {
        const bool key = stream.units[i].keyframe;
        desktop.cableSendData(wire(MediaPacket(
            MediaPacketHeader(MediaChannel::secondScreenVideo, key ? MediaPacketType::keyframe : MediaPacketType::data,
                              key ? MediaFlags::keyframe() : MediaFlags::none(), 0, std::uint32_t(i), 0),
            stream.units[i].bytes)));
    };
    std::vector<std::uint32_t> onMain;
    client->onMediaPacket = [&](const MediaPacket& p) {
        onMain.push_back(p.header.sequence);
        // The main road hands them on, as the controller does.
        screen->handleVideoPacket(p);
    };
    send(0);
    send(1);
    // Main does not run yet: the two wait on the road. The intake opens meanwhile.
    std::this_thread::sleep_for(100ms);
    screen->videoIntake()->setOpen(true);
    send(2);
    std::this_thread::sleep_for(100ms);
    // Packet 2 could not overtake 0 and 1: it went the main road too.
    ASSERT_TRUE(loop.runUntil([&] { return onMain.size() >= 3; }, Seconds(5)));
    EXPECT_EQ(onMain, (std::vector<std::uint32_t>{0, 1, 2}));
    // The road is empty now: the rest go straight to the decoder.
    for (std::size_t i = 3; i < 6; ++i) send(i);
    ASSERT_TRUE(loop.runUntil([&] { return sink->decodedFrameCount() >= 6; }, Seconds(10)));
    EXPECT_EQ(onMain.size(), 3u);
    EXPECT_EQ(sink->decodedFrameCount(), 6u);
}


TEST_F(MediaRoutes, ClosingTheIntakeIsABarrierWhileTheDesktopStreams) {
    const auto stream = qvtest::encodePattern(1, {.width = 320, .height = 180, .fps = 30, .keyint = 30});
    desktop.cableStartStreaming(wire(MediaPacket(MediaPacketHeader(MediaChannel::secondScreenVideo,
                                                                   MediaPacketType::keyframe, MediaFlags::keyframe(), 0,
                                                                   0, 0),
                                                 stream.units[0].bytes)),
                                std::chrono::microseconds(500));
    for (int round = 0; round < 20; ++round) {
        screen->videoIntake()->setOpen(true);
        const auto opened = screen->frameSequence();
        ASSERT_TRUE(loop.runUntil([&] { return screen->frameSequence() > opened; }, Seconds(10)));
        screen->videoIntake()->setOpen(false);
        // Once closed, nothing reaches the engine from the link's thread (main does not run here).
        const auto closed = screen->frameSequence();
        std::this_thread::sleep_for(5ms);
        EXPECT_EQ(screen->frameSequence(), closed) << "round " << round;
        loop.runFor(Seconds(0.002));
    }
    screen->videoIntake()->setOpen(true);
    // The client goes while packets are inside the intake.
    client.reset();
    desktop.cableStopStreaming();
    loop.runPending();
}

} // namespace
