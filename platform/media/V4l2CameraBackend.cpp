#include "platform/media/V4l2CameraBackend.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"

#include <libv4l2.h>
#include <linux/videodev2.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/mman.h>
#include <thread>

namespace platform {

namespace {

int xioctl(int fd, unsigned long request, void* arg) {
    int r;
    do r = v4l2_ioctl(fd, request, arg);
    while (r == -1 && errno == EINTR);
    return r;
}

std::int64_t wallMicrosNow() { return std::int64_t(wallClockMicros()); }

struct Probe {
    std::string id, card;
    std::vector<CameraFormat> formats;
    bool torch = false;
};

// The frame sizes and rates the device offers for 4:2:0 (libv4l2 emulates it for other formats).
std::optional<Probe> probe(const std::string& path) {
    int fd = v4l2_open(path.c_str(), O_RDWR | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    if (xioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        v4l2_close(fd);
        return std::nullopt;
    }
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        v4l2_close(fd);
        return std::nullopt;
    }
    Probe p;
    p.card = reinterpret_cast<const char*>(cap.card);
    p.id = std::string(reinterpret_cast<const char*>(cap.bus_info)) + "/" + p.card;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    std::vector<std::uint32_t> pixelFormats;
    for (desc.index = 0; xioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index) pixelFormats.push_back(desc.pixelformat);
    for (auto pf : pixelFormats) {
        v4l2_frmsizeenum size{};
        size.pixel_format = pf;
        for (size.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break; // stepwise sizes: offer none rather than guess
            CameraFormat f;
            f.width = int(size.discrete.width);
            f.height = int(size.discrete.height);
            v4l2_frmivalenum ival{};
            ival.pixel_format = pf;
            ival.width = size.discrete.width;
            ival.height = size.discrete.height;
            for (ival.index = 0; xioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
                if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
                    if (ival.discrete.numerator == 0) continue;
                    double fps = double(ival.discrete.denominator) / ival.discrete.numerator;
                    f.frameRateRanges.push_back({fps, fps});
                } else {
                    if (ival.stepwise.min.numerator == 0 || ival.stepwise.max.numerator == 0) break;
                    double maxFps = double(ival.stepwise.min.denominator) / ival.stepwise.min.numerator;
                    double minFps = double(ival.stepwise.max.denominator) / ival.stepwise.max.numerator;
                    f.frameRateRanges.push_back({minFps, maxFps});
                    break;
                }
            }
            bool duplicate = false;
            for (auto& existing : p.formats)
                if (existing.width == f.width && existing.height == f.height && existing.frameRateRanges == f.frameRateRanges)
                    duplicate = true;
            if (!duplicate && !f.frameRateRanges.empty()) p.formats.push_back(std::move(f));
        }
    }
    v4l2_queryctrl q{};
    q.id = V4L2_CID_FLASH_LED_MODE;
    p.torch = xioctl(fd, VIDIOC_QUERYCTRL, &q) == 0 && !(q.flags & V4L2_CTRL_FLAG_DISABLED);
    v4l2_close(fd);
    return p;
}

class V4l2CameraDevice : public CameraDevice {
public:
    V4l2CameraDevice(std::string path, Probe probe, CameraPosition position)
        : path_(std::move(path)), probe_(std::move(probe)), position_(position) {}
    ~V4l2CameraDevice() override { stopCapture(); }

    std::string uniqueID() const override { return probe_.id; }
    std::string name() const override { return probe_.card; }
    CameraPosition position() const override { return position_; }
    CameraDeviceType deviceType() const override {
        return position_ == CameraPosition::front ? CameraDeviceType::trueDepth : CameraDeviceType::wideAngle;
    }
    std::vector<CameraFormat> formats() const override { return probe_.formats; }
    bool hasTorch() const override { return probe_.torch; }
    CameraControlSupport controlSupport() const override { return {true, false, false, true, true}; }

    platform::expected<void, std::string> lockForConfiguration() override {
        std::lock_guard l(mutex_);
        return {};
    }
    void unlockForConfiguration() override {}
    void setActiveFormat(std::size_t index) override {
        std::lock_guard l(mutex_);
        if (index < probe_.formats.size()) active_ = index;
    }
    std::optional<std::size_t> activeFormatIndex() const override {
        std::lock_guard l(mutex_);
        return active_;
    }
    void setFrameRate(int fps) override {
        std::lock_guard l(mutex_);
        fps_ = fps < 1 ? 1 : fps;
    }
    int frameRate() const override {
        std::lock_guard l(mutex_);
        return fps_;
    }
    void applyContinuousAutoControls() override { autoControls_ = true; }
    bool setTorch(bool on, float) override {
        int fd = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) return false;
        v4l2_control c{V4L2_CID_FLASH_LED_MODE, on ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE};
        bool ok = xioctl(fd, VIDIOC_S_CTRL, &c) == 0;
        v4l2_close(fd);
        return ok;
    }

    platform::expected<void, std::string> startCapture(FrameHandler handler) override {
        stopCapture();
        std::size_t index;
        int fps;
        {
            std::lock_guard l(mutex_);
            if (!active_) return platform::unexpected(std::string("no active format"));
            index = *active_;
            fps = fps_;
        }
        const auto& f = probe_.formats[index];
        int fd = v4l2_open(path_.c_str(), O_RDWR | O_NONBLOCK);
        if (fd < 0) return platform::unexpected(std::string("cannot open ") + path_ + ": " + std::strerror(errno));
        auto fail = [&](const char* what) {
            std::string message = std::string(what) + ": " + std::strerror(errno);
            v4l2_close(fd);
            return platform::unexpected(message);
        };
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = std::uint32_t(f.width);
        fmt.fmt.pix.height = std::uint32_t(f.height);
        fmt.fmt.pix.pixelformat = V4L2_PIX_FMT_YUV420;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (xioctl(fd, VIDIOC_S_FMT, &fmt) < 0) return fail("VIDIOC_S_FMT");
        if (fmt.fmt.pix.pixelformat != V4L2_PIX_FMT_YUV420 || int(fmt.fmt.pix.width) != f.width ||
            int(fmt.fmt.pix.height) != f.height) {
            v4l2_close(fd);
            return platform::unexpected(std::string("the camera refused ") + std::to_string(f.width) + "x" +
                                        std::to_string(f.height) + " 4:2:0");
        }
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        parm.parm.capture.timeperframe = {1, std::uint32_t(fps)};
        xioctl(fd, VIDIOC_S_PARM, &parm); // a camera without rate control keeps its own
        v4l2_requestbuffers req{};
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (xioctl(fd, VIDIOC_REQBUFS, &req) < 0 || req.count < 2) return fail("VIDIOC_REQBUFS");
        std::vector<std::pair<void*, std::size_t>> buffers;
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (xioctl(fd, VIDIOC_QUERYBUF, &b) < 0) return fail("VIDIOC_QUERYBUF");
            void* p = v4l2_mmap(nullptr, b.length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, b.m.offset);
            if (p == MAP_FAILED) return fail("mmap");
            buffers.emplace_back(p, b.length);
            if (xioctl(fd, VIDIOC_QBUF, &b) < 0) return fail("VIDIOC_QBUF");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (xioctl(fd, VIDIOC_STREAMON, &type) < 0) return fail("VIDIOC_STREAMON");
        running_.store(true);
        const int w = f.width, h = f.height;
        const std::uint32_t bytesPerLine = fmt.fmt.pix.bytesperline ? fmt.fmt.pix.bytesperline : std::uint32_t(w);
        thread_ = std::thread([this, fd, buffers, handler = std::move(handler), w, h, fps, bytesPerLine] {
            while (running_.load()) {
                pollfd pfd{fd, POLLIN, 0};
                if (poll(&pfd, 1, 50) <= 0) continue;
                v4l2_buffer b{};
                b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
                b.memory = V4L2_MEMORY_MMAP;
                if (xioctl(fd, VIDIOC_DQBUF, &b) < 0) continue;
                const auto* base = static_cast<const std::uint8_t*>(buffers[b.index].first);
                const std::size_t need = std::size_t(bytesPerLine) * h * 3 / 2;
                if (b.bytesused >= need && bytesPerLine == std::uint32_t(w)) {
                    const std::uint8_t* y = base;
                    const std::uint8_t* u = y + std::size_t(w) * h;
                    const std::uint8_t* v = u + std::size_t(w / 2) * (h / 2);
                    auto frame = std::make_shared<CameraFrame>(nv12FromI420(w, h, y, u, v));
                    frame->timestampUs = wallMicrosNow();
                    frame->durationUs = 1'000'000 / fps;
                    handler(frame);
                }
                xioctl(fd, VIDIOC_QBUF, &b);
            }
            v4l2_buf_type t = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            xioctl(fd, VIDIOC_STREAMOFF, &t);
            for (auto& [p, n] : buffers) v4l2_munmap(p, n);
            v4l2_close(fd);
        });
        return {};
    }

    void stopCapture() override {
        running_.store(false);
        if (thread_.joinable()) {
            if (thread_.get_id() == std::this_thread::get_id())
                thread_.detach();
            else
                thread_.join();
        }
    }

private:
    std::string path_;
    Probe probe_;
    CameraPosition position_;
    mutable std::mutex mutex_;
    std::optional<std::size_t> active_;
    int fps_ = 30;
    std::atomic<bool> autoControls_{false};
    std::atomic<bool> running_{false};
    std::thread thread_;
};

} // namespace

V4l2CameraBackend::V4l2CameraBackend(std::string directory) : directory_(std::move(directory)) {}

std::vector<CameraDevicePtr> V4l2CameraBackend::devices() {
    std::vector<std::string> paths;
    std::error_code ec;
    for (auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
        auto name = entry.path().filename().string();
        if (name.rfind("video", 0) == 0) paths.push_back(entry.path().string());
    }
    std::sort(paths.begin(), paths.end());
    auto frontIds = Defaults::standard().getString("camera.v4l2.front").value_or("");
    std::vector<CameraDevicePtr> out;
    for (auto& path : paths) {
        auto p = probe(path);
        if (!p || p->formats.empty()) continue;
        CameraDevicePtr existing;
        for (auto& d : cache_)
            if (d->uniqueID() == p->id) existing = d;
        if (existing) {
            out.push_back(existing);
            continue;
        }
        // Ids are matched whole within the comma-separated list.
        bool front = false;
        std::size_t start = 0;
        while (start <= frontIds.size()) {
            auto end = frontIds.find(',', start);
            if (end == std::string::npos) end = frontIds.size();
            if (frontIds.compare(start, end - start, p->id) == 0 && end - start == p->id.size()) front = true;
            start = end + 1;
        }
        auto device = std::make_shared<V4l2CameraDevice>(path, std::move(*p),
                                                         front ? CameraPosition::front : CameraPosition::back);
        cache_.push_back(device);
        out.push_back(device);
    }
    return out;
}

} // namespace platform
