/*
 * Receives H.264 packets, keeps their SPS and PPS and a format description under one mutex, and
 * repacks each Annex-B access unit into 4-byte length-prefixed NAL units that it enqueues on a
 * video sink, falling back to waiting for a keyframe after a sink failure or a full queue. The
 * engine owns the sink, the view that draws it, a shared Stream holding all packet-side state, and
 * an intake whose closure forwards packets to that Stream. Each SPS is checked against a pixel
 * limit taken from the display descriptor before any format description is made. A new description
 * posts one coalesced onStreamDecodable call to the main loop. Separate static and member helpers
 * build the display descriptor from the main screen, normalise touches to unit coordinates and
 * sample the luminance of the frame on screen.
 */
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"

#include "platform/device/DeviceName.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "platform/media/VideoDisplayView.hpp"
#include "platform/ui/Screen.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

namespace quorvellan {

using namespace platform;
namespace h264 = platform::h264;

namespace {
// Process-wide orientation provider kept in a function-local static;
// setWindowSceneOrientationSource replaces it and currentNativeDisplayDescriptor reads it, with no
// lock around either.
std::function<std::optional<InterfaceOrientation>()>& sceneOrientationSource() {
    static std::function<std::optional<InterfaceOrientation>()> source;
    return source;
}

std::string statusText(VideoSink::Status s) { return std::to_string(int(s)); }
// The sink's error text, or "nil" when the sink reports an empty description, used only in log
// lines.
std::string errorText(const VideoSink& sink) {
    auto e = sink.errorDescription();
    return e.empty() ? "nil" : e;
}
} // namespace

// Packet-side state shared by the engine and the intake's closure; it holds no view, so whichever
// owner lets it go last destroys it.
struct SecondScreenEngine::Stream {
    explicit Stream(std::shared_ptr<VideoSink> sink) : layer(std::move(sink)) {}

    const std::shared_ptr<VideoSink> layer;
    // Mutable so the engine's const getters can lock it.
    mutable std::mutex mutex;
    // Under mutex.
    VideoFormatDescriptionPtr formatDescription;
    // Copies of the latest SPS and PPS seen in a keyframe; each is replaced on its own, so a
    // keyframe carrying only a new PPS keeps the old SPS.
    std::optional<h264::Bytes> sps, pps;
    // Samples enqueued since the last reset; only throttles logging.
    std::int64_t frameSequence = 0;
    // While true, every non-keyframe is dropped.
    bool waitingForKeyframe = false;
    std::int64_t pixelLimit = kDefaultMaxVideoPixels;
    std::optional<h264::Bytes> refusedSps; // the last SPS refused for its size, logged once
    // Locked on main only.
    std::weak_ptr<std::function<void()>> decodableHook;
    std::weak_ptr<Stream> weakSelf;
    // True from the first announce until the posted closure runs, so several descriptions made
    // before main runs yield one callback.
    std::atomic<bool> decodablePosted{false};

    void handle(const MediaPacket& packet);
    // Clears every decoding field and the sink's picture; the next enqueue needs fresh SPS and PPS
    // from a keyframe.
    void reset() {
        std::lock_guard lock(mutex);
        formatDescription.reset();
        sps.reset();
        pps.reset();
        refusedSps.reset();
        frameSequence = 0;
        waitingForKeyframe = false;
        layer->flushAndRemoveImage();
    }
    // Caller holds mutex. When one access unit carries several SPS or PPS units, the last of each
    // wins.
    void extractParameterSets(h264::ByteView payload) {
        for (auto nal : h264::splitAnnexB(payload)) {
            const int type = h264::nalType(nal);
            if (type == h264::kNalSps) sps = h264::Bytes(nal.begin(), nal.end());
            else if (type == h264::kNalPps) pps = h264::Bytes(nal.begin(), nal.end());
        }
    }
    // Caller holds mutex. Returns null, leaving the stream waiting, when either set is missing or
    // empty.
    VideoFormatDescriptionPtr createFormatDescription() {
        if (!sps || !pps || sps->empty() || pps->empty()) return nullptr;
        // A picture larger than the display we described is refused before anything is allocated
        // for it: the decoder only ever opens with a format description.
        if (auto info = h264::readSps(*sps);
            info && std::int64_t(info->codedWidth) * info->codedHeight > pixelLimit) {
            // Comparing with the stored copy logs each oversized SPS once, not once for every
            // keyframe that repeats it.
            if (refusedSps != sps) {
                refusedSps = sps;
                Log::line("[SecondScreenEngine] Stream picture " + std::to_string(info->width) + "x" +
                          std::to_string(info->height) + " is larger than the display (" + std::to_string(pixelLimit) +
                          " pixels); format refused");
            }
            return nullptr;
        }
        // A parameter set that does not parse, or a picture beyond 8192 a side or the sink's pixel
        // cap, gives no description either: the stream waits for a usable keyframe.
        auto d = VideoFormatDescription::create(*sps, *pps, std::min(layer->maxPixels(), pixelLimit));
        // An empty result from create becomes null, so callers test a single pointer.
        return d ? *d : nullptr;
    }
    // Runs with mutex held, so it only flips the atomic flag and posts; the posted closure never
    // takes the lock.
    void announceDecodable() {
        if (decodablePosted.exchange(true)) return;
        MainLoop::main().post([weak = weakSelf] {
            auto self = weak.lock();
            if (!self) return;
            // Cleared before the hook runs, so a description made during or after the callback
            // posts again.
            self->decodablePosted = false;
            if (auto hook = self->decodableHook.lock(); hook && *hook) (*hook)();
        });
    }
};

SecondScreenEngine::SecondScreenEngine(std::shared_ptr<VideoSink> sink)
    : displayLayer_(sink ? std::move(sink) : std::shared_ptr<VideoSink>(FfmpegVideoSink::make())) {
    // Aspect-fit with black bars is the display view's only mode; it also keeps nothing else awake:
    // the controller turns the idle timer off for the app's whole life.
    displayView_ = View::make<VideoDisplayView>();
    displayView_->setSink(displayLayer_);
    stream_ = std::make_shared<Stream>(displayLayer_);
    // Must be set before any packet can reach the stream, because announceDecodable posts only a
    // weak copy of it.
    stream_->weakSelf = stream_;
    // Captures this raw; the engine owns the function and the stream keeps it weak, so once the
    // engine drops it a later post finds it expired.
    decodableHook_ = std::make_shared<std::function<void()>>([this] {
        if (onStreamDecodable) onStreamDecodable();
    });
    stream_->decodableHook = decodableHook_;
    // The intake holds the stream only: no view, so it may be let go on any thread.
    intake_ = std::make_shared<SwitchedMediaIntake>([stream = stream_](const MediaPacket& p) { stream->handle(p); });
    // Seeds the pixel limit from the main screen, so a stream arriving before any descriptor is
    // set is bounded by the panel.
    setDisplayDescriptor(currentNativeDisplayDescriptor(std::nullopt, std::string()));
}

// Closes the intake so it stops forwarding packets to the stream.
SecondScreenEngine::~SecondScreenEngine() { intake_->setOpen(false); }

void SecondScreenEngine::attach(View& view) {
    displayView_->setFrame(view.bounds());
    view.addSubview(displayView_);
}

void SecondScreenEngine::updateLayout(Rect bounds) { displayView_->setFrame(bounds); }

void SecondScreenEngine::reset() {
    stream_->reset();
    displayView_->setNeedsDisplay();
}

// Each getter copies its field under the stream's mutex, so it may run while packets arrive on
// another thread; the copy can be stale once the lock is released.
VideoFormatDescriptionPtr SecondScreenEngine::formatDescription() const {
    std::lock_guard lock(stream_->mutex);
    return stream_->formatDescription;
}
std::optional<h264::Bytes> SecondScreenEngine::sps() const {
    std::lock_guard lock(stream_->mutex);
    return stream_->sps;
}
std::optional<h264::Bytes> SecondScreenEngine::pps() const {
    std::lock_guard lock(stream_->mutex);
    return stream_->pps;
}
std::int64_t SecondScreenEngine::frameSequence() const {
    std::lock_guard lock(stream_->mutex);
    return stream_->frameSequence;
}
bool SecondScreenEngine::waitingForKeyframe() const {
    std::lock_guard lock(stream_->mutex);
    return stream_->waitingForKeyframe;
}

// Clamps each side to 1..kMaxVideoSide, rounds it up to a multiple of 16 and multiplies: 1179x2556
// gives 1184 × 2560 = 3,031,040 pixels; a zero or negative side counts as 16.
std::int64_t SecondScreenEngine::pixelLimit(const NativeDisplayDescriptor& d) {
    auto macroblocks = [](std::int64_t side) { return (std::clamp<std::int64_t>(side, 1, kMaxVideoSide) + 15) / 16 * 16; };
    return macroblocks(d.width) * macroblocks(d.height);
}

std::int64_t SecondScreenEngine::pixelLimit() const {
    std::lock_guard lock(stream_->mutex);
    return stream_->pixelLimit;
}

// Locked because packet handling reads the limit on another thread; a description already made is
// kept, and the new limit applies from the next one built.
void SecondScreenEngine::setDisplayDescriptor(const NativeDisplayDescriptor& descriptor) {
    std::lock_guard lock(stream_->mutex);
    stream_->pixelLimit = pixelLimit(descriptor);
}

void SecondScreenEngine::handleVideoPacket(const MediaPacket& packet) { stream_->handle(packet); }

// Ignores other channels, then under the lock decides whether this packet must be a keyframe and
// whether to read its parameter sets, builds a format description if needed and enqueues the
// repacked sample.
void SecondScreenEngine::Stream::handle(const MediaPacket& packet) {
    if (packet.header.channel != std::uint8_t(MediaChannel::secondScreenVideo)) return;
    const bool keyframe = packet.header.mediaFlags().contains(MediaFlags::keyframe());
    const h264::ByteView payload(packet.payload);
    std::lock_guard lock(mutex);
    auto& sink = *layer;

    // A failed sink is flushed and the stream waits for a keyframe; this check runs for every
    // packet.
    if (sink.status() == VideoSink::Status::failed) {
        Log::line("[SecondScreenEngine] Display layer failed: " + errorText(sink) + ", flushing...");
        sink.flushAndRemoveImage();
        waitingForKeyframe = true;
    }

    bool takeParameterSets = false;
    // Waiting: non-keyframes are dropped; a keyframe ends the wait, flushing the queue first if it
    // is still full.
    if (waitingForKeyframe) {
        if (!keyframe) return;
        waitingForKeyframe = false;
        if (!sink.isReadyForMoreMediaData()) sink.flushAndRemoveImage();
        takeParameterSets = true;
    } else if (!sink.isReadyForMoreMediaData()) {
        if (!keyframe) {
            waitingForKeyframe = true;
            return;
        }
        sink.flushAndRemoveImage();
        takeParameterSets = true;
    } else {
        takeParameterSets = keyframe;
    }

    bool madeFormat = false;
    if (takeParameterSets) {
        extractParameterSets(payload);
        // If the new sets are refused or do not parse, the previous formatDescription stays,
        // though sps and pps now hold the new copies.
        if (auto d = createFormatDescription()) {
            formatDescription = d;
            madeFormat = true;
            Log::line("[SecondScreenEngine] New formatDescription generated from keyframe: " + d->description());
        }
    }

    // Retries stored sets that gave no description before, such as after the pixel limit was
    // raised.
    if (!formatDescription) formatDescription = createFormatDescription();
    if (!formatDescription) {
        Log::line("[SecondScreenEngine] Waiting for SPS/PPS keyframe (payload=" + std::to_string(payload.size()) +
                  " bytes)");
        return;
    }
    // SPS and PPS are dropped here because they travel in the format description; an access unit
    // of only those yields no data.
    auto data = convertAnnexBToLengthPrefixed(payload);
    if (data.empty()) {
        Log::line("[SecondScreenEngine] createSampleBuffer returned nil for payload=" + std::to_string(payload.size()) +
                  " bytes");
        // A keyframe that was only parameter sets still announces the new description.
        if (madeFormat) announceDecodable();
        return;
    }
    ++frameSequence;
    // Logs frames 1 to 5, then every 60th.
    if (frameSequence < 6 || frameSequence % 60 == 0)
        Log::line("[SecondScreenEngine] Frame #" + std::to_string(frameSequence) +
                  " enqueued. Layer status=" + statusText(sink.status()) + ", error=" + errorText(sink));
    sink.enqueue(VideoSample{formatDescription, std::move(data), true});
    if (madeFormat) announceDecodable();
}

// Two passes: the first sums 4 plus the size of each kept NAL so the output is allocated once;
// each kept NAL is then written as its size in 4 big-endian bytes followed by its bytes, so a
// 5-byte slice becomes 00 00 00 05 and the slice.
h264::Bytes SecondScreenEngine::convertAnnexBToLengthPrefixed(h264::ByteView data) {
    const auto nals = h264::splitAnnexB(data);
    std::size_t total = 0;
    for (auto nal : nals)
        if (h264::nalType(nal) != h264::kNalSps && h264::nalType(nal) != h264::kNalPps) total += 4 + nal.size();
    h264::Bytes out;
    out.reserve(total);
    for (auto nal : nals) {
        const int type = h264::nalType(nal);
        if (type == h264::kNalSps || type == h264::kNalPps) continue;
        const auto len = std::uint32_t(nal.size());
        out.insert(out.end(), {std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8), std::uint8_t(len)});
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// MARK: descriptor, touches, luminance

void SecondScreenEngine::setWindowSceneOrientationSource(std::function<std::optional<InterfaceOrientation>()> source) {
    sceneOrientationSource() = std::move(source);
}

// Panel pixels are the main screen's bounds times its scale, 1 when the scale is not positive.
// Orientation comes from a positive size, else from the scene source when it returns a value, else
// from the screen's bounds. Portrait puts the short side first: a 1179x2556 panel is 1179x2556 in
// portrait and 2556x1179 in landscape. A frame rate under 1 becomes 60.
NativeDisplayDescriptor SecondScreenEngine::currentNativeDisplayDescriptor(std::optional<Size> size,
                                                                           std::optional<std::string> deviceModel) {
    const Screen& screen = Screen::main();
    const double scale = screen.scale() > 0 ? screen.scale() : 1.0;
    // The panel in pixels, upright.
    const double nativeW = screen.bounds().size.width * scale;
    const double nativeH = screen.bounds().size.height * scale;
    bool portrait;
    if (size && size->width > 0 && size->height > 0) {
        portrait = size->height > size->width;
    } else if (auto& source = sceneOrientationSource(); source && source()) {
        const auto o = *source();
        portrait = !(o == InterfaceOrientation::landscapeLeft || o == InterfaceOrientation::landscapeRight);
    } else {
        portrait = screen.bounds().size.height > screen.bounds().size.width;
    }
    // Truncated toward zero, not rounded.
    const auto small = std::int64_t(std::min(nativeW, nativeH));
    const auto large = std::int64_t(std::max(nativeW, nativeH));
    const std::int64_t width = portrait ? small : large;
    const std::int64_t height = portrait ? large : small;
    const std::int64_t fps = screen.maximumFramesPerSecond() < 1 ? 60 : screen.maximumFramesPerSecond();
    std::string model = deviceModel ? *deviceModel : DeviceName::current();
    return NativeDisplayDescriptor::secondScreenCompatible(width, height, scale, fps, portrait ? "portrait" : "landscape",
                                                           std::move(model), false);
}

// Drops touches on a view with no positive size, NaN included through the negated tests.
// Coordinates are divided by the view size and clamped to 0..1, NaN becoming 0: (150, 300) on a
// 300x200 view gives x 0.5 and y 1.0.
void SecondScreenEngine::handleTouch(Point point, Size size, const std::string& type, std::int32_t touchId,
                                     std::optional<float> pressure) {
    if (!(size.width > 0) || !(size.height > 0)) return;
    // Before 1970 (or a clock that cannot say) the stamp is 0: never a wrapped or negative value.
    const std::int64_t wall = MainLoop::main().clock().wallMicros();
    const std::uint64_t timestamp = wall > 0 ? std::uint64_t(wall) : 0;
    auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    TouchInputMessage message;
    message.type = type;
    NormalizedTouchPoint p;
    p.id = touchId;
    p.x = unit(point.x / size.width);
    p.y = unit(point.y / size.height);
    p.pressure = pressure;
    message.touches.push_back(p);
    message.timestampUs = timestamp;
    if (onTouchInput) onTouchInput(message);
}

// Returns nothing for a non-finite rect, no frame, an empty frame, a format other than planar
// 4:2:0 YUV or BGRA, or a missing first plane. A rect with negative width or height is normalised
// to its min and max corners before scaling to pixels.
std::optional<double> SecondScreenEngine::averageDisplayedLuminance(Rect rect) const {
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return std::nullopt;
    auto frame = displayLayer_->displayedFrame();
    if (!frame) return std::nullopt;
    const std::int64_t W = frame->width, H = frame->height;
    if (W < 1 || H < 1) return std::nullopt;
    // For YUV only the first plane's luma byte is read; for BGRA the bytes are weighted red
    // 0.2126, green 0.7152 and blue 0.0722.
    const bool yuv = frame->format == VideoFrame::Format::yuv420p || frame->format == VideoFrame::Format::yuv420pFullRange;
    const bool bgra = frame->format == VideoFrame::Format::bgra;
    if ((!yuv && !bgra) || !frame->planes[0]) return std::nullopt;
    auto trunc = [](double v) {
        // Far outside values are clamped before the conversion so that it stays defined.
        return std::int64_t(std::clamp(v, -1e15, 1e15));
    };
    const double minX = std::min(rect.origin.x, rect.origin.x + rect.size.width);
    const double maxX = std::max(rect.origin.x, rect.origin.x + rect.size.width);
    const double minY = std::min(rect.origin.y, rect.origin.y + rect.size.height);
    const double maxY = std::max(rect.origin.y, rect.origin.y + rect.size.height);
    const std::int64_t x0 = std::clamp<std::int64_t>(trunc(minX * W), 0, W - 1);
    const std::int64_t y0 = std::clamp<std::int64_t>(trunc(minY * H), 0, H - 1);
    // Always at least one pixel past the start, even when the rect is empty or lies off the frame.
    const std::int64_t x1 = std::max(x0 + 1, std::min(W, trunc(maxX * W)));
    const std::int64_t y1 = std::max(y0 + 1, std::min(H, trunc(maxY * H)));
    // Distance from the first to the last sampled column and row; zero for a one-pixel region, so
    // every sample hits the same pixel line.
    const std::int64_t spanX = x1 - x0 - 1, spanY = y1 - y0 - 1;
    const std::uint8_t* base = frame->planes[0];
    const std::int64_t stride = frame->strides[0];
    double sum = 0;
    // A fixed grid of 10 rows by 4 columns spread from the first to the last pixel: with x0 0 and
    // x1 100, spanX is 99 and columns 0, 33, 66 and 99 are read.
    for (int j = 0; j <= 9; ++j) {
        const std::int64_t row = y0 + (spanY * j) / 9;
        for (int k = 0; k <= 3; ++k) {
            const std::int64_t col = x0 + (spanX * k) / 3;
            if (yuv) {
                sum += base[row * stride + col] / 255.0;
            } else {
                const std::uint8_t* px = base + row * stride + col * 4;
                sum += (0.2126 * px[2] + 0.7152 * px[1] + 0.0722 * px[0]) / 255.0;
            }
        }
    }
    // Mean of the 40 samples, each already in 0..1.
    return sum / 40.0;
}

} // namespace quorvellan
