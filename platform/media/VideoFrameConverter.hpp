#pragma once
// Converts decoded pictures to BGRA (Cairo's ARGB32 byte order on little-endian machines) at any
// size with libswscale, keeping the scaler between calls. YUV is read as BT.601, limited or full
// range as the frame says.
#include "platform/media/VideoSink.hpp"

#include <cstdint>

struct SwsContext;

namespace platform {

class VideoFrameConverter {
public:
    VideoFrameConverter() = default;
    ~VideoFrameConverter();
    VideoFrameConverter(const VideoFrameConverter&) = delete;
    VideoFrameConverter& operator=(const VideoFrameConverter&) = delete;

    // Scales `frame` into `out` (width x height pixels, `stride` bytes per row). False when the
    // frame's format cannot be converted.
    bool convertToBgra(const VideoFrame& frame, std::uint8_t* out, int stride, int width, int height);

private:
    SwsContext* sws_ = nullptr;
};

} // namespace platform
