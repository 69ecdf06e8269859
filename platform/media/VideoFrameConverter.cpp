#include "platform/media/VideoFrameConverter.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform {

VideoFrameConverter::~VideoFrameConverter() { sws_freeContext(sws_); }

bool VideoFrameConverter::convertToBgra(const VideoFrame& frame, std::uint8_t* out, int stride, int width, int height) {
    if (frame.width < 1 || frame.height < 1 || width < 1 || height < 1 || frame.avPixelFormat < 0) return false;
    const auto src = AVPixelFormat(frame.avPixelFormat);
    if (!sws_isSupportedInput(src)) return false;
    sws_ = sws_getCachedContext(sws_, frame.width, frame.height, src, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    if (!sws_) return false;
    if (frame.format == VideoFrame::Format::yuv420pFullRange || frame.format == VideoFrame::Format::yuv420p) {
        const int* coeffs = sws_getCoefficients(SWS_CS_ITU601);
        const int srcFull = frame.format == VideoFrame::Format::yuv420pFullRange ? 1 : 0;
        sws_setColorspaceDetails(sws_, coeffs, srcFull, coeffs, 1, 0, 1 << 16, 1 << 16);
    }
    const std::uint8_t* const srcPlanes[4] = {frame.planes[0], frame.planes[1], frame.planes[2], frame.planes[3]};
    const int srcStrides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], frame.strides[3]};
    std::uint8_t* const dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {stride, 0, 0, 0};
    return sws_scale(sws_, srcPlanes, srcStrides, 0, frame.height, dst, dstStrides) == height;
}

} // namespace platform
