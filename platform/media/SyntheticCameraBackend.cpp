/*
 * Simulates cameras for tests. Each SyntheticCameraDevice keeps its configuration state behind one
 * mutex and builds NV12 frames in one of three ways: from TestPattern, from a flat fill for tiny
 * sizes, or from a source the test supplies. With real-time pacing, startCapture spawns a thread
 * that paces frames from the set rate. With pushed pacing no thread runs, and each pushFrame call
 * delivers one frame on the caller's thread. Handlers and sources are copied out under the mutex
 * and called outside it. SyntheticCameraBackend only holds and hands out a device list, with two
 * preset lens sets built on the same four formats.
 */
#include "platform/media/SyntheticCameraBackend.hpp"

#include "platform/media/TestPattern.hpp"

#include <chrono>

namespace platform {

namespace {
std::int64_t wallMicrosNow() { return std::int64_t(wallClockMicros()); }
} // namespace

SyntheticCameraDevice::SyntheticCameraDevice(SyntheticCameraSpec spec, Pacing pacing)
    : spec_(std::move(spec)), pacing_(pacing) {}

SyntheticCameraDevice::~SyntheticCameraDevice() { stopCapture(); }

int SyntheticCameraDevice::focusMode() const {
    std::lock_guard l(mutex_);
    // Returns 2 only after applyContinuousAutoControls has run on a device whose spec supports
    // continuous autofocus; otherwise it returns 0.
    return autoApplied_ && spec_.controls.continuousAutofocus ? 2 : 0;
}

// An error queued by failNextLock is reported once and then cleared, so the following call
// succeeds and sets locked_.
platform::expected<void, std::string> SyntheticCameraDevice::lockForConfiguration() {
    std::lock_guard l(mutex_);
    if (lockError_) {
        auto message = std::move(*lockError_);
        lockError_.reset();
        return platform::unexpected(message);
    }
    locked_ = true;
    return {};
}

void SyntheticCameraDevice::unlockForConfiguration() {
    std::lock_guard l(mutex_);
    locked_ = false;
}

void SyntheticCameraDevice::setActiveFormat(std::size_t index) {
    std::lock_guard l(mutex_);
    // Out-of-range indices are ignored, so activeFormat_ only ever holds a valid index into
    // spec_.formats.
    if (index < spec_.formats.size()) activeFormat_ = index;
}

std::optional<std::size_t> SyntheticCameraDevice::activeFormatIndex() const {
    std::lock_guard l(mutex_);
    return activeFormat_;
}

void SyntheticCameraDevice::setFrameRate(int fps) {
    std::lock_guard l(mutex_);
    // Clamped to at least 1 because frame durations divide by it.
    fps_ = fps < 1 ? 1 : fps;
}

int SyntheticCameraDevice::frameRate() const {
    std::lock_guard l(mutex_);
    return fps_;
}

void SyntheticCameraDevice::applyContinuousAutoControls() {
    std::lock_guard l(mutex_);
    autoApplied_ = true;
}

bool SyntheticCameraDevice::setTorch(bool on, float level) {
    std::lock_guard l(mutex_);
    if (!spec_.hasTorch) return false;
    if (on && torchFails_) return false;
    torchOn_ = on;
    // Turning the torch off resets the level to 0. failTorch only blocks turning it on, and a
    // device without a torch refuses both.
    torchLevel_ = on ? level : 0;
    return true;
}

void SyntheticCameraDevice::setFrameSource(std::function<CameraFrame(int, int, std::uint32_t)> source) {
    std::lock_guard l(mutex_);
    source_ = std::move(source);
}

// Without an active format the frame is 640x480. Size and source are copied under the mutex, and
// the source is called after the lock is released, so a source that calls back into this device
// does not deadlock.
CameraFrame SyntheticCameraDevice::makeFrame(std::uint32_t index) const {
    int w = 640, h = 480;
    std::function<CameraFrame(int, int, std::uint32_t)> source;
    {
        std::lock_guard l(mutex_);
        if (activeFormat_) {
            w = spec_.formats[*activeFormat_].width;
            h = spec_.formats[*activeFormat_].height;
        }
        source = source_;
    }
    if (source) return source(w, h, index);
    // TestPattern enlarges any side below 64, so smaller formats get a flat frame instead. Its
    // luma is 16 + index % 200 (index 250 gives 66) and its chroma is a neutral 128, so it still
    // changes from frame to frame.
    if (w < 64 || h < 64) {
        CameraFrame f;
        f.width = w;
        f.height = h;
        f.y.assign(std::size_t(w) * h, std::uint8_t(16 + index % 200));
        f.uv.assign(std::size_t(w) * (h / 2), 128);
        return f;
    }
    TestPattern pattern(w, h);
    auto i420 = pattern.render(index);
    return nv12FromI420(w, h, i420.y.data(), i420.u.data(), i420.v.data());
}

// Any previous capture is stopped first, so a restart never leaves two threads. An error queued by
// failNextStart is consumed once and leaves capturing_ false.
platform::expected<void, std::string> SyntheticCameraDevice::startCapture(FrameHandler handler) {
    stopCapture();
    {
        std::lock_guard l(mutex_);
        if (startError_) {
            auto message = std::move(*startError_);
            startError_.reset();
            return platform::unexpected(message);
        }
        handler_ = std::move(handler);
    }
    capturing_.store(true);
    // Pushed pacing starts no thread; frames then arrive only through pushFrame.
    if (pacing_ == Pacing::realTime) {
        thread_ = std::thread([this] {
            auto next = std::chrono::steady_clock::now();
            while (capturing_.load()) {
                // The rate is re-read for each frame, so setFrameRate takes effect during capture.
                // At 30 fps each frame lasts 1'000'000 / 30 = 33333 us.
                const int fps = frameRate();
                auto frame = std::make_shared<CameraFrame>(makeFrame(frameIndex_.fetch_add(1)));
                frame->timestampUs = wallMicrosNow();
                frame->durationUs = 1'000'000 / fps;
                FrameHandler h;
                {
                    std::lock_guard l(mutex_);
                    h = handler_;
                }
                if (h) h(frame);
                // The next deadline is advanced from the previous deadline, not from now, so the
                // average rate holds even when a handler is slow.
                next += std::chrono::microseconds(1'000'000 / fps);
                // Short sleeps so that a stop is noticed quickly.
                while (capturing_.load() && std::chrono::steady_clock::now() < next)
                    std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                        next - std::chrono::steady_clock::now(), std::chrono::milliseconds(5)));
                // If the loop falls more than a second behind, the deadline is reset to now
                // instead of emitting a burst of catch-up frames.
                if (std::chrono::steady_clock::now() - next > std::chrono::seconds(1)) next = std::chrono::steady_clock::now();
            }
        });
    }
    return {};
}

// When called on the capture thread itself, for example from inside a handler, joining would wait
// on itself. The thread is therefore detached and exits once it sees capturing_ false. Clearing
// handler_ afterwards also stops pushFrame from delivering.
void SyntheticCameraDevice::stopCapture() {
    capturing_.store(false);
    if (thread_.joinable()) {
        if (thread_.get_id() == std::this_thread::get_id())
            thread_.detach();
        else
            thread_.join();
    }
    std::lock_guard l(mutex_);
    handler_ = nullptr;
}

std::optional<AcceptedCameraMode> SyntheticCameraDevice::acceptedMode() const {
    // Reports a mode only while capturing and after a format has been chosen; the rate is the
    // pinned fps_.
    if (!capturing_.load()) return std::nullopt;
    std::lock_guard l(mutex_);
    if (!activeFormat_) return std::nullopt;
    return AcceptedCameraMode{spec_.formats[*activeFormat_].width, spec_.formats[*activeFormat_].height, double(fps_)};
}

// Does nothing unless capturing. Otherwise it stops as stopCapture does and then reports the
// reason through captureFailed.
void SyntheticCameraDevice::failCapture(const std::string& reason) {
    if (!capturing_.load()) return;
    stopCapture();
    captureFailed(reason);
}

// Returns false when not capturing or when no handler is set. frameIndex_ is only ever
// incremented, so framesDelivered keeps counting across captures.
bool SyntheticCameraDevice::pushFrame(std::int64_t timestampUs) {
    if (!capturing_.load()) return false;
    FrameHandler h;
    int fps;
    {
        std::lock_guard l(mutex_);
        h = handler_;
        fps = fps_;
    }
    if (!h) return false;
    auto frame = std::make_shared<CameraFrame>(makeFrame(frameIndex_.fetch_add(1)));
    frame->timestampUs = timestampUs;
    // fps_ starts at 30 and setFrameRate clamps it to at least 1, so the division is defined.
    frame->durationUs = 1'000'000 / fps;
    h(frame);
    return true;
}

SyntheticCameraBackend::SyntheticCameraBackend(std::vector<std::shared_ptr<SyntheticCameraDevice>> devices)
    : devices_(std::move(devices)) {}

std::vector<CameraDevicePtr> SyntheticCameraBackend::devices() {
    std::lock_guard l(mutex_);
    return {devices_.begin(), devices_.end()};
}

void SyntheticCameraBackend::setDevices(std::vector<std::shared_ptr<SyntheticCameraDevice>> devices) {
    std::lock_guard l(mutex_);
    devices_ = std::move(devices);
}

// Linear search by uniqueID; returns nullptr when no device matches.
std::shared_ptr<SyntheticCameraDevice> SyntheticCameraBackend::device(const std::string& uniqueID) const {
    std::lock_guard l(mutex_);
    for (auto& d : devices_)
        if (d->uniqueID() == uniqueID) return d;
    return nullptr;
}

CameraFormat SyntheticCameraBackend::format(int width, int height, double minFps, double maxFps,
                                            std::vector<StabilizationMode> stabilization) {
    // Each format gets exactly one frame-rate range.
    return CameraFormat{width, height, {{minFps, maxFps}}, std::move(stabilization)};
}

namespace {
std::vector<CameraFormat> commonFormats() {
    using B = SyntheticCameraBackend;
    return {B::format(1920, 1080, 1, 60), B::format(1280, 720, 1, 60), B::format(640, 480, 1, 60),
            B::format(640, 360, 1, 60)};
}
CameraControlSupport allControls() { return {true, true, true, true, true}; }
} // namespace

std::shared_ptr<SyntheticCameraBackend> SyntheticCameraBackend::singleRearCamera(SyntheticCameraDevice::Pacing pacing) {
    SyntheticCameraSpec rear{"synthetic-rear-wide", "Synthetic rear camera", CameraPosition::back,
                             CameraDeviceType::wideAngle, commonFormats(), true, allControls()};
    return std::make_shared<SyntheticCameraBackend>(
        std::vector{std::make_shared<SyntheticCameraDevice>(std::move(rear), pacing)});
}

// Builds five devices in a fixed order. Only the front one lacks a torch, and each device gets its
// own copy of the common formats.
std::shared_ptr<SyntheticCameraBackend> SyntheticCameraBackend::tripleRearAndFront(
    SyntheticCameraDevice::Pacing pacing) {
    auto make = [pacing](std::string id, std::string name, CameraPosition pos, CameraDeviceType type, bool torch) {
        return std::make_shared<SyntheticCameraDevice>(
            SyntheticCameraSpec{std::move(id), std::move(name), pos, type, commonFormats(), torch, allControls()},
            pacing);
    };
    return std::make_shared<SyntheticCameraBackend>(std::vector{
        make("synthetic-triple", "Synthetic triple camera", CameraPosition::back, CameraDeviceType::triple, true),
        make("synthetic-wide", "Synthetic wide camera", CameraPosition::back, CameraDeviceType::wideAngle, true),
        make("synthetic-tele", "Synthetic telephoto camera", CameraPosition::back, CameraDeviceType::telephoto, true),
        make("synthetic-ultrawide", "Synthetic ultra-wide camera", CameraPosition::back,
             CameraDeviceType::ultraWide, true),
        make("synthetic-front", "Synthetic front camera", CameraPosition::front, CameraDeviceType::trueDepth, false),
    });
}

} // namespace platform
