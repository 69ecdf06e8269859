#pragma once
// Real cameras through V4L2. Devices are driven through a V4l2Io: the kernel's (libv4l2, so that
// MJPEG cameras also offer 4:2:0) or a scripted driver in tests. Formats are the device's frame
// sizes with their discrete or stepwise frame intervals, each size in the best pixel format the
// device offers for it (4:2:0 planar, NV12, then YUYV; converted to NV12 here). Capture runs on its
// own thread with mmap buffers; a start sets the format and interval, reads back what the driver
// accepted (VIDIOC_G_FMT, VIDIOC_G_PARM) and streams that. A device's id is its bus info and card
// name; its position comes from the setting "camera.v4l2.front" (a comma-separated list of ids that
// face the user), else back.
//
// The device list is built on a worker queue, never on the caller's thread: once at construction
// (the constructor waits for it) and again whenever the monitor reports a video4linux node added,
// removed or changed. devices() reads the kept list.
#include "platform/media/CameraDevice.hpp"
#include "platform/media/V4l2Io.hpp"
#include "platform/media/VideoDeviceMonitor.hpp"

#include <atomic>

namespace platform {

class SerialQueue;

// One buffer as a driver filled it (4:2:0 planar, NV12 or YUYV, rows bytesPerLine apart, `used`
// bytes valid) as an NV12 frame of the even size within width × height; nullopt when the buffer is
// shorter than its format needs or the format is not one of those.
std::optional<CameraFrame> nv12FromV4l2Buffer(std::uint32_t fourcc, const std::uint8_t* base, std::size_t used,
                                              int width, int height, std::size_t bytesPerLine);

class V4l2CameraBackend : public CameraBackend,
                          public std::enable_shared_from_this<V4l2CameraBackend> {
public:
    // Without a monitor the list is read once.
    explicit V4l2CameraBackend(std::shared_ptr<V4l2Io> io = V4l2Io::kernel(),
                               std::shared_ptr<VideoDeviceMonitor> monitor = nullptr);
    ~V4l2CameraBackend() override;
    std::vector<CameraDevicePtr> devices() override;

    // Scans every node again on the worker queue and waits for the new list.
    void rescan();
    // Scans without waiting (hot-plug); `done` runs on the worker queue after the list changed.
    void rescanAsync(std::function<void()> done = nullptr);
    // Full scans so far (each opens every node once), and nodes probed one by one for hot-plug.
    std::uint64_t scanCount() const { return scans_.load(); }
    std::uint64_t nodeProbeCount() const { return nodeProbes_.load(); }
    // Runs on the worker queue after each change of the list (hot-plug or rescan).
    void setOnDevicesChanged(std::function<void()> handler);

    // The user-facing reason for a failed device call.
    static std::string reasonFor(int error, const std::string& call);

private:
    struct Entry {
        std::string path;
        CameraDevicePtr device;
    };
    void scanOnQueue();
    void hotplugOnQueue(const VideoDeviceEvent& event);
    CameraDevicePtr makeDevice(const std::string& path);
    void publish(std::vector<Entry> entries);

    std::shared_ptr<V4l2Io> io_;
    std::shared_ptr<SerialQueue> queue_;
    mutable std::mutex mutex_;
    std::shared_ptr<VideoDeviceMonitor> monitor_;
    std::vector<Entry> entries_; // by path; a device's state survives re-listing
    std::function<void()> onChanged_;
    std::atomic<std::uint64_t> scans_{0};
    std::atomic<std::uint64_t> nodeProbes_{0};
};

} // namespace platform
