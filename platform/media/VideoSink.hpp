#pragma once
// The video display layer of the phone platform: a sink that takes H.264 samples (a format
// description made from SPS/PPS plus one length-prefixed access unit), decodes them and keeps the
// newest decoded picture for whoever draws it. Status, readiness and flushing follow the platform
// layer: a failed sink stays failed (and decodes nothing) until flushAndRemoveImage().
#include "platform/foundation/Expected.hpp"
#include "platform/media/H264Bitstream.hpp"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// The largest picture side any sink accepts, and the default pixel cap.
inline constexpr int kMaxVideoSide = 8192;
inline constexpr std::int64_t kDefaultMaxVideoPixels = std::int64_t(kMaxVideoSide) * kMaxVideoSide;

// The H.264 format of a stream: its parameter sets and what the SPS says. Made only from parameter
// sets that parse and describe a picture within the limits, so a hostile SPS allocates nothing.
class VideoFormatDescription {
public:
    static platform::expected<std::shared_ptr<const VideoFormatDescription>, std::string>
    create(h264::ByteView sps, h264::ByteView pps, std::int64_t maxPixels = kDefaultMaxVideoPixels);

    const h264::Bytes& sps() const { return sps_; }
    const h264::Bytes& pps() const { return pps_; }
    const h264::SpsInfo& info() const { return info_; }
    int width() const { return info_.width; }
    int height() const { return info_.height; }
    const h264::Bytes& avcC() const { return avcC_; }
    // One-line text form for logs: codec, profile, level and size.
    std::string description() const;

private:
    h264::Bytes sps_, pps_, avcC_;
    h264::SpsInfo info_;
};
using VideoFormatDescriptionPtr = std::shared_ptr<const VideoFormatDescription>;

// One access unit ready for the decoder: NAL units each preceded by a 4-byte big-endian length.
struct VideoSample {
    VideoFormatDescriptionPtr format;
    h264::Bytes data;
    bool displayImmediately = true;
};

// How a YUV picture turns into RGB: the matrix and the range the stream signals. A stream that
// signals no matrix is read as BT.601, no range as limited.
enum class ColorMatrix { bt601, bt709, bt2020 };
enum class ColorRange { limited, full };

// A decoded picture. Planes point into memory kept alive by `owner`.
struct VideoFrame {
    enum class Format { yuv420p, yuv420pFullRange, bgra, other };
    Format format = Format::yuv420p;
    int avPixelFormat = -1; // the decoder's own pixel format code, for conversion
    ColorMatrix matrix = ColorMatrix::bt601;
    ColorRange range = ColorRange::limited; // full exactly when format is yuv420pFullRange (YUV)
    int width = 0;
    int height = 0;
    std::array<const std::uint8_t*, 4> planes{};
    std::array<int, 4> strides{};
    std::uint64_t sequence = 0; // counts pictures since the sink was made
    std::shared_ptr<const void> owner;
};
using VideoFramePtr = std::shared_ptr<const VideoFrame>;

// An I420 frame in owned buffers (tests, fakes, the test pattern).
VideoFramePtr makeI420Frame(int width, int height, std::vector<std::uint8_t> y, std::vector<std::uint8_t> u,
                            std::vector<std::uint8_t> v, bool fullRange = false,
                            ColorMatrix matrix = ColorMatrix::bt601);

class VideoSink {
public:
    enum class Status { unknown = 0, rendering = 1, failed = 2 };
    virtual ~VideoSink() = default;

    virtual Status status() const = 0;
    // The failure's text; empty unless failed.
    virtual std::string errorDescription() const = 0;
    virtual bool isReadyForMoreMediaData() const = 0;
    virtual void enqueue(VideoSample sample) = 0;
    // Drops queued samples and the picture on screen and clears a failure.
    virtual void flushAndRemoveImage() = 0;
    // The picture now on screen, if any.
    virtual VideoFramePtr displayedFrame() const = 0;
    // Pixel cap of what this sink decodes; format descriptions beyond it are not made.
    virtual std::int64_t maxPixels() const { return kDefaultMaxVideoPixels; }
    // Called on the main thread after a new picture reached displayedFrame() (coalesced: several
    // pictures decoded before main runs give one call).
    void setOnNewFrame(std::function<void()> fn) { onNewFrame_ = std::move(fn); }

protected:
    void notifyNewFrame() {
        if (onNewFrame_) onNewFrame_();
    }
    std::function<void()> onNewFrame_;
};

// A sink for tests: readiness and failure are set by hand, samples are recorded, and a picture set
// with showFrame() is what displayedFrame() returns.
class FakeVideoSink final : public VideoSink {
public:
    Status status() const override { return status_; }
    std::string errorDescription() const override { return error_; }
    bool isReadyForMoreMediaData() const override { return ready_; }
    void enqueue(VideoSample sample) override;
    void flushAndRemoveImage() override;
    VideoFramePtr displayedFrame() const override { return frame_; }
    std::int64_t maxPixels() const override { return maxPixels_; }

    void setReady(bool r) { ready_ = r; }
    void fail(std::string error);
    void setMaxPixels(std::int64_t p) { maxPixels_ = p; }
    void showFrame(VideoFramePtr f);
    const std::vector<VideoSample>& enqueued() const { return enqueued_; }
    int flushCount() const { return flushes_; }
    void clearRecord() {
        enqueued_.clear();
        flushes_ = 0;
    }

private:
    Status status_ = Status::unknown;
    std::string error_;
    bool ready_ = true;
    std::int64_t maxPixels_ = kDefaultMaxVideoPixels;
    VideoFramePtr frame_;
    std::vector<VideoSample> enqueued_;
    int flushes_ = 0;
};

} // namespace platform
