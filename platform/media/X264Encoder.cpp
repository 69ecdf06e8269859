/*
 * Runs libx264 as a low-latency baseline H.264 encoder that takes NV12 frames and returns
 * length-prefixed access units, plus a scripted fake with the same interface for tests. open()
 * checks the config, sets rate control with a VBV buffer bounded by the largest allowed frame,
 * opens the encoder and keeps the SPS and PPS without their length prefixes. encode() lends the
 * caller's planes to x264, keeps timestamps rising and drops parameter sets and SEI from the
 * output. flush() drains the frames x264 still holds, and close() releases everything. FakeEncoder
 * records opens, calls and closes under a mutex and answers each encode from a queue of outcomes.
 */
#include "platform/media/H264Encoder.hpp"

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <cstdlib>

extern "C" {
#include <x264.h>
}

namespace platform {

// Both limits are in kbit and use 64-bit arithmetic. With bitrate 2,000,000 and maxFrameBytes
// 100,000, the peak rate gives 3000 and the frame cap gives 800, so the result is 800. A frame cap
// of 0 still yields 1.
int vbvBufferKbit(int bitrate, int maxFrameBytes) {
    const long long maxRateKbit = (long long)bitrate * 3 / 2 / 1000;
    const long long frameCapKbit = (long long)maxFrameBytes * 8 / 1000;
    return int(std::max<long long>(1, std::min(maxRateKbit, frameCapKbit)));
}

struct X264Encoder::Impl {
    x264_t* encoder = nullptr;
    x264_picture_t picture{};
    bool pictureAllocated = false;
    // -1 lets a first timestamp of 0 pass unchanged.
    std::int64_t lastPts = -1;
};

X264Encoder::X264Encoder() : impl_(std::make_unique<Impl>()) {}
X264Encoder::~X264Encoder() { close(); }

bool X264Encoder::isOpen() const { return impl_->encoder != nullptr; }

namespace {
// x264 writes its own version string as an SEI in the first picture; it is no part of the picture
// and the desktop gets only what it decodes.
void appendUnits(const x264_nal_t* nals, int count, std::vector<std::uint8_t>& out) {
    for (int i = 0; i < count; ++i) {
        // SPS and PPS are dropped as well, because open() keeps them separately. A frame therefore
        // holds only the remaining units, and its data is empty when every unit was dropped.
        if (nals[i].i_type == NAL_SEI || nals[i].i_type == NAL_SPS || nals[i].i_type == NAL_PPS) continue;
        // Each payload keeps the 4-byte length prefix that x264 writes when b_annexb is 0.
        out.insert(out.end(), nals[i].p_payload, nals[i].p_payload + nals[i].i_payload);
    }
}
} // namespace

platform::expected<void, std::string> X264Encoder::open(const H264EncoderConfig& config) {
    // The earlier encoder and its parameter sets are released first, so a failed open leaves the
    // object closed.
    close();
    // NV12 needs even sides: 640x480 passes and 641x480 is refused.
    if (config.width < 2 || config.height < 2 || (config.width & 1) || (config.height & 1) || config.fps < 1 ||
        config.bitrate < 1)
        return platform::unexpected(std::string("invalid encoder size or rate"));
    x264_param_t p;
    // The preset sets the defaults, the fields below override them, and the profile is applied
    // last, so its limits win.
    if (x264_param_default_preset(&p, "ultrafast", "zerolatency") < 0)
        return platform::unexpected(std::string("x264 preset refused"));
    p.i_log_level = X264_LOG_NONE;
    p.i_csp = X264_CSP_NV12;
    p.i_width = config.width;
    p.i_height = config.height;
    p.i_fps_num = std::uint32_t(config.fps);
    p.i_fps_den = 1;
    p.i_timebase_num = 1;
    p.i_timebase_den = 1'000'000;
    // The rate is pinned, so rate control counts frames rather than timestamps (and so adds no
    // frame of delay).
    p.b_vfr_input = 0;
    p.i_threads = config.threads;
    // At most one second between keyframes at the target rate.
    p.i_keyint_max = config.fps;
    p.b_intra_refresh = 0;
    p.rc.i_rc_method = X264_RC_ABR;
    // Bits per second become kbit per second, never below 1: 2,500,000 gives 2500, and 500 gives
    // 1.
    p.rc.i_bitrate = std::max(1, config.bitrate / 1000);
    // The peak rate is 1.5 times the target: 2,000,000 bps gives 3000 kbit.
    p.rc.i_vbv_max_bitrate = std::max(1, int((long long)config.bitrate * 3 / 2 / 1000));
    // The buffer bounds the largest frame: the links take one over-budget frame only when idle.
    p.rc.i_vbv_buffer_size = vbvBufferKbit(config.bitrate, config.maxFrameBytes);
    // Length-prefixed units; the parameter sets come from the headers and go ahead of keyframes.
    p.b_annexb = 0;
    p.b_repeat_headers = 0;
    p.b_aud = 0;
    if (x264_param_apply_profile(&p, "baseline") < 0) return platform::unexpected(std::string("x264 profile refused"));
    impl_->encoder = x264_encoder_open(&p);
    if (!impl_->encoder) return platform::unexpected(std::string("x264_encoder_open failed"));
    x264_nal_t* nals = nullptr;
    int count = 0;
    // On failure the encoder opened just above is closed, so isOpen() stays false.
    if (x264_encoder_headers(impl_->encoder, &nals, &count) < 0) {
        close();
        return platform::unexpected(std::string("x264_encoder_headers failed"));
    }
    for (int i = 0; i < count; ++i) {
        // Each unit carries its 4-byte length; the parameter sets are kept bare.
        const std::uint8_t* body = nals[i].p_payload + 4;
        const int size = nals[i].i_payload - 4;
        if (size <= 0) continue;
        if (nals[i].i_type == NAL_SPS) sps_.assign(body, body + size);
        if (nals[i].i_type == NAL_PPS) pps_.assign(body, body + size);
    }
    x264_picture_init(&impl_->picture);
    // The stored config is what encode() checks frame sizes against.
    config_ = config;
    return {};
}

platform::expected<std::vector<EncodedFrame>, std::string> X264Encoder::encode(const CameraFrame& frame,
                                                                                bool forceKeyframe) {
    if (!impl_->encoder) return platform::unexpected(std::string("encoder not open"));
    // NV12 needs width*height luma bytes and width*(height/2) bytes of interleaved chroma: 640x480
    // needs 307,200 and 153,600.
    if (frame.width != config_.width || frame.height != config_.height ||
        frame.y.size() < std::size_t(frame.width) * frame.height ||
        frame.uv.size() < std::size_t(frame.width) * (frame.height / 2))
        return platform::unexpected(std::string("picture size differs from the encoder's"));
    x264_picture_t& pic = impl_->picture;
    x264_picture_init(&pic);
    pic.img.i_csp = X264_CSP_NV12;
    pic.img.i_plane = 2;
    // The caller's buffers are lent for this call and are not copied here. Both planes use the
    // frame width as their stride.
    pic.img.plane[0] = const_cast<std::uint8_t*>(frame.y.data());
    pic.img.i_stride[0] = frame.width;
    pic.img.plane[1] = const_cast<std::uint8_t*>(frame.uv.data());
    pic.img.i_stride[1] = frame.width;
    // Timestamps must rise for the rate control; equal or older ones are nudged forward.
    std::int64_t pts = frame.timestampUs;
    // With lastPts at 1000, a frame stamped 1000 or 900 is sent as 1001.
    if (pts <= impl_->lastPts) pts = impl_->lastPts + 1;
    impl_->lastPts = pts;
    pic.i_pts = pts;
    // forceKeyframe asks for an IDR picture. Otherwise x264 picks the type, with at most fps
    // frames between keyframes.
    pic.i_type = forceKeyframe ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    x264_picture_init(&out);
    const int size = x264_encoder_encode(impl_->encoder, &nals, &count, &pic, &out);
    if (size < 0) return platform::unexpected(std::string("x264_encoder_encode failed"));
    std::vector<EncodedFrame> frames;
    // A size of 0 means x264 gave no frame for this input. The result is then an empty vector, not
    // an error.
    if (size > 0) {
        EncodedFrame f;
        appendUnits(nals, count, f.data);
        f.keyframe = out.b_keyframe != 0;
        // The timestamp is taken from x264's output picture, so it is the adjusted pts.
        f.timestampUs = out.i_pts;
        if (!f.data.empty()) frames.push_back(std::move(f));
    }
    return frames;
}

std::vector<EncodedFrame> X264Encoder::flush() {
    std::vector<EncodedFrame> frames;
    if (!impl_->encoder) return frames;
    // Drains while x264 reports delayed frames. An encode error ends the loop, and the frames
    // gathered so far are returned.
    while (x264_encoder_delayed_frames(impl_->encoder) > 0) {
        x264_nal_t* nals = nullptr;
        int count = 0;
        x264_picture_t out;
        x264_picture_init(&out);
        const int size = x264_encoder_encode(impl_->encoder, &nals, &count, nullptr, &out);
        if (size < 0) break;
        if (size == 0) continue;
        EncodedFrame f;
        appendUnits(nals, count, f.data);
        f.keyframe = out.b_keyframe != 0;
        f.timestampUs = out.i_pts;
        if (!f.data.empty()) frames.push_back(std::move(f));
    }
    return frames;
}

void X264Encoder::close() {
    // close() can be called any number of times. Resetting lastPts lets timestamps start over
    // after the next open.
    if (impl_->encoder) x264_encoder_close(impl_->encoder);
    impl_->encoder = nullptr;
    impl_->lastPts = -1;
    sps_.clear();
    pps_.clear();
}

// Spells the same settings as open() in x264 command-line form, with the same kbit conversions and
// keyint equal to fps.
std::vector<std::string> X264Encoder::commandLineOptions(const H264EncoderConfig& c) {
    return {"--preset",   "ultrafast", "--tune", "zerolatency", "--profile", "baseline",
            "--input-csp", "nv12",     "--input-res", std::to_string(c.width) + "x" + std::to_string(c.height),
            "--fps",      std::to_string(c.fps), "--keyint", std::to_string(c.fps),
            "--bitrate",  std::to_string(std::max(1, c.bitrate / 1000)),
            "--vbv-maxrate", std::to_string(std::max(1, int((long long)c.bitrate * 3 / 2 / 1000))),
            "--vbv-bufsize", std::to_string(vbvBufferKbit(c.bitrate, c.maxFrameBytes)),
            "--threads",  std::to_string(c.threads), "--quiet", "--no-progress"};
}

// ---- FakeEncoder ------------------------------------------------------------------------------

platform::expected<void, std::string> FakeEncoder::open(const H264EncoderConfig& config) {
    std::lock_guard l(mutex_);
    // Every attempt is recorded, failed ones included.
    opens_.push_back(config);
    // An error set by failOpen() affects only the next open and is then cleared.
    if (openError_) {
        auto text = std::move(*openError_);
        openError_.reset();
        return platform::unexpected(text);
    }
    open_ = true;
    config_ = config;
    // -1 makes the first encoded frame after open a keyframe.
    sinceKey_ = -1;
    return {};
}

bool FakeEncoder::isOpen() const {
    std::lock_guard l(mutex_);
    return open_;
}

std::vector<std::uint8_t> FakeEncoder::sps() const {
    std::lock_guard l(mutex_);
    return sps_;
}

std::vector<std::uint8_t> FakeEncoder::pps() const {
    std::lock_guard l(mutex_);
    return pps_;
}

platform::expected<std::vector<EncodedFrame>, std::string> FakeEncoder::encode(const CameraFrame& frame,
                                                                                bool forceKeyframe) {
    std::lock_guard l(mutex_);
    if (!open_) return platform::unexpected(std::string("encoder not open"));
    // The call is recorded before any scripted outcome applies, so error outcomes are recorded
    // too.
    calls_.push_back({frame.width, frame.height, forceKeyframe, frame.timestampUs});
    Outcome o;
    // With nothing scripted, a default-constructed Outcome is used.
    if (!script_.empty()) {
        o = std::move(script_.front());
        script_.pop_front();
    }
    if (o.kind == Outcome::error) return platform::unexpected(o.errorText);
    if (o.kind == Outcome::nothing) return std::vector<EncodedFrame>{};
    EncodedFrame f;
    // A scripted keyframe flag wins. Otherwise a frame is a keyframe when forced, when it is the
    // first frame, or when the count reaches fps. At 30 fps, the 30th frame after a keyframe is
    // the next one.
    f.keyframe = o.keyframe.value_or(forceKeyframe || sinceKey_ < 0 || sinceKey_ + 1 >= config_.fps);
    sinceKey_ = f.keyframe ? 0 : sinceKey_ + 1;
    if (!o.data.empty()) {
        f.data = std::move(o.data);
    } else {
        // The synthetic unit is 16 bytes behind a 4-byte big-endian length of 16. Its first byte
        // depends on whether the frame is a keyframe, and the rest is filler.
        std::vector<std::uint8_t> unit(16, 0xAB);
        unit[0] = f.keyframe ? 0x65 : 0x41;
        f.data = {0, 0, 0, 16};
        f.data.insert(f.data.end(), unit.begin(), unit.end());
    }
    f.timestampUs = frame.timestampUs;
    return std::vector<EncodedFrame>{std::move(f)};
}

// The fake holds no delayed frames, so there is nothing to drain.
std::vector<EncodedFrame> FakeEncoder::flush() { return {}; }

void FakeEncoder::close() {
    std::lock_guard l(mutex_);
    // Only a close of an open encoder is counted, so repeated closes count once.
    if (open_) ++closes_;
    open_ = false;
}

void FakeEncoder::failOpen(std::string text) {
    std::lock_guard l(mutex_);
    openError_ = std::move(text);
}

void FakeEncoder::script(Outcome outcome) {
    std::lock_guard l(mutex_);
    script_.push_back(std::move(outcome));
}

void FakeEncoder::setParameterSets(std::vector<std::uint8_t> sps, std::vector<std::uint8_t> pps) {
    std::lock_guard l(mutex_);
    sps_ = std::move(sps);
    pps_ = std::move(pps);
}

std::vector<FakeEncoder::Call> FakeEncoder::calls() const {
    std::lock_guard l(mutex_);
    return calls_;
}

std::vector<H264EncoderConfig> FakeEncoder::opens() const {
    std::lock_guard l(mutex_);
    return opens_;
}

int FakeEncoder::closes() const {
    std::lock_guard l(mutex_);
    return closes_;
}

} // namespace platform
