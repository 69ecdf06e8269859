#pragma once
// Capture devices as the camera engine sees them: a backend lists devices (lenses) in discovery
// order; each device offers formats (frame size, frame-rate ranges, stabilisation modes), a torch,
// automatic focus/exposure/white balance, and delivers NV12 frames on its own thread once started.
// The V4L2 backend drives real cameras; the synthetic one scripts lens sets for machines and tests
// without a camera.
#include "platform/foundation/Expected.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// Raw values as the capture interfaces number them (they appear in log lines).
enum class CameraPosition { unspecified = 0, back = 1, front = 2 };
enum class StabilizationMode { off = 0, standard = 1, cinematic = 2, cinematicExtended = 3, previewOptimized = 4 };
enum class CameraDeviceType { wideAngle, telephoto, ultraWide, dual, dualWide, triple, trueDepth };
// The orientation of the streamed picture. Sensors deliver landscapeRight; the others rotate.
enum class VideoOrientation { portrait = 1, portraitUpsideDown = 2, landscapeRight = 3, landscapeLeft = 4 };

// Wall-clock microseconds since 1970 from the main loop's clock, clamped at 0: the one source of
// every camera timestamp (capture and packet alike).
std::uint64_t wallClockMicros();

// Clockwise rotation that turns a sensor frame into `orientation`.
int rotationDegrees(VideoOrientation orientation);

struct FrameRateRange {
    double minFrameRate = 0;
    double maxFrameRate = 0;
    bool operator==(const FrameRateRange&) const = default;
};

struct CameraFormat {
    int width = 0;
    int height = 0;
    std::vector<FrameRateRange> frameRateRanges;
    std::vector<StabilizationMode> stabilizationModes; // supported besides off
    bool supportsStabilization(StabilizationMode mode) const;
    bool operator==(const CameraFormat&) const = default;
};

// One picture, NV12 (a full-size luma plane then interleaved Cb/Cr at half size), strides = width.
struct CameraFrame {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> y;
    std::vector<std::uint8_t> uv;
    std::int64_t timestampUs = 0; // capture time, wall-clock microseconds
    std::int64_t durationUs = 0;  // 0 when unknown
};
using CameraFramePtr = std::shared_ptr<const CameraFrame>;

// Rotates clockwise by 0, 90, 180 or 270 degrees (other values are taken modulo 360 and rounded
// down to a quarter turn). Odd sizes are not NV12 and come back unchanged.
CameraFrame rotateNv12(const CameraFrame& in, int degreesClockwise);
// Mirrors left to right (the front camera's preview).
CameraFrame mirrorNv12(const CameraFrame& in);
// I420 planes (strides w and w/2) to NV12.
CameraFrame nv12FromI420(int width, int height, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v);

// What a running capture delivers, as the device accepted it (it may round a requested size or
// rate to one it can do).
struct AcceptedCameraMode {
    int width = 0;
    int height = 0;
    double frameRate = 0;
    bool operator==(const AcceptedCameraMode&) const = default;
};

struct CameraControlSupport {
    bool continuousAutofocus = false;
    bool focusPointOfInterest = false;
    bool autoFocusRangeRestriction = false;
    bool continuousExposure = false;
    bool continuousWhiteBalance = false;
};

class CameraDevice {
public:
    virtual ~CameraDevice() = default;
    virtual std::string uniqueID() const = 0;
    virtual std::string name() const = 0;
    virtual CameraPosition position() const = 0;
    virtual CameraDeviceType deviceType() const = 0;
    virtual std::vector<CameraFormat> formats() const = 0;
    virtual bool hasTorch() const { return false; }
    virtual CameraControlSupport controlSupport() const { return {}; }
    // Raw focus mode for log lines: 0 locked, 1 auto, 2 continuous.
    virtual int focusMode() const { return 0; }

    // Configuration happens between lock and unlock; a failed lock changes nothing.
    virtual platform::expected<void, std::string> lockForConfiguration() = 0;
    virtual void unlockForConfiguration() = 0;
    virtual void setActiveFormat(std::size_t index) = 0;
    virtual std::optional<std::size_t> activeFormatIndex() const = 0;
    // Pins the frame rate: equal minimum and maximum frame durations of 1/fps.
    virtual void setFrameRate(int fps) = 0;
    virtual int frameRate() const = 0;
    // Continuous focus (centre point, no range restriction), exposure and white balance, each where
    // supported.
    virtual void applyContinuousAutoControls() {}
    // Switches the torch; level within 0.01...1. False when the device could not.
    virtual bool setTorch(bool on, float level) {
        (void)on;
        (void)level;
        return false;
    }

    // Frames of the active format at the pinned rate arrive on the device's own thread. A start
    // that fails says why in words for the user ("The camera is in use by another application").
    // A format or rate set while capturing takes effect at the next start (the capture session
    // restarts the capture for it).
    using FrameHandler = std::function<void(CameraFramePtr)>;
    virtual platform::expected<void, std::string> startCapture(FrameHandler handler) = 0;
    virtual void stopCapture() = 0;
    // The mode of the running capture as read back from the device; nullopt when not capturing.
    virtual std::optional<AcceptedCameraMode> acceptedMode() const { return std::nullopt; }

    // Called on the device's thread when a running capture ends by itself (the device was
    // unplugged), with the reason for the user; the capture has stopped by then.
    using CaptureErrorHandler = std::function<void(const std::string&)>;
    void setCaptureErrorHandler(CaptureErrorHandler handler);

protected:
    void captureFailed(const std::string& reason);

private:
    mutable std::mutex errorMutex_;
    CaptureErrorHandler errorHandler_;
};
using CameraDevicePtr = std::shared_ptr<CameraDevice>;

class CameraBackend {
public:
    virtual ~CameraBackend() = default;
    // Every device, in discovery order. Cheap and never opens a device: backends that must probe
    // hardware keep a list and refresh it elsewhere.
    virtual std::vector<CameraDevicePtr> devices() = 0;

    // The first device of that type and position, as a platform's "default device" query answers.
    CameraDevicePtr defaultDevice(CameraDeviceType type, CameraPosition position);
    // Devices of the given types and position, in discovery order.
    std::vector<CameraDevicePtr> discover(const std::vector<CameraDeviceType>& types, CameraPosition position);

    // The process's backend: V4L2 when a capture device exists, else a synthetic single rear camera.
    static std::shared_ptr<CameraBackend> shared();
    static void setShared(std::shared_ptr<CameraBackend> backend);
};

} // namespace platform
