// What a camera driver hands over: a buffer with the format, size, row length and byte count it
// claims. Whatever they say, the conversion reads only the bytes it was given and returns a whole
// NV12 frame of an even size within the claimed one, or nothing.
#include "platform/media/V4l2CameraBackend.hpp"

#include <linux/videodev2.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 7) return 0;
    static constexpr std::uint32_t formats[] = {V4L2_PIX_FMT_YUV420, V4L2_PIX_FMT_NV12, V4L2_PIX_FMT_YUYV,
                                                V4L2_PIX_FMT_MJPEG};
    const std::uint32_t fourcc = formats[data[0] % 4];
    const int width = 1 + (data[1] | (data[2] & 1) << 8);  // 1...512
    const int height = 1 + (data[3] | (data[4] & 1) << 8); // 1...512
    const std::size_t bytesPerLine = std::size_t(data[5] | data[6] << 8) * 2;
    // The payload in a buffer of its own size, so that any read past it is caught.
    std::vector<std::uint8_t> buffer(data + 7, data + size);
    auto frame = platform::nv12FromV4l2Buffer(fourcc, buffer.data(), buffer.size(), width, height, bytesPerLine);
    if (!frame) return 0;
    const bool whole = frame->width > 0 && frame->height > 0 && frame->width % 2 == 0 && frame->height % 2 == 0 &&
                       frame->width <= width && frame->height <= height &&
                       frame->y.size() == std::size_t(frame->width) * frame->height &&
                       frame->uv.size() == std::size_t(frame->width) * (frame->height / 2);
    if (!whole) std::abort();
    return 0;
}
