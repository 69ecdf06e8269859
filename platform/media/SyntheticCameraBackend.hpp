#pragma once
// Cameras without hardware: scripted lens sets whose devices deliver the moving test pattern (with
// its luma frame counter) as NV12 at the pinned rate, or frames that a test pushes with the
// timestamps it chooses. Every configuration call is recorded so tests can read what the engine did.
#include "platform/media/CameraDevice.hpp"

#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

struct SyntheticCameraSpec {
    std::string uniqueID;
    std::string name;
    CameraPosition position = CameraPosition::back;
    CameraDeviceType type = CameraDeviceType::wideAngle;
    std::vector<CameraFormat> formats;
    bool hasTorch = false;
    CameraControlSupport controls;
};

class SyntheticCameraDevice : public CameraDevice {
public:
    enum class Pacing { realTime, pushed };
    explicit SyntheticCameraDevice(SyntheticCameraSpec spec, Pacing pacing = Pacing::realTime);
    ~SyntheticCameraDevice() override;

    std::string uniqueID() const override { return spec_.uniqueID; }
    std::string name() const override { return spec_.name; }
    CameraPosition position() const override { return spec_.position; }
    CameraDeviceType deviceType() const override { return spec_.type; }
    std::vector<CameraFormat> formats() const override { return spec_.formats; }
    bool hasTorch() const override { return spec_.hasTorch; }
    CameraControlSupport controlSupport() const override { return spec_.controls; }
    int focusMode() const override;

    platform::expected<void, std::string> lockForConfiguration() override;
    void unlockForConfiguration() override;
    void setActiveFormat(std::size_t index) override;
    std::optional<std::size_t> activeFormatIndex() const override;
    void setFrameRate(int fps) override;
    int frameRate() const override;
    void applyContinuousAutoControls() override;
    bool setTorch(bool on, float level) override;

    platform::expected<void, std::string> startCapture(FrameHandler handler) override;
    void stopCapture() override;
    std::optional<AcceptedCameraMode> acceptedMode() const override;

    // Test controls.
    // Ends a running capture as an unplugged device would, with that reason.
    void failCapture(const std::string& reason);
    void failNextLock(std::string message) { std::lock_guard l(mutex_); lockError_ = std::move(message); }
    void failNextStart(std::string message) { std::lock_guard l(mutex_); startError_ = std::move(message); }
    void failTorch(bool fail) { std::lock_guard l(mutex_); torchFails_ = fail; }
    // Pushed pacing: delivers one frame of the active format now, on the caller's thread. False
    // when not capturing.
    bool pushFrame(std::int64_t timestampUs);
    // Replaces the test pattern for pushed frames (for example noise).
    void setFrameSource(std::function<CameraFrame(int width, int height, std::uint32_t index)> source);
    bool isCapturing() const { return capturing_.load(); }
    bool isLocked() const { std::lock_guard l(mutex_); return locked_; }
    bool torchOn() const { std::lock_guard l(mutex_); return torchOn_; }
    float torchLevel() const { std::lock_guard l(mutex_); return torchLevel_; }
    bool autoControlsApplied() const { std::lock_guard l(mutex_); return autoApplied_; }
    std::uint32_t framesDelivered() const { return frameIndex_.load(); }

private:
    CameraFrame makeFrame(std::uint32_t index) const;

    SyntheticCameraSpec spec_;
    Pacing pacing_;
    mutable std::mutex mutex_;
    std::optional<std::size_t> activeFormat_;
    int fps_ = 30;
    bool locked_ = false;
    bool torchOn_ = false;
    float torchLevel_ = 0;
    bool torchFails_ = false;
    bool autoApplied_ = false;
    std::optional<std::string> lockError_, startError_;
    FrameHandler handler_;
    std::function<CameraFrame(int, int, std::uint32_t)> source_;
    std::atomic<bool> capturing_{false};
    std::atomic<std::uint32_t> frameIndex_{0};
    std::thread thread_;
};

class SyntheticCameraBackend : public CameraBackend {
public:
    explicit SyntheticCameraBackend(std::vector<std::shared_ptr<SyntheticCameraDevice>> devices = {});
    std::vector<CameraDevicePtr> devices() override;
    void setDevices(std::vector<std::shared_ptr<SyntheticCameraDevice>> devices);
    std::shared_ptr<SyntheticCameraDevice> device(const std::string& uniqueID) const;
    std::vector<std::shared_ptr<SyntheticCameraDevice>> devicesForTesting() const {
        std::lock_guard l(mutex_);
        return devices_;
    }

    // A format with the given size, one rate range and stabilisation modes.
    static CameraFormat format(int width, int height, double minFps, double maxFps,
                               std::vector<StabilizationMode> stabilization = {StabilizationMode::standard});
    // One rear wide-angle camera: 1920x1080, 1280x720, 640x480, 640x360 at 15...60 fps, with torch.
    static std::shared_ptr<SyntheticCameraBackend> singleRearCamera(
        SyntheticCameraDevice::Pacing pacing = SyntheticCameraDevice::Pacing::realTime);
    // A virtual triple camera, three physical rear cameras (wide, telephoto, ultra-wide) and a front
    // camera, in the discovery order of a multi-camera phone.
    static std::shared_ptr<SyntheticCameraBackend> tripleRearAndFront(
        SyntheticCameraDevice::Pacing pacing = SyntheticCameraDevice::Pacing::realTime);

private:
    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<SyntheticCameraDevice>> devices_;
};

} // namespace platform
