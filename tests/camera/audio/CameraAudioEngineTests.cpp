/*
 * Drives CameraAudioEngine, which opens a voice device for a numbered session, sends microphone
 * audio out as MediaPackets through onPacket, and plays received speaker packets. Each
 * configuration is reported through onStatus. The fixture wires the engine to a SimulatedVoiceHub,
 * recorded microphone permissions and a VirtualClock on the main loop. Time is stepped by hand:
 * hub->tick() runs the device, loop.advance fires the microphone timer, and drainForTesting
 * finishes work on the engine's queue. Callbacks append to packets and statuses under a mutex, and
 * the tests read both after draining.
 */
#include "Quorvellan/camera/CameraAudioEngine.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <future>
#include <mutex>
#include <thread>

using namespace quorvellan;
using namespace std::chrono_literals;
using platform::AuthorizationStatus;
using platform::MediaType;

namespace {

// Mirrors the four onStatus arguments so a whole report can be compared; PrintTo prints it for
// gtest as, for example, {42 mic spk}.
struct Status {
    std::uint32_t id;
    bool mic, spk;
    std::optional<std::string> error;
    bool operator==(const Status&) const = default;
    friend void PrintTo(const Status& s, std::ostream* os) {
        *os << "{" << s.id << (s.mic ? " mic" : "") << (s.spk ? " spk" : "")
            << (s.error ? " " + *s.error : "") << "}";
    }
};

// Builds the format block, then the session id in big-endian order, then pcmBytes / 2 copies of
// value as little-endian 16-bit samples. An odd pcmBytes adds one zero byte, so the PCM part is
// exactly pcmBytes long.
std::vector<std::uint8_t> payload(std::uint32_t session, std::size_t pcmBytes, std::int16_t value = 100) {
    std::vector<std::uint8_t> p(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end());
    for (int shift = 24; shift >= 0; shift -= 8) p.push_back(static_cast<std::uint8_t>(session >> shift));
    for (std::size_t i = 0; i < pcmBytes / 2; ++i) {
        p.push_back(static_cast<std::uint8_t>(value & 0xFF));
        p.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(value) >> 8));
    }
    if (pcmBytes % 2) p.push_back(0);
    return p;
}

// The default 20 PCM bytes are ten samples, which is why each accepted packet raises played() by
// 10.
MediaPacket speakerPacket(std::uint32_t session, std::uint32_t sequence, std::size_t pcmBytes = 20,
                          MediaChannel channel = MediaChannel::speakerAudio) {
    MediaPacketHeader h(channel, MediaPacketType::data, MediaFlags::none(), 0, sequence, 0);
    return MediaPacket(h, payload(session, pcmBytes));
}

struct AudioEngine : ::testing::Test {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    std::shared_ptr<platform::SimulatedVoiceHub> hub;
    std::shared_ptr<platform::RecordingMediaPermissions> permissions = std::make_shared<platform::RecordingMediaPermissions>();
    std::shared_ptr<CameraAudioEngine> engine;
    std::mutex mutex;
    std::vector<MediaPacket> packets;
    std::vector<Status> statuses;

    void SetUp() override { make({}); }
    void make(platform::SimulatedVoiceHub::Options o) {
        // Default device samples run 1, 2, up to 1000 and repeat, never zero, so the first
        // microphone sample is 1.
        if (!o.generator) o.generator = [](std::uint64_t n) { return static_cast<std::int16_t>(n % 1000 + 1); };
        hub = platform::SimulatedVoiceHub::create(std::move(o));
        permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
        engine = CameraAudioEngine::create({hub->factory(), permissions});
        engine->onPacket = [this](MediaPacket p) {
            std::lock_guard lock(mutex);
            packets.push_back(std::move(p));
            return true;
        };
        engine->onStatus = [this](std::uint32_t id, bool m, bool s, std::optional<std::string> e) {
            std::lock_guard lock(mutex);
            statuses.push_back({id, m, s, std::move(e)});
        };
    }
    void configure(std::uint32_t id, bool mic, bool spk) {
        engine->configure(id, mic, spk);
        engine->drainForTesting();
        loop.runPending(); // the first microphone tick falls due at once (nothing captured yet)
        // The second drain lets the queue finish whatever that tick started before the test reads
        // state.
        engine->drainForTesting();
    }
    // One 10 ms period: the device runs first, then the microphone tick falls due.
    void period(int n = 1) {
        for (int i = 0; i < n; ++i) {
            hub->tick();
            loop.advance(10ms);
        }
        // One drain after all n periods finishes the queued work of every period.
        engine->drainForTesting();
    }
    std::uint64_t played() { return engine->snapshotForTesting().speakerSamplesQueued; }
    Status lastStatus() {
        std::lock_guard lock(mutex);
        // With no report yet this returns a zeroed Status, so an expectation fails instead of
        // reading past the end.
        return statuses.empty() ? Status{} : statuses.back();
    }
};

} // namespace

TEST_F(AudioEngine, DirectionsOpenTheDeviceTheyNeedAndReportIt) {
    struct Case { bool mic, spk; bool device, capture, timer; };
    // The device opens when either direction is wanted; capture and the microphone timer run only
    // with the microphone. Every case reuses one engine, and each configure replaces the last.
    for (auto c : {Case{true, true, true, true, true}, Case{true, false, true, true, true},
                   Case{false, true, true, false, false}, Case{false, false, false, false, false}}) {
        configure(42, c.mic, c.spk);
        auto s = engine->snapshotForTesting();
        EXPECT_EQ(s.voice, c.device) << c.mic << c.spk;
        EXPECT_EQ(s.timer, c.timer);
        EXPECT_EQ(s.generation, c.device ? 42u : 0u);
        if (c.device) {
            EXPECT_EQ(hub->lastConfig().capture, c.capture);
        }
        EXPECT_EQ(lastStatus(), (Status{42, c.mic, c.spk, std::nullopt}));
    }
    // Session 0 is refused: the status clears both directions and no device stays open.
    configure(0, true, true);
    EXPECT_EQ(lastStatus(), (Status{0, false, false, std::string("Invalid audio session")}));
    EXPECT_EQ(engine->snapshotForTesting().generation, 0u);
    EXPECT_EQ(hub->openDevices(), 0u);
}

TEST_F(AudioEngine, MicrophonePacketsCarryTheFormatSessionAndSequenceFromOne) {
    configure(0xA1B2C3D4, true, false);
    period(3);
    std::lock_guard lock(mutex);
    ASSERT_GE(packets.size(), 2u);
    const auto& first = packets[0];
    EXPECT_EQ(first.header.channel, static_cast<std::uint8_t>(MediaChannel::microphoneAudio));
    EXPECT_EQ(first.header.packetType, 0);
    EXPECT_EQ(first.header.flags, 0);
    EXPECT_EQ(first.header.sequence, 1u);
    EXPECT_EQ(packets[1].header.sequence, 2u);
    // The 12 header bytes are the format block plus the 4-byte session, followed by 480 16-bit
    // samples for one 10 ms period; payloadLength counts all 972.
    ASSERT_EQ(first.payload.size(), 12u + 960);
    EXPECT_EQ(first.header.payloadLength, 972u);
    EXPECT_TRUE(std::equal(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end(), first.payload.begin()));
    // Since the session starts at byte 8, the format block is the first eight bytes.
    EXPECT_EQ((std::vector<std::uint8_t>(first.payload.begin() + 8, first.payload.begin() + 14)),
              (std::vector<std::uint8_t>{0xA1, 0xB2, 0xC3, 0xD4, 1, 0})); // session id, then sample 1 LE
    EXPECT_EQ(first.header.timestampUs, 1'800'000'000'010'000u); // made at the second tick
}

TEST_F(AudioEngine, ALateTickSendsASecondPacketToCatchUp) {
    configure(9, true, false);
    period(1);
    std::size_t before = packets.size();
    hub->tick(); // the device ran twice before the timer's next tick
    hub->tick();
    loop.advance(10ms);
    engine->drainForTesting();
    std::lock_guard lock(mutex);
    // The timer tick takes both buffers the device captured and sends them as two packets with
    // consecutive sequences.
    ASSERT_EQ(packets.size(), before + 2);
    EXPECT_EQ(packets[before].header.sequence + 1, packets[before + 1].header.sequence);
}

TEST_F(AudioEngine, ReceiveDropsWhatIsNotAPlayableSpeakerPacket) {
    struct Case { const char* name; MediaPacket packet; bool plays; };
    auto oddFormat = speakerPacket(7, 1);
    // Byte 5 lies inside the format block, and any altered format byte must make the packet
    // unplayable.
    oddFormat.payload[5] = 2;
    auto oddLength = speakerPacket(7, 1);
    oddLength.payload.push_back(0);
    // Sizes are whole payloads, 12 header bytes plus PCM. 13 bytes holds only a pad byte, 14 holds
    // one sample, and 1932 holds the largest accepted PCM, 1920 bytes. 1933 and 1934 go one byte
    // and one sample past that, and the odd-length case has 21 PCM bytes.
    std::vector<Case> cases{
        {"speaker", speakerPacket(7, 1), true},
        {"microphone channel", speakerPacket(7, 1, 20, MediaChannel::microphoneAudio), false},
        {"13 bytes", speakerPacket(7, 1, 1), false},
        {"14 bytes", speakerPacket(7, 1, 2), true},
        {"1932 bytes", speakerPacket(7, 1, 1920), true},
        {"1933 bytes", speakerPacket(7, 1, 1921), false},
        {"1934 bytes", speakerPacket(7, 1, 1922), false},
        {"odd length", oddLength, false},
        {"format byte", oddFormat, false},
        {"other session", speakerPacket(8, 1), false},
    };
    for (auto& c : cases) {
        // Reconfiguring the same session before each case is relied on to clear the queued count,
        // so played() reflects that case alone.
        configure(7, false, true);
        engine->receive(c.packet);
        EXPECT_EQ(played() > 0, c.plays) << c.name;
    }
    configure(7, true, false); // microphone only: the speaker does not run
    engine->receive(speakerPacket(7, 1));
    EXPECT_EQ(played(), 0u);
}

TEST_F(AudioEngine, SpeakerSequencesPlayOnlyForwardWithWrapAndRestart) {
    struct Case { const char* name; std::vector<std::uint32_t> sequences; std::vector<std::int64_t> gapsMs; int plays; };
    // A repeated or older sequence is dropped, so {5, 5, 4, 6} plays only 5 and 6, and 0 after
    // 4294967295 counts as forward. A step back of more than 500, such as 1000 to 499, is taken as
    // a restart and plays; exactly 500 back is dropped. After a full second with no packet an
    // older sequence plays, but 999 ms is not enough.
    std::vector<Case> cases{
        {"repeat and older", {5, 5, 4, 6}, {}, 3 - 1},
        {"wrap", {4294967295u, 0}, {}, 2},
        {"jump back over 500", {1000, 499}, {}, 2},
        {"jump back 500", {1000, 500}, {}, 1},
        {"second of silence", {1000, 990}, {0, 1000}, 2},
        {"just under a second", {1000, 990}, {0, 999}, 1},
    };
    for (auto& c : cases) {
        configure(3, false, true);
        for (std::size_t i = 0; i < c.sequences.size(); ++i) {
            // Gap i passes before packet i arrives, so {0, 1000} puts one second between the two
            // packets.
            if (i < c.gapsMs.size()) clock->advanceNanos(c.gapsMs[i] * 1'000'000);
            engine->receive(speakerPacket(3, c.sequences[i], 20));
            engine->drainForTesting();
        }
        EXPECT_EQ(played(), static_cast<std::uint64_t>(c.plays) * 10) << c.name;
    }
}

TEST_F(AudioEngine, SpeakerDataOlderThan60msOnTheQueueIsDropped) {
    for (std::int64_t wait : {60'000'000LL, 60'000'001LL}) {
        configure(3, false, true);
        // The blocking task keeps the queue busy while the clock moves. A shared_future can be
        // copied into the lambda, whereas std::future is move-only.
        std::promise<void> release;
        auto held = release.get_future().share();
        engine->runOnQueueForTesting([held] { held.wait(); });
        engine->receive(speakerPacket(3, 1));
        clock->advanceNanos(wait);
        release.set_value();
        // A packet that waited exactly 60 ms on the queue still plays its ten samples; one
        // nanosecond more and it is dropped.
        EXPECT_EQ(played(), wait == 60'000'000 ? 10u : 0u) << wait;
    }
}

TEST_F(AudioEngine, MicrophoneConsentGrantedDeniedAndAsked) {
    configure(5, true, true);
    EXPECT_EQ(lastStatus(), (Status{5, true, true, std::nullopt}));
    permissions->setStatus(MediaType::audio, AuthorizationStatus::denied);
    configure(5, true, true); // the speaker still runs; the microphone is off with the reason
    EXPECT_EQ(lastStatus(), (Status{5, false, true, std::string("Allow Microphone in Tolvaren app settings and try again")}));
    auto s = engine->snapshotForTesting();
    EXPECT_TRUE(s.speaker);
    EXPECT_FALSE(s.microphone);
    // With the microphone refused, the timer stays off and the device opens without capture.
    EXPECT_FALSE(s.timer);
    EXPECT_FALSE(hub->lastConfig().capture);
    configure(5, true, false);
    EXPECT_EQ(lastStatus(), (Status{5, false, false, std::string("Allow Microphone in Tolvaren app settings and try again")}));
    // Only the microphone was wanted and it was refused, so no device opens and the two periods
    // below send nothing.
    EXPECT_FALSE(engine->snapshotForTesting().voice);
    period(2);
    EXPECT_TRUE(packets.empty());

    permissions->setStatus(MediaType::audio, AuthorizationStatus::notDetermined);
    configure(6, true, false);
    EXPECT_FALSE(engine->snapshotForTesting().voice); // waiting for the answer
    ASSERT_EQ(permissions->pendingRequests(), 1u);
    // The answer takes effect only once runPending and a drain have run.
    permissions->answerNext(true);
    loop.runPending();
    engine->drainForTesting();
    EXPECT_EQ(lastStatus(), (Status{6, true, false, std::nullopt}));
}

TEST_F(AudioEngine, OnlyTheLastConfigureDuringAPromptStartsAndStopVoidsIt) {
    permissions->setStatus(MediaType::audio, AuthorizationStatus::notDetermined);
    // Both configures wait on prompts; even with two yes answers, only session 2 starts and a
    // single device opens.
    configure(1, true, false);
    configure(2, true, false);
    permissions->answerNext(true);
    permissions->answerNext(true);
    loop.runPending();
    engine->drainForTesting();
    EXPECT_EQ(engine->snapshotForTesting().generation, 2u);
    EXPECT_EQ(hub->devicesOpened(), 1u);

    permissions->setStatus(MediaType::audio, AuthorizationStatus::notDetermined);
    configure(3, true, false);
    configure(4, true, false);
    // stop voids both pending prompts, so the yes answers open nothing; devicesOpened is
    // cumulative and stays at 1.
    engine->stop();
    // answerNext returns false once no request is left, so this loop answers every one.
    while (permissions->answerNext(true)) {
    }
    loop.runPending();
    engine->drainForTesting();
    EXPECT_EQ(engine->snapshotForTesting().generation, 0u);
    EXPECT_EQ(hub->devicesOpened(), 1u);
}

TEST_F(AudioEngine, StopEndsEverythingAndLateWorkDoesNothing) {
    configure(8, true, true);
    period(1);
    engine->stop();
    engine->drainForTesting();
    std::size_t sent = packets.size();
    period(3);
    engine->receive(speakerPacket(8, 1));
    auto s = engine->snapshotForTesting();
    EXPECT_EQ(s.generation, 0u);
    EXPECT_FALSE(s.voice);
    EXPECT_EQ(packets.size(), sent);
    EXPECT_EQ(hub->openDevices(), 0u);
}

TEST_F(AudioEngine, DeviceThatCannotOpenReportsItsCode) {
    platform::SimulatedVoiceHub::Options o;
    // The hub's open fails with -3, which appears in the status text with both directions off.
    o.openError = -3;
    make(o);
    configure(4, false, true);
    EXPECT_EQ(lastStatus(), (Status{4, false, false, std::string("Phone audio could not start (-3)")}));
}

TEST_F(AudioEngine, ConfigureAndStopNeverWaitForADeviceThatIsSlowToOpen) {
    // A device that takes 300 ms to open: the queue is busy opening it while main configures again.
    std::array<std::promise<void>, 3> entered;
    std::atomic<int> opens{0};
    auto inner = hub->factory();
    // Wraps the hub's factory so each open sleeps 300 ms. The first three opens fulfil entered[n],
    // so the test knows when an open is in progress.
    engine = CameraAudioEngine::create({[&, inner](const platform::VoiceDeviceConfig& config) {
                                            if (int n = opens++; n < 3)
                                                entered[n].set_value();
                                            std::this_thread::sleep_for(300ms);
                                            return inner(config);
                                        },
                                        permissions});
    engine->onStatus = [this](std::uint32_t id, bool m, bool s, std::optional<std::string> e) {
        std::lock_guard lock(mutex);
        statuses.push_back({id, m, s, std::move(e)});
    };
    // Measures a call's wall time; every call from the test thread must return within 50 ms even
    // though an open takes 300 ms.
    auto timed = [](auto&& call) {
        auto t0 = std::chrono::steady_clock::now();
        call();
        return std::chrono::steady_clock::now() - t0;
    };
    EXPECT_LT(timed([&] { engine->configure(7, false, true); }), 50ms);
    ASSERT_EQ(entered[0].get_future().wait_for(5s), std::future_status::ready);
    // The first start is inside the slow open now.
    EXPECT_LT(timed([&] { engine->configure(8, false, true); }), 50ms);
    EXPECT_LT(timed([&] { engine->receive(speakerPacket(8, 1)); }), 50ms);
    EXPECT_LT(timed([&] { engine->configure(0, false, true); }), 50ms);
    // The refusal of session 0 is reported with no drain, while the first open is still sleeping.
    EXPECT_EQ(lastStatus(), (Status{0, false, false, std::string("Invalid audio session")}));
    EXPECT_LT(timed([&] { engine->configure(9, false, true); }), 50ms);
    EXPECT_LT(timed([&] { engine->stop(); }), 50ms);
    EXPECT_LT(timed([&] { engine->configure(10, false, true); }), 50ms);
    engine->drainForTesting();
    // The opened first session was torn down before the last one started; the voided ones never opened.
    auto s = engine->snapshotForTesting();
    EXPECT_EQ(s.generation, 10u);
    EXPECT_TRUE(s.speaker);
    // Only sessions 7 and 10 reached the factory; 8 and 9 were voided by the calls that followed
    // them.
    EXPECT_EQ(opens.load(), 2);
    EXPECT_EQ(hub->openDevices(), 1u);
    {
        std::lock_guard lock(mutex);
        // The superseded first start, whose open ended after session 0 was refused, said nothing.
        EXPECT_EQ(statuses, (std::vector<Status>{{0, false, false, std::string("Invalid audio session")},
                                                 {10, false, true, std::nullopt}}));
    }

    // Audio turned off while a start is inside the slow open: the desktop's last word stays "off".
    engine->configure(11, false, true);
    // entered[2] marks the third open, the one for session 11.
    ASSERT_EQ(entered[2].get_future().wait_for(5s), std::future_status::ready);
    engine->configure(0, false, true);
    engine->drainForTesting();
    EXPECT_EQ(lastStatus(), (Status{0, false, false, std::string("Invalid audio session")}));
    EXPECT_EQ(engine->snapshotForTesting().generation, 0u);
    EXPECT_EQ(hub->openDevices(), 0u);
}

TEST_F(AudioEngine, EchoOfTheSpeakerIsAtLeast15dBQuieterInTheMicrophoneAfterTwoSeconds) {
    platform::SimulatedVoiceHub::Options o;
    // A silent generator means the microphone hears nothing but the speaker through loopback.
    o.generator = [](std::uint64_t) { return std::int16_t{0}; };
    o.loopback = true; // the microphone hears the speaker 10 ms later
    o.loopbackDelayFrames = 480;
    o.keepPlayed = true;
    make(o);
    configure(11, true, true);
    std::uint32_t seed = 99;
    double playedEnergy = 0, micEnergy = 0;
    for (std::uint32_t seq = 1; seq <= 300; ++seq) {
        std::vector<std::uint8_t> p(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end());
        // Session 11 in big-endian order, matching configure(11, ...).
        for (std::uint8_t b : {0, 0, 0, 11}) p.push_back(b);
        for (int i = 0; i < 480; ++i) {
            // A linear congruential step; the upper 16 bits, taken modulo 8000 and shifted down by
            // 4000, give samples from -4000 to 3999.
            seed = seed * 1664525u + 1013904223u;
            auto s = static_cast<std::int16_t>(static_cast<std::int32_t>(seed >> 16) % 8000 - 4000);
            p.push_back(static_cast<std::uint8_t>(s & 0xFF));
            p.push_back(static_cast<std::uint8_t>(static_cast<std::uint16_t>(s) >> 8));
        }
        engine->receive(MediaPacket(MediaPacketHeader(MediaChannel::speakerAudio, MediaPacketType::data,
                                                      MediaFlags::none(), 0, seq, 0), p));
        engine->drainForTesting();
        // Each of the 300 packets is received and drained before its period, so the speaker has
        // data when the device runs; 300 periods make 3 s.
        period(1);
    }
    auto played = hub->played();
    // The last 48000 played samples are the final 100 periods, after the first two seconds.
    for (std::size_t i = played.size() - 48000; i < played.size(); ++i) playedEnergy += double(played[i]) * played[i];
    std::lock_guard lock(mutex);
    std::size_t counted = 0;
    // The last 100 microphone packets cover the same stretch; their samples start at byte 12.
    for (std::size_t k = packets.size() - 100; k < packets.size(); ++k)
        for (std::size_t b = 12; b + 1 < packets[k].payload.size(); b += 2, ++counted) {
            auto s = static_cast<std::int16_t>(packets[k].payload[b] | (packets[k].payload[b + 1] << 8));
            micEnergy += double(s) * s;
        }
    ASSERT_GT(counted, 40000u);
    ASSERT_GT(playedEnergy, 0);
    // The 1.0 floor keeps a silent microphone from dividing by zero. 15 dB means the microphone
    // energy is at most about 1/31.6 of the played energy.
    double reductionDb = 10 * std::log10(playedEnergy / std::max(micEnergy, 1.0));
    EXPECT_GE(reductionDb, 15.0);
    RecordProperty("echo_reduction_db", std::to_string(reductionDb));
    std::printf("echo reduced by %.1f dB\n", reductionDb);
}

TEST_F(AudioEngine, MicrophoneTicksKeepClearOfTheDeviceCaptureBeat) {
    // The device captures every 10 ms, `phase` after the microphone timer started, every third capture
    // late. A tick that reads just after a capture loses a buffer to the next tick whenever that capture
    // comes late: a period without a packet, then two at once.
    struct Case { const char* name; std::int64_t phaseMs, lateMs, settledPhaseUs; };
    // The expected phase is half a period after the captures. Phase 9 gives 9 + 5 = 14 ms, so 4000
    // µs; phase 1 gives 6000 µs. Phase 5 gives 10 ms, so 0, which is where the timer began, and no
    // retime is expected.
    for (auto c : {Case{"device just before the tick", 9, 3, 4000}, Case{"device just after the tick", 1, 0, 6000},
                   Case{"device already mid-way", 5, 3, 0}}) {
        platform::SimulatedVoiceHub::Options o;
        auto clockRef = clock;
        // Capture times come from the same virtual clock that drives the timer.
        o.captureTime = [clockRef] { return clockRef->uptimeNanos(); };
        make(o);
        {
            std::lock_guard lock(mutex);
            packets.clear();
        }
        std::int64_t t0 = clock->uptimeNanos();
        std::int64_t wall0 = clock->wallMicros();
        configure(12, true, false); // the first tick falls due at t0 and finds nothing
        for (int k = 1; k <= 60; ++k) {
            // The device's k-th capture: a late one still comes before the next one is due.
            std::int64_t at = t0 + (k - 1) * 10'000'000 + c.phaseMs * 1'000'000 + (k % 3 == 0 ? c.lateMs * 1'000'000 : 0);
            // Advancing by the difference lands the clock exactly on the capture time before the
            // device runs.
            loop.advance(platform::Seconds(static_cast<double>(at - clock->uptimeNanos()) * 1e-9));
            hub->tick();
        }
        // One more period lets the tick after the 60th capture run.
        loop.advance(10ms);
        engine->drainForTesting();
        EXPECT_EQ(engine->snapshotForTesting().microphoneRetimes, c.settledPhaseUs ? 1u : 0u) << c.name;
        engine->stop();
        engine->drainForTesting();
        std::lock_guard lock(mutex);
        // After the first 100 ms: one full packet every 10 ms, half a period after the captures.
        std::vector<std::uint64_t> settled;
        // Timestamps are wall microseconds; packets from the first 100 ms, before the timer
        // settles, are skipped.
        for (const auto& p : packets)
            if (p.header.timestampUs >= static_cast<std::uint64_t>(wall0 + 100'000)) {
                settled.push_back(p.header.timestampUs - wall0);
                EXPECT_EQ(p.payload.size(), 12u + 960) << c.name;
            }
        ASSERT_GE(settled.size(), 45u) << c.name;
        for (std::size_t i = 1; i < settled.size(); ++i) EXPECT_EQ(settled[i] - settled[i - 1], 10'000u) << c.name << " " << i;
        EXPECT_EQ(settled.front() % 10'000, static_cast<std::uint64_t>(c.settledPhaseUs)) << c.name;
    }
}
