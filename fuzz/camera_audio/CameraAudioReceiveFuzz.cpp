// Speaker packets from the desktop, fed to a running engine (speaker on, session 7) on the simulated
// device and a virtual clock, so every packet goes through the whole intake: the checks on the main
// thread, the age and order checks on the audio queue and the write into the speaker ring, which the
// device then drains. A small model of the intake rules says which packets must play; the engine
// must agree with it packet by packet.
//
// Input: records until the bytes run out, each
//   [0]      control: bit 0 speakerAudio channel (else byte 1 is the raw channel), bits 1-3 time to
//            advance before the packet (0, 1, 10, 60, 999, 1000, 5000 ms, or 1 ns), bit 4 run the
//            device for one 10 ms period afterwards, bit 5 restart audio (configure) first
//   [1]      raw channel (used when bit 0 is clear)
//   [2..5]   sequence, big-endian
//   [6..7]   payload length n, big-endian
//   [8..]    n payload bytes (fewer when the input ends first)
#include "Quorvellan/camera/CameraAudioEngine.hpp"
#include "platform/loop/MainLoop.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>

using namespace quorvellan;

namespace {

constexpr std::uint32_t kSession = 7;

struct Harness {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    std::shared_ptr<platform::SimulatedVoiceHub> hub;
    std::shared_ptr<CameraAudioEngine> engine;

    Harness() {
        platform::SimulatedVoiceHub::Options o;
        o.keepPlayed = false;
        hub = platform::SimulatedVoiceHub::create(o);
        auto permissions = std::make_shared<platform::RecordingMediaPermissions>();
        permissions->setStatus(platform::MediaType::audio, platform::AuthorizationStatus::authorized);
        engine = CameraAudioEngine::create({hub->factory(), permissions});
    }
    void restart() {
        engine->configure(kSession, false, true);
        engine->drainForTesting();
        loop.runPending();
        if (!engine->snapshotForTesting().speaker) std::abort();
    }
};

// The intake rules, restated.
struct Model {
    std::optional<std::uint32_t> lastSequence;
    std::int64_t lastArrival = 0;
    bool plays(const MediaPacket& p, std::int64_t arrival) {
        const auto& b = p.payload;
        if (p.header.channel != static_cast<std::uint8_t>(MediaChannel::speakerAudio)) return false;
        if (b.size() < 14 || b.size() > 1932 || b.size() % 2 != 0) return false;
        if (!std::equal(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end(), b.begin())) return false;
        std::uint32_t session = (std::uint32_t(b[8]) << 24) | (std::uint32_t(b[9]) << 16) | (std::uint32_t(b[10]) << 8) | b[11];
        if (session != kSession) return false;
        if (lastSequence) {
            auto step = static_cast<std::int32_t>(p.header.sequence - *lastSequence);
            bool restart = step < -500 || arrival - lastArrival >= 1'000'000'000;
            if (step < 1 && !restart) return false;
        }
        lastSequence = p.header.sequence;
        lastArrival = arrival;
        return true;
    }
};

constexpr std::int64_t kAdvanceNanos[8] = {0, 1'000'000, 10'000'000, 60'000'000, 999'000'000, 1'000'000'000,
                                           5'000'000'000, 1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* h = new Harness(); // one engine for the whole run, as the app keeps one
    h->restart();
    Model model;
    std::size_t at = 0;
    while (size - at >= 8) {
        const std::uint8_t* r = data + at;
        std::uint8_t control = r[0];
        if (control & 0x20) {
            h->restart();
            model = Model{};
        }
        h->clock->advanceNanos(kAdvanceNanos[(control >> 1) & 7]);
        MediaPacketHeader header(MediaChannel::speakerAudio, MediaPacketType::data, MediaFlags::none(), 0,
                                 (std::uint32_t(r[2]) << 24) | (std::uint32_t(r[3]) << 16) | (std::uint32_t(r[4]) << 8) | r[5], 0);
        if (!(control & 1)) header.channel = r[1];
        std::size_t n = std::min<std::size_t>((std::size_t(r[6]) << 8) | r[7], size - at - 8);
        MediaPacket packet(header, std::vector<std::uint8_t>(r + 8, r + 8 + n));
        at += 8 + n;

        auto before = h->engine->snapshotForTesting();
        bool expected = model.plays(packet, h->clock->uptimeNanos());
        h->engine->receive(packet);
        auto after = h->engine->snapshotForTesting();
        std::uint64_t queued = after.speakerSamplesQueued - before.speakerSamplesQueued;
        if (queued != (expected ? (packet.payload.size() - 12) / 2 : 0)) std::abort();
        if (after.lastSequence != model.lastSequence) std::abort();
        // The speaker ring never holds more than the window the device plays from.
        if (control & 0x10) {
            h->hub->tick();
            if (h->engine->snapshotForTesting().speakerBacklog > kVoicePlaybackWindow) std::abort();
        }
    }
    return 0;
}
