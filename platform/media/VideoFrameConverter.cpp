#include "platform/media/VideoFrameConverter.hpp"

extern "C" {
#include <libavutil/pixfmt.h>
#include <libswscale/swscale.h>
}

namespace platform {

VideoFrameConverter::~VideoFrameConverter() { sws_freeContext(sws_); }

bool VideoFrameConverter::convertToBgra(const VideoFrame& frame, std::uint8_t* out, int stride, int width, int height) {
    if (frame.width < 1 || frame.height < 1 || width < 1 || height < 1 || frame.avPixelFormat < 0) return false;
    auto src = AVPixelFormat(frame.avPixelFormat);
    // The JPEG-range formats are the same planes with full range. libswscale would swap them for
    // their plain twins inside every new scaler (so the cached one never matched, and a new scaler
    // lost the colour details): the range is told through the colour details instead.
    if (src == AV_PIX_FMT_YUVJ420P) src = AV_PIX_FMT_YUV420P;
    else if (src == AV_PIX_FMT_YUVJ422P) src = AV_PIX_FMT_YUV422P;
    else if (src == AV_PIX_FMT_YUVJ444P) src = AV_PIX_FMT_YUV444P;
    if (!sws_isSupportedInput(src)) return false;
    sws_ = sws_getCachedContext(sws_, frame.width, frame.height, src, width, height, AV_PIX_FMT_BGRA, SWS_BILINEAR,
                                nullptr, nullptr, nullptr);
    if (!sws_) return false;
    if (frame.format == VideoFrame::Format::yuv420pFullRange || frame.format == VideoFrame::Format::yuv420p) {
        // The scaler keeps its colour details between calls; they change only with the stream.
        const int srcFull = frame.range == ColorRange::full ? 1 : 0;
        const Key key{frame.width, frame.height, int(src), width, height, int(frame.matrix), srcFull};
        if (key != configured_) {
            const int space = frame.matrix == ColorMatrix::bt709    ? SWS_CS_ITU709
                              : frame.matrix == ColorMatrix::bt2020 ? SWS_CS_BT2020
                                                                     : SWS_CS_ITU601;
            const int* coeffs = sws_getCoefficients(space);
            sws_setColorspaceDetails(sws_, coeffs, srcFull, coeffs, 1, 0, 1 << 16, 1 << 16);
            configured_ = key;
        }
    }
    const std::uint8_t* const srcPlanes[4] = {frame.planes[0], frame.planes[1], frame.planes[2], frame.planes[3]};
    const int srcStrides[4] = {frame.strides[0], frame.strides[1], frame.strides[2], frame.strides[3]};
    std::uint8_t* const dst[4] = {out, nullptr, nullptr, nullptr};
    const int dstStrides[4] = {stride, 0, 0, 0};
    return sws_scale(sws_, srcPlanes, srcStrides, 0, frame.height, dst, dstStrides) == height;
}

} // namespace platform
