#include "platform/media/CaptureSession.hpp"

#include "platform/loop/SerialQueue.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>

namespace platform {

struct CaptureSession::Impl : std::enable_shared_from_this<CaptureSession::Impl> {
    // `mutex` guards configuration and may be held while a device's capture thread is stopped;
    // `frameMutex` guards what the frame path reads, so a stopping capture thread never waits on
    // the configuration lock.
    mutable std::mutex mutex;
    mutable std::mutex frameMutex;
    CameraDevicePtr input;
    CameraDevicePtr capturing; // the device whose capture this session started
    std::shared_ptr<SerialQueue> queue;
    SampleHandler handler;
    VideoOrientation orientation = VideoOrientation::portrait;
    StabilizationMode preferred = StabilizationMode::off;
    bool running = false;
    int configDepth = 0;
    CameraFramePtr latest;
    std::atomic<bool> busy{false};
    std::atomic<std::uint64_t> delivered{0};
    std::atomic<std::uint64_t> discarded{0};
    // Frames of a capture started before the latest restart are ignored.
    std::atomic<std::uint64_t> captureGeneration{0};

    void deliver(std::uint64_t generation, const CameraFramePtr& raw) {
        if (generation != captureGeneration.load()) return;
        std::shared_ptr<SerialQueue> q;
        SampleHandler h;
        int degrees;
        {
            std::lock_guard lock(frameMutex);
            q = queue;
            h = handler;
            degrees = rotationDegrees(orientation);
        }
        CameraFramePtr frame = raw;
        if (degrees != 0) {
            auto rotated = std::make_shared<CameraFrame>(rotateNv12(*raw, degrees));
            frame = rotated;
        }
        {
            std::lock_guard lock(frameMutex);
            latest = frame;
        }
        if (!q || !h) return;
        if (busy.exchange(true)) {
            discarded.fetch_add(1);
            return;
        }
        delivered.fetch_add(1);
        std::weak_ptr<Impl> weak = weak_from_this();
        q->async([weak, h, frame] {
            h(frame);
            if (auto self = weak.lock()) self->busy.store(false);
        });
    }

    // Under mutex. Stops the old capture and starts the input's when running.
    bool restartCaptureLocked() {
        if (capturing) {
            capturing->stopCapture();
            capturing.reset();
        }
        const auto generation = captureGeneration.fetch_add(1) + 1;
        busy.store(false);
        if (!running || !input) return false;
        std::weak_ptr<Impl> weak = weak_from_this();
        auto started = input->startCapture([weak, generation](CameraFramePtr frame) {
            if (auto self = weak.lock()) self->deliver(generation, frame);
        });
        if (!started) return false;
        capturing = input;
        return true;
    }
};

CaptureSession::CaptureSession() : impl_(std::make_shared<Impl>()) {}

CaptureSession::~CaptureSession() { stopRunning(); }

void CaptureSession::beginConfiguration() {
    std::lock_guard lock(impl_->mutex);
    ++impl_->configDepth;
}

void CaptureSession::commitConfiguration() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->configDepth > 0) --impl_->configDepth;
    if (impl_->configDepth == 0 && impl_->running && impl_->capturing != impl_->input) {
        impl_->running = impl_->restartCaptureLocked() || !impl_->input;
    }
}

CameraDevicePtr CaptureSession::input() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->input;
}

void CaptureSession::removeInputs() {
    std::lock_guard lock(impl_->mutex);
    impl_->input.reset();
    if (impl_->configDepth == 0 && impl_->capturing) impl_->restartCaptureLocked();
}

bool CaptureSession::canAddInput(const CameraDevicePtr& device) const {
    std::lock_guard lock(impl_->mutex);
    return device && !impl_->input;
}

void CaptureSession::addInput(CameraDevicePtr device) {
    std::lock_guard lock(impl_->mutex);
    impl_->input = std::move(device);
    if (impl_->configDepth == 0 && impl_->running) impl_->running = impl_->restartCaptureLocked();
}

bool CaptureSession::hasVideoOutput() const {
    std::lock_guard lock(impl_->frameMutex);
    return impl_->handler != nullptr;
}

void CaptureSession::setVideoOutput(std::shared_ptr<SerialQueue> queue, SampleHandler handler) {
    std::lock_guard lock(impl_->frameMutex);
    impl_->queue = std::move(queue);
    impl_->handler = std::move(handler);
}

void CaptureSession::setVideoOrientation(VideoOrientation orientation) {
    std::lock_guard lock(impl_->frameMutex);
    impl_->orientation = orientation;
}

VideoOrientation CaptureSession::videoOrientation() const {
    std::lock_guard lock(impl_->frameMutex);
    return impl_->orientation;
}

void CaptureSession::setPreferredStabilization(StabilizationMode mode) {
    std::lock_guard lock(impl_->mutex);
    impl_->preferred = mode;
}

StabilizationMode CaptureSession::activeStabilization() const {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->input || impl_->preferred == StabilizationMode::off) return StabilizationMode::off;
    auto index = impl_->input->activeFormatIndex();
    auto formats = impl_->input->formats();
    if (!index || *index >= formats.size()) return StabilizationMode::off;
    return formats[*index].supportsStabilization(impl_->preferred) ? impl_->preferred : StabilizationMode::off;
}

bool CaptureSession::startRunning() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running) return true;
    impl_->running = true;
    impl_->running = impl_->restartCaptureLocked();
    return impl_->running;
}

void CaptureSession::stopRunning() {
    std::lock_guard lock(impl_->mutex);
    impl_->running = false;
    impl_->restartCaptureLocked();
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

CameraFramePtr CaptureSession::latestFrame() const {
    std::lock_guard lock(impl_->frameMutex);
    return impl_->latest;
}

std::uint64_t CaptureSession::deliveredFrames() const { return impl_->delivered.load(); }
std::uint64_t CaptureSession::discardedFrames() const { return impl_->discarded.load(); }

} // namespace platform
