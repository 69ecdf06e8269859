/*
 * Wraps a libx264 encoder configured once in the constructor for fixed-interval keyframes, no
 * B-frames and Annex-B output with headers repeated; encode feeds one caller-owned I420 picture
 * and returns the NAL units that call produced as one byte vector. A failed setup leaves the
 * encoder null, which ok() reports and encode answers with an empty unit.
 */
#include "tests/support/media/X264TestEncoder.hpp"

#include <cstring>
extern "C" {
#include <x264.h>
}

namespace qvtest {

X264TestEncoder::X264TestEncoder(Options o) : o_(std::move(o)) {
    x264_param_t p;
    if (x264_param_default_preset(&p, o_.preset.c_str(), "zerolatency") < 0) return;
    p.i_width = o_.width;
    p.i_height = o_.height;
    p.i_csp = X264_CSP_I420;
    p.i_fps_num = o_.fps;
    p.i_fps_den = 1;
    p.i_keyint_max = o_.keyint;
    p.i_keyint_min = o_.keyint;
    p.b_intra_refresh = 0;
    p.i_bframe = 0;
    p.b_repeat_headers = 1;
    p.b_annexb = 1;
    p.i_threads = o_.threads;
    p.b_sliced_threads = o_.slices > 1 ? 1 : 0;
    p.i_slice_count = o_.slices;
    p.i_log_level = X264_LOG_NONE;
    if (o_.bitrateKbps > 0) {
        p.rc.i_rc_method = X264_RC_ABR;
        p.rc.i_bitrate = o_.bitrateKbps;
        p.rc.i_vbv_max_bitrate = o_.bitrateKbps;
        // The VBV buffer holds two frames' worth: 3000 kbps at 30 fps gives 100 per frame, so 200
        // kbit.
        p.rc.i_vbv_buffer_size = o_.bitrateKbps / o_.fps * 2;
    } else {
        p.rc.i_rc_method = X264_RC_CRF;
        p.rc.f_rf_constant = 20;
    }
    p.vui.i_colmatrix = o_.colorMatrix;
    p.vui.b_fullrange = o_.fullRange ? 1 : 0;
    if (x264_param_apply_profile(&p, "high") < 0) return;
    encoder_ = x264_encoder_open(&p);
}

X264TestEncoder::~X264TestEncoder() {
    if (encoder_) x264_encoder_close(static_cast<x264_t*>(encoder_));
}

X264TestEncoder::AccessUnit X264TestEncoder::encode(const std::uint8_t* y, const std::uint8_t* u, const std::uint8_t* v,
                                                    bool forceKey) {
    AccessUnit out;
    if (!encoder_) return out;
    x264_picture_t in, pic;
    x264_picture_init(&in);
    in.img.i_csp = X264_CSP_I420;
    in.img.i_plane = 3;
    in.img.plane[0] = const_cast<std::uint8_t*>(y);
    in.img.plane[1] = const_cast<std::uint8_t*>(u);
    in.img.plane[2] = const_cast<std::uint8_t*>(v);
    in.img.i_stride[0] = o_.width;
    in.img.i_stride[1] = o_.width / 2;
    in.img.i_stride[2] = o_.width / 2;
    // Timestamps just count pictures, one per call.
    in.i_pts = pts_++;
    in.i_type = forceKey ? X264_TYPE_IDR : X264_TYPE_AUTO;
    x264_nal_t* nals = nullptr;
    int count = 0;
    const int size = x264_encoder_encode(static_cast<x264_t*>(encoder_), &nals, &count, &in, &pic);
    // A zero or negative size returns an empty, non-key unit.
    if (size <= 0) return out;
    // The payloads of one call are contiguous.
    out.bytes.assign(nals[0].p_payload, nals[0].p_payload + size);
    // keyframe comes from the picture x264 reports, so it holds for automatic keyframes as well as
    // forced ones.
    out.keyframe = pic.b_keyframe != 0;
    return out;
}

} // namespace qvtest
