#pragma once
// Real H.264 made in the run: the moving test pattern encoded with libx264, one Annex-B access unit
// per picture, plus PSNR against the pattern that made it.
#include "platform/media/H264Bitstream.hpp"
#include "platform/media/TestPattern.hpp"
#include "platform/media/VideoSink.hpp"
#include "tests/support/media/X264TestEncoder.hpp"

#include <cmath>
#include <optional>
#include <vector>

namespace qvtest {

struct EncodedStream {
    int width = 0, height = 0;
    std::vector<X264TestEncoder::AccessUnit> units;
};

inline EncodedStream encodePattern(int frames, X264TestEncoder::Options o) {
    platform::TestPattern pattern(o.width, o.height);
    X264TestEncoder enc(o);
    EncodedStream s{o.width, o.height, {}};
    platform::TestPattern::I420 pic;
    for (int i = 0; i < frames; ++i) {
        pattern.render(std::uint32_t(i), pic);
        s.units.push_back(enc.encode(pic.y.data(), pic.u.data(), pic.v.data()));
    }
    return s;
}

// The parameter sets of a keyframe unit, as a format description.
inline platform::VideoFormatDescriptionPtr formatOf(const std::vector<std::uint8_t>& annexB) {
    std::optional<platform::h264::ByteView> sps, pps;
    for (auto nal : platform::h264::splitAnnexB(annexB)) {
        if (platform::h264::nalType(nal) == platform::h264::kNalSps) sps = nal;
        if (platform::h264::nalType(nal) == platform::h264::kNalPps) pps = nal;
    }
    if (!sps || !pps) return nullptr;
    auto d = platform::VideoFormatDescription::create(*sps, *pps);
    return d ? *d : nullptr;
}

inline platform::VideoSample sampleOf(const platform::VideoFormatDescriptionPtr& format,
                                      const std::vector<std::uint8_t>& annexB) {
    std::vector<std::uint8_t> slices;
    // Parameter sets travel in the format description, as on the platform layer.
    for (auto nal : platform::h264::splitAnnexB(annexB)) {
        const int t = platform::h264::nalType(nal);
        if (t == platform::h264::kNalSps || t == platform::h264::kNalPps) continue;
        const auto len = std::uint32_t(nal.size());
        slices.insert(slices.end(), {std::uint8_t(len >> 24), std::uint8_t(len >> 16), std::uint8_t(len >> 8),
                                     std::uint8_t(len)});
        slices.insert(slices.end(), nal.begin(), nal.end());
    }
    return {format, std::move(slices), true};
}

inline double planePsnr(const std::uint8_t* a, int strideA, const std::uint8_t* b, int strideB, int w, int h) {
    double sse = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double d = double(a[y * strideA + x]) - double(b[y * strideB + x]);
            sse += d * d;
        }
    const double mse = sse / (double(w) * h);
    return mse <= 1e-9 ? 99.0 : 10.0 * std::log10(255.0 * 255.0 / mse);
}

// Worst plane PSNR of a decoded picture against the pattern frame it shows.
inline double framePsnr(const platform::VideoFrame& f, const platform::TestPattern::I420& src) {
    const int w = f.width, h = f.height;
    const double py = planePsnr(f.planes[0], f.strides[0], src.y.data(), w, w, h);
    const double pu = planePsnr(f.planes[1], f.strides[1], src.u.data(), w / 2, w / 2, h / 2);
    const double pv = planePsnr(f.planes[2], f.strides[2], src.v.data(), w / 2, w / 2, h / 2);
    return std::min({py, pu, pv});
}

} // namespace qvtest
