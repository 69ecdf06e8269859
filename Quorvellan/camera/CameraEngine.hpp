#pragma once
// The camera engine: the phone's camera as the desktop's webcam. It lists the lenses and their
// capture modes, rebuilds its one capture session for a requested resolution, position, frame rate
// and lens, encodes each frame to H.264 and hands one media packet per access unit to its consumer.
//
// Threads. Every operation returns at once and runs on the serial capture queue
// ("com.vrem.tolvaren.camera.capture"), which also receives the frames, encodes them and packetises
// them with the packet lock held while the consumer runs; completions come back on the main loop.
// The consumer may wait for the main thread, so the main thread never takes the packet lock and
// never waits for the capture queue. Main-thread readers see an immutable snapshot of the
// configuration and atomic flags. Queued work holds the engine weakly: an engine that is gone does
// none of it, and when the last owner lets go on the capture queue, the queue is released there
// rather than joined.
#include "Quorvellan/session/MediaStreamPacket.hpp"
#include "platform/device/MediaPermissions.hpp"
#include "platform/media/CaptureSession.hpp"
#include "platform/media/H264Encoder.hpp"

#include <boost/json/object.hpp>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class Defaults;
class SerialQueue;
} // namespace platform

namespace quorvellan {

using platform::StabilizationMode;
using platform::VideoOrientation;

struct CameraCaptureMode {
    std::string position; // "front" or "back"
    int width = 0;
    int height = 0;
    std::vector<int> frameRates; // ascending, from kFrameRateCandidates
    std::optional<std::string> lensId;
    std::optional<std::string> lensLabel;

    boost::json::object payload() const;
    bool operator==(const CameraCaptureMode&) const = default;
};

struct CameraLens {
    std::string id;
    std::string label;
    platform::CameraPosition position = platform::CameraPosition::back;
    bool operator==(const CameraLens&) const = default;
};

// Wall-clock microseconds since 1970 for every camera timestamp, clamped at 0.
std::uint64_t cameraTimestampMicros();

// What the engine runs on; empty members take the process's own.
struct CameraEngineEnvironment {
    std::shared_ptr<platform::CameraBackend> backend;         // default: CameraBackend::shared()
    std::shared_ptr<platform::MediaPermissions> permissions;  // default: MediaPermissions::shared()
    std::shared_ptr<platform::Defaults> defaults;             // default: Defaults::standard()
    std::function<std::unique_ptr<platform::H264Encoder>()> makeEncoder; // default: x264
    int encoderThreads = 1;
};

class CameraEngine : public std::enable_shared_from_this<CameraEngine> {
public:
    static constexpr const char* kCaptureQueueLabel = "com.vrem.tolvaren.camera.capture";
    static constexpr const char* kPolicyKey = "cameraStabilizationPolicy";
    static constexpr int kFrameRateCandidates[] = {15, 20, 24, 25, 30, 50, 60, 90, 120, 240};
    // A frame above this is refused by busy links; the encoder keeps every frame under it.
    static constexpr int kMaxFrameBytes = 524'288 * 3 / 4;
    // Forced keyframes after a refusal are at least this far apart on the frames' own clock.
    static constexpr std::int64_t kForcedKeyframeSpacingUs = 250'000;

    using Environment = CameraEngineEnvironment;
    static std::shared_ptr<CameraEngine> create(Environment environment = {});
    ~CameraEngine();
    CameraEngine(const CameraEngine&) = delete;
    CameraEngine& operator=(const CameraEngine&) = delete;

    // Consumers, set on main. onVideoPacket runs on the capture queue with the packet lock held:
    // true means taken for delivery. onError runs where the failure happens (capture queue, or the
    // calling thread for access already refused).
    void setOnVideoPacket(std::function<bool(const MediaPacket&)> consumer);
    void setOnError(std::function<void(const std::string&)> handler);

    // ---- reads (main thread) ----
    platform::CaptureSession& session() { return *session_; }
    std::vector<CameraLens> cameraLenses() const;
    std::optional<std::string> lensId() const;
    std::string stabilizationPolicy() const;
    StabilizationMode stabilizationMode() const;
    platform::CameraPosition position() const;
    // True when a lens faces that way (a laptop has no rear and front pair: Flip has nowhere to go).
    bool hasDevice(platform::CameraPosition position) const;
    bool hasTorch() const;
    bool isRunning() const { return running_.load(); }
    bool isTorchOn() const { return torchOn_.load(); }
    VideoOrientation videoOrientation() const { return orientation_.load(); }
    std::vector<CameraCaptureMode> captureModes() const;
    boost::json::object captureSettings() const;

    static std::pair<int, int> dimensions(std::string_view text);
    static StabilizationMode defaultStabilizationMode(const platform::CameraFormat& format);
    static int stabilizationPreference(const platform::CameraFormat& format, std::string_view policy);
    static std::string lensLabel(const platform::CameraDevice& device);
    static int bitrateFor(int width, int height, int fps);

    // ---- operations (return at once; completions on main) ----
    void setStabilizationPolicy(const std::string& policy, std::function<void()> completion);
    void start(std::string resolution, std::optional<platform::CameraPosition> position, int fps,
               std::optional<std::string> lensId, std::function<void(bool)> completion);
    void stop(std::function<void()> completion);
    void switchCamera(std::function<void(platform::CameraPosition)> completion);
    void applyConfiguration(std::optional<std::string> resolution, std::optional<platform::CameraPosition> position,
                            std::optional<int> fps, std::optional<std::string> lensId,
                            std::function<void()> completion);
    void setTorch(bool enabled, float level);
    void requestKeyframe();
    void setVideoOrientation(VideoOrientation orientation);

    // The configuration as last published by the capture queue.
    struct Config {
        platform::CameraPosition currentPosition = platform::CameraPosition::back;
        std::optional<std::string> currentLensId;
        int targetFps = 30;
        std::string currentResolution = "720p";
        int targetBitrate = 8'000'000;
        std::string stabilizationPolicy = "responsive";
        bool operator==(const Config&) const = default;
    };
    Config config() const;
    std::uint32_t sequenceNumber() const { return sequence_.load(); }
    bool waitingForKeyframe() const { return waitingForKeyframe_.load(); }
    // Test hooks: the next sequence number base, and running work on the capture queue.
    void setSequenceNumberForTesting(std::uint32_t value) { sequence_.store(value); }
    std::shared_ptr<platform::SerialQueue> captureQueueForTesting() const { return captureQueue_; }

private:
    explicit CameraEngine(Environment environment);

    // Capture queue.
    platform::CameraDevicePtr findCameraDevice(platform::CameraPosition position, const std::optional<std::string>& lensId) const;
    platform::CameraDevicePtr defaultDevice(platform::CameraPosition position) const;
    std::vector<platform::CameraDevicePtr> lensDevices() const;
    std::vector<CameraCaptureMode> captureModes(const std::vector<platform::CameraDevicePtr>& lenses) const;
    std::string acceptedResolution(const std::string& requested) const;
    bool setupSession(const std::string& resolutionPreset, platform::CameraPosition position,
                      const std::optional<std::string>& lensId);
    void internalSetTorch(bool enabled, float level);
    // The mode the device accepted (read back from it) replaces the requested one in the report.
    void publishAcceptedMode();
    // The lens in use for that position when it is still there.
    std::optional<std::string> rememberedLens(platform::CameraPosition position) const;
    void captureEnded(const std::string& reason);
    void updateOutputOrientation();
    void endCompressionSession(bool completePending);
    void startCompressionSession(int width, int height);
    void captureOutput(const platform::CameraFramePtr& frame);
    void handleEncodedFrame(const platform::EncodedFrame& frame);
    void reportError(const std::string& text);
    void publish(const std::function<void(Config&)>& change);
    void runOnCapture(std::function<void(CameraEngine&)> work);
    static void onMain(std::function<void()> fn);

    Environment env_;
    std::shared_ptr<platform::SerialQueue> captureQueue_;
    std::unique_ptr<platform::CaptureSession> session_;

    mutable std::mutex configMutex_;
    std::shared_ptr<const Config> config_;
    mutable std::mutex callbackMutex_;
    std::function<bool(const MediaPacket&)> onVideoPacket_;
    std::function<void(const std::string&)> onError_;

    std::atomic<bool> running_{false};
    std::atomic<bool> torchOn_{false};
    std::atomic<VideoOrientation> orientation_{VideoOrientation::portrait};
    std::atomic<bool> waitingForKeyframe_{true};
    std::atomic<std::uint32_t> sequence_{0};

    // Capture queue only.
    bool lastSetupFailed_ = false;
    std::unique_ptr<platform::H264Encoder> encoder_;
    int activeWidth_ = 0, activeHeight_ = 0;
    bool encoderFailed_ = false;
    std::optional<std::int64_t> lastForcedKeyframeUs_;
    double lastCaptureTimingLog_ = 0;

    // Guards the packetiser (and its consumer call).
    std::mutex packetLock_;
    double lastEncoderTimingLog_ = 0;
};

} // namespace quorvellan
