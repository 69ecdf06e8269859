/*
 * Builds checked H.264 format descriptions, wraps owned YUV planes as frames, and implements the
 * test sink. create() parses the SPS, checks the PPS, rejects pictures past the side or pixel
 * limits and builds the avcC record before it stores anything. makeI420Frame points the frame's
 * planes into a shared holder that lives as long as the frame. FakeVideoSink records samples and
 * flushes, keeps a failure across enqueue and clears it only on flush.
 */
#include "platform/media/VideoSink.hpp"

#include <cstdio>

namespace platform {

platform::expected<VideoFormatDescriptionPtr, std::string>
VideoFormatDescription::create(h264::ByteView sps, h264::ByteView pps, std::int64_t maxPixels) {
    auto info = h264::readSps(sps);
    if (!info) return platform::unexpected(info.error());
    // An empty PPS is refused before nalType looks at its first byte.
    if (pps.empty() || h264::nalType(pps) != h264::kNalPps) return platform::unexpected(std::string("PPS: not a PPS NAL unit"));
    // Each side is checked on its own against the display size. The pixel cap is then checked on
    // the coded size, with the product taken in 64 bits. With the default cap of 67,108,864, a
    // 1920x1080 stream coded as 1920x1088 uses 2,088,960 pixels and passes.
    if (info->width > kMaxVideoSide || info->height > kMaxVideoSide)
        return platform::unexpected("picture " + std::to_string(info->width) + "x" + std::to_string(info->height) +
                                    " exceeds " + std::to_string(kMaxVideoSide) + " a side");
    // The decoder allocates whole macroblocks: the coded size is what the cap bounds.
    if (std::int64_t(info->codedWidth) * info->codedHeight > maxPixels)
        return platform::unexpected("picture " + std::to_string(info->width) + "x" + std::to_string(info->height) +
                                    " exceeds the pixel limit");
    auto avcC = h264::makeAvcC(sps, pps);
    if (!avcC) return platform::unexpected(avcC.error());
    // Nothing is stored until every check and the avcC build have passed, so a failed create
    // leaves no partial description.
    auto d = std::shared_ptr<VideoFormatDescription>(new VideoFormatDescription());
    d->sps_.assign(sps.begin(), sps.end());
    d->pps_.assign(pps.begin(), pps.end());
    d->avcC_ = std::move(*avcC);
    d->info_ = *info;
    return VideoFormatDescriptionPtr(std::move(d));
}

std::string VideoFormatDescription::description() const {
    char buf[128];
    // levelIdc is split by tens, so 31 prints as 3.1. snprintf cuts the text at 127 characters.
    std::snprintf(buf, sizeof buf, "avc1 profile=%d level=%d.%d %dx%d (coded %dx%d)", info_.profileIdc,
                  info_.levelIdc / 10, info_.levelIdc % 10, info_.width, info_.height, info_.codedWidth,
                  info_.codedHeight);
    return buf;
}

VideoFramePtr makeI420Frame(int width, int height, std::vector<std::uint8_t> y, std::vector<std::uint8_t> u,
                            std::vector<std::uint8_t> v, bool fullRange, ColorMatrix matrix) {
    struct Planes {
        std::vector<std::uint8_t> y, u, v;
    };
    // The vectors move into one shared holder that nothing touches afterwards, so the plane
    // pointers taken below stay valid while any frame holds owner.
    auto owner = std::make_shared<Planes>(Planes{std::move(y), std::move(u), std::move(v)});
    auto f = std::make_shared<VideoFrame>();
    f->format = fullRange ? VideoFrame::Format::yuv420pFullRange : VideoFrame::Format::yuv420p;
    f->avPixelFormat = fullRange ? 12 /* AV_PIX_FMT_YUVJ420P */ : 0 /* AV_PIX_FMT_YUV420P */;
    f->matrix = matrix;
    f->range = fullRange ? ColorRange::full : ColorRange::limited;
    f->width = width;
    f->height = height;
    f->planes = {owner->y.data(), owner->u.data(), owner->v.data(), nullptr};
    // Chroma rows round up for odd widths: width 5 gives 3-byte chroma rows. The planes are read
    // with these strides, so each vector must hold whole rows of them.
    f->strides = {width, (width + 1) / 2, (width + 1) / 2, 0};
    f->owner = owner;
    return f;
}

void FakeVideoSink::enqueue(VideoSample sample) {
    // A failure survives later samples, but the sample is still recorded.
    if (status_ != Status::failed) status_ = Status::rendering;
    enqueued_.push_back(std::move(sample));
}

void FakeVideoSink::flushAndRemoveImage() {
    ++flushes_;
    frame_.reset();
    // Only a failure is reset to unknown. A rendering sink stays rendering, and the recorded
    // samples are kept.
    if (status_ == Status::failed) {
        status_ = Status::unknown;
        error_.clear();
    }
}

void FakeVideoSink::fail(std::string error) {
    status_ = Status::failed;
    error_ = std::move(error);
}

void FakeVideoSink::showFrame(VideoFramePtr f) {
    frame_ = std::move(f);
    // The callback runs at once on the calling thread, once per call.
    notifyNewFrame();
}

} // namespace platform
