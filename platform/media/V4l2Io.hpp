#pragma once
// The calls a V4L2 capture device is driven through, so that the camera backend runs unchanged on the
// kernel (through libv4l2, which also converts compressed formats) and on a scripted driver in tests.
// Every call follows its system call: -1 (MAP_FAILED for mmap) with errno set on failure.
#include <poll.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {

class V4l2Io {
public:
    virtual ~V4l2Io() = default;
    // The video nodes present now ("/dev/video0", ...), sorted.
    virtual std::vector<std::string> nodes() = 0;
    virtual int open(const std::string& path, int flags) = 0;
    virtual int close(int fd) = 0;
    virtual int ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void* mmap(std::size_t length, int prot, int flags, int fd, std::int64_t offset) = 0;
    virtual int munmap(void* address, std::size_t length) = 0;
    // Descriptors of other kinds (an eventfd that wakes the capture thread) may be polled alongside.
    virtual int poll(pollfd* fds, nfds_t count, int timeoutMs) = 0;

    // The kernel's devices, video nodes from `directory`.
    static std::shared_ptr<V4l2Io> kernel(std::string directory = "/dev");
};

} // namespace platform
