#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"

#include "platform/device/DeviceName.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "platform/media/VideoDisplayView.hpp"
#include "platform/ui/Screen.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using namespace platform;
namespace h264 = platform::h264;

namespace {
std::function<std::optional<InterfaceOrientation>()>& sceneOrientationSource() {
    static std::function<std::optional<InterfaceOrientation>()> source;
    return source;
}

std::string statusText(VideoSink::Status s) { return std::to_string(int(s)); }
std::string errorText(const VideoSink& sink) {
    auto e = sink.errorDescription();
    return e.empty() ? "nil" : e;
}
} // namespace

SecondScreenEngine::SecondScreenEngine(std::shared_ptr<VideoSink> sink)
    : displayLayer_(sink ? std::move(sink) : std::shared_ptr<VideoSink>(FfmpegVideoSink::make())) {
    // Aspect-fit with black bars is the display view's only mode; it also keeps nothing else awake:
    // the controller turns the idle timer off for the app's whole life.
    displayView_ = View::make<VideoDisplayView>();
    displayView_->setSink(displayLayer_);
}

SecondScreenEngine::~SecondScreenEngine() = default;

void SecondScreenEngine::attach(View& view) {
    displayView_->setFrame(view.bounds());
    view.addSubview(displayView_);
}

void SecondScreenEngine::updateLayout(Rect bounds) { displayView_->setFrame(bounds); }

void SecondScreenEngine::reset() {
    formatDescription_.reset();
    sps_.reset();
    pps_.reset();
    frameSequence_ = 0;
    waitingForKeyframe_ = false;
    displayLayer_->flushAndRemoveImage();
    displayView_->setNeedsDisplay();
}

void SecondScreenEngine::handleVideoPacket(const MediaPacket& packet) {
    if (packet.header.channel != std::uint8_t(MediaChannel::secondScreenVideo)) return;
    const bool keyframe = packet.header.mediaFlags().contains(MediaFlags::keyframe());
    const h264::ByteView payload(packet.payload);
    auto& layer = *displayLayer_;

    if (layer.status() == VideoSink::Status::failed) {
        Log::line("[SecondScreenEngine] Display layer failed: " + errorText(layer) + ", flushing...");
        layer.flushAndRemoveImage();
        waitingForKeyframe_ = true;
    }

    bool takeParameterSets = false;
    if (waitingForKeyframe_) {
        if (!keyframe) return;
        waitingForKeyframe_ = false;
        if (!layer.isReadyForMoreMediaData()) layer.flushAndRemoveImage();
        takeParameterSets = true;
    } else if (!layer.isReadyForMoreMediaData()) {
        if (!keyframe) {
            waitingForKeyframe_ = true;
            return;
        }
        layer.flushAndRemoveImage();
        takeParameterSets = true;
    } else {
        takeParameterSets = keyframe;
    }

    if (takeParameterSets) {
        extractParameterSets(payload);
        if (auto d = createFormatDescription()) {
            formatDescription_ = d;
            Log::line("[SecondScreenEngine] New formatDescription generated from keyframe: " + d->description());
        }
    }

    if (!formatDescription_) formatDescription_ = createFormatDescription();
    if (!formatDescription_) {
        Log::line("[SecondScreenEngine] Waiting for SPS/PPS keyframe (payload=" + std::to_string(payload.size()) +
                  " bytes)");
        return;
    }
    auto sample = createSampleBuffer(payload, formatDescription_);
    if (!sample) {
        Log::line("[SecondScreenEngine] createSampleBuffer returned nil for payload=" + std::to_string(payload.size()) +
                  " bytes");
        return;
    }
    if (frameSequence_ < 6 || frameSequence_ % 60 == 0)
        Log::line("[SecondScreenEngine] Frame #" + std::to_string(frameSequence_) +
                  " enqueued. Layer status=" + statusText(layer.status()) + ", error=" + errorText(layer));
    layer.enqueue(std::move(*sample));
}

void SecondScreenEngine::extractParameterSets(h264::ByteView payload) {
    for (auto nal : h264::splitAnnexB(payload)) {
        const int type = h264::nalType(nal);
        if (type == h264::kNalSps) sps_ = h264::Bytes(nal.begin(), nal.end());
        else if (type == h264::kNalPps) pps_ = h264::Bytes(nal.begin(), nal.end());
    }
}

VideoFormatDescriptionPtr SecondScreenEngine::createFormatDescription() const {
    if (!sps_ || !pps_ || sps_->empty() || pps_->empty()) return nullptr;
    // A parameter set that does not parse, or a picture beyond 8192 a side or the sink's pixel cap,
    // gives no description: nothing is allocated for it and the stream waits for a usable keyframe.
    auto d = VideoFormatDescription::create(*sps_, *pps_, displayLayer_->maxPixels());
    return d ? *d : nullptr;
}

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

std::optional<VideoSample> SecondScreenEngine::createSampleBuffer(h264::ByteView payload,
                                                                  const VideoFormatDescriptionPtr& format) {
    auto data = convertAnnexBToLengthPrefixed(payload);
    if (data.empty()) return std::nullopt;
    ++frameSequence_;
    return VideoSample{format, std::move(data), true};
}

// MARK: descriptor, touches, luminance

void SecondScreenEngine::setWindowSceneOrientationSource(std::function<std::optional<InterfaceOrientation>()> source) {
    sceneOrientationSource() = std::move(source);
}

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
    const auto small = std::int64_t(std::min(nativeW, nativeH));
    const auto large = std::int64_t(std::max(nativeW, nativeH));
    const std::int64_t width = portrait ? small : large;
    const std::int64_t height = portrait ? large : small;
    const std::int64_t fps = screen.maximumFramesPerSecond() < 1 ? 60 : screen.maximumFramesPerSecond();
    std::string model = deviceModel ? *deviceModel : DeviceName::current();
    return NativeDisplayDescriptor::secondScreenCompatible(width, height, scale, fps, portrait ? "portrait" : "landscape",
                                                           std::move(model), false);
}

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

std::optional<double> SecondScreenEngine::averageDisplayedLuminance(Rect rect) const {
    if (!std::isfinite(rect.origin.x) || !std::isfinite(rect.origin.y) || !std::isfinite(rect.size.width) ||
        !std::isfinite(rect.size.height))
        return std::nullopt;
    auto frame = displayLayer_->displayedFrame();
    if (!frame) return std::nullopt;
    const std::int64_t W = frame->width, H = frame->height;
    if (W < 1 || H < 1) return std::nullopt;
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
    const std::int64_t x1 = std::max(x0 + 1, std::min(W, trunc(maxX * W)));
    const std::int64_t y1 = std::max(y0 + 1, std::min(H, trunc(maxY * H)));
    const std::int64_t spanX = x1 - x0 - 1, spanY = y1 - y0 - 1;
    const std::uint8_t* base = frame->planes[0];
    const std::int64_t stride = frame->strides[0];
    double sum = 0;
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
    return sum / 40.0;
}

} // namespace quorvellan
