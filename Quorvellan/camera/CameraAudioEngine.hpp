#pragma once
// Camera audio: 48 kHz mono 16-bit PCM both ways for one desktop audio session. Microphone audio leaves
// as microphoneAudio media frames every 10 ms; speakerAudio frames from the desktop are played. One
// serial queue ("tolvaren.camera.audio") owns all audio state and meets the device's real-time thread
// only through the voice unit's rings. configure/receive/stop never wait for that queue: a device
// that is slow to open keeps the queue, not the caller, busy. receive may be called from any thread
// (the link's thread hands speaker packets straight in); configure and stop from the main thread.
#include "Quorvellan/camera/CameraVoiceIO.hpp"
#include "Quorvellan/session/MediaStreamPacket.hpp"
#include "platform/device/MediaPermissions.hpp"
#include "platform/media/EchoCanceller.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <array>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace quorvellan {

// The fixed format block that opens every audio payload: 48000 Hz big-endian, 1 channel, s16le.
inline constexpr std::array<std::uint8_t, 8> cameraAudioFormatBlock{0x00, 0x00, 0xBB, 0x80, 0x01, 0x01, 0x00, 0x00};

class CameraAudioEngine : public std::enable_shared_from_this<CameraAudioEngine> {
public:
    struct Options {
        platform::VoiceDeviceFactory factory;                       // none: the default voice device
        std::shared_ptr<platform::MediaPermissions> permissions;    // none: MediaPermissions::shared()
    };
    static std::shared_ptr<CameraAudioEngine> create(Options options = {});
    ~CameraAudioEngine();

    // Audio queue. The answer is not used.
    std::function<bool(MediaPacket)> onPacket;
    // Audio queue, except the invalid-session report (the caller's thread). It must not call configure
    // or stop: a start's report is made under the lock that those take.
    std::function<void(std::uint32_t sessionId, bool microphone, bool speaker, std::optional<std::string> error)> onStatus;

    void configure(std::uint32_t sessionId, bool microphone, bool speaker);
    void receive(const MediaPacket& packet);
    void stop();

    // Tests: waits until the queue has run everything queued so far.
    void drainForTesting();
    struct Snapshot {
        std::uint32_t generation;
        bool microphone, speaker, voice, timer;
        std::optional<std::uint32_t> lastSequence;
        tv_voice_stats stats;
        std::uint64_t speakerSamplesQueued; // ever written to the speaker ring
        std::uint64_t speakerBacklog;       // waiting in the speaker ring now
        std::uint64_t microphoneRetimes;    // moves of the microphone beat since the engine was made
    };
    Snapshot snapshotForTesting();
    void runOnQueueForTesting(std::function<void()> fn) { queue_->async(std::move(fn)); }

private:
    explicit CameraAudioEngine(Options options);
    void start(bool microphone, bool granted, bool speaker, std::uint32_t sessionId, std::uint32_t g);
    void end();
    void fail(std::uint32_t g, std::uint32_t sessionId, const std::string& message);
    // Main thread: voids every start queued or running so far; gives the new generation.
    std::uint32_t supersede();
    // Audio queue: reports unless a later configure or stop superseded start g.
    void reportIfCurrent(std::uint32_t g, std::uint32_t sessionId, bool microphone, bool speaker,
                         std::optional<std::string> error);
    void microphoneTick(std::uint32_t sessionId, std::uint32_t& sequence);
    void followCapturePhase();
    void report(std::uint32_t sessionId, bool microphone, bool speaker, std::optional<std::string> error);

    Options options_;
    std::unique_ptr<platform::SerialQueue> queue_;
    // Audio queue only.
    tv_voice* voice_ = nullptr;
    platform::RepeatingTimerPtr timer_;
    std::unique_ptr<platform::EchoCanceller> echo_; // with the microphone
    std::int64_t tickBase_ = 0;        // a deadline of the microphone timer; the others are 10 ms apart
    int phaseSamples_ = 0;             // capture times looked at since the last decision
    std::int64_t captureLead_ = 0;     // the longest a capture preceded a tick deadline among them
    std::uint64_t retimes_ = 0;
    std::uint32_t generation_ = 0;
    bool microphone_ = false;
    bool speaker_ = false;
    std::optional<std::uint32_t> lastSequence_;
    std::int64_t lastSpeakerNanos_ = 0;
    // Main thread writes; the queue reads it to void a start queued before a later configure/stop.
    std::atomic<std::uint32_t> permissionGeneration_{0};
    // Held over a start's check-and-report and over the main thread's bump of the generation, so a
    // start's report either precedes a later configure's or is not made at all. Held only for the
    // length of an onStatus call, never over a device open.
    std::mutex reportMutex_;
};

} // namespace quorvellan
