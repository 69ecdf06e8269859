// A mode change on the running camera: 720p30 -> 1080p30 -> 720p30 on the scripted V4L2 driver.
// Ours: from the engine's reconfiguration request (main thread) to the first frame of the new size
// at the encoder. The peer, on the same driver in the same run: a bare program's STREAMOFF,
// REQBUFS 0, S_FMT, S_PARM, REQBUFS, mmap, QBUF, STREAMON and the first dequeued frame. Both wait
// for the driver's first frame (one frame interval after STREAMON), as on a real camera.
#include "Quorvellan/camera/CameraEngine.hpp"

#include "platform/device/MediaPermissions.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/V4l2CameraBackend.hpp"
#include "tests/support/media/V4l2Double.hpp"

#include <benchmark/benchmark.h>
#include <linux/videodev2.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <sys/mman.h>

using namespace platform;
using namespace quorvellan;
using Steady = std::chrono::steady_clock;

namespace {

// Alternation starts at 1080p because the engine starts at 720p. Each step then switches size:
// 1080p, 720p, 1080p…
constexpr std::pair<int, int> kSizes[] = {{1920, 1080}, {1280, 720}};
// These carry results from the engine benchmark to the bare one. The ratio prints only if
// `BM_EngineReconfigure`, registered first, left a nonzero median.
double oursMedianMs = 0, peerMedianMs = 0;

// For an even count this takes the upper middle: with 20 samples, index 10.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// Sees the size of each encoder the engine opens (one per new frame size).
struct Watch {
    std::mutex m;
    std::condition_variable cv;
    std::pair<int, int> last{0, 0};
    Steady::time_point at;
};

// Does no encoding: `encode` and `flush` return no frames. Its only job is to stamp, under the
// watch's lock, the size and moment each encoder is opened. That opening is the end point the
// engine benchmark times.
struct WatchingEncoder : H264Encoder {
    std::shared_ptr<Watch> watch;
    bool open_ = false;
    platform::expected<void, std::string> open(const H264EncoderConfig& c) override {
        std::lock_guard l(watch->m);
        watch->last = {c.width, c.height};
        watch->at = Steady::now();
        watch->cv.notify_all();
        open_ = true;
        return {};
    }
    bool isOpen() const override { return open_; }
    std::vector<std::uint8_t> sps() const override { return {0x67}; }
    std::vector<std::uint8_t> pps() const override { return {0x68}; }
    platform::expected<std::vector<EncodedFrame>, std::string> encode(const CameraFrame&, bool) override { return {}; }
    std::vector<EncodedFrame> flush() override { return {}; }
    void close() override { open_ = false; }
};

void BM_EngineReconfigure(benchmark::State& state) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    auto driver = std::make_shared<qvtest::V4l2Double>();
    driver->addNode(qvtest::V4l2Double::webcam());
    auto permissions = std::make_shared<RecordingMediaPermissions>();
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    auto watch = std::make_shared<Watch>();
    CameraEngine::Environment env;
    env.backend = std::make_shared<V4l2CameraBackend>(driver);
    env.permissions = permissions;
    env.defaults = Defaults::inMemory();
    // Every encoder the engine makes shares one `Watch`, so an open from any of them is seen.
    env.makeEncoder = [watch] {
        auto e = std::make_unique<WatchingEncoder>();
        e->watch = watch;
        return std::unique_ptr<H264Encoder>(std::move(e));
    };
    auto engine = CameraEngine::create(env);
    engine->setVideoOrientation(VideoOrientation::landscapeRight);
    std::optional<bool> started;
    engine->start("720p", std::nullopt, 30, std::nullopt, [&](bool ok) { started = ok; });
    MainLoop::main().runUntil([&] { return started.has_value(); }, Seconds(10));
    // Covers both a failed start and no answer within 10 s.
    if (started != true) {
        state.SkipWithError("the engine did not start");
        return;
    }
    std::vector<double> ms;
    std::size_t step = 0;
    for (auto _ : state) {
        const auto [w, h] = kSizes[step++ % 2];
        const auto t0 = Steady::now();
        // Timing starts just before the request. No completion is passed; the end is seen through
        // the watch instead.
        engine->applyConfiguration(std::to_string(w) + "x" + std::to_string(h), std::nullopt, 30, std::nullopt, nullptr);
        std::unique_lock l(watch->m);
        // Sizes alternate, so a `last` left from the previous step never matches the new target.
        // The initial 720p open cannot satisfy the first 1080p wait.
        if (!watch->cv.wait_for(l, std::chrono::seconds(5), [&] { return watch->last == std::pair{w, h}; })) {
            state.SkipWithError("no frame in the new size");
            break;
        }
        // Measured to the encoder's open stamp, not to this thread's wake-up, so waking late does
        // not count.
        const double elapsed = std::chrono::duration<double>(watch->at - t0).count();
        ms.push_back(elapsed * 1000);
        state.SetIterationTime(elapsed);
        // The lock is released before main-loop work runs. If that work opens an encoder on this
        // thread, `open` locks the same mutex.
        l.unlock();
        MainLoop::main().runPending();
    }
    // Stop, release, and one more pass run main-loop tasks queued by the shutdown, before the
    // median is taken.
    engine->stop(nullptr);
    engine.reset();
    MainLoop::main().runPending();
    oursMedianMs = median(ms);
    state.counters["p50_ms"] = oursMedianMs;
}

// The same switch as a bare program makes it on one open file.
void BM_BareStopSetFormatStart(benchmark::State& state) {
    // A driver of its own, so the engine benchmark's state plays no part.
    auto driver = std::make_shared<qvtest::V4l2Double>();
    driver->addNode(qvtest::V4l2Double::webcam());
    auto& io = *driver;
    // Nonblocking, so `DQBUF` fails rather than waits when no frame is ready, and `firstFrame`
    // polls again.
    const int fd = io.open("/dev/video0", O_RDWR | O_NONBLOCK);
    std::vector<std::pair<void*, std::size_t>> maps;
    // Appends each mapping to `maps` so `stop` can unmap it. Returns false if `S_FMT`, `REQBUFS`
    // or `STREAMON` fails; the results of `S_PARM` and `QUERYBUF` are not checked.
    auto streamAt = [&](int w, int h) {
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = std::uint32_t(w);
        fmt.fmt.pix.height = std::uint32_t(h);
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        if (io.ioctl(fd, VIDIOC_S_FMT, &fmt) < 0) return false;
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = {1, 30};
        io.ioctl(fd, VIDIOC_S_PARM, &parm);
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (io.ioctl(fd, VIDIOC_REQBUFS, &req) < 0) return false;
        // The loop uses the count the driver wrote back into `req`, not necessarily the 4
        // requested.
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            io.ioctl(fd, VIDIOC_QUERYBUF, &b);
            maps.emplace_back(io.mmap(b.length, PROT_READ, MAP_SHARED, fd, b.m.offset), b.length);
            io.ioctl(fd, VIDIOC_QBUF, &b);
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        return io.ioctl(fd, VIDIOC_STREAMON, &type) == 0;
    };
    // `REQBUFS` with a zeroed count releases the buffers. This follows `STREAMOFF` and unmapping,
    // so the next `S_FMT` can change the size.
    auto stop = [&] {
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        io.ioctl(fd, VIDIOC_STREAMOFF, &type);
        for (auto& [p, n] : maps) io.munmap(p, n);
        maps.clear();
        v4l2_requestbuffers req{};
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        io.ioctl(fd, VIDIOC_REQBUFS, &req);
    };
    // Waits up to 5 s per poll and fails on timeout or error. A failed dequeue loops back to
    // polling; a dequeued buffer is requeued before returning true.
    auto firstFrame = [&] {
        for (;;) {
            pollfd p{fd, POLLIN, 0};
            if (io.poll(&p, 1, 5000) <= 0) return false;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            if (io.ioctl(fd, VIDIOC_DQBUF, &b) == 0) {
                io.ioctl(fd, VIDIOC_QBUF, &b);
                return true;
            }
        }
    };
    // The first stream at 720p is outside timing, like the engine's start.
    if (!streamAt(1280, 720) || !firstFrame()) {
        state.SkipWithError("the driver did not stream");
        return;
    }
    std::vector<double> ms;
    std::size_t step = 0;
    for (auto _ : state) {
        const auto [w, h] = kSizes[step++ % 2];
        const auto t0 = Steady::now();
        stop();
        if (!streamAt(w, h) || !firstFrame()) {
            state.SkipWithError("the driver did not restart");
            break;
        }
        // The time includes stopping the old stream, as the engine's request does.
        const double elapsed = std::chrono::duration<double>(Steady::now() - t0).count();
        ms.push_back(elapsed * 1000);
        state.SetIterationTime(elapsed);
    }
    stop();
    io.close(fd);
    peerMedianMs = median(ms);
    state.counters["p50_ms"] = peerMedianMs;
    // The ratio needs both medians. It is missing if either benchmark skipped or recorded nothing.
    if (oursMedianMs > 0 && peerMedianMs > 0) {
        state.counters["ours_over_peer"] = oursMedianMs / peerMedianMs;
        std::printf("camera reconfigure 720p30 <-> 1080p30, request to first frame in the new size: ours p50 %.2f ms, "
                    "bare stop/S_FMT/start p50 %.2f ms, ratio %.2fx (aim <= 1.2x)\n",
                    oursMedianMs, peerMedianMs, oursMedianMs / peerMedianMs);
    }
}

} // namespace

BENCHMARK(BM_EngineReconfigure)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
// The same 20 iterations as the engine benchmark, so both medians come from 20 alternating
// switches.
BENCHMARK(BM_BareStopSetFormatStart)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);
