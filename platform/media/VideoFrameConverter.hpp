#pragma once
// Converts decoded pictures to BGRA (Cairo's ARGB32 byte order on little-endian machines) at any
// size with libswscale, keeping the scaler between calls. YUV is read with the matrix (BT.601,
// BT.709, BT.2020) and the range (limited, full) the frame carries.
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
    // What the scaler's colour details were last set for (a new scaler comes with a new key).
    struct Key {
        int srcW = 0, srcH = 0, srcFormat = -1, dstW = 0, dstH = 0, matrix = -1, srcFull = -1;
        bool operator==(const Key&) const = default;
    };
    Key configured_;
};

} // namespace platform
