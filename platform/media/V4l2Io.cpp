/*
 * Backs V4l2Io with the kernel. Nodes are listed from one directory, the device calls go to the
 * matching libv4l2 functions, and poll goes straight to the system.
 */
#include "platform/media/V4l2Io.hpp"

#include <libv4l2.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace platform {

namespace {

class KernelV4l2Io final : public V4l2Io {
public:
    explicit KernelV4l2Io(std::string directory) : directory_(std::move(directory)) {}

    std::vector<std::string> nodes() override {
        std::vector<std::string> paths;
        std::error_code ec;
        for (auto& entry : std::filesystem::directory_iterator(directory_, ec)) {
            auto name = entry.path().filename().string();
            // Keeps only entries whose name starts with "video" (rfind at 0 is a prefix test). A
            // missing or unreadable directory sets ec and yields an empty list instead of
            // throwing.
            if (name.rfind("video", 0) == 0) paths.push_back(entry.path().string());
        }
        std::sort(paths.begin(), paths.end());
        return paths;
    }
    int open(const std::string& path, int flags) override { return v4l2_open(path.c_str(), flags); }
    int close(int fd) override { return v4l2_close(fd); }
    int ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        // Retries a request interrupted by a signal, so callers never see EINTR from an ioctl.
        do r = v4l2_ioctl(fd, request, arg);
        while (r == -1 && errno == EINTR);
        return r;
    }
    void* mmap(std::size_t length, int prot, int flags, int fd, std::int64_t offset) override {
        return v4l2_mmap(nullptr, length, prot, flags, fd, offset);
    }
    int munmap(void* address, std::size_t length) override { return v4l2_munmap(address, length); }
    int poll(pollfd* fds, nfds_t count, int timeoutMs) override { return ::poll(fds, count, timeoutMs); }

private:
    std::string directory_;
};

} // namespace

std::shared_ptr<V4l2Io> V4l2Io::kernel(std::string directory) {
    return std::make_shared<KernelV4l2Io>(std::move(directory));
}

} // namespace platform
