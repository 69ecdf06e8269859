// The SDL back end for real, without a sound card: SDL's "disk" driver reads the microphone from a
// file and writes the speaker to a file in real time; "dummy" discards. Real threads, real clock.
#include "Quorvellan/camera/CameraAudioEngine.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

using namespace quorvellan;
using namespace std::chrono_literals;

namespace {

// Each test gets a main loop on the system clock, a permissions recorder with audio authorized,
// and an engine built on the SDL voice device factory. Packets and status lines are delivered from
// SDL threads, so both vectors are guarded by the mutex.
struct SdlAudio : ::testing::Test {
    platform::MainLoop& loop = platform::MainLoop::installForTesting(std::make_shared<platform::SystemClock>());
    std::shared_ptr<platform::RecordingMediaPermissions> permissions = std::make_shared<platform::RecordingMediaPermissions>();
    std::shared_ptr<CameraAudioEngine> engine;
    std::mutex mutex;
    std::vector<MediaPacket> packets;
    std::vector<std::string> statuses;

    void SetUp() override {
        permissions->setStatus(platform::MediaType::audio, platform::AuthorizationStatus::authorized);
        engine = CameraAudioEngine::create({platform::makeSdlVoiceDeviceFactory(), permissions});
        // Returning true accepts every microphone packet.
        engine->onPacket = [this](MediaPacket p) {
            std::lock_guard lock(mutex);
            packets.push_back(std::move(p));
            return true;
        };
        // Each status becomes one line: the id, then " mic" and " spk" for each open direction,
        // then any error text. For example, configure(77, true, true) with no error produces "77
        // mic spk".
        engine->onStatus = [this](std::uint32_t id, bool m, bool s, std::optional<std::string> e) {
            std::lock_guard lock(mutex);
            statuses.push_back(std::to_string(id) + (m ? " mic" : "") + (s ? " spk" : "") + (e ? " " + *e : ""));
        };
    }
    // Stopping and draining here also runs when an assertion has ended the test early, so the
    // engine's work is drained before the next test configures SDL again.
    void TearDown() override {
        engine->stop();
        engine->drainForTesting();
    }
    std::string lastStatus() {
        std::lock_guard lock(mutex);
        return statuses.empty() ? "" : statuses.back();
    }
};

// Sample n of a 440 Hz sine at 48000 samples per second with amplitude 9000, rounded. tone(0) is
// 0, and every value fits in int16.
std::int16_t tone(std::size_t n) { return static_cast<std::int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440.0 * n / 48000))); }

} // namespace

TEST_F(SdlAudio, DiskDriverCarriesAToneFileToMicrophonePacketsAndSpeakerPacketsToAFile) {
    std::string in = qvtest::artifactPath("voice-tone-in.raw", "camera-audio");
    std::string out = qvtest::artifactPath("voice-speaker-out.raw", "camera-audio");
    {
        std::ofstream f(in, std::ios::binary);
        // Writes three seconds (144000 samples) of mono 16-bit tone in host byte order; the disk
        // driver plays this file back as the microphone.
        for (std::size_t n = 0; n < 48000 * 3; ++n) {
            std::int16_t s = tone(n);
            f.write(reinterpret_cast<const char*>(&s), 2);
        }
    }
    std::remove(out.c_str());
    // The variables are set before configure, so they are already in place when configure runs.
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILEIN", in.c_str(), 1);
    setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
    engine->configure(77, true, true);
    ASSERT_TRUE(loop.runUntil([&] { return lastStatus() == "77 mic spk"; }, 5s)) << lastStatus();
    // Thirty packets are awaited so that enough microphone samples arrive to reach the tone past
    // any leading silence.
    ASSERT_TRUE(loop.runUntil([&] { std::lock_guard l(mutex); return packets.size() >= 30; }, 10s));
    // Speaker: 40 ms of a marker value, in order.
    for (std::uint32_t seq = 1; seq <= 4; ++seq) {
        // Each speaker packet is the format block, four bytes ending in 77, then 480 samples of
        // 1234. At 48 kHz that is 10 ms per packet, so the four packets carry 40 ms.
        std::vector<std::uint8_t> p(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end());
        for (std::uint8_t b : {0, 0, 0, 77}) p.push_back(b);
        for (int i = 0; i < 480; ++i) p.insert(p.end(), {0xD2, 0x04}); // 1234
        engine->receive(MediaPacket(MediaPacketHeader(MediaChannel::speakerAudio, MediaPacketType::data,
                                                      MediaFlags::none(), 0, seq, 0), p));
    }
    loop.runFor(300ms);
    engine->stop();
    engine->drainForTesting();

    std::vector<std::int16_t> mic;
    {
        std::lock_guard lock(mutex);
        // Microphone sequence numbers must run from 1 with no gaps. The samples are read as
        // little-endian 16-bit values starting at payload byte 12.
        for (std::size_t i = 0; i < packets.size(); ++i) {
            EXPECT_EQ(packets[i].header.sequence, i + 1);
            for (std::size_t b = 12; b + 1 < packets[i].payload.size(); b += 2)
                mic.push_back(static_cast<std::int16_t>(packets[i].payload[b] | (packets[i].payload[b + 1] << 8)));
        }
    }
    // The microphone samples are the file's tone, in order: find the first of them in the file.
    auto firstTone = std::find_if(mic.begin(), mic.end(), [](std::int16_t s) { return std::abs(s) > 1000; });
    ASSERT_NE(firstTone, mic.end());
    // at is the index of the first sample whose magnitude is above 1000, which skips any silence
    // before the tone reached the packets.
    std::size_t at = firstTone - mic.begin();
    std::size_t offset = 0;
    bool found = false;
    // Tries each start offset in the file until 200 consecutive microphone samples equal
    // tone(offset + k) exactly. A match shows that the samples passed through unchanged and in
    // order.
    for (; offset < 48000 * 3 - 480 && !found; ++offset) {
        found = true;
        for (std::size_t k = 0; k < 200 && found; ++k) found = tone(offset + k) == mic[at + k];
    }
    EXPECT_TRUE(found);
    std::ifstream f(out, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::size_t markers = 0;
    // Counts the samples equal to 1234 in the speaker file. Four packets of 480 samples give 1920,
    // so none was dropped or played twice.
    for (std::size_t b = 0; b + 1 < bytes.size(); b += 2)
        if (static_cast<std::uint8_t>(bytes[b]) == 0xD2 && bytes[b + 1] == 0x04) ++markers;
    EXPECT_EQ(markers, 1920u);
}

TEST_F(SdlAudio, DummyDriverOpensAndRunsAndAnUnknownDriverIsReportedWithItsCode) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    engine->configure(5, false, true);
    ASSERT_TRUE(loop.runUntil([&] { return lastStatus() == "5 spk"; }, 5s)) << lastStatus();
    // An unknown driver makes the device open fail. The status line then holds the id and the
    // error text with its code, and no direction.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    engine->configure(6, false, true);
    // The wait accepts any status for id 6, so the next assertion can show the full text if it
    // differs.
    ASSERT_TRUE(loop.runUntil([&] { return lastStatus().rfind("6 ", 0) == 0; }, 5s));
    EXPECT_EQ(lastStatus(), "6 Phone audio could not start (-2)");
}
