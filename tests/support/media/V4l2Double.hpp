#pragma once
// A scripted V4L2 driver behind the backend's V4l2Io, for tests and benchmarks on machines without a
// camera. It behaves as a capture driver does: each node lists pixel formats × frame sizes × frame
// intervals; VIDIOC_S_FMT rounds a request to the nearest size it lists (then to its alignment) and is
// refused with EBUSY while buffers are allocated or while another application holds the node;
// VIDIOC_S_PARM picks the nearest interval it lists; mmap buffers are queued, filled at the
// interval once streaming (a timerfd per open file, so poll works as on the kernel) and dequeued; a
// node that is removed answers ENODEV to every open file and ENOENT to new opens. Every filled frame
// carries its sequence number in the first luma byte. Thread-safe; counts what was called, and from
// which thread each open came.
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/V4l2Io.hpp"
#include "platform/media/VideoDeviceMonitor.hpp"

#include <cstdint>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qvtest {

struct V4l2DoubleNode {
    struct Size {
        int width = 0;
        int height = 0;
        std::vector<int> fps; // discrete rates, as intervals 1/fps
    };
    struct Format {
        std::uint32_t fourcc = 0;
        std::vector<Size> sizes;
    };
    std::string path = "/dev/video0";
    std::string card = "Scripted camera";
    std::string busInfo = "usb-0000:00:14.0-1";
    std::vector<Format> formats;
    int heightAlign = 1; // S_FMT rounds heights down to a multiple of this
};

class V4l2Double final : public platform::V4l2Io {
public:
    // A webcam with 4:2:0 and YUYV at 640x480, 1280x720 and 1920x1080, each at 15 and 30 fps.
    static V4l2DoubleNode webcam(std::string path = "/dev/video0", std::string busInfo = "usb-0000:00:14.0-1");

    ~V4l2Double() override;
    void addNode(V4l2DoubleNode node);
    // Unplugs: open files get ENODEV (their poll wakes), new opens ENOENT.
    void removeNode(const std::string& path);
    // Another application holds the node: S_FMT, REQBUFS and STREAMON answer EBUSY.
    void setBusy(const std::string& path, bool busy);

    std::uint64_t opens() const;
    std::uint64_t opensFrom(std::thread::id thread) const;
    std::uint64_t calls(unsigned long request) const;
    // The node's current format and interval as the driver holds them.
    struct State {
        std::uint32_t fourcc = 0;
        int width = 0, height = 0, fps = 0;
        bool streaming = false;
        int buffers = 0;
    };
    State state(const std::string& path) const;

    std::vector<std::string> nodes() override;
    int open(const std::string& path, int flags) override;
    int close(int fd) override;
    int ioctl(int fd, unsigned long request, void* arg) override;
    void* mmap(std::size_t length, int prot, int flags, int fd, std::int64_t offset) override;
    int munmap(void* address, std::size_t length) override;
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override;

private:
    struct Node {
        V4l2DoubleNode spec;
        bool present = true;
        bool busy = false;
        State now;
        int owner = -1; // the open file that allocated the buffers
        std::vector<std::vector<std::uint8_t>> buffers;
        std::vector<std::uint32_t> lengths;
        std::vector<std::uint32_t> queued;
        std::uint32_t sequence = 0;
    };
    int fail(int error) const;
    int handle(int fd, Node& node, unsigned long request, void* arg);
    void arm(int fd, const Node& node, bool now);
    std::size_t imageSize(const State& s) const;

    mutable std::mutex mutex_;
    std::map<std::string, std::shared_ptr<Node>> nodes_;
    std::map<int, std::shared_ptr<Node>> files_;
    std::uint64_t opens_ = 0;
    std::map<std::thread::id, std::uint64_t> opensByThread_;
    std::map<unsigned long, std::uint64_t> calls_;
};

// Hot-plug events as a test sends them; emit() waits until the backend has handled the event.
class FakeVideoDeviceMonitor final : public platform::VideoDeviceMonitor {
public:
    bool start(std::shared_ptr<platform::SerialQueue> queue,
               std::function<void(const platform::VideoDeviceEvent&)> handler) override {
        queue_ = std::move(queue);
        handler_ = std::move(handler);
        return true;
    }
    void stop() override {
        if (queue_) queue_->sync([this] { handler_ = nullptr; });
        queue_.reset();
    }
    void emit(platform::VideoDeviceEvent event) {
        if (queue_) queue_->sync([&] {
            if (handler_) handler_(event);
        });
    }

private:
    std::shared_ptr<platform::SerialQueue> queue_;
    std::function<void(const platform::VideoDeviceEvent&)> handler_;
};

} // namespace qvtest
