/*
 * Implements the shared camera helpers: wall-clock timestamps, orientation to rotation angle, NV12
 * rotation, mirroring and conversion from I420, the capture-error callback handoff, device lookup,
 * and the process-wide backend slot. The rotate and mirror helpers work on plain vectors with
 * strides equal to width, and return the input unchanged when its sizes or plane lengths do not
 * fit. Device lookup walks devices() in discovery order. shared() and setShared() use one mutex
 * around a single static slot: shared() fills it on first use, and setShared() replaces it.
 */
#include "platform/media/CameraDevice.hpp"

#include "platform/media/SyntheticCameraBackend.hpp"
#include "platform/media/V4l2CameraBackend.hpp"
#include "platform/loop/MainLoop.hpp"

#include <algorithm>
#include <mutex>

namespace platform {

std::uint64_t wallClockMicros() {
    const std::int64_t us = MainLoop::main().clock().wallMicros();
    return us < 0 ? 0 : std::uint64_t(us);
}

int rotationDegrees(VideoOrientation orientation) {
    switch (orientation) {
    case VideoOrientation::portrait: return 90;
    case VideoOrientation::portraitUpsideDown: return 270;
    case VideoOrientation::landscapeRight: return 0;
    case VideoOrientation::landscapeLeft: return 180;
    }
    return 0;
}

bool CameraFormat::supportsStabilization(StabilizationMode mode) const {
    if (mode == StabilizationMode::off) return true;
    return std::find(stabilizationModes.begin(), stabilizationModes.end(), mode) != stabilizationModes.end();
}

CameraFrame rotateNv12(const CameraFrame& in, int degreesClockwise) {
    // Normalises any angle to a quarter-turn count, e.g. -90 gives (-90 + 360) % 360 = 270, so 3
    // turns; 100 gives 1 turn, because the division truncates.
    int turns = ((degreesClockwise % 360) + 360) % 360 / 90;
    const int w = in.width, h = in.height;
    if (turns == 0 || w <= 0 || h <= 0 || (w & 1) || (h & 1) || in.y.size() < std::size_t(w) * h ||
        in.uv.size() < std::size_t(w) * (h / 2))
        return in;
    CameraFrame out;
    out.timestampUs = in.timestampUs;
    out.durationUs = in.durationUs;
    // A quarter turn swaps the dimensions, so 640x480 at 90 degrees becomes 480x640.
    out.width = turns == 2 ? w : h;
    out.height = turns == 2 ? h : w;
    const int ow = out.width;
    // The plane sizes do not change, since w*h equals h*w; only the index mapping differs.
    out.y.resize(std::size_t(w) * h);
    out.uv.resize(std::size_t(w) * (h / 2));
    // Source (x, y) lands at: 90° (h-1-y, x); 180° (w-1-x, h-1-y); 270° (y, w-1-x).
    auto place = [turns](int x, int y, int sw, int sh, int& dx, int& dy) {
        switch (turns) {
        case 1: dx = sh - 1 - y; dy = x; break;
        case 2: dx = sw - 1 - x; dy = sh - 1 - y; break;
        default: dx = y; dy = sw - 1 - x; break;
        }
    };
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = in.y.data() + std::size_t(y) * w;
        for (int x = 0; x < w; ++x) {
            int dx, dy;
            place(x, y, w, h, dx, dy);
            out.y[std::size_t(dy) * ow + dx] = row[x];
        }
    }
    // Each Cb/Cr byte pair is moved as one sample on a cw x ch grid. Output rows are ocw pairs,
    // which is ow bytes; input rows are w bytes.
    const int cw = w / 2, ch = h / 2, ocw = ow / 2;
    for (int y = 0; y < ch; ++y) {
        const std::uint8_t* row = in.uv.data() + std::size_t(y) * w;
        for (int x = 0; x < cw; ++x) {
            int dx, dy;
            place(x, y, cw, ch, dx, dy);
            std::uint8_t* d = out.uv.data() + std::size_t(dy) * ocw * 2 + std::size_t(dx) * 2;
            d[0] = row[x * 2];
            d[1] = row[x * 2 + 1];
        }
    }
    return out;
}

CameraFrame mirrorNv12(const CameraFrame& in) {
    CameraFrame out = in;
    const int w = in.width, h = in.height;
    if (w <= 0 || h <= 0 || (w & 1) || in.y.size() < std::size_t(w) * h || in.uv.size() < std::size_t(w) * (h / 2))
        return out;
    for (int y = 0; y < h; ++y) std::reverse(out.y.begin() + std::ptrdiff_t(y) * w, out.y.begin() + std::ptrdiff_t(y + 1) * w);
    for (int y = 0; y < h / 2; ++y) {
        std::uint8_t* row = out.uv.data() + std::size_t(y) * w;
        // Swaps whole Cb/Cr pairs so each pair keeps its byte order. With w=8 there are 4 pairs:
        // pair 0 swaps with bytes 6-7 and pair 1 with bytes 4-5. With w=6, the middle pair stays
        // put.
        for (int x = 0; x < w / 4; ++x) {
            std::swap(row[x * 2], row[w - 2 - x * 2]);
            std::swap(row[x * 2 + 1], row[w - 1 - x * 2]);
        }
    }
    return out;
}

CameraFrame nv12FromI420(int width, int height, const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v) {
    CameraFrame f;
    f.width = width;
    f.height = height;
    f.y.assign(y, y + std::size_t(width) * height);
    f.uv.resize(std::size_t(width) * (height / 2));
    // Reads width*height luma bytes and (width/2)*(height/2) bytes from each chroma plane,
    // interleaving Cb before Cr.
    const std::size_t chroma = std::size_t(width / 2) * (height / 2);
    for (std::size_t i = 0; i < chroma; ++i) {
        f.uv[i * 2] = u[i];
        f.uv[i * 2 + 1] = v[i];
    }
    return f;
}

void CameraDevice::setCaptureErrorHandler(CaptureErrorHandler handler) {
    std::lock_guard l(errorMutex_);
    errorHandler_ = std::move(handler);
}

// Copies the handler under the lock and calls it after releasing it, so the handler may itself
// call setCaptureErrorHandler without blocking on errorMutex_.
void CameraDevice::captureFailed(const std::string& reason) {
    CaptureErrorHandler handler;
    {
        std::lock_guard l(errorMutex_);
        handler = errorHandler_;
    }
    if (handler) handler(reason);
}

// Returns the first match in discovery order, or nullptr if none matches.
CameraDevicePtr CameraBackend::defaultDevice(CameraDeviceType type, CameraPosition position) {
    for (auto& d : devices())
        if (d->deviceType() == type && d->position() == position) return d;
    return nullptr;
}

std::vector<CameraDevicePtr> CameraBackend::discover(const std::vector<CameraDeviceType>& types,
                                                     CameraPosition position) {
    std::vector<CameraDevicePtr> out;
    for (auto& d : devices())
        if (d->position() == position && std::find(types.begin(), types.end(), d->deviceType()) != types.end())
            out.push_back(d);
    return out;
}

namespace {
std::mutex sharedMutex;
std::shared_ptr<CameraBackend>& sharedSlot() {
    static std::shared_ptr<CameraBackend> slot;
    return slot;
}
} // namespace

std::shared_ptr<CameraBackend> CameraBackend::shared() {
    std::lock_guard lock(sharedMutex);
    auto& slot = sharedSlot();
    // Probes only while the slot is empty, so setShared(nullptr) makes the next call probe again.
    // Holding the lock means concurrent first calls build only one backend.
    if (!slot) {
        auto v4l2 = std::make_shared<V4l2CameraBackend>(V4l2Io::kernel(), VideoDeviceMonitor::udev());
        if (!v4l2->devices().empty())
            slot = v4l2;
        else
            slot = SyntheticCameraBackend::singleRearCamera();
    }
    return slot;
}

void CameraBackend::setShared(std::shared_ptr<CameraBackend> backend) {
    std::lock_guard lock(sharedMutex);
    sharedSlot() = std::move(backend);
}

} // namespace platform
