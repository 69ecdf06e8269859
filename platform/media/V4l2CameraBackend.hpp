#pragma once
// Real cameras through V4L2, opened with libv4l2 so that MJPEG and YUYV cameras come out as 4:2:0
// (converted to NV12 here). Formats are the device's frame sizes with their discrete or stepwise
// frame intervals; capture runs on its own thread with mmap buffers and hands over each frame as it
// is dequeued. A device's id is its bus info and card name; its position comes from the setting
// "camera.v4l2.front" (a comma-separated list of ids that face the user), else back.
#include "platform/media/CameraDevice.hpp"

namespace platform {

class V4l2CameraBackend : public CameraBackend {
public:
    // `directory` holds the video nodes (tests may point it elsewhere).
    explicit V4l2CameraBackend(std::string directory = "/dev");
    std::vector<CameraDevicePtr> devices() override;

private:
    std::string directory_;
    std::vector<CameraDevicePtr> cache_; // kept so that a device's state survives re-listing
};

} // namespace platform
