/*
 * Exercises a voice instance made by tv_voice_create on a simulated device hub, mostly through the
 * tv_voice_* calls and, where a test needs exact control, straight through the capture or playback
 * VoiceRing. Capture data goes into the capture ring and comes out through tv_voice_read, which
 * keeps only the newest 960 samples. Playback data goes in through tv_voice_write and comes out
 * through tv_voice_output, which starts playing only once a fill target is queued. That target
 * grows after each underrun and shrinks again after calm play, and a queue above a high mark gets
 * trimmed. The stats read back underruns, the extra depth and the trimmed count.
 */
#include "Quorvellan/camera/CameraVoiceIO.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

using namespace quorvellan;

namespace {

// Status starts at 99 so the tests can see that create wrote it; the destructor also runs for a
// null instance, which destroy accepts.
struct Voice {
    std::shared_ptr<platform::SimulatedVoiceHub> hub;
    platform::VoiceDeviceFactory factory;
    tv_voice* v = nullptr;
    std::int32_t status = 99;
    Voice(bool capture, bool playback, platform::SimulatedVoiceHub::Options o = {}) {
        hub = platform::SimulatedVoiceHub::create(std::move(o));
        factory = hub->factory();
        v = tv_voice_create(capture, playback, &status, &factory);
    }
    ~Voice() { tv_voice_destroy(v); }
};

// Element i holds start + i, for example ramp(3) is 1, 2, 3.
std::vector<std::int16_t> ramp(std::size_t n, int start = 1) {
    std::vector<std::int16_t> s(n);
    std::iota(s.begin(), s.end(), static_cast<std::int16_t>(start));
    return s;
}

struct Fixed final : platform::VoiceCaptureSource {
    std::int32_t error = 0;
    // With error set it returns that code and writes nothing; otherwise it writes 1..frames.
    std::int32_t render(std::int16_t* dst, std::uint32_t frames) override {
        if (error) return error;
        for (std::uint32_t i = 0; i < frames; ++i) dst[i] = static_cast<std::int16_t>(i + 1);
        return 0;
    }
};

} // namespace

TEST(VoiceUnit, WriteAcceptsOnlyEvenSizesUpTo1920BytesWithPlayback) {
    Voice both(true, true), micOnly(true, false);
    ASSERT_NE(both.v, nullptr);
    EXPECT_EQ(both.status, 0);
    auto s = ramp(1000);
    struct Case { tv_voice* v; const std::int16_t* src; std::size_t bytes; bool ok; };
    // Accepted: 2 and 1920 bytes. Refused: 0 bytes, odd 3 and 1921, 1922 over the limit, a null
    // source, a null instance, and an instance without playback.
    for (auto c : {Case{both.v, s.data(), 2, true}, Case{both.v, s.data(), 1920, true}, Case{both.v, s.data(), 0, false},
                   Case{both.v, s.data(), 3, false}, Case{both.v, s.data(), 1921, false},
                   Case{both.v, s.data(), 1922, false}, Case{both.v, nullptr, 2, false},
                   Case{nullptr, s.data(), 2, false}, Case{micOnly.v, s.data(), 2, false}})
        EXPECT_EQ(tv_voice_write(c.v, c.src, c.bytes), c.ok) << c.bytes;
}

TEST(VoiceUnit, CaptureReadKeepsTheNewest960AndOddByteCountsRoundDown) {
    Voice voice(true, false);
    VoiceRing& ring = tv_voice_capture_ring(voice.v);
    auto s = ramp(2000);
    ring.push(s.data(), s.size());
    std::vector<std::int16_t> out(2000);
    // 7 bytes round down to 6, three samples; of 2000 pushed only the newest 960 are kept, samples
    // 1040..1999 holding 1041..2000.
    EXPECT_EQ(tv_voice_read(voice.v, out.data(), 7), 6u);
    EXPECT_EQ(out[0], 1041); // samples 1040.. (the newest 960) with value n + 1
    EXPECT_EQ(out[2], 1043);
    // The other 957 of the 960 come next (1914 bytes), ending at 2000; after that the ring is
    // empty and reads give 0.
    EXPECT_EQ(tv_voice_read(voice.v, out.data(), 4000), 957u * 2);
    EXPECT_EQ(out[956], 2000);
    EXPECT_EQ(tv_voice_read(voice.v, out.data(), 4000), 0u);
    EXPECT_EQ(tv_voice_read(nullptr, out.data(), 10), 0u);
    Voice speakerOnly(false, true);
    EXPECT_EQ(tv_voice_read(speakerOnly.v, out.data(), 10), 0u);
}

TEST(VoiceUnit, TornAndLappedSlotsReadAsSilenceAndTheReaderMovesOn) {
    Voice voice(true, false);
    VoiceRing& ring = tv_voice_capture_ring(voice.v);
    auto s = ramp(10, 100);
    ring.push(s.data(), 10);
    // Stamp 0 marks a slot mid-write; 5 + 1 + kSlots is the stamp of a later lap in slot 5, so
    // both read as 0 while readCount still moves past all 10.
    ring.slots[3].stamp.store(0);                          // being rewritten
    ring.slots[5].stamp.store(5 + 1 + VoiceRing::kSlots);  // already reused by a lapping writer
    std::vector<std::int16_t> out(10, -1);
    ASSERT_EQ(ring.pop(out.data(), 10, 960), 10u);
    EXPECT_EQ(out, (std::vector<std::int16_t>{100, 101, 102, 0, 104, 0, 106, 107, 108, 109}));
    EXPECT_EQ(ring.readCount.load(), 10u);
}

TEST(VoiceUnit, OutputZeroFillsWhatThePlaybackRingCannotGive) {
    Voice voice(false, true);
    std::vector<std::int16_t> out(480, 7);
    tv_voice_output(voice.v, out.data(), 480); // empty ring: silence
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 480);
    auto s = ramp(960);
    ASSERT_TRUE(tv_voice_write(voice.v, s.data(), 1920));
    ASSERT_TRUE(tv_voice_write(voice.v, s.data(), 1920)); // 40 ms queued: past the 30 ms target, plays
    out.assign(1200, 7);
    // 1200 samples drain the first 960-sample block, then 240 of the second, which starts again at
    // 1.
    tv_voice_output(voice.v, out.data(), 1200);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[959], 960);
    EXPECT_EQ(out[960], 1);
    EXPECT_EQ(out[1199], 240);
    out.assign(1200, 7);
    tv_voice_output(voice.v, out.data(), 1200); // 720 left: the rest is silence, one underrun
    EXPECT_EQ(out[719], 960);
    EXPECT_EQ(std::count(out.begin() + 720, out.end(), 0), 480);
    EXPECT_EQ(tv_voice_get_stats(voice.v).underruns, 1u);
    Voice mic(true, false); // no playback: the speaker is fed silence
    out.assign(480, 7);
    tv_voice_output(mic.v, out.data(), 480);
    EXPECT_EQ(std::count(out.begin(), out.end(), 0), 480);
}

// A speaker that ran dry gathers 10 ms more before playing again (at most 20 ms more) and goes back
// 10 ms after each 10 s played without running dry.
TEST(VoiceUnit, AnUnderrunDeepensTheFillUntilTenCalmSeconds) {
    // Each block is 480 samples (960 bytes, 10 ms); plays pulls 10 ms and says whether sound came
    // out; runDry empties the ring and then pulls once more to cause an underrun.
    Voice voice(false, true);
    std::vector<std::int16_t> out(480);
    auto s = ramp(480);
    auto write = [&](int blocks) {
        for (int i = 0; i < blocks; ++i) ASSERT_TRUE(tv_voice_write(voice.v, s.data(), 960));
    };
    auto plays = [&] {
        tv_voice_output(voice.v, out.data(), 480);
        return out[0] != 0;
    };
    auto runDry = [&] {
        while (tv_voice_playback_ring(voice.v).queued() > 0) plays();
        plays();
    };
    write(3); // the 30 ms target
    EXPECT_TRUE(plays());
    runDry();
    // One underrun raises the fill target by 480 samples, from 30 ms to 40 ms.
    EXPECT_EQ(tv_voice_get_stats(voice.v).extraDepth, 480u);
    write(3);
    EXPECT_FALSE(plays()) << "30 ms no longer start it";
    write(1);
    EXPECT_TRUE(plays());
    runDry();
    write(5);
    // A third underrun leaves the extra depth at 960 samples, the 20 ms cap.
    runDry(); // a third underrun: no deeper than 20 ms
    EXPECT_EQ(tv_voice_get_stats(voice.v).extraDepth, 960u);
    write(5);
    // One block in and one out per step keeps the level even; the 1000th block played, 10 s,
    // lowers the depth one step.
    for (int i = 0; i < 999; ++i) write(1), plays();
    EXPECT_EQ(tv_voice_get_stats(voice.v).extraDepth, 960u);
    write(1), plays(); // 10 s played
    EXPECT_EQ(tv_voice_get_stats(voice.v).extraDepth, 480u);
    for (int i = 0; i < 1000; ++i) write(1), plays();
    EXPECT_EQ(tv_voice_get_stats(voice.v).extraDepth, 0u);
    EXPECT_EQ(tv_voice_get_stats(voice.v).underruns, 3u);
}

TEST(VoiceUnit, PlaybackTrimsGentlyAboveTheHighMarkAndCapsTheWindow) {
    Voice voice(false, true);
    auto s = ramp(960);
    // 3 × 960 = 2880 samples queued.
    for (int i = 0; i < 3; ++i) tv_voice_write(voice.v, s.data(), 1920); // 2880 queued
    std::vector<std::int16_t> out(480);
    tv_voice_output(voice.v, out.data(), 480);
    // 2880 - 480 = 2400 would be left: at the high mark, nothing trimmed.
    EXPECT_EQ(tv_voice_get_stats(voice.v).trimmed, 0u);
    tv_voice_write(voice.v, s.data(), 1920); // 3360
    // 2400 + 960 = 3360; one output leaves 2880, above the high mark, so one trim step comes off.
    tv_voice_output(voice.v, out.data(), 480);
    EXPECT_EQ(tv_voice_get_stats(voice.v).trimmed, kVoicePlaybackTrimStep);
    EXPECT_EQ(tv_voice_playback_ring(voice.v).queued(), 3360u - 480 - kVoicePlaybackTrimStep);
    // Ten more blocks; a single output then caps the queue at the window less the 480 played.
    for (int i = 0; i < 10; ++i) tv_voice_write(voice.v, s.data(), 1920); // far past the window
    tv_voice_output(voice.v, out.data(), 480);
    EXPECT_LE(tv_voice_playback_ring(voice.v).queued(), kVoicePlaybackWindow - 480);
}

TEST(VoiceUnit, InputCallbackRefusesOversizedSlicesAndPassesRenderErrors) {
    Voice voice(true, true);
    Fixed src;
    // 4097 frames are over the limit: it returns 0 and stores nothing.
    EXPECT_EQ(tv_voice_input(voice.v, 4097, src), 0);
    std::vector<std::int16_t> out(4096);
    EXPECT_EQ(tv_voice_read(voice.v, out.data(), 8192), 0u);
    src.error = -50;
    // The render error comes back unchanged, and nothing is stored.
    EXPECT_EQ(tv_voice_input(voice.v, 480, src), -50);
    EXPECT_EQ(tv_voice_read(voice.v, out.data(), 8192), 0u);
    src.error = 0;
    EXPECT_EQ(tv_voice_input(voice.v, 4096, src), 0);
    // Of 4096 rendered samples only the newest 960 come back, values 3137 to 4096.
    EXPECT_EQ(tv_voice_read(voice.v, out.data(), 8192), 960u * 2); // the newest 20 ms
    EXPECT_EQ(out[959], 4096);
}

TEST(VoiceUnit, CreateFailsWithTheDeviceStatusAndDestroyNullIsHarmless) {
    platform::SimulatedVoiceHub::Options o;
    // The device's open error comes back as the status, with a null instance.
    o.openError = -10851;
    Voice bad(true, true, o);
    EXPECT_EQ(bad.v, nullptr);
    EXPECT_EQ(bad.status, -10851);
    // A factory that cannot open a device makes create fail with status -1.
    platform::VoiceDeviceFactory none;
    std::int32_t status = 0;
    EXPECT_EQ(tv_voice_create(false, true, &status, &none), nullptr);
    EXPECT_EQ(status, -1);
    tv_voice_destroy(nullptr);
    Voice mic(true, false);
    EXPECT_TRUE(mic.hub->lastConfig().capture);
    Voice spk(false, true);
    EXPECT_FALSE(spk.hub->lastConfig().capture);
    EXPECT_EQ(spk.hub->openDevices(), 1u);
    // Destroying closes the device; v is cleared so the destructor does not destroy it a second
    // time.
    tv_voice_destroy(spk.v);
    spk.v = nullptr;
    EXPECT_EQ(spk.hub->openDevices(), 0u);
}

TEST(VoiceUnit, SimulatedDeviceCarriesMicrophoneAndSpeakerThroughTheRings) {
    platform::SimulatedVoiceHub::Options o;
    o.generator = [](std::uint64_t n) { return static_cast<std::int16_t>(n % 1000 + 1); };
    Voice voice(true, true, o);
    // One tick gives the first 960 generated samples, 1 onward.
    voice.hub->tick();
    std::vector<std::int16_t> out(960);
    ASSERT_EQ(tv_voice_read(voice.v, out.data(), 1920), 960u);
    EXPECT_EQ(out[0], 1);
    EXPECT_EQ(out[479], 480);
    auto s = ramp(960);
    // Two 20 ms writes make 40 ms, past the 30 ms target; in the played samples the ramp appears
    // from index 480, and tv_voice_read_played returns the same samples.
    tv_voice_write(voice.v, s.data(), 1920);
    tv_voice_write(voice.v, s.data(), 1920);
    voice.hub->tick();
    auto played = voice.hub->played();
    ASSERT_EQ(played.size(), 960u);
    EXPECT_EQ(played[480], 1);
    EXPECT_EQ(played[959], 480);
    ASSERT_EQ(tv_voice_read_played(voice.v, out.data(), 960), 960u);
    EXPECT_EQ(out[480], 1);
}

// The speaker under network jitter: packets of P ms arrive every P ms +- J ms (seeded), the device pulls
// 10 ms every 10 ms. After the start no underrun and no trim may happen.
TEST(VoiceUnit, SpeakerRidesOutJitterWithoutUnderrunOrTrim) {
    struct Case { int packetMs; int jitterMs; bool checkTrim; };
    // Trim is checked only for 10 ms packets.
    for (auto c : {Case{10, 4, true}, Case{20, 5, false}}) {
        Voice voice(false, true);
        std::uint32_t seed = 12345;
        auto rnd = [&seed] {
            // A fixed-seed linear congruential generator, so every run sees the same jitter; the
            // low 8 bits are dropped.
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        const std::int64_t us = 1000, ms = 1000 * us;
        std::vector<std::int64_t> arrivals;
        for (int k = 0; k < 1000; ++k)
            arrivals.push_back(k * c.packetMs * ms + (static_cast<std::int64_t>(rnd() % (2 * c.jitterMs * 1000 + 1)) - c.jitterMs * 1000) * us);
        std::sort(arrivals.begin(), arrivals.end()); // a link delivers in order
        // P·48 samples per packet, a constant 1000 so any played sample is non-zero.
        std::vector<std::int16_t> pcm(c.packetMs * 48, 1000), out(480);
        std::size_t next = 0;
        std::uint64_t underrunsAtStart = 0;
        bool started = false;
        // Ticking stops at 990 packet times, before the arrivals run out, so the end of the stream
        // does not count as an underrun.
        const std::int64_t end = 990LL * c.packetMs * ms;
        // Offset by 2 µs so a tick never lands exactly on a packet's grid time.
        for (std::int64_t t = 2 * us; t < end; t += 10 * ms) { // device ticks, offset from the packet grid
            while (next < arrivals.size() && arrivals[next] <= t) tv_voice_write(voice.v, pcm.data(), pcm.size() * 2), ++next;
            tv_voice_output(voice.v, out.data(), 480);
            // Underruns before the first sound are startup, and only those after it count.
            if (!started && out[0] != 0) {
                started = true;
                underrunsAtStart = tv_voice_get_stats(voice.v).underruns;
            }
        }
        ASSERT_TRUE(started);
        EXPECT_EQ(tv_voice_get_stats(voice.v).underruns - underrunsAtStart, 0u) << c.packetMs;
        if (c.checkTrim) {
            EXPECT_EQ(tv_voice_get_stats(voice.v).trimmed, 0u) << c.packetMs;
        }
    }
}
