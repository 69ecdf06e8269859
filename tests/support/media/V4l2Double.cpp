/*
 * Implements the scripted driver by keeping a Node per path and mapping each open descriptor to
 * its Node through shared pointers, so a removed node stays reachable from files already open.
 * Every entry point locks the one mutex, and ioctl dispatches to handle after counting the request
 * and checking the descriptor. Each descriptor is a real nonblocking timerfd: arm programs it from
 * the node's frame rate, DQBUF consumes its expirations to pace frames, and poll on it behaves as
 * on a kernel device. The open file that calls REQBUFS becomes the owner and alone may queue, map,
 * stream and dequeue.
 */
#include "tests/support/media/V4l2Double.hpp"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace qvtest {

V4l2DoubleNode V4l2Double::webcam(std::string path, std::string busInfo) {
    V4l2DoubleNode n;
    n.path = std::move(path);
    n.busInfo = std::move(busInfo);
    const std::vector<V4l2DoubleNode::Size> sizes = {{640, 480, {30, 15}}, {1280, 720, {30, 15}}, {1920, 1080, {30, 15}}};
    n.formats = {{V4L2_PIX_FMT_YUYV, sizes}, {V4L2_PIX_FMT_YUV420, sizes}};
    return n;
}

V4l2Double::~V4l2Double() {
    for (auto& [fd, node] : files_) ::close(fd);
}

void V4l2Double::addNode(V4l2DoubleNode spec) {
    std::lock_guard l(mutex_);
    auto node = std::make_shared<Node>();
    // The starting state is the first format's first size at its first listed rate, or 30 when
    // that size lists none; a spec with no formats or no sizes keeps a zero State.
    if (!spec.formats.empty() && !spec.formats.front().sizes.empty()) {
        const auto& f = spec.formats.front();
        node->now = {f.fourcc, f.sizes.front().width, f.sizes.front().height,
                     f.sizes.front().fps.empty() ? 30 : f.sizes.front().fps.front(), false, 0};
    }
    node->spec = std::move(spec);
    nodes_[node->spec.path] = node;
}

void V4l2Double::removeNode(const std::string& path) {
    std::lock_guard l(mutex_);
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return;
    it->second->present = false;
    // Firing each open file's timer at once wakes any poll on it, and its next ioctl meets present
    // == false and answers ENODEV; the Node itself lives on through files_.
    for (auto& [fd, node] : files_)
        if (node == it->second) arm(fd, *node, true);
    nodes_.erase(it);
}

void V4l2Double::setBusy(const std::string& path, bool busy) {
    std::lock_guard l(mutex_);
    if (auto it = nodes_.find(path); it != nodes_.end()) it->second->busy = busy;
}

std::uint64_t V4l2Double::opens() const {
    std::lock_guard l(mutex_);
    return opens_;
}

std::uint64_t V4l2Double::opensFrom(std::thread::id thread) const {
    std::lock_guard l(mutex_);
    auto it = opensByThread_.find(thread);
    return it == opensByThread_.end() ? 0 : it->second;
}

std::uint64_t V4l2Double::calls(unsigned long request) const {
    std::lock_guard l(mutex_);
    auto it = calls_.find(request);
    return it == calls_.end() ? 0 : it->second;
}

V4l2Double::State V4l2Double::state(const std::string& path) const {
    std::lock_guard l(mutex_);
    auto it = nodes_.find(path);
    return it == nodes_.end() ? State{} : it->second->now;
}

std::vector<std::string> V4l2Double::nodes() {
    std::lock_guard l(mutex_);
    std::vector<std::string> out;
    for (auto& [path, node] : nodes_) out.push_back(path);
    return out;
}

int V4l2Double::fail(int error) const {
    errno = error;
    return -1;
}

int V4l2Double::open(const std::string& path, int) {
    std::lock_guard l(mutex_);
    ++opens_;
    ++opensByThread_[std::this_thread::get_id()];
    auto it = nodes_.find(path);
    if (it == nodes_.end()) return fail(ENOENT);
    int fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (fd < 0) return -1;
    files_[fd] = it->second;
    return fd;
}

int V4l2Double::close(int fd) {
    std::lock_guard l(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) return fail(EBADF);
    auto& node = *it->second;
    // Only closing the owner frees the buffers and stops streaming; other descriptors of the node
    // close without touching its state.
    if (node.owner == fd) {
        node.now.streaming = false;
        node.buffers.clear();
        node.lengths.clear();
        node.queued.clear();
        node.now.buffers = 0;
        node.owner = -1;
    }
    files_.erase(it);
    return ::close(fd);
}

void V4l2Double::arm(int fd, const Node& node, bool now) {
    itimerspec spec{};
    if (now) {
        spec.it_value.tv_nsec = 1;
    } else if (node.now.streaming) {
        // One tick per frame period: at 30 fps the interval is 33,333,333 ns, and an fps of 0
        // counts as 1, one tick a second. The one-nanosecond branch above fires almost at once,
        // one-shot; when not streaming the zeroed spec disarms the timer.
        const long interval = 1'000'000'000L / std::max(node.now.fps, 1);
        spec.it_value.tv_sec = interval / 1'000'000'000L;
        spec.it_value.tv_nsec = interval % 1'000'000'000L;
        spec.it_interval = spec.it_value;
    }
    ::timerfd_settime(fd, 0, &spec, nullptr);
}

std::size_t V4l2Double::imageSize(const State& s) const {
    // YUYV takes 2 bytes a pixel, the 4:2:0 formats 1.5: 640x480 gives 614,400 or 460,800 bytes.
    return s.fourcc == V4L2_PIX_FMT_YUYV ? std::size_t(s.width) * s.height * 2 : std::size_t(s.width) * s.height * 3 / 2;
}

int V4l2Double::ioctl(int fd, unsigned long request, void* arg) {
    std::lock_guard l(mutex_);
    // Every request is counted, even one on an unknown descriptor or an unplugged node.
    ++calls_[request];
    auto it = files_.find(fd);
    if (it == files_.end()) return fail(EBADF);
    if (!it->second->present) return fail(ENODEV);
    return handle(fd, *it->second, request, arg);
}

int V4l2Double::handle(int fd, Node& node, unsigned long request, void* arg) {
    const auto& spec = node.spec;
    auto findFormat = [&](std::uint32_t fourcc) -> const V4l2DoubleNode::Format* {
        for (auto& f : spec.formats)
            if (f.fourcc == fourcc) return &f;
        return nullptr;
    };
    auto findSize = [&](const V4l2DoubleNode::Format& f, int w, int h) -> const V4l2DoubleNode::Size* {
        // Nearest by summed width and height distance, the first listed winning ties: asking
        // 1280x700 picks 1280x720 (distance 20) over 640x480 (860). Returns null only when the
        // format lists no sizes.
        const V4l2DoubleNode::Size* best = nullptr;
        for (auto& s : f.sizes)
            if (!best || std::abs(s.width - w) + std::abs(s.height - h) <
                             std::abs(best->width - w) + std::abs(best->height - h))
                best = &s;
        return best;
    };
    auto listedSize = [&]() -> const V4l2DoubleNode::Size* {
        auto* f = findFormat(node.now.fourcc);
        return f ? findSize(*f, node.now.width, node.now.height) : nullptr;
    };
    auto fillPix = [&](v4l2_pix_format& pix) {
        pix.width = std::uint32_t(node.now.width);
        pix.height = std::uint32_t(node.now.height);
        pix.pixelformat = node.now.fourcc;
        pix.field = V4L2_FIELD_NONE;
        pix.bytesperline = std::uint32_t(node.now.fourcc == V4L2_PIX_FMT_YUYV ? node.now.width * 2 : node.now.width);
        pix.sizeimage = std::uint32_t(imageSize(node.now));
        pix.colorspace = V4L2_COLORSPACE_SRGB;
    };
    const bool owner = node.owner == fd;
    switch (request) {
    case VIDIOC_QUERYCAP: {
        auto* cap = static_cast<v4l2_capability*>(arg);
        *cap = {};
        std::strncpy(reinterpret_cast<char*>(cap->driver), "scripted", sizeof cap->driver - 1);
        std::strncpy(reinterpret_cast<char*>(cap->card), spec.card.c_str(), sizeof cap->card - 1);
        std::strncpy(reinterpret_cast<char*>(cap->bus_info), spec.busInfo.c_str(), sizeof cap->bus_info - 1);
        cap->device_caps = V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING;
        cap->capabilities = cap->device_caps | V4L2_CAP_DEVICE_CAPS;
        return 0;
    }
    case VIDIOC_ENUM_FMT: {
        auto* d = static_cast<v4l2_fmtdesc*>(arg);
        if (d->type != V4L2_BUF_TYPE_VIDEO_CAPTURE || d->index >= spec.formats.size()) return fail(EINVAL);
        d->pixelformat = spec.formats[d->index].fourcc;
        return 0;
    }
    case VIDIOC_ENUM_FRAMESIZES: {
        auto* s = static_cast<v4l2_frmsizeenum*>(arg);
        auto* f = findFormat(s->pixel_format);
        if (!f || s->index >= f->sizes.size()) return fail(EINVAL);
        s->type = V4L2_FRMSIZE_TYPE_DISCRETE;
        s->discrete = {std::uint32_t(f->sizes[s->index].width), std::uint32_t(f->sizes[s->index].height)};
        return 0;
    }
    case VIDIOC_ENUM_FRAMEINTERVALS: {
        auto* iv = static_cast<v4l2_frmivalenum*>(arg);
        auto* f = findFormat(iv->pixel_format);
        const V4l2DoubleNode::Size* size = nullptr;
        if (f)
            for (auto& s : f->sizes)
                if (std::uint32_t(s.width) == iv->width && std::uint32_t(s.height) == iv->height) size = &s;
        if (!size || iv->index >= size->fps.size()) return fail(EINVAL);
        iv->type = V4L2_FRMIVAL_TYPE_DISCRETE;
        iv->discrete = {1, std::uint32_t(size->fps[iv->index])};
        return 0;
    }
    case VIDIOC_G_FMT: {
        auto* fmt = static_cast<v4l2_format*>(arg);
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        fillPix(fmt->fmt.pix);
        return 0;
    }
    case VIDIOC_S_FMT: {
        auto* fmt = static_cast<v4l2_format*>(arg);
        if (fmt->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        // Refused while another application holds the node or while any open file, the caller
        // included, has buffers allocated.
        if (node.busy || !node.buffers.empty()) return fail(EBUSY);
        auto* f = findFormat(fmt->fmt.pix.pixelformat);
        if (!f) f = &spec.formats.front();
        auto* size = findSize(*f, int(fmt->fmt.pix.width), int(fmt->fmt.pix.height));
        if (!size) return fail(EINVAL);
        node.now.fourcc = f->fourcc;
        node.now.width = size->width;
        // Height is rounded down to heightAlign after the nearest size is chosen: with an
        // alignment of 16, 1080 becomes 1072. An alignment below 1 counts as 1.
        node.now.height = size->height / std::max(spec.heightAlign, 1) * std::max(spec.heightAlign, 1);
        // The current rate is kept when the new size lists it, otherwise that size's first rate is
        // taken.
        if (std::find(size->fps.begin(), size->fps.end(), node.now.fps) == size->fps.end() && !size->fps.empty())
            node.now.fps = size->fps.front();
        fillPix(fmt->fmt.pix);
        return 0;
    }
    case VIDIOC_G_PARM:
    case VIDIOC_S_PARM: {
        auto* parm = static_cast<v4l2_streamparm*>(arg);
        if (parm->type != V4L2_BUF_TYPE_VIDEO_CAPTURE) return fail(EINVAL);
        if (request == VIDIOC_S_PARM) {
            if (node.busy || node.now.streaming) return fail(EBUSY);
            const auto& tpf = parm->parm.capture.timeperframe;
            auto* size = listedSize();
            if (tpf.numerator > 0 && size && !size->fps.empty()) {
                // wanted is the rate the requested interval stands for, and the nearest listed
                // rate wins, earlier ones on ties: 1/20 gives 20, and with rates 30 and 15 the
                // distances are 10 and 5, so 15 is set. A zero numerator leaves the rate
                // unchanged.
                const double wanted = double(tpf.denominator) / tpf.numerator;
                int best = size->fps.front();
                for (int r : size->fps)
                    if (std::abs(r - wanted) < std::abs(best - wanted)) best = r;
                node.now.fps = best;
            }
        }
        // Both G_PARM and S_PARM answer with the rate now in force, which may differ from the one
        // asked for.
        parm->parm.capture = {};
        parm->parm.capture.capability = V4L2_CAP_TIMEPERFRAME;
        parm->parm.capture.timeperframe = {1, std::uint32_t(node.now.fps)};
        return 0;
    }
    case VIDIOC_REQBUFS: {
        auto* req = static_cast<v4l2_requestbuffers*>(arg);
        if (req->memory != V4L2_MEMORY_MMAP) return fail(EINVAL);
        if (node.owner >= 0 && !owner) return fail(EBUSY);
        if (node.now.streaming) return fail(EBUSY);
        // A count of zero releases the buffers and ownership, and is taken even while the node is
        // busy, since the busy check comes after it.
        if (req->count == 0) {
            node.buffers.clear();
            node.lengths.clear();
            node.queued.clear();
            node.owner = -1;
            node.now.buffers = 0;
            return 0;
        }
        if (node.busy) return fail(EBUSY);
        // The count is clamped to 2..8 and written back so the caller learns how many it got; each
        // buffer is sized for the current format.
        req->count = std::clamp<std::uint32_t>(req->count, 2, 8);
        const std::size_t length = imageSize(node.now);
        node.buffers.assign(req->count, std::vector<std::uint8_t>(length));
        node.lengths.assign(req->count, std::uint32_t(length));
        node.queued.clear();
        node.owner = fd;
        node.now.buffers = int(req->count);
        return 0;
    }
    case VIDIOC_QUERYBUF:
    case VIDIOC_QBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (!owner || b->index >= node.buffers.size()) return fail(EINVAL);
        if (request == VIDIOC_QUERYBUF) {
            b->length = node.lengths[b->index];
            // The mmap offset carries the buffer index in its bits from 20 up, which mmap shifts
            // back out.
            b->m.offset = b->index << 20;
            return 0;
        }
        if (std::find(node.queued.begin(), node.queued.end(), b->index) != node.queued.end()) return fail(EINVAL);
        node.queued.push_back(b->index);
        return 0;
    }
    case VIDIOC_DQBUF: {
        auto* b = static_cast<v4l2_buffer*>(arg);
        if (!owner || !node.now.streaming) return fail(EINVAL);
        std::uint64_t expirations = 0;
        // The timerfd is nonblocking, so a read before the next tick fails and DQBUF answers
        // EAGAIN; several ticks since the last read still yield only one frame.
        if (::read(fd, &expirations, sizeof expirations) != sizeof expirations || expirations == 0) return fail(EAGAIN);
        if (node.queued.empty()) return fail(EAGAIN); // no buffer to fill: the frame is dropped
        const std::uint32_t index = node.queued.front();
        node.queued.erase(node.queued.begin());
        auto& data = node.buffers[index];
        const std::size_t luma = std::size_t(node.now.width) * node.now.height;
        if (node.now.fourcc == V4L2_PIX_FMT_YUYV) {
            for (std::size_t i = 0; i + 1 < data.size(); i += 2) {
                data[i] = 0x80;
                data[i + 1] = 128;
            }
        } else {
            std::memset(data.data(), 0x80, luma);
            std::memset(data.data() + luma, 128, data.size() - luma);
        }
        // Only the low 8 bits of the sequence fit, so the marker wraps every 256 frames; the
        // counter is not reset by STREAMOFF, REQBUFS or close.
        data[0] = std::uint8_t(node.sequence);
        b->index = index;
        b->bytesused = std::uint32_t(imageSize(node.now));
        b->sequence = node.sequence++;
        b->flags = 0;
        b->length = node.lengths[index];
        return 0;
    }
    case VIDIOC_STREAMON:
    case VIDIOC_STREAMOFF: {
        if (!owner) return fail(EINVAL);
        if (request == VIDIOC_STREAMON) {
            if (node.busy) return fail(EBUSY);
            node.now.streaming = true;
        } else {
            node.now.streaming = false;
            // STREAMOFF drops every queued buffer, so they must be queued again before frames
            // flow.
            node.queued.clear();
        }
        // Re-arming after the change starts the frame timer on STREAMON and disarms it on
        // STREAMOFF.
        arm(fd, node, false);
        return 0;
    }
    case VIDIOC_QUERYCTRL:
    case VIDIOC_S_CTRL: return fail(EINVAL);
    default: return fail(ENOTTY);
    }
}

void* V4l2Double::mmap(std::size_t length, int, int, int fd, std::int64_t offset) {
    std::lock_guard l(mutex_);
    auto it = files_.find(fd);
    if (it == files_.end()) {
        errno = EBADF;
        return MAP_FAILED;
    }
    auto& node = *it->second;
    // Recovers the buffer index that QUERYBUF packed into the offset.
    const std::size_t index = std::size_t(offset >> 20);
    if (node.owner != fd || index >= node.buffers.size() || length > node.buffers[index].size()) {
        errno = EINVAL;
        return MAP_FAILED;
    }
    // The mapping is the buffer vector's own storage, valid until REQBUFS reallocates or frees the
    // buffers or the owner closes.
    return node.buffers[index].data();
}

int V4l2Double::munmap(void*, std::size_t) { return 0; }

// Descriptors are real timerfds, so the system poll waits on them directly.
int V4l2Double::poll(pollfd* fds, nfds_t count, int timeoutMs) { return ::poll(fds, count, timeoutMs); }

} // namespace qvtest
