#pragma once
// One capture session: at most one device input, one video output that hands frames to a serial
// queue, and the output's connection (orientation, stabilisation, no mirroring). Frames that arrive
// while the queue is still busy with an earlier one are discarded, never queued: the stream prefers
// low delay over completeness. The newest oriented frame is also kept for a preview.
// A changed device, or a format or frame rate changed on the device that is capturing, restarts the
// capture at the commit (a device takes a new format only while it is not streaming).
// Thread-safe: configured from the engine's queue, read by the preview on main.
#include "platform/media/CameraDevice.hpp"

#include <memory>

namespace platform {

class SerialQueue;

class CaptureSession {
public:
    CaptureSession();
    ~CaptureSession();
    CaptureSession(const CaptureSession&) = delete;
    CaptureSession& operator=(const CaptureSession&) = delete;

    // Input changes between begin and commit take effect (restart capture) at the commit.
    void beginConfiguration();
    void commitConfiguration();
    CameraDevicePtr input() const;
    bool hasInput() const { return input() != nullptr; }
    void removeInputs();
    bool canAddInput(const CameraDevicePtr& device) const;
    void addInput(CameraDevicePtr device);

    using SampleHandler = std::function<void(const CameraFramePtr&)>;
    bool hasVideoOutput() const;
    // The queue must outlive the session's running state (stopRunning() before it goes).
    void setVideoOutput(std::shared_ptr<SerialQueue> queue, SampleHandler handler);

    void setVideoOrientation(VideoOrientation orientation);
    VideoOrientation videoOrientation() const;
    void setPreferredStabilization(StabilizationMode mode);
    // The preferred mode when the input's active format supports it, else off.
    StabilizationMode activeStabilization() const;

    // Starts the input's capture; true when it runs. When it does not, lastError() says why.
    bool startRunning();
    void stopRunning();
    bool isRunning() const;
    // Why the last start or restart failed, or why a running capture ended; empty after a start
    // that succeeded.
    std::string lastError() const;
    // Called on the device's thread when a running capture ends by itself (the session is no
    // longer running by then).
    void setOnCaptureError(std::function<void(const std::string&)> handler);

    // The newest frame as streamed (oriented), for the preview; null before the first.
    CameraFramePtr latestFrame() const;
    // Counts the frames seen since the session was made; changes exactly when latestFrame() does.
    std::uint64_t frameSequence() const;
    std::uint64_t deliveredFrames() const;
    std::uint64_t discardedFrames() const;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace platform
