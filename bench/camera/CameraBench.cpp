// The camera's video path: synthetic NV12 frames through the capture queue, x264 and the packetiser
// to a null sink. Reported per size: CPU per frame, real-time factor (unpaced), capture-to-packet
// p50/p99 (paced at the frame rate), bit rate and the biggest frame. The peer, measured in the same
// run: the x264 command line with the same settings and threads on the same NV12 frames, its CPU
// taken from wait4's rusage.
#include "Quorvellan/camera/CameraEngine.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/media/SyntheticCameraBackend.hpp"
#include "platform/media/TestPattern.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

using namespace platform;
using namespace quorvellan;

extern char** environ;

namespace {

// Sums user and system time for the whole process (`RUSAGE_SELF`), so work on the engine's capture
// and encoder threads counts too. Seconds and microseconds are added separately, then combined.
double cpuSeconds() {
    rusage r{};
    getrusage(RUSAGE_SELF, &r);
    return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

// Shared between the packet callback and `pushAndWait`; `m` guards every field. `pushedAt` holds
// the time of the latest push only, so each latency is measured from the most recent frame.
struct Sink {
    std::mutex m;
    std::condition_variable cv;
    std::size_t packets = 0, bytes = 0, biggest = 0;
    std::vector<double> latencies;
    std::chrono::steady_clock::time_point pushedAt;
};

struct Run {
    double cpuPerFrameMs, realTimeFactor, p50Ms, p99Ms, bitrateMbps;
    std::size_t biggest;
};

// Runs two phases on one engine: unpaced, for CPU, speed, bit rate and biggest frame; then paced,
// for latency. The engine starts at `res` on the back camera and main loop waits up to 10 s for
// the start callback.
Run runEngine(const std::string& res, int fps, int frames) {
    auto backend = SyntheticCameraBackend::singleRearCamera(SyntheticCameraDevice::Pacing::pushed);
    auto permissions = std::make_shared<RecordingMediaPermissions>();
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    CameraEngine::Environment env;
    env.backend = backend;
    env.permissions = permissions;
    env.defaults = Defaults::inMemory();
    auto engine = CameraEngine::create(env);
    auto sink = std::make_shared<Sink>();
    engine->setOnVideoPacket([sink](const MediaPacket& p) {
        std::lock_guard l(sink->m);
        ++sink->packets;
        sink->bytes += p.payload.size();
        sink->biggest = std::max(sink->biggest, p.payload.size());
        sink->latencies.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - sink->pushedAt).count());
        sink->cv.notify_all();
        return true;
    });
    engine->setVideoOrientation(VideoOrientation::landscapeRight);
    std::optional<bool> started;
    engine->start(res, CameraPosition::back, fps, std::nullopt, [&](bool ok) { started = ok; });
    MainLoop::main().runUntil([&] { return started.has_value(); }, Seconds(10));
    auto device = backend->device("synthetic-rear-wide");
    // The same pictures for every run (and the peer): the pattern is rendered once per index.
    auto q = engine->captureQueueForTesting();
    // Keeps at most one frame in flight. It records the packet count and push time, pushes the
    // frame, and waits for the capture queue to reach this point. It then waits up to 2 s for the
    // count to rise; on timeout it returns anyway.
    auto pushAndWait = [&](std::int64_t ts) {
        std::size_t before;
        {
            std::lock_guard l(sink->m);
            before = sink->packets;
            sink->pushedAt = std::chrono::steady_clock::now();
        }
        device->pushFrame(ts);
        // An empty synchronous block returns only after everything queued before it has run.
        q->sync([] {});
        std::unique_lock l(sink->m);
        sink->cv.wait_for(l, std::chrono::seconds(2), [&] { return sink->packets > before; });
    };
    // Unpaced: as fast as the path goes.
    const double cpu0 = cpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    // Timestamps are in microseconds: at 30 fps, frame 1 is 1,000,000 / 30 = 33,333.
    for (int i = 0; i < frames; ++i) pushAndWait(std::int64_t(i) * 1'000'000 / fps);
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = cpuSeconds() - cpu0;
    Run r{};
    r.cpuPerFrameMs = cpu * 1000 / frames;
    // 150 frames at 30 fps is 5 s of video. Finishing in 2.5 s of wall time gives a factor of 2.0.
    r.realTimeFactor = (double(frames) / fps) / wall;
    {
        std::lock_guard l(sink->m);
        // Bytes over the unpaced phase's video length: 3,125,000 bytes × 8 / 5 s = 5 Mbps.
        r.bitrateMbps = double(sink->bytes) * 8 / (double(frames) / fps) / 1e6;
        r.biggest = sink->biggest;
        // Unpaced latencies are dropped, so the percentiles cover only the paced phase. The byte
        // and packet counts keep growing, but bit rate is already taken.
        sink->latencies.clear();
    }
    // Paced at the frame rate: capture-to-packet delay.
    const auto period = std::chrono::microseconds(1'000'000 / fps);
    auto next = std::chrono::steady_clock::now();
    // min(150, 60) = 60 frames, two seconds at 30 fps. `sleep_until` on a running deadline keeps
    // the pace from drifting.
    for (int i = 0; i < std::min(frames, fps * 2); ++i) {
        std::this_thread::sleep_until(next);
        next += period;
        // Timestamps continue past the unpaced ones (150 + i), so they keep rising.
        pushAndWait(std::int64_t(frames + i) * 1'000'000 / fps);
    }
    std::vector<double> lat;
    {
        std::lock_guard l(sink->m);
        lat = sink->latencies;
    }
    std::sort(lat.begin(), lat.end());
    if (!lat.empty()) {
        r.p50Ms = lat[lat.size() / 2];
        // With 60 samples, 60 × 99 / 100 = 59, the last index, so p99 is the slowest frame.
        r.p99Ms = lat[std::min(lat.size() - 1, lat.size() * 99 / 100)];
    }
    return r;
}

// The peer: x264 itself on the same NV12 frames with the same settings.
double peerCpuPerFrameMs(int width, int height, int fps, int frames) {
    // The directory is named by process id, and all of it is removed after the run.
    const auto dir = std::filesystem::temp_directory_path() / ("qv-camera-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto input = (dir / "frames.nv12").string(), output = (dir / "out.264").string();
    {
        std::ofstream out(input, std::ios::binary);
        for (int i = 0; i < frames; ++i) {
            TestPattern pattern(width, height);
            auto f = pattern.render(std::uint32_t(i));
            // Each frame is written as the Y plane, then the interleaved UV plane, back to back in
            // one raw file.
            auto nv12 = nv12FromI420(width, height, f.y.data(), f.u.data(), f.v.data());
            out.write(reinterpret_cast<const char*>(nv12.y.data()), std::streamsize(nv12.y.size()));
            out.write(reinterpret_cast<const char*>(nv12.uv.data()), std::streamsize(nv12.uv.size()));
        }
    }
    // Uses the engine's own bit rate and maximum frame size for this size and rate, so the encoder
    // settings match.
    H264EncoderConfig config{width, height, fps, CameraEngine::bitrateFor(width, height, fps), CameraEngine::kMaxFrameBytes, 1};
    std::vector<std::string> args = {"x264"};
    // Options come from the same function the engine's encoder uses, giving x264 identical
    // settings.
    for (auto& o : X264Encoder::commandLineOptions(config)) args.push_back(o);
    args.insert(args.end(), {"-o", output, input});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    double cpu = -1;
    // `posix_spawnp` searches PATH. If x264 is missing, fails to start or exits nonzero, `cpu`
    // stays -1.
    if (posix_spawnp(&pid, "x264", nullptr, nullptr, argv.data(), environ) == 0) {
        int status = 0;
        rusage r{};
        // `wait4`'s rusage covers only the child, so this benchmark's own CPU is left out.
        if (wait4(pid, &status, 0, &r) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
            cpu = double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) + double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
    }
    std::filesystem::remove_all(dir);
    // A failed peer gives -1, and `cpu_vs_peer` then reports 0.
    return cpu < 0 ? -1 : cpu * 1000 / frames;
}

void BM_CameraPath(benchmark::State& state) {
    const int width = int(state.range(0)), height = int(state.range(1)), fps = 30, frames = 150;
    // A real clock, since latency and the paced sleeps use real time.
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    Run r{};
    // With `Iterations(1)`, the loop runs once, and the peer runs outside the timed loop.
    for (auto _ : state) r = runEngine(std::to_string(width) + "x" + std::to_string(height), fps, frames);
    const double peer = peerCpuPerFrameMs(width, height, fps, frames);
    state.counters["cpu_ms_per_frame"] = r.cpuPerFrameMs;
    state.counters["peer_x264_cpu_ms_per_frame"] = peer;
    state.counters["cpu_vs_peer"] = peer > 0 ? r.cpuPerFrameMs / peer : 0;
    state.counters["realtime_factor"] = r.realTimeFactor;
    state.counters["capture_to_packet_p50_ms"] = r.p50Ms;
    state.counters["capture_to_packet_p99_ms"] = r.p99Ms;
    state.counters["bitrate_mbps"] = r.bitrateMbps;
    state.counters["biggest_frame_bytes"] = double(r.biggest);
}

} // namespace

BENCHMARK(BM_CameraPath)->Args({1280, 720})->Args({1920, 1080})->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
