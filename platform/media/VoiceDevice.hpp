#pragma once
// Two-way voice audio: 48,000 Hz mono signed 16-bit samples, a capture side (microphone) and a
// playback side (speaker), each driving a callback on the device's real-time thread. A callback must
// not allocate, lock or log. A device asks for 10 ms buffers but may deliver another size, up to
// kVoiceMaxFrames frames per callback.
#include "platform/foundation/Expected.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

inline constexpr int kVoiceSampleRate = 48000;
inline constexpr std::uint32_t kVoiceMaxFrames = 4096;
inline constexpr std::uint32_t kVoiceBufferFrames = 480; // 10 ms

// The captured frames of one callback, pulled by the callback into its own buffer.
class VoiceCaptureSource {
public:
    virtual ~VoiceCaptureSource() = default;
    // Copies `frames` captured samples into dst; 0 or an error code (nothing usable in dst then).
    virtual std::int32_t render(std::int16_t* dst, std::uint32_t frames) = 0;
    // When these frames were captured, in CLOCK_MONOTONIC nanoseconds (the base of the main loop's
    // uptimeNanos on real time); 0 when the device does not say. Readers use it to keep their own
    // ticks clear of the device's.
    virtual std::int64_t timestampNanos() const { return 0; }
};

struct VoiceCallbacks {
    void* context = nullptr;
    // Real-time thread: frames are ready in source. The result is the callback's status.
    std::int32_t (*capture)(void* context, std::uint32_t frames, VoiceCaptureSource& source) = nullptr;
    // Real-time thread: fill out with exactly `frames` samples.
    void (*playback)(void* context, std::int16_t* out, std::uint32_t frames) = nullptr;
};

struct VoiceDeviceConfig {
    bool capture = false;
    bool playback = true;
    std::uint32_t framesPerBuffer = kVoiceBufferFrames;
};

class VoiceDevice {
public:
    // Implementations stop in their destructor; no callback runs once it returns.
    virtual ~VoiceDevice() = default;
    // Starts both sides; 0 or an error code. Callbacks may run from now on.
    virtual std::int32_t start(const VoiceCallbacks& callbacks) = 0;
    // Stops both sides; returns once no callback runs any more.
    virtual void stop() = 0;
};

// Opens a device, or gives the error code of the step that failed.
using VoiceDeviceFactory =
    std::function<expected<std::unique_ptr<VoiceDevice>, std::int32_t>(const VoiceDeviceConfig&)>;

// The factory used when none is given: the SDL back end unless replaced (tests, the simulator).
VoiceDeviceFactory defaultVoiceDeviceFactory();
void setDefaultVoiceDeviceFactory(VoiceDeviceFactory factory);

// A device that runs in software: capture samples come from a generator, plus (in loopback) what
// playback produced `loopbackDelayFrames` earlier; playback output is kept for inspection. Ticks come
// either from the hub's tick() (tests on virtual time: the calling thread acts as the real-time
// thread) or from the hub's own real-time thread, which sleeps to absolute 10 ms deadlines with
// clock_nanosleep.
class SimulatedVoiceHub : public std::enable_shared_from_this<SimulatedVoiceHub> {
public:
    struct Options {
        std::function<std::int16_t(std::uint64_t n)> generator; // sample n of the microphone; none: silence
        bool loopback = false;
        std::uint32_t loopbackDelayFrames = 480;
        double loopbackGain = 1.0;
        std::int32_t openError = 0;   // non-zero: opening fails with it
        std::int32_t renderError = 0; // non-zero: capture rendering fails with it
        std::uint32_t framesPerBuffer = kVoiceBufferFrames;
        bool keepPlayed = true; // keep every played sample (tests); the benchmark turns it off
        // The capture time stamped by tick()/tickCapture() (tests on virtual time); none: unstamped.
        // The real-time thread always stamps the monotonic time of its tick.
        std::function<std::int64_t()> captureTime;
    };
    static std::shared_ptr<SimulatedVoiceHub> create(Options options);
    ~SimulatedVoiceHub();

    VoiceDeviceFactory factory();

    // One period on the calling thread: playback pull, then capture push, for every open device.
    // frames 0 means the buffer size.
    void tick(std::uint32_t frames = 0);
    void tickCapture(std::uint32_t frames);
    void tickPlayback(std::uint32_t frames);

    // Real time: a thread ticks every periodNanos on absolute deadlines until stopRealTime().
    void startRealTime(std::int64_t periodNanos = 10'000'000);
    void stopRealTime();

    std::size_t openDevices() const;
    std::size_t devicesOpened() const;
    std::vector<std::int16_t> played() const;
    std::vector<std::int16_t> captured() const;
    VoiceDeviceConfig lastConfig() const;
    void setGenerator(std::function<std::int16_t(std::uint64_t)> generator);

    class Device;

private:
    explicit SimulatedVoiceHub(Options options);
    void tickCaptureAt(std::uint32_t frames, std::int64_t timestampNanos);
    friend class Device;
    mutable std::mutex mutex_; // held while a device runs a callback, so devices close cleanly
    Options options_;
    std::vector<Device*> devices_;
    std::size_t opened_ = 0;
    VoiceDeviceConfig lastConfig_;
    std::uint64_t captureIndex_ = 0;
    std::vector<std::int16_t> played_;
    std::vector<std::int16_t> captured_;
    std::vector<std::int16_t> loop_; // loopback delay line
    std::size_t loopPos_ = 0;
    std::vector<std::int16_t> scratch_;
    std::thread thread_;
    std::atomic<bool> running_{false};
};

} // namespace platform
