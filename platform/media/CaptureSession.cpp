/*
 * Runs one camera input's capture and passes its frames on. Configuration calls hold `mutex`, and
 * restartCaptureLocked stops the previous device's capture and starts the input's. Each restart
 * bumps captureGeneration and bakes the new value into the frame and error callbacks, so callbacks
 * from an older capture do nothing. On the device thread, deliver rotates each frame, stores it as
 * the latest with a rising sequence number, and queues it to the output handler, with at most one
 * queued at a time. beginConfiguration and commitConfiguration nest, and input changes made inside
 * them take effect at the outermost commit.
 */
#include "platform/media/CaptureSession.hpp"

#include "platform/loop/SerialQueue.hpp"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

namespace platform {

// Callbacks capture weak pointers taken from this, so a device calling back after the session is
// gone finds nothing.
struct CaptureSession::Impl : std::enable_shared_from_this<CaptureSession::Impl> {
    // `mutex` guards configuration and may be held while a device's capture thread is stopped;
    // `frameMutex` guards what the frame path reads, so a stopping capture thread never waits on
    // the configuration lock.
    mutable std::mutex mutex;
    mutable std::mutex frameMutex;
    CameraDevicePtr input;
    CameraDevicePtr capturing; // the device whose capture this session started
    std::optional<std::size_t> capturingFormat; // and the format and rate it started with
    int capturingFps = 0;
    std::string lastError;
    std::function<void(const std::string&)> onCaptureError;
    // Read without a lock by frameSequence(). Preview views compare it to spot new frames.
    std::atomic<std::uint64_t> frameSequence{0};
    std::shared_ptr<SerialQueue> queue;
    SampleHandler handler;
    VideoOrientation orientation = VideoOrientation::portrait;
    StabilizationMode preferred = StabilizationMode::off;
    bool running = false;
    // Nesting depth of beginConfiguration calls; restarts wait until it is back at zero.
    int configDepth = 0;
    CameraFramePtr latest;
    // True while a handler call is queued or running; frames arriving meanwhile are counted as
    // discarded.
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
        // The default portrait orientation maps to 90 degrees, so frames are rotated unless the
        // orientation is landscapeRight, which passes the raw frame through without a copy.
        if (degrees != 0) {
            auto rotated = std::make_shared<CameraFrame>(rotateNv12(*raw, degrees));
            frame = rotated;
        }
        {
            // Stored even when no output is set, so the preview still sees frames.
            std::lock_guard lock(frameMutex);
            latest = frame;
            frameSequence.fetch_add(1);
        }
        if (!q || !h) return;
        // exchange returns the old value. If true, a delivery is still pending and this frame is
        // dropped; otherwise this call claims the slot.
        if (busy.exchange(true)) {
            discarded.fetch_add(1);
            return;
        }
        delivered.fetch_add(1);
        std::weak_ptr<Impl> weak = weak_from_this();
        q->async([weak, h, frame] {
            h(frame);
            // The slot is freed only after the handler returns, and only if the session still
            // exists.
            if (auto self = weak.lock()) self->busy.store(false);
        });
    }

    // Under mutex. Stops the old capture and starts the input's when running.
    bool restartCaptureLocked() {
        // The generation moves first: a capture thread reporting its end waits for this lock only
        // while its generation is current, so stopping (joining) it here cannot deadlock.
        const auto generation = captureGeneration.fetch_add(1) + 1;
        // The error handler is detached before stopping, so the old device no longer reports to
        // this session.
        if (capturing) {
            capturing->setCaptureErrorHandler(nullptr);
            capturing->stopCapture();
            capturing.reset();
        }
        // Cleared so a delivery still pending from the old capture does not hold back the new
        // capture's first frame.
        busy.store(false);
        if (!running || !input) return false;
        std::weak_ptr<Impl> weak = weak_from_this();
        // Installed before the start so an end reported during or right after the start is caught.
        input->setCaptureErrorHandler([weak, generation](const std::string& reason) {
            if (auto self = weak.lock()) self->captureEnded(generation, reason);
        });
        auto started = input->startCapture([weak, generation](CameraFramePtr frame) {
            if (auto self = weak.lock()) self->deliver(generation, frame);
        });
        if (!started) {
            input->setCaptureErrorHandler(nullptr);
            // An empty reason is replaced by a default message for the user.
            lastError = started.error().empty() ? std::string("The camera could not start") : started.error();
            return false;
        }
        lastError.clear();
        capturing = input;
        // Remembered so configurationChangedLocked can spot a later format or rate change.
        capturingFormat = input->activeFormatIndex();
        capturingFps = input->frameRate();
        return true;
    }

    // Under mutex: the input is the capturing device but its format or rate changed since.
    bool configurationChangedLocked() const {
        // For example, if the capture started at 30 fps and setFrameRate(60) was called since,
        // this returns true and the next commit restarts the capture.
        return capturing && capturing == input &&
               (input->activeFormatIndex() != capturingFormat || input->frameRate() != capturingFps);
    }

    // On the device's thread, its capture already stopped.
    void captureEnded(std::uint64_t generation, const std::string& reason) {
        std::function<void(const std::string&)> handler;
        {
            // Spins on try_lock instead of blocking. restartCaptureLocked bumps the generation
            // before joining this thread, so this loop sees the change and returns instead of
            // deadlocking.
            std::unique_lock lock(mutex, std::defer_lock);
            while (!lock.try_lock()) {
                if (generation != captureGeneration.load()) return;
                std::this_thread::yield();
            }
            // Checked again under the lock, since a restart may have run between the last check
            // and the lock.
            if (generation != captureGeneration.load() || !capturing) return;
            capturing->setCaptureErrorHandler(nullptr);
            capturing.reset();
            running = false;
            lastError = reason;
            handler = onCaptureError;
        }
        // Called outside the lock so the handler may call back into the session.
        if (handler) handler(reason);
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
    // Never drops below zero, so an unmatched commit acts as a commit at depth zero.
    if (impl_->configDepth > 0) --impl_->configDepth;
    if (impl_->configDepth == 0 && impl_->running &&
        (impl_->capturing != impl_->input || impl_->configurationChangedLocked())) {
        // With no input the session stays running and idle; a failed start clears running, and the
        // reason is left in lastError.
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
    // Stops the capture but leaves running as it is, so a later addInput starts capturing again.
    if (impl_->configDepth == 0 && impl_->capturing) impl_->restartCaptureLocked();
}

bool CaptureSession::canAddInput(const CameraDevicePtr& device) const {
    std::lock_guard lock(impl_->mutex);
    // Only one input at a time.
    return device && !impl_->input;
}

void CaptureSession::addInput(CameraDevicePtr device) {
    std::lock_guard lock(impl_->mutex);
    impl_->input = std::move(device);
    // A failed start clears running and stores the reason in lastError.
    if (impl_->configDepth == 0 && impl_->running) impl_->running = impl_->restartCaptureLocked();
}

bool CaptureSession::hasVideoOutput() const {
    std::lock_guard lock(impl_->frameMutex);
    return impl_->handler != nullptr;
}

void CaptureSession::setVideoOutput(std::shared_ptr<SerialQueue> queue, SampleHandler handler) {
    std::lock_guard lock(impl_->frameMutex);
    impl_->queue = std::move(queue);
    // Takes effect from the next frame, since deliver copies these under the same lock.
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
    // The preferred mode applies only if the active format supports it; otherwise stabilisation is
    // off.
    return formats[*index].supportsStabilization(impl_->preferred) ? impl_->preferred : StabilizationMode::off;
}

bool CaptureSession::startRunning() {
    std::lock_guard lock(impl_->mutex);
    if (impl_->running) return true;
    // Set before the restart, because restartCaptureLocked starts nothing unless running is true.
    impl_->running = true;
    impl_->running = impl_->restartCaptureLocked();
    return impl_->running;
}

void CaptureSession::stopRunning() {
    std::lock_guard lock(impl_->mutex);
    impl_->running = false;
    // With running false, the restart only stops the current capture and bumps the generation.
    impl_->restartCaptureLocked();
}

bool CaptureSession::isRunning() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->running;
}

std::string CaptureSession::lastError() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->lastError;
}

void CaptureSession::setOnCaptureError(std::function<void(const std::string&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->onCaptureError = std::move(handler);
}

std::uint64_t CaptureSession::frameSequence() const { return impl_->frameSequence.load(); }

CameraFramePtr CaptureSession::latestFrame() const {
    std::lock_guard lock(impl_->frameMutex);
    return impl_->latest;
}

std::uint64_t CaptureSession::deliveredFrames() const { return impl_->delivered.load(); }
std::uint64_t CaptureSession::discardedFrames() const { return impl_->discarded.load(); }

} // namespace platform
