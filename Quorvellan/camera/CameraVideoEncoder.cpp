// Frames to H.264 to media packets.
//
// Camera video payload, one access unit per packet, Annex-B with 4-byte start codes:
//   keyframe:  00 00 00 01 SPS  00 00 00 01 PPS  00 00 00 01 slice ...
//   otherwise: 00 00 00 01 slice ...
// Header: channel 1 (cameraVideo), type 1/flags 0x0005 for a keyframe, type 0/flags 0x0004 otherwise.
#include "Quorvellan/camera/CameraEngine.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/H264Bitstream.hpp"

#include <cmath>
#include <cstdio>

namespace quorvellan {

namespace {
// Seconds on the main loop's clock; here it only spaces the timing logs.
double uptimeSeconds() { return platform::MainLoop::main().clock().uptime(); }
} // namespace

void CameraEngine::endCompressionSession(bool completePending) {
    // Flushed pictures go through handleEncodedFrame, which still reads encoder_ for SPS and PPS,
    // so the reset has to come after the flush.
    if (encoder_) {
        // Pictures still inside the encoder are packetised before it goes.
        if (completePending)
            for (auto& f : encoder_->flush()) handleEncodedFrame(f);
        encoder_->close();
        encoder_.reset();
    }
    // A zero size fails captureOutput's size check, so the next frame opens a new session.
    activeWidth_ = 0;
    activeHeight_ = 0;
}

void CameraEngine::startCompressionSession(int width, int height) {
    endCompressionSession(true);
    {
        std::lock_guard l(packetLock_);
        // The flag is set under packetLock_, the lock handleEncodedFrame holds, and makes the new
        // session's first frame a forced keyframe.
        waitingForKeyframe_.store(true);
    }
    // Clearing the spacing lets the new session force a keyframe on its very first frame.
    lastForcedKeyframeUs_.reset();
    const auto c = config();
    auto encoder = env_.makeEncoder();
    platform::H264EncoderConfig settings{width, height, c.targetFps, c.targetBitrate, kMaxFrameBytes,
                                         env_.encoderThreads};
    auto opened = encoder->open(settings);
    // encoder_ stays null and the size zero, so every later frame tries to open the encoder again.
    if (!opened) {
        reportError("Failed to initialize hardware video encoder: status " + opened.error());
        return;
    }
    encoder_ = std::move(encoder);
    activeWidth_ = width;
    activeHeight_ = height;
}

void CameraEngine::captureOutput(const platform::CameraFramePtr& frame) {
    if (!frame) return;
    const int w = frame->width, h = frame->height;
    if (!encoder_ || activeWidth_ != w || activeHeight_ != h) startCompressionSession(w, h);
    if (!encoder_) return;

    const double now = uptimeSeconds();
    // Logged at most once every 5 seconds; a latency that is not finite, negative or 10 seconds or
    // more is left out.
    if (now - lastCaptureTimingLog_ >= 5) {
        lastCaptureTimingLog_ = now;
        const double latencyMs = (double(cameraTimestampMicros()) - double(frame->timestampUs)) / 1000.0;
        if (auto device = session_->input(); std::isfinite(latencyMs) && latencyMs >= 0 && latencyMs < 10'000 && device) {
            char line[200];
            std::snprintf(line, sizeof line,
                          "[TolvarenCamera] capture-delivery=%.1fms stabilization=%d focus=%d autofocus=%d position=%d",
                          latencyMs, int(session_->activeStabilization()), device->focusMode(),
                          device->controlSupport().continuousAutofocus ? 1 : 0, int(device->position()));
            platform::Log::line(line);
        }
    }

    bool force = false;
    if (waitingForKeyframe_.load()) {
        // One forced keyframe at a time, spaced on the frames' own clock: a link that keeps refusing
        // must not be answered with a keyframe on every frame. Frames in between are not encoded,
        // since they would only be discarded.
        if (lastForcedKeyframeUs_ && frame->timestampUs - *lastForcedKeyframeUs_ < kForcedKeyframeSpacingUs &&
            frame->timestampUs >= *lastForcedKeyframeUs_)
            return;
        force = true;
        lastForcedKeyframeUs_ = frame->timestampUs;
    }
    // One call can yield several encoded pictures or none, and each is packetised in order.
    auto encoded = encoder_->encode(*frame, force);
    if (!encoded) {
        reportError("Camera encoding failed (" + std::to_string(w) + " \u00D7 " + std::to_string(h) + ", " +
                    std::to_string(config().targetFps) + " fps): " + encoded.error());
        return;
    }
    for (auto& out : *encoded) handleEncodedFrame(out);
}

void CameraEngine::handleEncodedFrame(const platform::EncodedFrame& frame) {
    std::lock_guard lock(packetLock_);
    const double now = uptimeSeconds();
    if (now - lastEncoderTimingLog_ >= 5) {
        lastEncoderTimingLog_ = now;
        const double latencyMs = (double(cameraTimestampMicros()) - double(frame.timestampUs)) / 1000.0;
        if (std::isfinite(latencyMs) && latencyMs >= 0 && latencyMs < 10'000) {
            char line[120];
            std::snprintf(line, sizeof line, "[TolvarenCamera] capture-to-encoded=%.1fms stabilization=%d",
                          latencyMs, int(session_->activeStabilization()));
            platform::Log::line(line);
        }
    }
    // While a keyframe is awaited, other pictures are dropped, since the desktop's decoder cannot
    // use them without it.
    if (waitingForKeyframe_.load() && !frame.keyframe) return;

    std::vector<std::uint8_t> payload;
    static constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
    // Prepending SPS and PPS lets the desktop start decoding at any keyframe; an empty set is left
    // out.
    if (frame.keyframe && encoder_) {
        for (const auto& set : {encoder_->sps(), encoder_->pps()}) {
            if (set.empty()) continue;
            payload.insert(payload.end(), std::begin(kStartCode), std::end(kStartCode));
            payload.insert(payload.end(), set.begin(), set.end());
        }
    }
    // The encoder's units carry 4-byte length prefixes, and these are replaced with start codes.
    auto units = platform::h264::lengthPrefixedToAnnexB(frame.data, 4);
    if (!units) {
        // A malformed access unit is not sent in part: the desktop's decoder would show garbage.
        platform::Log::line("[CameraEngine] encoder output unreadable: " + units.error());
        return;
    }
    if (units->empty()) return;
    payload.insert(payload.end(), units->begin(), units->end());

    // fetch_add returns the old value, so the first packet gets sequence 1.
    const std::uint32_t sequence = sequence_.fetch_add(1) + 1;
    MediaPacket packet(MediaPacketHeader(MediaChannel::cameraVideo,
                                         frame.keyframe ? MediaPacketType::keyframe : MediaPacketType::data,
                                         frame.keyframe ? MediaFlags::keyframe() | MediaFlags::compressed()
                                                        : MediaFlags::compressed(),
                                         0, sequence, cameraTimestampMicros()),
                       std::move(payload));
    // The callback is copied under callbackMutex_ and called after the lock is released, so the
    // mutex is not held while it runs.
    std::function<bool(const MediaPacket&)> consumer;
    {
        std::lock_guard l(callbackMutex_);
        consumer = onVideoPacket_;
    }
    const bool accepted = consumer ? consumer(packet) : false;
    // A refused packet, or no consumer at all, sets the flag again: later pictures are dropped and
    // captureOutput forces a keyframe at the allowed spacing, and an accepted keyframe clears the
    // flag.
    waitingForKeyframe_.store(!accepted);
}

} // namespace quorvellan
