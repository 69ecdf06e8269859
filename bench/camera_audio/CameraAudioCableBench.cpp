// Camera audio over the real cable: the test desktop sends a 10 ms speaker packet every 10 ms over the
// cable link into the real session client, whose cable queue hands it to the audio engine; the
// engine's microphone packets leave through the client's media sender. The simulated device ticks
// in real time; the main thread is busy for 50 ms out of every 200 ms. Reported: microphone packets
// at the desktop per packet made, speaker underruns while the stream runs, and trimmed samples.
// Runs idle and with two other cores busy. QV_AUDIO_BENCH_SECONDS sets the length (10 by default).
// Aim: microphone at the desktop / made >= 0.995, no underrun.
#include "Quorvellan/camera/CameraAudioEngine.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/net/PathMonitor.hpp"
#include "tests/support/session/CableClient.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

using namespace quorvellan;
using namespace platform;
using namespace std::chrono_literals;

void BM_CameraAudioOverCable(benchmark::State& state) {
    const char* env = std::getenv("QV_AUDIO_BENCH_SECONDS");
    const int seconds = env ? std::max(1, std::atoi(env)) : 10;
    const bool busyCores = state.range(0) != 0;
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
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

        SimulatedVoiceHub::Options ho;
        ho.keepPlayed = false;
        ho.generator = [](std::uint64_t n) { return std::int16_t((n * 37) % 2000 - 1000); };
        auto hub = SimulatedVoiceHub::create(ho);
        auto permissions = std::make_shared<RecordingMediaPermissions>();
        permissions->setStatus(MediaType::audio, AuthorizationStatus::authorized);
        auto audio = CameraAudioEngine::create({hub->factory(), permissions});
        std::atomic<std::uint64_t> made{0};
        audio->onPacket = [&made, sender = client->mediaSender()](MediaPacket p) {
            ++made;
            return sender->send(p, std::chrono::nanoseconds(59'999'999));
        };
        audio->configure(5, true, true);
        loop.runUntil([&] { return audio->snapshotForTesting().voice; }, Seconds(5));
        auto intake = std::make_shared<SwitchedMediaIntake>([audio](const MediaPacket& p) { audio->receive(p); });
        intake->setOpen(true);
        client->setMediaIntake(MediaChannel::speakerAudio, intake);
        hub->startRealTime();

        std::atomic<bool> done{false};
        std::uint64_t underruns = 0, trimmed = 0;
        std::thread speaker([&] {
            std::vector<std::uint8_t> payload(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end());
            for (std::uint8_t b : {0, 0, 0, 5}) payload.push_back(b);
            payload.resize(12 + 960, 0x10);
            const auto start = std::chrono::steady_clock::now();
            const std::uint32_t packets = std::uint32_t(seconds) * 100;
            for (std::uint32_t seq = 1; seq <= packets; ++seq) {
                std::this_thread::sleep_until(start + seq * 10ms);
                auto wire = MediaPacket(MediaPacketHeader(MediaChannel::speakerAudio, MediaPacketType::data,
                                                          MediaFlags::none(), 0, seq, 0),
                                        payload)
                                .encode();
                desktop.cableSendData(std::string(wire.begin(), wire.end()));
            }
            // Before the speaker runs dry at the end of the stream.
            auto stats = audio->snapshotForTesting().stats;
            underruns = stats.underruns;
            trimmed = stats.trimmed;
            done = true;
        });
        while (!done) {
            loop.runFor(Seconds(0.15));
            std::this_thread::sleep_for(50ms);
        }
        speaker.join();
        audio->stop();
        audio->drainForTesting();
        hub->stopRealTime();
        const std::uint64_t produced = made.load();
        auto atDesktop = [&] {
            std::size_t n = 0;
            for (auto& m : desktop.cableReceivedMedia())
                if (m.size() > 4 && std::uint8_t(m[4]) == std::uint8_t(MediaChannel::microphoneAudio)) ++n;
            return n;
        };
        desktop.waitFor([&] { return atDesktop() >= produced; }, 2s);
        state.counters["mic_made"] = double(produced);
        state.counters["mic_at_desktop_per_made"] = produced ? double(atDesktop()) / double(produced) : 0;
        state.counters["speaker_underruns"] = double(underruns);
        state.counters["speaker_trimmed_samples"] = double(trimmed);
        client->setMediaIntake(MediaChannel::speakerAudio, nullptr);
        client.reset();
        loop.runPending();
    }
}
BENCHMARK(BM_CameraAudioOverCable)->ArgName("busy_cores")->Arg(0)->Arg(2)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

} // namespace
