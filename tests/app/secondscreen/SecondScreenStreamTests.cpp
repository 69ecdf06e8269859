// The CI proof of the second screen: a 640x360@30 H.264 stream made with libx264 from the moving
// pattern, sent by the test desktop at its frame rate as channel-3 media frames over the cable link,
// through the real session client into the main controller and a real decoder.
#include "Quorvellan/app/SecondScreenMode.hpp"

#include "Quorvellan/session/CompanionClient.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "platform/media/VideoFrameConverter.hpp"
#include "platform/net/PathMonitor.hpp"
#include "tests/app/controller/ControllerFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <chrono>
#include <thread>

using namespace quorvellan;
using namespace platform;

namespace {

class SecondScreenStream : public qvtest::ControllerFixture {
protected:
    void SetUp() override {
        qvtest::ControllerFixture::SetUp();
        // Real sockets and a real decoder thread: the loop runs on the system clock.
        MainLoop::installForTesting(std::make_shared<SystemClock>());
        desktop.setAcceptedToken("tok");
        desktop.start();
    }
    void TearDown() override {
        qvtest::ControllerFixture::TearDown();
        realClient.reset();
        MainLoop::main().runPending();
    }
    void startController() {
        sink = FfmpegVideoSink::make({.threads = 2, .queueCapacity = 3});
        surface = std::make_shared<SecondScreenOverlaySurface>(sink);
        storeToken("tok", desktop.baseUrl());
        auto env = environment();
        env.surfaces.secondScreen = surface;
        env.surfaces.modes = std::make_shared<SecondScreenModeOperations>(surface, modes);
        env.makeSessionClient = [this](const Url& url, std::optional<std::string> token) {
            CompanionClient::Options o;
            o.cablePort = 0;
            o.cableBindAddresses = std::vector<std::string>{"127.0.0.1"};
            o.pathMonitor = std::make_unique<FakePathMonitor>();
            o.defaults = defaults;
            o.deviceName = [] { return std::string("Test Phone"); };
            o.storedFingerprint = [] { return std::optional<std::string>(); };
            realClient = CompanionClient::create(url, std::move(token), std::nullopt, std::move(o));
            return std::static_pointer_cast<SessionClient>(realClient);
        };
        OffscreenHostConfig config;
        config.size = {844, 390};
        host = std::make_unique<OffscreenHost>(config);
        controller = std::make_shared<MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
        ASSERT_TRUE(loop().runUntil([&] { return realClient->cableListeningPort() != 0; }, Seconds(5)));
        ASSERT_TRUE(desktop.cableConnect(realClient->cableListeningPort()));
        ASSERT_TRUE(loop().runUntil([&] { return realClient->isCableConnected(); }, Seconds(5)));
    }
    void sendUnit(std::uint32_t seq, const std::vector<std::uint8_t>& bytes, bool key) {
        MediaPacket p(MediaPacketHeader(MediaChannel::secondScreenVideo, key ? MediaPacketType::keyframe : MediaPacketType::data,
                                        key ? MediaFlags::keyframe() : MediaFlags::none(), 0, seq, 0),
                      bytes);
        auto wire = p.encode();
        desktop.cableSendData(std::string(wire.begin(), wire.end()));
    }
    // Paces at 30 fps: waits for the picture (or the deadline) and then for the frame slot.
    bool waitDecoded(std::uint64_t count, std::chrono::steady_clock::time_point slotEnd) {
        const bool ok = loop().runUntil([&] { return sink->decodedFrameCount() >= count; }, Seconds(20)); // slow sanitizer builds
        auto left = std::chrono::duration<double>(slotEnd - std::chrono::steady_clock::now()).count();
        if (left > 0) loop().runFor(Seconds(left));
        return ok;
    }
    std::optional<std::uint32_t> shownCounter() {
        auto f = sink->displayedFrame();
        if (!f) return std::nullopt;
        return TestPattern(640, 360).readCounter(f->planes[0], f->strides[0]);
    }

    qvtest::TestDesktop desktop;
    std::shared_ptr<CompanionClient> realClient;
    std::shared_ptr<FfmpegVideoSink> sink;
    std::shared_ptr<SecondScreenOverlaySurface> surface;
};

TEST_F(SecondScreenStream, PlaysEveryFrameThenRecoversFromATruncatedPacketAtTheNextKeyframe) {
    startController();
    const auto stream = qvtest::encodePattern(75, {.width = 640, .height = 360, .fps = 30, .keyint = 30});
    ASSERT_TRUE(stream.units[0].keyframe && stream.units[30].keyframe && stream.units[60].keyframe);
    TestPattern pattern(640, 360);
    LogCapture log;
    const auto frameTime = std::chrono::microseconds(33'333);
    auto slot = std::chrono::steady_clock::now();

    // 1. Frames 0..29 play, each at the right size with its own counter and PSNR >= 30 dB per plane.
    for (std::uint32_t i = 0; i < 30; ++i) {
        sendUnit(i, stream.units[i].bytes, stream.units[i].keyframe);
        slot += frameTime;
        ASSERT_TRUE(waitDecoded(i + 1, slot)) << "picture " << i << ": " << sink->errorDescription();
        if (i == 0) {
            EXPECT_FALSE(surface->view()->isHidden()) << "the video opened the mode";
            EXPECT_FALSE(surface->isShowingPlaceholder()) << "a format exists: the waiting look is gone";
            EXPECT_TRUE(surface->overlay()->streamIsActive());
        }
        auto f = sink->displayedFrame();
        ASSERT_TRUE(f);
        EXPECT_EQ(f->width, 640);
        EXPECT_EQ(f->height, 360);
        EXPECT_EQ(shownCounter(), i);
        EXPECT_GE(qvtest::framePsnr(*f, pattern.render(i)), 30.0) << "picture " << i;
    }
    for (auto& t : desktop.cableReceivedTexts())
        EXPECT_EQ(t.find("display.control"), std::string::npos) << "opened without notifying: " << t;

    // Colour-bar centres through the display conversion land within a few levels of their RGB.
    {
        auto f = sink->displayedFrame();
        std::vector<std::uint8_t> bgra(640 * 360 * 4);
        VideoFrameConverter converter;
        ASSERT_TRUE(converter.convertToBgra(*f, bgra.data(), 640 * 4, 640, 360));
        const auto colours = TestPattern::barColours();
        for (int b = 0; b < TestPattern::kBarCount; ++b) {
            const auto c = pattern.barCentre(b);
            const std::uint8_t* px = &bgra[(c.y * 640 + c.x) * 4];
            EXPECT_NEAR(px[2], colours[b].r, 6) << "bar " << b;
            EXPECT_NEAR(px[1], colours[b].g, 6) << "bar " << b;
            EXPECT_NEAR(px[0], colours[b].b, 6) << "bar " << b;
        }
    }

    // 2. Frame 30 is a keyframe and plays; frame 31 arrives cut short: the decoder fails.
    sendUnit(30, stream.units[30].bytes, true);
    slot += frameTime;
    ASSERT_TRUE(waitDecoded(31, slot));
    auto cut = stream.units[31].bytes;
    cut.resize(cut.size() / 3);
    sendUnit(31, cut, false);
    ASSERT_TRUE(loop().runUntil([&] { return sink->status() == VideoSink::Status::failed; }, Seconds(5)));
    const auto decodedAtFailure = sink->decodedFrameCount();

    // 3. The next packet flushes and gates; deltas up to the next keyframe are dropped.
    for (std::uint32_t i = 32; i < 60; ++i) {
        sendUnit(i, stream.units[i].bytes, false);
        slot += frameTime;
        loop().runUntil([&] { return false; }, Seconds(std::max(0.0, std::chrono::duration<double>(slot - std::chrono::steady_clock::now()).count())));
    }
    EXPECT_TRUE(log.contains("[SecondScreenEngine] Display layer failed: "));
    EXPECT_EQ(sink->decodedFrameCount(), decodedAtFailure) << "deltas behind the gate decode nothing";
    EXPECT_FALSE(sink->displayedFrame()) << "the flush removed the picture";

    // 4. The next keyframe plays and the counters resume from it.
    for (std::uint32_t i = 60; i < 75; ++i) {
        sendUnit(i, stream.units[i].bytes, stream.units[i].keyframe);
        slot += frameTime;
        ASSERT_TRUE(waitDecoded(decodedAtFailure + (i - 59), slot)) << "picture " << i;
        EXPECT_EQ(shownCounter(), i);
        EXPECT_GE(qvtest::framePsnr(*sink->displayedFrame(), pattern.render(i)), 30.0) << "picture " << i;
    }
    EXPECT_EQ(sink->status(), VideoSink::Status::rendering);
}


TEST_F(SecondScreenStream, WhileMainIsBlockedEveryPictureIsDecodedAndTheNewestShownAfter) {
    startController();
    const auto stream = qvtest::encodePattern(45, {.width = 640, .height = 360, .fps = 30, .keyint = 30});
    LogCapture log;
    // The first picture opens the mode on main; from then on the cable's queue feeds the decoder.
    sendUnit(0, stream.units[0].bytes, true);
    ASSERT_TRUE(loop().runUntil([&] { return sink->decodedFrameCount() >= 1; }, Seconds(20)));
    ASSERT_FALSE(surface->view()->isHidden());
    // The desktop streams on at 30 fps while main sleeps for 500 ms.
    std::thread desktopThread([&] {
        const auto start = std::chrono::steady_clock::now();
        for (std::uint32_t i = 1; i < stream.units.size(); ++i) {
            std::this_thread::sleep_until(start + i * std::chrono::microseconds(33'333));
            sendUnit(i, stream.units[i].bytes, stream.units[i].keyframe);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const auto decodedWhileBlocked = sink->decodedFrameCount();
    desktopThread.join();
    ASSERT_TRUE(loop().runUntil([&] { return sink->decodedFrameCount() >= stream.units.size(); }, Seconds(20)));
    EXPECT_GE(decodedWhileBlocked, 10u) << "the decoder kept going while main slept";
    EXPECT_EQ(sink->decodedFrameCount(), stream.units.size());
    EXPECT_FALSE(log.contains("flushing"));
    EXPECT_FALSE(surface->overlay()->engine().waitingForKeyframe());
    EXPECT_EQ(shownCounter(), stream.units.size() - 1);
}

} // namespace
