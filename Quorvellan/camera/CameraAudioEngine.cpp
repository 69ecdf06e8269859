#include "Quorvellan/camera/CameraAudioEngine.hpp"

#include "platform/loop/MainLoop.hpp"

#include <algorithm>

namespace quorvellan {

namespace {
constexpr std::int64_t kTickNanos = 10'000'000;
constexpr std::int64_t kSpeakerMaxAgeNanos = 60'000'000;
constexpr std::int64_t kSpeakerRestartNanos = 1'000'000'000;
constexpr std::size_t kMicrophoneBytes = 960;
constexpr std::uint64_t kCatchUpSamples = 480;
constexpr std::uint32_t kTickFrames = 480;
constexpr int kPhaseWindow = 8;
const char* const kMicrophoneRefused = "Allow Microphone in Tolvaren app settings and try again";
} // namespace

std::shared_ptr<CameraAudioEngine> CameraAudioEngine::create(Options options) {
    return std::shared_ptr<CameraAudioEngine>(new CameraAudioEngine(std::move(options)));
}

CameraAudioEngine::CameraAudioEngine(Options options)
    : options_(std::move(options)), queue_(std::make_unique<platform::SerialQueue>("tolvaren.camera.audio")) {
    if (!options_.permissions) options_.permissions = platform::MediaPermissions::shared();
}

CameraAudioEngine::~CameraAudioEngine() {
    // Owners stop first; whatever still runs goes down with the queue, device closed before the rings.
    if (!queue_->sync([this] { end(); })) end();
    queue_.reset();
}

void CameraAudioEngine::report(std::uint32_t sessionId, bool microphone, bool speaker, std::optional<std::string> error) {
    if (onStatus) onStatus(sessionId, microphone, speaker, std::move(error));
}

std::uint32_t CameraAudioEngine::supersede() {
    std::lock_guard lock(reportMutex_);
    std::uint32_t g = permissionGeneration_.load() + 1;
    permissionGeneration_.store(g);
    return g;
}

void CameraAudioEngine::reportIfCurrent(std::uint32_t g, std::uint32_t sessionId, bool microphone,
                                        bool speaker, std::optional<std::string> error) {
    std::lock_guard lock(reportMutex_);
    if (permissionGeneration_.load() == g)
        report(sessionId, microphone, speaker, std::move(error));
}

void CameraAudioEngine::configure(std::uint32_t sessionId, bool microphone, bool speaker) {
    std::uint32_t g = supersede();
    // The old audio goes down first: end() is queued ahead of the start, and the queue is serial, so
    // the new start always finds it done. Nothing here waits for the queue: a device that takes long
    // to open (a start still running there) holds up the audio queue, never the caller.
    std::weak_ptr<CameraAudioEngine> weakEnd = weak_from_this();
    queue_->async([weakEnd] {
        if (auto self = weakEnd.lock()) self->end();
    });
    if (sessionId == 0) {
        report(0, false, false, std::string("Invalid audio session"));
        return;
    }
    bool granted = true;
    if (microphone) {
        // The microphone needs the persisted consent, checked afresh at every configure.
        auto status = options_.permissions->authorizationStatus(platform::MediaType::audio);
        if (status == platform::AuthorizationStatus::notDetermined) {
            std::weak_ptr<CameraAudioEngine> weak = weak_from_this();
            options_.permissions->requestAccess(platform::MediaType::audio,
                                                [weak, g, sessionId, microphone, speaker](bool answer) {
                                                    auto self = weak.lock();
                                                    if (!self || self->permissionGeneration_.load() != g) return;
                                                    self->queue_->async([self, answer, sessionId, microphone, speaker, g] {
                                                        self->start(microphone, answer, speaker, sessionId, g);
                                                    });
                                                });
            return;
        }
        granted = status == platform::AuthorizationStatus::authorized;
    }
    std::weak_ptr<CameraAudioEngine> weak = weak_from_this();
    queue_->async([weak, microphone, granted, speaker, sessionId, g] {
        if (auto self = weak.lock()) self->start(microphone, granted, speaker, sessionId, g);
    });
}

void CameraAudioEngine::fail(std::uint32_t g, std::uint32_t sessionId, const std::string& message) {
    end();
    reportIfCurrent(g, sessionId, false, false, message);
}

void CameraAudioEngine::start(bool microphone, bool granted, bool speaker, std::uint32_t sessionId, std::uint32_t g) {
    // A later configure or stop voids a start still queued.
    if (permissionGeneration_.load() != g) return;
    if (microphone && !granted) {
        // A refused microphone must not silence the desktop: the speaker still runs when wanted,
        // and the microphone is reported off with the reason.
        if (!speaker) {
            fail(g, sessionId, kMicrophoneRefused);
            return;
        }
        microphone = false;
    }
    if (!microphone && !speaker) {
        reportIfCurrent(g, sessionId, false, false, std::nullopt);
        return;
    }
    std::int32_t status = 0;
    tv_voice* voice = tv_voice_create(microphone, speaker, &status, options_.factory ? &options_.factory : nullptr);
    // Opening may take long; a configure or stop meanwhile has superseded this start, which then
    // leaves no device behind and says nothing: the desktop already holds the later word.
    if (permissionGeneration_.load() != g) {
        tv_voice_destroy(voice);
        return;
    }
    if (!voice) {
        fail(g, sessionId, "Phone audio could not start (" + std::to_string(status) + ")");
        return;
    }
    voice_ = voice;
    generation_ = sessionId;
    microphone_ = microphone;
    speaker_ = speaker;
    if (microphone) {
        echo_ = std::make_unique<platform::EchoCanceller>(static_cast<int>(kMicrophoneBytes / 2));
        std::weak_ptr<CameraAudioEngine> weak = weak_from_this();
        auto sequence = std::make_shared<std::uint32_t>(0);
        tickBase_ = platform::MainLoop::main().clock().uptimeNanos();
        phaseSamples_ = 0;
        timer_ = queue_->scheduleRepeating(tickBase_, kTickNanos,
                                           [weak, sessionId, sequence] {
                                               if (auto self = weak.lock()) self->microphoneTick(sessionId, *sequence);
                                           });
    }
    // A configure or stop since the check above voids the report too; the end() it queued closes the device.
    if (!granted)
        reportIfCurrent(g, sessionId, false, speaker, std::string(kMicrophoneRefused));
    else
        reportIfCurrent(g, sessionId, microphone, speaker, std::nullopt);
}

// The device captures every 10 ms on its own beat, and the timer reads every 10 ms on ours. Were the
// two beats close, a wake-up late by a fraction of a millisecond on either side would make a tick find
// nothing and the next one two buffers (a 20 ms gap, then two packets at once). So the timer keeps
// its deadlines half a period after the device's captures. The device's capture times come late when
// its thread is held up, never early, so the earliest one over 8 ticks tells the device's beat;
// the timer moves only when that is more than a quarter period off the middle, which a device clock
// running a little fast or slow does now and then.
void CameraAudioEngine::followCapturePhase() {
    std::uint32_t frames = 0;
    std::int64_t stamp = tv_voice_capture_time(voice_, &frames);
    // Only a device on the same 10 ms beat has a phase to keep clear of.
    if (stamp == 0 || frames != kTickFrames || !timer_) return;
    std::int64_t now = platform::MainLoop::main().clock().uptimeNanos();
    if (now < tickBase_) return;
    std::int64_t deadline = tickBase_ + (now - tickBase_) / kTickNanos * kTickNanos; // this tick's
    std::int64_t lead = deadline - stamp;
    // A capture after the deadline says more about this tick's wake-up than about the device; one
    // from long ago (or on another clock) says nothing.
    if (lead < 0 || lead >= 4 * kTickNanos) return;
    lead %= kTickNanos;
    captureLead_ = phaseSamples_ == 0 ? lead : std::max(captureLead_, lead);
    if (++phaseSamples_ < kPhaseWindow) return;
    phaseSamples_ = 0;
    std::int64_t off = captureLead_ - kTickNanos / 2;
    if (off >= -kTickNanos / 4 && off <= kTickNanos / 4) return;
    tickBase_ = deadline - off;
    ++retimes_;
    timer_->retime(tickBase_); // the first deadline of the new beat still ahead
}

void CameraAudioEngine::microphoneTick(std::uint32_t sessionId, std::uint32_t& sequence) {
    if (voice_ && generation_ == sessionId) followCapturePhase();
    // One packet per tick; when a late tick left 10 ms or more waiting, a second one catches up.
    for (int packet = 0; packet < 2; ++packet) {
        if (!voice_ || generation_ != sessionId) return;
        std::array<std::int16_t, kMicrophoneBytes / 2> pcm{};
        std::size_t k = tv_voice_read(voice_, pcm.data(), kMicrophoneBytes);
        if (k == 0) return;
        // What the speaker played over the same span is the echo reference; a short read (no full
        // frame) passes unprocessed but still consumes its reference, so the two stay in step.
        std::array<std::int16_t, kMicrophoneBytes / 2> played{};
        tv_voice_read_played(voice_, played.data(), k / 2);
        // While the speaker is silent there is no echo: the microphone passes untouched.
        bool speakerSounded = std::any_of(played.begin(), played.end(), [](std::int16_t s) { return s != 0; });
        if (echo_ && k == kMicrophoneBytes && speakerSounded) echo_->process(pcm.data(), played.data(), pcm.data());
        std::vector<std::uint8_t> payload;
        payload.reserve(12 + k);
        payload.insert(payload.end(), cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end());
        for (int shift = 24; shift >= 0; shift -= 8) payload.push_back(static_cast<std::uint8_t>(sessionId >> shift));
        for (std::size_t i = 0; i < k / 2; ++i) {
            auto s = static_cast<std::uint16_t>(pcm[i]);
            payload.push_back(static_cast<std::uint8_t>(s & 0xFF));
            payload.push_back(static_cast<std::uint8_t>(s >> 8));
        }
        ++sequence;
        auto micros = platform::MainLoop::main().clock().wallMicros();
        MediaPacketHeader header(MediaChannel::microphoneAudio, MediaPacketType::data, MediaFlags::none(), 0, sequence,
                                 static_cast<std::uint64_t>(std::max<std::int64_t>(micros, 0)));
        if (onPacket) onPacket(MediaPacket(header, std::move(payload)));
        if (tv_voice_capture_ring(voice_).queued() < kCatchUpSamples) return;
    }
}

void CameraAudioEngine::receive(const MediaPacket& packet) {
    if (packet.header.channel != static_cast<std::uint8_t>(MediaChannel::speakerAudio)) return;
    const auto& p = packet.payload;
    if (p.size() < 14 || p.size() > 1932 || p.size() % 2 != 0) return;
    if (!std::equal(cameraAudioFormatBlock.begin(), cameraAudioFormatBlock.end(), p.begin())) return;
    std::uint32_t sessionId = (std::uint32_t(p[8]) << 24) | (std::uint32_t(p[9]) << 16) | (std::uint32_t(p[10]) << 8) | p[11];
    std::int64_t arrival = platform::MainLoop::main().clock().uptimeNanos();
    std::uint32_t sequence = packet.header.sequence;
    std::vector<std::int16_t> pcm((p.size() - 12) / 2);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(p[12 + 2 * i] | (p[13 + 2 * i] << 8));
    std::weak_ptr<CameraAudioEngine> weak = weak_from_this();
    queue_->async([weak, sessionId, arrival, sequence, pcm = std::move(pcm)] {
        auto self = weak.lock();
        if (!self || !self->speaker_ || self->generation_ != sessionId || !self->voice_) return;
        if (platform::MainLoop::main().clock().uptimeNanos() - arrival > kSpeakerMaxAgeNanos) return;
        if (self->lastSequence_) {
            auto step = static_cast<std::int32_t>(sequence - *self->lastSequence_);
            // A desktop that restarted its stream (a jump back by more than 500 packets, or a second
            // of silence) is a new start, not a flood of stale packets to refuse for good.
            bool restart = step < -500 || arrival - self->lastSpeakerNanos_ >= kSpeakerRestartNanos;
            if (step < 1 && !restart) return;
        }
        self->lastSequence_ = sequence;
        self->lastSpeakerNanos_ = arrival;
        tv_voice_write(self->voice_, pcm.data(), pcm.size() * 2);
    });
}

void CameraAudioEngine::stop() {
    supersede();
    std::weak_ptr<CameraAudioEngine> weak = weak_from_this();
    queue_->async([weak] {
        if (auto self = weak.lock()) self->end();
    });
}

void CameraAudioEngine::end() {
    if (timer_) timer_->cancel();
    timer_.reset();
    tv_voice_destroy(voice_);
    voice_ = nullptr;
    echo_.reset();
    microphone_ = speaker_ = false;
    generation_ = 0;
    lastSequence_.reset();
}

void CameraAudioEngine::drainForTesting() { queue_->sync([] {}); }

CameraAudioEngine::Snapshot CameraAudioEngine::snapshotForTesting() {
    Snapshot s{};
    queue_->sync([&] {
        s = Snapshot{generation_, microphone_, speaker_, voice_ != nullptr, timer_ != nullptr, lastSequence_,
                     tv_voice_get_stats(voice_),
                     voice_ ? tv_voice_playback_ring(voice_).writeCount.load() : 0,
                     voice_ ? tv_voice_playback_ring(voice_).queued() : 0, retimes_};
    });
    return s;
}

} // namespace quorvellan
