/*
 * Finds V4L2 capture nodes and turns each into a CameraDevice. Discovery runs on a serial queue:
 * each node is probed for streaming capture, readable pixel formats, frame sizes, rates and a
 * torch control, and the entries are published sorted by path. Hotplug events update single nodes
 * on the same queue. A device opens its node only when capture starts: it negotiates a format,
 * maps driver buffers, and runs a thread that polls the node and an eventfd and hands each filled
 * buffer over as NV12. stopCapture wakes that thread through the eventfd and joins it.
 */
#include "platform/media/V4l2CameraBackend.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

namespace platform {

// Maps the errno of a failed call to user-facing text; only permission errors and unlisted errors
// include the call and the system message.
std::string V4l2CameraBackend::reasonFor(int error, const std::string& call) {
    switch (error) {
    case EBUSY: return "The camera is in use by another application";
    case ENODEV:
    case ENOENT:
    case ENXIO: return "The camera was disconnected";
    case EACCES:
    case EPERM: return "This app may not open the camera (" + call + ": " + std::strerror(error) + ")";
    default: return "The camera could not start (" + call + ": " + std::strerror(error) + ")";
    }
}

namespace {

// The pixel formats we read, best first.
constexpr std::uint32_t kPixelFormats[] = {V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV};

// Returns the index into kPixelFormats, so a lower value is preferred; -1 marks a format this code
// cannot convert.
int rank(std::uint32_t fourcc) {
    for (int i = 0; i < int(std::size(kPixelFormats)); ++i)
        if (kPixelFormats[i] == fourcc) return i;
    return -1;
}

struct Probe {
    std::string id, card;
    std::vector<CameraFormat> formats;
    // Kept parallel to formats: formats[i] is streamed in pixelFormats[i].
    std::vector<std::uint32_t> pixelFormats; // one per format
    bool torch = false;
};

// A discrete interval gives one exact rate: 1/30 s gives 30 fps. Zero numerators are skipped
// because they would divide by zero. A stepwise answer covers the whole range in one entry, so
// enumeration stops there: the shortest interval gives the top rate, so min 1/60 and max 1/5 yield
// 5..60 fps.
std::vector<FrameRateRange> frameRates(V4l2Io& io, int fd, std::uint32_t fourcc, std::uint32_t w, std::uint32_t h) {
    std::vector<FrameRateRange> out;
    v4l2_frmivalenum ival{};
    ival.pixel_format = fourcc;
    ival.width = w;
    ival.height = h;
    for (ival.index = 0; ival.index < 64 && io.ioctl(fd, VIDIOC_ENUM_FRAMEINTERVALS, &ival) == 0; ++ival.index) {
        if (ival.type == V4L2_FRMIVAL_TYPE_DISCRETE) {
            if (ival.discrete.numerator == 0) continue;
            double fps = double(ival.discrete.denominator) / ival.discrete.numerator;
            out.push_back({fps, fps});
        } else {
            if (ival.stepwise.min.numerator == 0 || ival.stepwise.max.numerator == 0) break;
            double maxFps = double(ival.stepwise.min.denominator) / ival.stepwise.min.numerator;
            double minFps = double(ival.stepwise.max.denominator) / ival.stepwise.max.numerator;
            out.push_back({minFps, maxFps});
            break;
        }
    }
    return out;
}

// The frame sizes and rates the device offers in a pixel format we read.
std::optional<Probe> probe(V4l2Io& io, const std::string& path) {
    int fd = io.open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    v4l2_capability cap{};
    if (io.ioctl(fd, VIDIOC_QUERYCAP, &cap) < 0) {
        io.close(fd);
        return std::nullopt;
    }
    // When V4L2_CAP_DEVICE_CAPS is set, device_caps describes this node alone rather than the
    // whole device.
    const std::uint32_t caps = (cap.capabilities & V4L2_CAP_DEVICE_CAPS) ? cap.device_caps : cap.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) {
        io.close(fd);
        return std::nullopt;
    }
    Probe p;
    // card and bus_info are fixed arrays that need not end in a NUL, hence strnlen. The id joins
    // the bus location and the card name.
    p.card = std::string(reinterpret_cast<const char*>(cap.card), strnlen(reinterpret_cast<const char*>(cap.card), sizeof cap.card));
    p.id = std::string(reinterpret_cast<const char*>(cap.bus_info),
                       strnlen(reinterpret_cast<const char*>(cap.bus_info), sizeof cap.bus_info)) +
           "/" + p.card;
    v4l2_fmtdesc desc{};
    desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    std::vector<std::uint32_t> offered;
    for (desc.index = 0; desc.index < 64 && io.ioctl(fd, VIDIOC_ENUM_FMT, &desc) == 0; ++desc.index)
        if (rank(desc.pixelformat) >= 0) offered.push_back(desc.pixelformat);
    // Sorting by rank makes the later duplicate check keep each size in the best format: a size
    // offered in both YUYV and NV12 is recorded with NV12.
    std::sort(offered.begin(), offered.end(), [](auto a, auto b) { return rank(a) < rank(b); });
    // Each size once, in the best format that has it.
    for (auto pf : offered) {
        v4l2_frmsizeenum size{};
        size.pixel_format = pf;
        for (size.index = 0; size.index < 256 && io.ioctl(fd, VIDIOC_ENUM_FRAMESIZES, &size) == 0; ++size.index) {
            if (size.type != V4L2_FRMSIZE_TYPE_DISCRETE) break; // stepwise sizes: offer none rather than guess
            CameraFormat f;
            f.width = int(size.discrete.width);
            f.height = int(size.discrete.height);
            // Sizes outside 1..8192, sizes already recorded and sizes without any rate are
            // dropped.
            if (f.width <= 0 || f.height <= 0 || f.width > 8192 || f.height > 8192) continue;
            bool seen = std::any_of(p.formats.begin(), p.formats.end(),
                                    [&](auto& e) { return e.width == f.width && e.height == f.height; });
            if (seen) continue;
            f.frameRateRanges = frameRates(io, fd, pf, size.discrete.width, size.discrete.height);
            if (f.frameRateRanges.empty()) continue;
            p.formats.push_back(std::move(f));
            p.pixelFormats.push_back(pf);
        }
    }
    v4l2_queryctrl q{};
    q.id = V4L2_CID_FLASH_LED_MODE;
    // A torch is reported only when the flash LED mode control exists and is not disabled.
    p.torch = io.ioctl(fd, VIDIOC_QUERYCTRL, &q) == 0 && !(q.flags & V4L2_CTRL_FLAG_DISABLED);
    io.close(fd);
    return p;
}

} // namespace

// Copies a mapped buffer into an NV12 frame cropped to even sides. It returns nullopt for an
// unknown fourcc, a stride shorter than a row, or fewer used bytes than the layout needs.
std::optional<CameraFrame> nv12FromV4l2Buffer(std::uint32_t fourcc, const std::uint8_t* base, std::size_t used,
                                              int width, int height, std::size_t bpl) {
    const int w = width & ~1, h = height & ~1;
    if (w <= 0 || h <= 0) return std::nullopt;
    CameraFrame f;
    f.width = w;
    f.height = h;
    f.y.resize(std::size_t(w) * h);
    f.uv.resize(std::size_t(w) * (h / 2));
    switch (fourcc) {
    case V4L2_PIX_FMT_YUV420: {
        if (bpl < std::size_t(width)) return std::nullopt;
        // At 640x480 with bpl 640, Y takes 307200 bytes and each chroma plane takes 320 * 240 =
        // 76800, so 460800 bytes are required. U and V are then interleaved into NV12 pairs.
        const std::size_t cbpl = bpl / 2, ySize = bpl * height, cSize = cbpl * ((height + 1) / 2);
        if (used < ySize + 2 * cSize) return std::nullopt;
        for (int y = 0; y < h; ++y) std::memcpy(f.y.data() + std::size_t(y) * w, base + y * bpl, std::size_t(w));
        const std::uint8_t* u = base + ySize;
        const std::uint8_t* v = u + cSize;
        for (int y = 0; y < h / 2; ++y) {
            std::uint8_t* row = f.uv.data() + std::size_t(y) * w;
            for (int x = 0; x < w / 2; ++x) {
                row[2 * x] = u[y * cbpl + x];
                row[2 * x + 1] = v[y * cbpl + x];
            }
        }
        return f;
    }
    case V4L2_PIX_FMT_NV12: {
        if (bpl < std::size_t(width)) return std::nullopt;
        const std::size_t ySize = bpl * height;
        if (used < ySize + bpl * ((height + 1) / 2)) return std::nullopt;
        // Rows are copied one at a time so stride padding beyond w is dropped.
        for (int y = 0; y < h; ++y) std::memcpy(f.y.data() + std::size_t(y) * w, base + y * bpl, std::size_t(w));
        for (int y = 0; y < h / 2; ++y)
            std::memcpy(f.uv.data() + std::size_t(y) * w, base + ySize + y * bpl, std::size_t(w));
        return f;
    }
    // YUYV packs two pixels into four bytes (Y0 U Y1 V), so bpl must be at least 2 * width. Luma
    // is every even byte; chroma comes from even rows only, halving it vertically.
    case V4L2_PIX_FMT_YUYV: {
        if (bpl < std::size_t(width) * 2 || used < bpl * height) return std::nullopt;
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* row = base + y * bpl;
            std::uint8_t* out = f.y.data() + std::size_t(y) * w;
            for (int x = 0; x < w; ++x) out[x] = row[2 * x];
            if (y % 2 == 0) {
                std::uint8_t* uv = f.uv.data() + std::size_t(y / 2) * w;
                for (int x = 0; x < w / 2; ++x) {
                    uv[2 * x] = row[4 * x + 1];
                    uv[2 * x + 1] = row[4 * x + 3];
                }
            }
        }
        return f;
    }
    default: return std::nullopt;
    }
}

namespace {

// One running capture: the open device, its buffers and the thread that dequeues them.
struct Capture {
    // Shared by the device and its thread through shared_ptr, so the thread's copy stays alive
    // after stopCapture drops the device's reference.
    std::shared_ptr<V4l2Io> io;
    int fd = -1;
    int wake = -1;
    std::vector<std::pair<void*, std::size_t>> buffers;
    std::uint32_t fourcc = 0;
    int width = 0, height = 0;
    std::size_t bytesPerLine = 0;
    double fps = 30;
    std::atomic<bool> running{true};

    // Stops streaming, unmaps the buffers, frees them with a zero-count VIDIOC_REQBUFS and closes
    // the node. Resetting fd and wake to -1 makes a second call harmless.
    void release() {
        if (fd >= 0) {
            v4l2_buf_type t = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            io->ioctl(fd, VIDIOC_STREAMOFF, &t);
            for (auto& [p, n] : buffers) io->munmap(p, n);
            buffers.clear();
            v4l2_requestbuffers req{};
            req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            req.memory = V4L2_MEMORY_MMAP;
            io->ioctl(fd, VIDIOC_REQBUFS, &req);
            io->close(fd);
            fd = -1;
        }
        if (wake >= 0) ::close(wake);
        wake = -1;
    }
};

class V4l2CameraDevice final : public CameraDevice {
public:
    V4l2CameraDevice(std::shared_ptr<V4l2Io> io, std::string path, Probe probe, CameraPosition position)
        : io_(std::move(io)), path_(std::move(path)), probe_(std::move(probe)), position_(position) {}
    ~V4l2CameraDevice() override { stopCapture(); }

    std::string uniqueID() const override { return probe_.id; }
    std::string name() const override { return probe_.card; }
    CameraPosition position() const override { return position_; }
    // The type follows only from the configured position: front nodes report trueDepth and all
    // others wideAngle.
    CameraDeviceType deviceType() const override {
        return position_ == CameraPosition::front ? CameraDeviceType::trueDepth : CameraDeviceType::wideAngle;
    }
    std::vector<CameraFormat> formats() const override { return probe_.formats; }
    bool hasTorch() const override { return probe_.torch; }
    CameraControlSupport controlSupport() const override { return {true, false, false, true, true}; }

    // There is no configuration lock here; settings take effect at the next startCapture.
    platform::expected<void, std::string> lockForConfiguration() override { return {}; }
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
    // Uses its own short-lived descriptor and sets only the torch mode or no flash; the level is
    // ignored.
    bool setTorch(bool on, float) override {
        int fd = io_->open(path_, O_RDWR | O_NONBLOCK);
        if (fd < 0) return false;
        v4l2_control c{V4L2_CID_FLASH_LED_MODE, on ? V4L2_FLASH_LED_MODE_TORCH : V4L2_FLASH_LED_MODE_NONE};
        bool ok = io_->ioctl(fd, VIDIOC_S_CTRL, &c) == 0;
        io_->close(fd);
        return ok;
    }

    std::optional<AcceptedCameraMode> acceptedMode() const override {
        std::lock_guard l(mutex_);
        return accepted_;
    }

    // Fails unless a format is active. The active index picks both the size and the pixel format
    // found by the probe. A failed open releases whatever it had acquired.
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
        auto capture = std::make_shared<Capture>();
        capture->io = io_;
        auto started = open(*capture, probe_.formats[index], probe_.pixelFormats[index], fps);
        if (!started) {
            capture->release();
            return started;
        }
        {
            std::lock_guard l(mutex_);
            accepted_ = AcceptedCameraMode{capture->width, capture->height, capture->fps};
        }
        // capture_ and thread_ are stored together under threadMutex_, so stopCapture always takes
        // a matching pair.
        std::lock_guard l(threadMutex_);
        capture_ = capture;
        thread_ = std::thread([this, capture, handler = std::move(handler)] { run(*capture, handler); });
        return {};
    }

    // Moving both out under the lock means only one of several concurrent stops joins. The eventfd
    // write makes poll return at once instead of after its one-second timeout.
    void stopCapture() override {
        std::shared_ptr<Capture> capture;
        std::thread thread;
        {
            std::lock_guard l(threadMutex_);
            capture = std::move(capture_);
            thread = std::move(thread_);
        }
        if (capture) {
            capture->running.store(false);
            const std::uint64_t one = 1;
            if (capture->wake >= 0) (void)!::write(capture->wake, &one, sizeof one);
        }
        if (thread.joinable()) {
            // A stop issued from inside the handler runs on the capture thread, which cannot join
            // itself, so the thread is detached.
            if (thread.get_id() == std::this_thread::get_id())
                thread.detach();
            else
                thread.join();
        }
        std::lock_guard l(mutex_);
        accepted_.reset();
    }

private:
    // Each failure leaves c partly set up for the caller to release. fail reads errno, so it must
    // follow the failing call directly.
    platform::expected<void, std::string> open(Capture& c, const CameraFormat& f, std::uint32_t fourcc, int fps) {
        auto& io = *io_;
        auto fail = [&](const char* call) { return platform::unexpected(V4l2CameraBackend::reasonFor(errno, call)); };
        c.fd = io.open(path_, O_RDWR | O_NONBLOCK);
        if (c.fd < 0) return fail("open");
        v4l2_format fmt{};
        fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        fmt.fmt.pix.width = std::uint32_t(f.width);
        fmt.fmt.pix.height = std::uint32_t(f.height);
        fmt.fmt.pix.pixelformat = fourcc;
        fmt.fmt.pix.field = V4L2_FIELD_NONE;
        if (io.ioctl(c.fd, VIDIOC_S_FMT, &fmt) < 0) return fail("VIDIOC_S_FMT");
        // The driver may have rounded the size or picked another format: stream what it took.
        v4l2_format got{};
        got.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io.ioctl(c.fd, VIDIOC_G_FMT, &got) < 0) return fail("VIDIOC_G_FMT");
        // The driver's answer, not the request, decides fourcc, size and stride. An unreadable
        // format or a size outside 2..8192 is refused.
        c.fourcc = got.fmt.pix.pixelformat;
        c.width = int(got.fmt.pix.width);
        c.height = int(got.fmt.pix.height);
        if (rank(c.fourcc) < 0 || c.width < 2 || c.height < 2 || c.width > 8192 || c.height > 8192)
            return platform::unexpected(std::string("The camera does not offer a picture format this app can read"));
        // A zero bytesperline falls back to a packed stride: 2 bytes per pixel for YUYV and 1 for
        // the luma of the planar formats.
        c.bytesPerLine = got.fmt.pix.bytesperline ? got.fmt.pix.bytesperline
                                                  : std::size_t(c.width) * (c.fourcc == V4L2_PIX_FMT_YUYV ? 2 : 1);
        v4l2_streamparm parm{};
        parm.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        // Requests 1/fps s per frame. A valid interval reported back wins: 1/15 gives 15 fps even
        // when 30 was asked for.
        parm.parm.capture.timeperframe = {1, std::uint32_t(fps)};
        io.ioctl(c.fd, VIDIOC_S_PARM, &parm); // a camera without rate control keeps its own
        c.fps = fps;
        v4l2_streamparm now{};
        now.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io.ioctl(c.fd, VIDIOC_G_PARM, &now) == 0 && now.parm.capture.timeperframe.numerator > 0 &&
            now.parm.capture.timeperframe.denominator > 0)
            c.fps = double(now.parm.capture.timeperframe.denominator) / now.parm.capture.timeperframe.numerator;
        v4l2_requestbuffers req{};
        // Asks for four buffers; the driver may grant another count, and fewer than two is treated
        // as a failure.
        req.count = 4;
        req.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        req.memory = V4L2_MEMORY_MMAP;
        if (io.ioctl(c.fd, VIDIOC_REQBUFS, &req) < 0) return fail("VIDIOC_REQBUFS");
        if (req.count < 2) return platform::unexpected(std::string("The camera could not start (too few buffers)"));
        // Every granted buffer is queried, mapped and queued before STREAMON.
        for (std::uint32_t i = 0; i < req.count; ++i) {
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            b.index = i;
            if (io.ioctl(c.fd, VIDIOC_QUERYBUF, &b) < 0) return fail("VIDIOC_QUERYBUF");
            void* p = io.mmap(b.length, PROT_READ | PROT_WRITE, MAP_SHARED, c.fd, b.m.offset);
            if (p == MAP_FAILED) return fail("mmap");
            c.buffers.emplace_back(p, b.length);
            if (io.ioctl(c.fd, VIDIOC_QBUF, &b) < 0) return fail("VIDIOC_QBUF");
        }
        v4l2_buf_type type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io.ioctl(c.fd, VIDIOC_STREAMON, &type) < 0) return fail("VIDIOC_STREAMON");
        c.wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
        if (c.wake < 0) return fail("eventfd");
        return {};
    }

    // The capture thread: dequeue, convert, hand over, queue again, until stopped or the device goes.
    void run(Capture& c, const FrameHandler& handler) {
        auto& io = *c.io;
        std::optional<std::string> failure;
        // Every frame carries the same nominal duration, 33333 us at 30 fps; the max keeps rates
        // below 1 from inflating it.
        const std::int64_t duration = std::int64_t(1'000'000 / std::max(c.fps, 1.0));
        while (c.running.load()) {
            pollfd fds[2] = {{c.fd, POLLIN, 0}, {c.wake, POLLIN, 0}};
            // The timeout lets the loop re-check running even when no frames arrive; EINTR simply
            // retries.
            int r = io.poll(fds, 2, 1000);
            if (r < 0 && errno == EINTR) continue;
            if (r < 0) {
                failure = V4l2CameraBackend::reasonFor(errno, "poll");
                break;
            }
            // A wake event or a cleared running flag ends the loop without a failure, so a normal
            // stop reports nothing.
            if (fds[1].revents || !c.running.load()) break;
            if (r == 0) continue;
            v4l2_buffer b{};
            b.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
            b.memory = V4L2_MEMORY_MMAP;
            // EAGAIN means no filled buffer is ready yet. ENODEV, ENXIO and EIO are reported as a
            // disconnection, and any other error is skipped.
            if (io.ioctl(c.fd, VIDIOC_DQBUF, &b) < 0) {
                if (errno == EAGAIN) continue;
                if (errno == ENODEV || errno == ENXIO || errno == EIO) {
                    failure = V4l2CameraBackend::reasonFor(ENODEV, "VIDIOC_DQBUF");
                    break;
                }
                continue;
            }
            // A buffer with an out-of-range index or the error flag is not delivered but is still
            // requeued below. bytesused is clamped to the mapped length before conversion checks
            // the size.
            if (b.index < c.buffers.size() && !(b.flags & V4L2_BUF_FLAG_ERROR)) {
                const auto* base = static_cast<const std::uint8_t*>(c.buffers[b.index].first);
                const std::size_t used = std::min<std::size_t>(b.bytesused, c.buffers[b.index].second);
                if (auto f = nv12FromV4l2Buffer(c.fourcc, base, used, c.width, c.height, c.bytesPerLine)) {
                    auto frame = std::make_shared<CameraFrame>(std::move(*f));
                    frame->timestampUs = std::int64_t(wallClockMicros());
                    frame->durationUs = duration;
                    handler(frame);
                }
            }
            // Requeuing hands the buffer back to the driver to fill again. Only a vanished device
            // ends the loop here.
            if (io.ioctl(c.fd, VIDIOC_QBUF, &b) < 0 && (errno == ENODEV || errno == ENXIO)) {
                failure = V4l2CameraBackend::reasonFor(ENODEV, "VIDIOC_QBUF");
                break;
            }
        }
        // Resources are released on this thread. On failure accepted_ is cleared, the reason is
        // logged and then passed to captureFailed.
        c.release();
        if (failure) {
            {
                std::lock_guard l(mutex_);
                accepted_.reset();
            }
            platform::Log::line("[V4L2] capture ended: " + *failure);
            captureFailed(*failure);
        }
    }

    std::shared_ptr<V4l2Io> io_;
    std::string path_;
    Probe probe_;
    CameraPosition position_;
    mutable std::mutex mutex_;
    std::optional<std::size_t> active_;
    int fps_ = 30;
    std::optional<AcceptedCameraMode> accepted_;
    std::mutex threadMutex_;
    std::shared_ptr<Capture> capture_;
    std::thread thread_;
};

// Exact match on comma-separated items with no trimming: "cam0,cam1" matches cam1 but not cam. The
// loop runs until start passes the end, so the last item is checked.
bool listed(const std::string& list, const std::string& id) {
    std::size_t start = 0;
    while (start <= list.size()) {
        auto end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        if (end - start == id.size() && list.compare(start, end - start, id) == 0) return true;
        start = end + 1;
    }
    return false;
}

} // namespace

// The first scan runs synchronously, so devices() is filled when construction returns. A monitor
// that fails to start is dropped, and the list then changes only on rescans.
V4l2CameraBackend::V4l2CameraBackend(std::shared_ptr<V4l2Io> io, std::shared_ptr<VideoDeviceMonitor> monitor)
    : io_(std::move(io)), queue_(std::make_shared<SerialQueue>("quorvellan.camera.devices")), monitor_(std::move(monitor)) {
    queue_->sync([this] { scanOnQueue(); });
    if (monitor_) {
        // The backend outlives the monitor's handler: the destructor stops the monitor first.
        if (!monitor_->start(queue_, [this](const VideoDeviceEvent& e) { hotplugOnQueue(e); })) monitor_.reset();
    }
}

V4l2CameraBackend::~V4l2CameraBackend() {
    // Stopping the monitor first keeps its handler, which captures this, from running during
    // destruction.
    if (monitor_) monitor_->stop();
    queue_.reset();
}

std::vector<CameraDevicePtr> V4l2CameraBackend::devices() {
    std::lock_guard l(mutex_);
    std::vector<CameraDevicePtr> out;
    for (auto& e : entries_) out.push_back(e.device);
    return out;
}

void V4l2CameraBackend::setOnDevicesChanged(std::function<void()> handler) {
    std::lock_guard l(mutex_);
    onChanged_ = std::move(handler);
}

void V4l2CameraBackend::rescan() {
    // Blocks until a full scan on the device queue has run and been published.
    queue_->sync([this] { scanOnQueue(); });
}

void V4l2CameraBackend::rescanAsync(std::function<void()> done) {
    // Only a weak reference is held, so a scan queued before destruction does nothing and done is
    // not called. The scan runs only when the backend is owned by a shared_ptr.
    std::weak_ptr<V4l2CameraBackend> weak = weak_from_this();
    queue_->async([weak, done = std::move(done)] {
        auto self = weak.lock();
        if (!self) return;
        self->scanOnQueue();
        if (done) done();
    });
}

CameraDevicePtr V4l2CameraBackend::makeDevice(const std::string& path) {
    auto p = probe(*io_, path);
    // Returns nullptr for nodes that fail probing or offer no readable size.
    if (!p || p->formats.empty()) return nullptr;
    {
        // The same camera on the same node keeps its device (and its capture).
        std::lock_guard l(mutex_);
        for (auto& e : entries_)
            if (e.path == path && e.device->uniqueID() == p->id && e.device->formats() == p->formats) return e.device;
    }
    const auto frontIds = Defaults::standard().getString("camera.v4l2.front").value_or("");
    // Ids listed in the comma-separated camera.v4l2.front setting are front cameras; all others
    // are back cameras.
    const auto position = listed(frontIds, p->id) ? CameraPosition::front : CameraPosition::back;
    return std::make_shared<V4l2CameraDevice>(io_, path, std::move(*p), position);
}

void V4l2CameraBackend::publish(std::vector<Entry> entries) {
    // Sorting by path keeps device order stable across scans and hotplug events. The callback is
    // called outside the lock, so it may call devices().
    std::sort(entries.begin(), entries.end(), [](auto& a, auto& b) { return a.path < b.path; });
    std::function<void()> changed;
    {
        std::lock_guard l(mutex_);
        entries_ = std::move(entries);
        changed = onChanged_;
    }
    if (changed) changed();
}

// A full scan replaces the whole list, so nodes that are gone disappear.
void V4l2CameraBackend::scanOnQueue() {
    scans_.fetch_add(1);
    std::vector<Entry> found;
    for (auto& path : io_->nodes())
        if (auto device = makeDevice(path)) found.push_back({path, device});
    publish(std::move(found));
}

// Works on a copy of the list: any entry for the node is removed, and unless the event is a
// removal the node is probed again and re-added if it still qualifies.
void V4l2CameraBackend::hotplugOnQueue(const VideoDeviceEvent& event) {
    std::vector<Entry> entries;
    {
        std::lock_guard l(mutex_);
        entries = entries_;
    }
    CameraDevicePtr device;
    if (event.action != VideoDeviceEvent::Action::remove) {
        nodeProbes_.fetch_add(1);
        device = makeDevice(event.node);
    }
    std::erase_if(entries, [&](auto& e) { return e.path == event.node; });
    if (device) entries.push_back({event.node, device});
    publish(std::move(entries));
}

} // namespace platform
