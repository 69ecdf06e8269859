// Camera audio in real time: the simulated device in loopback ticking every 10 ms on its own thread,
// the engine's 10 ms microphone timer, speaker packets every 10 ms, other cores kept busy. Reports
// underruns, trimmed samples, the microphone packet interval jitter p99 and the speaker delay p99.
// Peer, measured in the same run and under the same load: a bare 10 ms clock_nanosleep loop's wake-up
// lateness p99, and its interval jitter p99 (the microphone's measure). QV_AUDIO_BENCH_SECONDS sets
// the length (60 by default).
#include "Quorvellan/camera/CameraAudioEngine.hpp"
#include "platform/loop/MainLoop.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <thread>

using namespace quorvellan;

namespace {

std::int64_t nowNs() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1'000'000'000LL + ts.tv_nsec;
}

void sleepUntil(std::int64_t deadline) {
    timespec ts{static_cast<time_t>(deadline / 1'000'000'000), static_cast<long>(deadline % 1'000'000'000)};
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) != 0) {
    }
}

double p99(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.99))];
}

void BM_CameraAudioLoopbackRealTime(benchmark::State& state) {
    const char* env = std::getenv("QV_AUDIO_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 60;
    for (auto _ : state) {
        auto& loop = platform::MainLoop::installForTesting(std::make_shared<platform::SystemClock>());
        platform::SimulatedVoiceHub::Options o;
        o.loopback = true;
        o.keepPlayed = false;
        o.generator = [](std::uint64_t n) { return static_cast<std::int16_t>((n * 37) % 2000 - 1000); };
        auto hub = platform::SimulatedVoiceHub::create(o);
        auto permissions = std::make_shared<platform::RecordingMediaPermissions>();
        permissions->setStatus(platform::MediaType::audio, platform::AuthorizationStatus::authorized);
        auto engine = CameraAudioEngine::create({hub->factory(), permissions});
        std::mutex mutex;
        std::vector<std::int64_t> micTimes;
        micTimes.reserve(static_cast<std::size_t>(seconds) * 120);
        engine->onPacket = [&](MediaPacket) {
            std::lock_guard lock(mutex);
            micTimes.push_back(nowNs());
            return true;
        };
        engine->configure(5, true, true);
        loop.runUntil([&] { return engine->snapshotForTesting().voice; });
        hub->startRealTime();

        std::atomic<bool> running{true};
        std::vector<std::thread> burners;
        unsigned others = std::max(1u, std::min(3u, std::thread::hardware_concurrency() / 2));
        for (unsigned i = 0; i < others; ++i)
            burners.emplace_back([&] {
                volatile std::uint64_t x = 0;
                while (running.load(std::memory_order_relaxed)) x = x + 1;
            });
        std::vector<double> peerLate;
        std::vector<std::int64_t> peerTimes;
        std::thread peer([&] {
            std::int64_t next = nowNs();
            while (running.load()) {
                next += 10'000'000;
                sleepUntil(next);
                std::int64_t now = nowNs();
                peerLate.push_back(static_cast<double>(now - next) / 1000.0);
                peerTimes.push_back(now);
            }
        });
        // The desktop: a 10 ms speaker packet every 10 ms.
        std::vector<double> speakerDelayMs;
        std::int64_t start = nowNs(), next = start;
        std::vector<std::uint8_t> payload(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end());
        for (std::uint8_t b : {0, 0, 0, 5}) payload.push_back(b);
        payload.resize(12 + 960, 0x10);
        for (std::uint32_t seq = 1; next - start < seconds * 1'000'000'000LL; ++seq) {
            next += 10'000'000;
            sleepUntil(next);
            engine->receive(MediaPacket(MediaPacketHeader(MediaChannel::speakerAudio, MediaPacketType::data,
                                                          MediaFlags::none(), 0, seq, 0), payload));
            if (seq % 10 == 0) speakerDelayMs.push_back(engine->snapshotForTesting().speakerBacklog / 48.0);
        }
        auto snapshot = engine->snapshotForTesting();
        running = false;
        peer.join();
        for (auto& t : burners) t.join();
        hub->stopRealTime();
        engine->stop();
        engine->drainForTesting();

        auto intervalJitterUs = [](const std::vector<std::int64_t>& times) {
            std::vector<double> jitter;
            for (std::size_t i = 1; i < times.size(); ++i)
                jitter.push_back(std::abs(static_cast<double>(times[i] - times[i - 1]) - 10'000'000.0) / 1000.0);
            return jitter;
        };
        std::vector<double> jitterUs;
        {
            std::lock_guard lock(mutex);
            jitterUs = intervalJitterUs(micTimes);
        }
        state.counters["underruns"] = static_cast<double>(snapshot.stats.underruns);
        state.counters["trimmed_samples"] = static_cast<double>(snapshot.stats.trimmed);
        state.counters["mic_packets"] = static_cast<double>(micTimes.size());
        state.counters["mic_jitter_p99_us"] = p99(jitterUs);
        state.counters["speaker_delay_p99_ms"] = p99(speakerDelayMs);
        state.counters["peer_nanosleep_late_p99_us"] = p99(peerLate);
        // The same interval measure as the microphone's, for a like-for-like view: one late wake-up
        // makes two uneven intervals, so this runs above the lateness on a busy machine.
        state.counters["peer_nanosleep_jitter_p99_us"] = p99(intervalJitterUs(peerTimes));
        state.counters["mic_retimes"] = static_cast<double>(snapshot.microphoneRetimes);
    }
}
BENCHMARK(BM_CameraAudioLoopbackRealTime)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace
