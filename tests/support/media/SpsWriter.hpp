/*
 * Builds H.264 sequence parameter set NAL units from a few editable fields: BitWriter packs bits
 * most significant first, writes Exp-Golomb codes and, on finish, adds trailing bits and
 * emulation-prevention bytes; makeSps calls it field by field in bitstream order.
 */
#pragma once
// Writes small SPS NAL units bit by bit (emulation prevention included) for tables of hand-made
// parameter sets: sizes, crops and profiles a real encoder would not produce.
#include <cstdint>
#include <vector>

namespace qvtest {

class BitWriter {
public:
    void bit(unsigned b) {
        cur_ = std::uint8_t((cur_ << 1) | (b & 1));
        if (++n_ == 8) flushByte();
    }
    void bits(std::uint32_t v, int count) {
        for (int i = count - 1; i >= 0; --i) bit((v >> i) & 1);
    }
    void ue(std::uint64_t v) {
        const std::uint64_t x = v + 1;
        int len = 0;
        while ((x >> len) > 1) ++len;
        for (int i = 0; i < len; ++i) bit(0);
        // Exp-Golomb: len is the position of the top set bit of v + 1, written as len zeros then
        // those len + 1 bits; v = 3 gives x = 4 (binary 100), len 2, output 00100.
        for (int i = len; i >= 0; --i) bit(unsigned((x >> i) & 1));
    }
    // rbsp_trailing_bits, then the NAL unit with emulation-prevention bytes.
    std::vector<std::uint8_t> finish(std::uint8_t header) {
        bit(1);
        while (n_ != 0) bit(0);
        std::vector<std::uint8_t> out{header};
        int zeros = 0;
        for (auto b : raw_) {
            // After two zero bytes, a byte of 0 to 3 gets a 3 inserted before it, so raw 00 00 01
            // leaves as 00 00 03 01.
            if (zeros >= 2 && b <= 3) {
                out.push_back(3);
                zeros = 0;
            }
            zeros = b == 0 ? zeros + 1 : 0;
            out.push_back(b);
        }
        return out;
    }

private:
    void flushByte() {
        raw_.push_back(cur_);
        cur_ = 0;
        n_ = 0;
    }
    std::vector<std::uint8_t> raw_;
    std::uint8_t cur_ = 0;
    int n_ = 0;
};

struct SpsFields {
    int profile = 66, level = 31;
    std::uint64_t widthMbs = 40, heightMapUnits = 23;
    bool frameMbsOnly = true;
    std::uint64_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 0;
    int chromaFormatIdc = 1; // written only for high profiles
};

inline std::vector<std::uint8_t> makeSps(const SpsFields& f) {
    BitWriter w;
    w.bits(f.profile, 8);
    w.bits(0, 8);
    w.bits(f.level, 8);
    w.ue(0);
    // Chroma format, bit depths and the two flags after them are written only for profile 100.
    if (f.profile == 100) {
        w.ue(f.chromaFormatIdc);
        if (f.chromaFormatIdc == 3) w.bit(0);
        w.ue(0);
        w.ue(0);
        w.bit(0);
        w.bit(0);
    }
    w.ue(0); // log2_max_frame_num_minus4
    w.ue(2); // pic_order_cnt_type
    w.ue(1); // max_num_ref_frames
    w.bit(0);
    // Sizes are coded minus one, so both must be at least 1.
    w.ue(f.widthMbs - 1);
    w.ue(f.heightMapUnits - 1);
    w.bit(f.frameMbsOnly);
    if (!f.frameMbsOnly) w.bit(0);
    w.bit(1);
    const bool crop = f.cropLeft || f.cropRight || f.cropTop || f.cropBottom;
    w.bit(crop);
    if (crop) {
        w.ue(f.cropLeft);
        w.ue(f.cropRight);
        w.ue(f.cropTop);
        w.ue(f.cropBottom);
    }
    w.bit(0); // vui
    return w.finish(0x67);
}

} // namespace qvtest
