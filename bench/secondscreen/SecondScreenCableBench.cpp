// The second screen over the real cable: 1920x1080@60 and 1280x720@30 streams (five seconds each, made
// in the run with libx264) sent by the test desktop at their frame rate over the cable link into the
// real session client, whose cable queue hands them to the engine and the threaded decoder. Main
// presents as the display view does (each redraw request converts the newest picture to BGRA at a
// phone's pixel size). Reported: pictures presented and decoded per access unit sent, and gate
// events. Each runs with main free, and with main busy elsewhere for 50 ms out of every 200 ms (it
// then presents only the newest picture, so fewer are presented while every one is decoded); each
// idle and with two other cores busy. Aim (main free): presented / sent >= 0.95; always: no gate.
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "platform/media/VideoFrameConverter.hpp"
#include "platform/net/PathMonitor.hpp"
#include "tests/support/session/CableClient.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using namespace quorvellan;
using namespace platform;
using namespace std::chrono_literals;

const qvtest::EncodedStream& stream(int width, int height, int fps) {
    static std::map<int, qvtest::EncodedStream> cache;
    auto& s = cache[width];
    if (s.units.empty())
        s = qvtest::encodePattern(fps * 5, {.width = width, .height = height, .fps = fps, .keyint = fps,
                                            .bitrateKbps = width >= 1920 ? 20000 : 8000, .slices = 2, .threads = 4,
                                            .preset = "ultrafast"});
    return s;
}

void run(benchmark::State& state, int width, int height, int fps, bool busyCores, bool mainStalls) {
    const auto& s = stream(width, height, fps);
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    LogCapture quiet;
    for (auto _ : state) {
        qvtest::BusyCores busy(busyCores ? 2 : 0);
        qvtest::TestDesktop desktop;
        desktop.setAcceptedToken("tok");
        desktop.start();
        auto client = qvtest::cableConnectedClient(loop, desktop, "tok");
        if (!client) {
            state.SkipWithError("the test desktop did not join the cable");
            return;
        }

        auto sink = FfmpegVideoSink::make();
        auto engine = std::make_unique<SecondScreenEngine>(sink);
        engine->setDisplayDescriptor(NativeDisplayDescriptor::secondScreenCompatible(2532, 1170, 3, 60, "landscape", "b", false));
        engine->videoIntake()->setOpen(true);
        client->setMediaIntake(MediaChannel::secondScreenVideo, engine->videoIntake());
        // Presentation: the newest picture at the phone's pixel size, once per redraw request.
        VideoFrameConverter converter;
        std::vector<std::uint8_t> bgra(std::size_t(1170) * 658 * 4);
        std::uint64_t lastShown = 0, presented = 0;
        sink->setOnNewFrame([&] {
            auto f = sink->displayedFrame();
            if (!f || f->sequence == lastShown) return;
            lastShown = f->sequence;
            if (converter.convertToBgra(*f, bgra.data(), 1170 * 4, 1170, 658)) ++presented;
        });

        std::atomic<bool> sent{false};
        std::thread sender([&] {
            const auto start = std::chrono::steady_clock::now();
            const auto frame = std::chrono::nanoseconds(1'000'000'000 / fps);
            for (std::size_t i = 0; i < s.units.size(); ++i) {
                std::this_thread::sleep_until(start + i * frame);
                const bool key = s.units[i].keyframe;
                auto wire = MediaPacket(MediaPacketHeader(MediaChannel::secondScreenVideo,
                                                          key ? MediaPacketType::keyframe : MediaPacketType::data,
                                                          key ? MediaFlags::keyframe() : MediaFlags::none(), 0,
                                                          std::uint32_t(i), 0),
                                        s.units[i].bytes)
                                .encode();
                desktop.cableSendData(std::string(wire.begin(), wire.end()));
            }
            sent = true;
        });
        // Main: 150 ms of running, then (with stalls) 50 ms of being busy elsewhere.
        while (!sent) {
            loop.runFor(Seconds(0.15));
            if (mainStalls) std::this_thread::sleep_for(50ms);
        }
        sender.join();
        loop.runUntil([&] { return sink->decodedFrameCount() >= s.units.size() && lastShown == sink->decodedFrameCount(); },
                      Seconds(5));
        int gates = 0;
        for (auto& l : quiet.lines())
            if (l.find("flushing") != std::string::npos) ++gates;
        const double n = double(s.units.size());
        state.counters["sent"] = n;
        state.counters["presented_per_sent"] = double(presented) / n;
        state.counters["decoded_per_sent"] = double(sink->decodedFrameCount()) / n;
        state.counters["gated"] = double(gates + (engine->waitingForKeyframe() ? 1 : 0));
        state.counters["frames_enqueued"] = double(engine->frameSequence());
        client->setMediaIntake(MediaChannel::secondScreenVideo, nullptr);
        client.reset();
        engine.reset();
        loop.runPending();
    }
}

void BM_SecondScreenCable1080p60(benchmark::State& state) {
    run(state, 1920, 1080, 60, state.range(0) != 0, state.range(1) != 0);
}
void BM_SecondScreenCable720p30(benchmark::State& state) {
    run(state, 1280, 720, 30, state.range(0) != 0, state.range(1) != 0);
}
BENCHMARK(BM_SecondScreenCable1080p60)->ArgNames({"busy_cores", "main_stalls"})->ArgsProduct({{0, 2}, {0, 1}})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_SecondScreenCable720p30)->ArgNames({"busy_cores", "main_stalls"})->ArgsProduct({{0, 2}, {0, 1}})
    ->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
