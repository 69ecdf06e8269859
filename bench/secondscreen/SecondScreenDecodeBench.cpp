// Ten seconds of 1920x1080@60 at about 20 Mbit/s (2 slices per picture, a keyframe every 60), made in
// the run with libx264, paced at 60 fps through the engine and the threaded decoder (2 slice
// threads). Reported: enqueue-to-mailbox latency p50/p99, gate drops, and process CPU per picture.
// The peer, measured in the same run: `ffmpeg -threads 2 -benchmark -i s.h264 -f null -`, its CPU
// taken from wait4's rusage. Aim: at most 1.1x the peer's CPU per picture, p99 under 16.7 ms, no drops.
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace {

using namespace quorvellan;
using namespace platform;

constexpr int kFrames = 600;

double seconds(const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; }
double processCpu() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

// The pattern with film grain on top: a flat synthetic picture would compress far below the
// target. The encoder is asked for 30 Mbit/s because its rate control undershoots on this picture;
// the stream that results runs at about 20 Mbit/s (reported as bitrate_mbit).
// bitrate of a real desktop at 20 Mbit/s.
const qvtest::EncodedStream& stream() {
    static const auto s = [] {
        qvtest::X264TestEncoder::Options o{.width = 1920, .height = 1080, .fps = 60, .keyint = 60,
                                           .bitrateKbps = 30000, .slices = 2, .threads = 4, .preset = "ultrafast"};
        TestPattern pattern(o.width, o.height);
        qvtest::X264TestEncoder enc(o);
        qvtest::EncodedStream out{o.width, o.height, {}};
        TestPattern::I420 pic;
        std::uint32_t seed = 12345;
        for (int i = 0; i < kFrames; ++i) {
            pattern.render(std::uint32_t(i), pic);
            for (auto& y : pic.y) {
                seed = seed * 1664525u + 1013904223u;
                y = std::uint8_t(std::clamp(int(y) + int((seed >> 24) % 21) - 10, 16, 235));
            }
            out.units.push_back(enc.encode(pic.y.data(), pic.u.data(), pic.v.data()));
        }
        return out;
    }();
    return s;
}

// CPU seconds of the peer decoding the same stream, from wait4's rusage; negative when it failed.
double peerCpu(const std::string& path) {
    pid_t pid = fork();
    if (pid == 0) {
        int devnull = ::open("/dev/null", O_WRONLY);
        dup2(devnull, 1);
        dup2(devnull, 2);
        execlp("ffmpeg", "ffmpeg", "-hide_banner", "-threads", "2", "-benchmark", "-i", path.c_str(), "-f", "null", "-",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage r{};
    if (pid < 0 || wait4(pid, &status, 0, &r) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

void BM_SecondScreenDecode1080p60(benchmark::State& state) {
    const auto& s = stream();
    const auto path = (std::filesystem::temp_directory_path() / "quorvellan-bench-s.h264").string();
    {
        std::ofstream out(path, std::ios::binary);
        for (auto& u : s.units) out.write(reinterpret_cast<const char*>(u.bytes.data()), std::streamsize(u.bytes.size()));
    }
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    LogCapture quiet;
    for (auto _ : state) {
        std::mutex m;
        std::vector<double> latencies;
        auto sink = FfmpegVideoSink::make({.threads = 2, .queueCapacity = 3});
        sink->setFrameObserver([&](const VideoFrame&, std::int64_t enq, std::int64_t pub) {
            std::lock_guard lk(m);
            latencies.push_back(double(pub - enq) / 1e6);
        });
        SecondScreenEngine engine(sink);
        int enqueued = 0;
        const double cpu0 = processCpu();
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; i < kFrames; ++i) {
            const auto& u = s.units[std::size_t(i)];
            const auto before = engine.frameSequence();
            engine.handleVideoPacket(MediaPacket(
                MediaPacketHeader(MediaChannel::secondScreenVideo, MediaPacketType::data,
                                  MediaFlags{std::uint16_t(u.keyframe ? 1 : 0)}, 0, std::uint32_t(i), 0),
                u.bytes));
            if (engine.frameSequence() > before) ++enqueued;
            next += std::chrono::microseconds(16'667);
            // Sleep out the frame slot, then run what the decoder posted (its redraw requests).
            std::this_thread::sleep_until(next);
            loop.runPending();
        }
        loop.runUntil([&] { return sink->decodedFrameCount() >= std::uint64_t(enqueued); }, Seconds(5));
        const double cpu = processCpu() - cpu0;
        const double peer = peerCpu(path);
        std::sort(latencies.begin(), latencies.end());
        auto pct = [&](double p) { return latencies.empty() ? -1 : latencies[std::size_t(p * double(latencies.size() - 1))]; };
        state.counters["p50_ms"] = pct(0.5);
        state.counters["p99_ms"] = pct(0.99);
        state.counters["gate_drops"] = double(kFrames - enqueued);
        state.counters["decoded"] = double(sink->decodedFrameCount());
        state.counters["cpu_ms_per_frame"] = cpu * 1000 / kFrames;
        state.counters["peer_cpu_ms_per_frame"] = peer * 1000 / kFrames;
        state.counters["cpu_vs_peer"] = peer > 0 ? cpu / peer : -1;
        state.counters["bitrate_mbit"] = [&] {
            double bytes = 0;
            for (auto& u : s.units) bytes += double(u.bytes.size());
            return bytes * 8 / (kFrames / 60.0) / 1e6;
        }();
    }
    std::filesystem::remove(path);
}
BENCHMARK(BM_SecondScreenDecode1080p60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
