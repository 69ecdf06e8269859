// Whatever the desktop sends on channel 3 must end in pictures within the limits, a waiting engine
// or a failed-then-flushed decoder: never a crash, a leak or an allocation beyond the pixel cap.
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>

// The engine's lines would flood the output; a sink that keeps them would grow for the whole run and
// hide real leaks from the per-input leak check.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    platform::Log::setSink([](std::string_view) {});
    // The engine posts to the main loop (a decodable stream is announced there): a loop of the
    // harness's own runs that work after every packet, so nothing posted outlives the input that
    // posted it and libFuzzer's per-input leak check stays on.
    platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvellan;
    constexpr std::int64_t kMaxPixels = 1280 * 720;
    auto sink = platform::FfmpegVideoSink::make({.threads = 1, .queueCapacity = 3, .maxPixels = kMaxPixels,
                                                 .synchronous = true});
    auto engine = std::make_unique<SecondScreenEngine>(sink);
    std::size_t i = 0;
    for (int n = 0; n < 16 && i + 3 <= size; ++n) {
        const std::uint8_t flags = data[i];
        const std::size_t len = std::min<std::size_t>((std::size_t(data[i + 1]) << 8) | data[i + 2], size - i - 3);
        std::vector<std::uint8_t> payload(data + i + 3, data + i + 3 + len);
        i += 3 + len;
        engine->handleVideoPacket(MediaPacket(MediaPacketHeader(MediaChannel::secondScreenVideo, MediaPacketType::data,
                                                               MediaFlags{std::uint16_t(flags & 3)}, 0, 0, 0),
                                             std::move(payload)));
        if (auto f = sink->displayedFrame(); f && std::int64_t(f->width) * f->height > kMaxPixels) __builtin_trap();
        if (engine->formatDescription() &&
            std::int64_t(engine->formatDescription()->width()) * engine->formatDescription()->height() > kMaxPixels)
            __builtin_trap();
        (void)engine->averageDisplayedLuminance({0.9, 0.3, 0.1, 0.2});
        platform::MainLoop::main().runPending();
    }
    engine.reset();
    sink.reset();
    platform::MainLoop::main().runPending();
    return 0;
}
