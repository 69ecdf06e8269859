/*
 * Builds the fixture step by step, and later steps depend on earlier ones. First the desktop
 * starts and the client connects over the cable. Then the screen's intake opens and is registered
 * for second-screen video. Next the audio engine comes up on a simulated device, with its
 * microphone packets sent through the client's sender and counted. After voice is active, the
 * speaker intake wraps the engine's receive, and finally the device starts ticking. TearDown stops
 * the device before the engine and drains it, releases the client before the screen, and then runs
 * leftover main-loop work. wire and speakerPacket build the bytes the desktop sends down the
 * cable.
 */
#pragma once
// The real session client on a cable from the test desktop, with the second screen's engine (real
// decoder) and the camera audio engine (simulated device in real time) registered as its media
// intakes, and the microphone sending through the client's media sender.
#include "Quorvellan/camera/CameraAudioEngine.hpp"
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "platform/net/PathMonitor.hpp"
#include "tests/support/session/CableClient.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>


namespace qvtest {

using namespace quorvellan;
using namespace platform;
using namespace std::chrono_literals;

// The desktop's cable calls take a std::string, so the encoded bytes are copied into one
// unchanged.
inline std::string wire(const MediaPacket& p) {
    auto bytes = p.encode();
    return std::string(bytes.begin(), bytes.end());
}

// The payload is the camera audio format block followed by the session number as four big-endian
// bytes. It is then padded with 0x10 up to 12+960 bytes, and MediaRoutesTests counts those 960
// bytes as 480 samples per packet.
inline MediaPacket speakerPacket(std::uint32_t session, std::uint32_t sequence) {
    std::vector<std::uint8_t> payload(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end());
    for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(std::uint8_t(session >> shift));
    payload.resize(12 + 960, 0x10); // 10 ms
    return MediaPacket(MediaPacketHeader(MediaChannel::speakerAudio, MediaPacketType::data, MediaFlags::none(), 0,
                                         sequence, 0),
                       std::move(payload));
}

struct MediaRoutes : ::testing::Test {
    // Uses a system clock because the cable, the decoder and the simulated device all run on real
    // threads in real time.
    MainLoop& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    qvtest::TestDesktop desktop;
    std::shared_ptr<CompanionClient> client;
    std::shared_ptr<FfmpegVideoSink> sink = FfmpegVideoSink::make();
    std::unique_ptr<SecondScreenEngine> screen = std::make_unique<SecondScreenEngine>(sink);
    std::shared_ptr<SimulatedVoiceHub> hub;
    std::shared_ptr<CameraAudioEngine> audio;
    std::shared_ptr<SwitchedMediaIntake> speakerIntake;
    // Atomic because onPacket increments it while the test thread loads it, and the two may run on
    // different threads.
    std::atomic<std::uint64_t> microphoneProduced{0};

    void SetUp() override {
        desktop.setAcceptedToken("tok");
        desktop.start();
        client = qvtest::cableConnectedClient(loop, desktop, "tok");
        ASSERT_TRUE(client);

        // The second screen presents: its intake is open.
        screen->videoIntake()->setOpen(true);
        client->setMediaIntake(MediaChannel::secondScreenVideo, screen->videoIntake());

        // The camera audio runs both ways on a device ticking in real time.
        SimulatedVoiceHub::Options ho;
        ho.keepPlayed = false;
        // Keeps every generated sample between 1 and 1000, so no microphone sample is zero.
        ho.generator = [](std::uint64_t n) { return std::int16_t(n % 1000 + 1); };
        hub = SimulatedVoiceHub::create(ho);
        auto permissions = std::make_shared<RecordingMediaPermissions>();
        permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
        audio = CameraAudioEngine::create({hub->factory(), permissions});
        // The sender is captured once, at setup. The callback returns the sender's result, with a
        // deadline just under 60 ms.
        audio->onPacket = [this, sender = client->mediaSender()](MediaPacket p) {
            ++microphoneProduced;
            return sender->send(p, std::chrono::nanoseconds(59'999'999));
        };
        audio->configure(5, true, true);
        // Waits up to 5 s for voice to start before the speaker intake is wired. If it fails, the
        // ASSERT ends SetUp and the test is skipped.
        ASSERT_TRUE(loop.runUntil([&] { return audio->snapshotForTesting().voice; }, Seconds(5)));
        // The lambda holds its own copy of the engine's shared_ptr, so the intake keeps the engine
        // alive for as long as the client holds the intake.
        speakerIntake = std::make_shared<SwitchedMediaIntake>([a = audio](const MediaPacket& p) { a->receive(p); });
        speakerIntake->setOpen(true);
        client->setMediaIntake(MediaChannel::speakerAudio, speakerIntake);
        hub->startRealTime();
    }
    // The client is released before the screen whose intake it was given, and runPending lets
    // main-loop tasks queued by either one finish.
    void TearDown() override {
        if (hub) hub->stopRealTime();
        if (audio) {
            audio->stop();
            audio->drainForTesting();
        }
        client.reset();
        screen.reset();
        loop.runPending();
    }
    // Counts only packets that decode and carry the microphone channel among everything the
    // desktop received; undecodable messages are ignored.
    std::size_t microphoneAtDesktop() const {
        std::size_t n = 0;
        for (auto& m : desktop.cableReceivedMedia())
            if (auto p = MediaPacket::decode(std::span(reinterpret_cast<const std::uint8_t*>(m.data()), m.size()));
                p && p->header.channel == std::uint8_t(MediaChannel::microphoneAudio))
                ++n;
        return n;
    }
};


} // namespace qvtest
