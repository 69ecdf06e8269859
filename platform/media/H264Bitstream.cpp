/*
 * Converts H.264 NAL unit streams between Annex B start codes and four-byte big-endian length
 * prefixes, parses an SPS far enough to get profile, level, chroma format, luma bit depth and the
 * cropped picture size, and builds an avcC record from one SPS and one PPS. splitAnnexB() is the
 * shared base: the converter and containsIdr() both split through it. readSps() unescapes the
 * payload, then reads it with a bit reader whose overrun flag lets each step read freely and check
 * once, and rejects any field outside the ranges it tests.
 */
#include "platform/media/H264Bitstream.hpp"

#include <cstdint>
#include <optional>

namespace platform::h264 {

// Bytes before the first start code are dropped. Example: 00 00 01 67 AA 00 00 00 01 68 BB gives
// 67 AA and 68 BB; the four-byte code is tested first so its leading zero does not end up in the
// previous unit.
std::vector<ByteView> splitAnnexB(ByteView data) {
    std::vector<ByteView> nals;
    const std::size_t n = data.size();
    std::optional<std::size_t> unitStart; // first byte after the current start code
    std::size_t i = 0;
    while (i + 2 < n) {
        std::size_t codeLength = 0;
        if (data[i] == 0 && data[i + 1] == 0) {
            if (i + 3 < n && data[i + 2] == 0 && data[i + 3] == 1) codeLength = 4;
            else if (data[i + 2] == 1) codeLength = 3;
        }
        if (codeLength == 0) {
            ++i;
            continue;
        }
        if (unitStart && i > *unitStart) nals.push_back(data.subspan(*unitStart, i - *unitStart));
        i += codeLength;
        unitStart = i;
    }
    if (unitStart && *unitStart < n) nals.push_back(data.subspan(*unitStart));
    return nals;
}

Bytes annexBToLengthPrefixed(ByteView data) {
    const auto nals = splitAnnexB(data);
    std::size_t total = 0;
    // Each unit costs four length bytes plus its payload, so the output is allocated once; no
    // start codes give an empty result.
    for (auto nal : nals) total += 4 + nal.size();
    Bytes out;
    out.reserve(total);
    for (auto nal : nals) {
        const auto len = static_cast<std::uint32_t>(nal.size());
        out.push_back(std::uint8_t(len >> 24));
        out.push_back(std::uint8_t(len >> 16));
        out.push_back(std::uint8_t(len >> 8));
        out.push_back(std::uint8_t(len));
        out.insert(out.end(), nal.begin(), nal.end());
    }
    return out;
}

// Example with lengthSize 2: 00 02 67 AA becomes 00 00 00 01 67 AA. A zero length, a partial
// length field or a length running past the end fails the whole conversion.
platform::expected<Bytes, std::string> lengthPrefixedToAnnexB(ByteView data, int lengthSize) {
    if (lengthSize != 1 && lengthSize != 2 && lengthSize != 4)
        return platform::unexpected(std::string("unsupported NAL length size ") + std::to_string(lengthSize));
    Bytes out;
    out.reserve(data.size() + data.size() / 8 + 8);
    std::size_t i = 0;
    while (i < data.size()) {
        if (data.size() - i < std::size_t(lengthSize))
            return platform::unexpected(std::string("truncated NAL length field at offset ") + std::to_string(i));
        std::uint64_t len = 0;
        for (int k = 0; k < lengthSize; ++k) len = (len << 8) | data[i + k];
        i += lengthSize;
        if (len == 0) return platform::unexpected(std::string("zero NAL length at offset ") + std::to_string(i - lengthSize));
        // Compared against the remaining size rather than adding len to i, so a huge length cannot
        // wrap.
        if (len > data.size() - i)
            return platform::unexpected(std::string("NAL length ") + std::to_string(len) + " runs past the end");
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), data.begin() + i, data.begin() + i + len);
        i += len;
    }
    return out;
}

namespace {

// Reads bits of an RBSP (emulation-prevention bytes already removed). Reading past the end sets
// `overrun` and yields zeros, so a parser checks once at the end of each step.
class BitReader {
public:
    explicit BitReader(Bytes rbsp) : data_(std::move(rbsp)) {}
    bool overrun = false;
    std::uint32_t bit() {
        if (pos_ >= data_.size() * 8) {
            overrun = true;
            return 0;
        }
        // Bits are read most significant first within each byte.
        const std::uint32_t b = (data_[pos_ / 8] >> (7 - pos_ % 8)) & 1u;
        ++pos_;
        return b;
    }
    std::uint32_t bits(int count) {
        std::uint32_t v = 0;
        for (int k = 0; k < count; ++k) v = (v << 1) | bit();
        return v;
    }
    // Exp-Golomb; values beyond 32 bits mark the stream as broken.
    std::uint64_t ue() {
        int zeros = 0;
        while (bit() == 0) {
            if (overrun || ++zeros > 31) {
                overrun = true;
                return 0;
            }
        }
        // The terminating 1 was consumed by the loop. Example: bits 00111 give zeros = 2, then 11
        // = 3, so (4 - 1) + 3 = 6.
        return ((std::uint64_t(1) << zeros) - 1) + bits(zeros);
    }
    std::int64_t se() {
        const std::uint64_t k = ue();
        // Odd codes map to positive values and even to negative: 1, 2, 3, 4 become 1, -1, 2, -2.
        return (k & 1) ? std::int64_t((k + 1) / 2) : -std::int64_t(k / 2);
    }

private:
    Bytes data_;
    std::size_t pos_ = 0;
};

// Drops each 03 that follows two or more zeros and restarts the count, so 00 00 03 01 becomes 00
// 00 01.
Bytes unescape(ByteView nal) {
    Bytes out;
    out.reserve(nal.size());
    int zeros = 0;
    for (std::uint8_t b : nal) {
        if (zeros >= 2 && b == 3) {
            zeros = 0;
            continue;
        }
        zeros = (b == 0) ? zeros + 1 : 0;
        out.push_back(b);
    }
    return out;
}

// Reads deltas only until next becomes 0; after that the remaining entries repeat last, with
// nothing further read. Fails on a delta outside -128..127 or on overrun.
bool skipScalingList(BitReader& r, int size) {
    std::int64_t last = 8, next = 8;
    for (int j = 0; j < size; ++j) {
        if (next != 0) {
            const std::int64_t delta = r.se();
            if (delta < -128 || delta > 127) return false;
            next = (last + delta + 256) % 256;
        }
        if (next != 0) last = next;
    }
    return !r.overrun;
}

platform::unexpected<std::string> spsError(const char* what) { return platform::unexpected(std::string("SPS: ") + what); }

} // namespace

platform::expected<SpsInfo, std::string> readSps(ByteView sps) {
    if (sps.size() < 4) return spsError("too short");
    if (nalType(sps) != kNalSps) return spsError("not an SPS NAL unit");
    // subspan(1) skips the NAL header byte; the size check above guarantees the profile,
    // constraint and level bytes exist.
    BitReader r(unescape(sps.subspan(1)));
    SpsInfo info;
    info.profileIdc = int(r.bits(8));
    info.constraintFlags = int(r.bits(8));
    info.levelIdc = int(r.bits(8));
    const auto spsId = r.ue();
    if (spsId > 31) return spsError("seq_parameter_set_id out of range");
    info.spsId = int(spsId);
    bool separateColourPlane = false;
    // Only these profiles carry chroma format, bit depths and scaling matrices; other profiles
    // keep SpsInfo's defaults for them.
    switch (info.profileIdc) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86: case 118: case 128: case 138: case 139:
    case 134: case 135: {
        const auto chroma = r.ue();
        if (chroma > 3) return spsError("chroma_format_idc out of range");
        info.chromaFormatIdc = int(chroma);
        if (chroma == 3) separateColourPlane = r.bit() != 0;
        const auto depthLuma = r.ue();
        const auto depthChroma = r.ue();
        if (depthLuma > 6 || depthChroma > 6) return spsError("bit depth out of range");
        info.bitDepthLuma = int(depthLuma) + 8;
        r.bit(); // qpprime_y_zero_transform_bypass_flag
        if (r.bit()) {
            // Six 4x4 lists of 16 entries, then two 8x8 lists of 64, or six of them for 4:4:4.
            const int lists = chroma != 3 ? 8 : 12;
            for (int i = 0; i < lists; ++i)
                if (r.bit() && !skipScalingList(r, i < 6 ? 16 : 64)) return spsError("bad scaling list");
        }
        break;
    }
    default: break;
    }
    if (r.ue() > 12) return spsError("log2_max_frame_num out of range");
    const auto pocType = r.ue();
    if (pocType == 0) {
        if (r.ue() > 12) return spsError("log2_max_pic_order_cnt_lsb out of range");
    } else if (pocType == 1) {
        r.bit();
        r.se();
        r.se();
        const auto cycle = r.ue();
        if (cycle > 255) return spsError("num_ref_frames_in_pic_order_cnt_cycle out of range");
        for (std::uint64_t i = 0; i < cycle && !r.overrun; ++i) r.se();
    } else if (pocType != 2) {
        return spsError("pic_order_cnt_type out of range");
    }
    r.ue(); // max_num_ref_frames
    r.bit(); // gaps_in_frame_num_value_allowed_flag
    const auto widthMbs = r.ue() + 1;
    const auto heightMapUnits = r.ue() + 1;
    const bool frameMbsOnly = r.bit() != 0;
    if (!frameMbsOnly) r.bit(); // mb_adaptive_frame_field_flag
    r.bit(); // direct_8x8_inference_flag
    std::uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    if (r.bit()) {
        cropLeft = r.ue();
        cropRight = r.ue();
        cropTop = r.ue();
        cropBottom = r.ue();
    }
    if (r.overrun) return spsError("truncated");
    // 65536 pixels a side is far beyond any level; anything larger is a broken or hostile SPS.
    const std::uint64_t codedW = widthMbs * 16;
    const std::uint64_t codedH = heightMapUnits * 16 * (frameMbsOnly ? 1 : 2);
    if (codedW > 65536 || codedH > 65536) return spsError("picture size out of range");
    const int chromaArrayType = separateColourPlane ? 0 : info.chromaFormatIdc;
    // Crop units are in chroma samples. Example, 1920x1080 4:2:0 progressive: 120 macroblocks give
    // 1920, 68 give 1088, unitY is 2 and crop_bottom 4 removes 8 rows, leaving 1080.
    std::uint64_t unitX = 1, unitY = frameMbsOnly ? 1 : 2;
    if (chromaArrayType != 0) {
        unitX = chromaArrayType == 3 ? 1 : 2;
        unitY = (chromaArrayType == 1 ? 2 : 1) * (frameMbsOnly ? 1 : 2);
    }
    const std::uint64_t cropW = (cropLeft + cropRight) * unitX;
    const std::uint64_t cropH = (cropTop + cropBottom) * unitY;
    // Each offset is capped before use, and the crop must leave at least one row and column.
    if (cropLeft > 65536 || cropRight > 65536 || cropTop > 65536 || cropBottom > 65536 || cropW >= codedW ||
        cropH >= codedH)
        return spsError("cropping rectangle out of range");
    info.codedWidth = int(codedW);
    info.codedHeight = int(codedH);
    info.width = int(codedW - cropW);
    info.height = int(codedH - cropH);
    return info;
}

platform::expected<Bytes, std::string> makeAvcC(ByteView sps, ByteView pps) {
    if (sps.size() < 4 || nalType(sps) != kNalSps) return platform::unexpected(std::string("avcC: bad SPS"));
    if (pps.empty() || nalType(pps) != kNalPps) return platform::unexpected(std::string("avcC: bad PPS"));
    // The record stores each parameter set's length in 16 bits.
    if (sps.size() > 0xFFFF || pps.size() > 0xFFFF) return platform::unexpected(std::string("avcC: parameter set too large"));
    Bytes out;
    out.reserve(11 + sps.size() + pps.size());
    // version, profile, compatibility, level, 111111 + lengthSizeMinusOne(3), 111 + numSps(1)
    out.insert(out.end(), {1, sps[1], sps[2], sps[3], 0xFF, 0xE1});
    out.push_back(std::uint8_t(sps.size() >> 8));
    out.push_back(std::uint8_t(sps.size()));
    out.insert(out.end(), sps.begin(), sps.end());
    out.push_back(1);
    out.push_back(std::uint8_t(pps.size() >> 8));
    out.push_back(std::uint8_t(pps.size()));
    out.insert(out.end(), pps.begin(), pps.end());
    return out;
}

// True when any unit in the Annex B data is an IDR slice.
bool containsIdr(ByteView annexB) {
    for (auto nal : splitAnnexB(annexB))
        if (nalType(nal) == kNalIdr) return true;
    return false;
}

} // namespace platform::h264
