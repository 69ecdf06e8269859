#pragma once
// Hot-plug of video capture nodes: the udev monitor on the video4linux subsystem, read on a worker
// queue, so that the camera list is refreshed when a camera comes or goes instead of on every look.
#include <functional>
#include <memory>
#include <string>

namespace platform {

class SerialQueue;

struct VideoDeviceEvent {
    enum class Action { add, remove, change };
    Action action = Action::add;
    std::string node; // "/dev/video2"
    bool operator==(const VideoDeviceEvent&) const = default;
};

class VideoDeviceMonitor {
public:
    virtual ~VideoDeviceMonitor() = default;
    // Reports events through `handler` on `queue` until stop(); false when monitoring is impossible
    // (no udev, no netlink in this sandbox): the list then stays as first read.
    virtual bool start(std::shared_ptr<SerialQueue> queue, std::function<void(const VideoDeviceEvent&)> handler) = 0;
    // Waits until no handler runs any more; not from the queue itself.
    virtual void stop() = 0;

    // The system's monitor (libudev, "udev" events after rules ran).
    static std::shared_ptr<VideoDeviceMonitor> udev();
};

} // namespace platform
