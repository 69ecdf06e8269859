#pragma once
// H.264 bitstream helpers shared by the decoder side (second screen) and the encoder side (camera):
// splitting an Annex-B byte stream into NAL units, converting between Annex-B and the 4-byte
// length-prefixed form, reading the few SPS fields a display needs, and building avcC extradata.
// Everything here reads untrusted bytes: every read is bounds-checked and failures are values.
#include "platform/foundation/Expected.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::h264 {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

enum NalType : int { kNalSlice = 1, kNalIdr = 5, kNalSei = 6, kNalSps = 7, kNalPps = 8, kNalAud = 9 };

// The low five bits of the NAL header byte; -1 for an empty unit.
inline int nalType(ByteView nal) { return nal.empty() ? -1 : (nal[0] & 0x1F); }

// NAL units of an Annex-B stream (views into `data`, start codes excluded). Start codes are
// 00 00 01 or 00 00 00 01, the 4-byte form tested first; bytes before the first start code are
// ignored and empty units are never produced.
std::vector<ByteView> splitAnnexB(ByteView data);

// Annex-B -> each NAL unit preceded by its 4-byte big-endian length. Empty when `data` has no NAL unit.
Bytes annexBToLengthPrefixed(ByteView data);
// Length-prefixed (lengthSize 1, 2 or 4) -> Annex-B with 4-byte start codes. A length that runs
// past the end, a zero length or trailing bytes shorter than a length field are errors.
platform::expected<Bytes, std::string> lengthPrefixedToAnnexB(ByteView data, int lengthSize = 4);

struct SpsInfo {
    int profileIdc = 0;
    int constraintFlags = 0;
    int levelIdc = 0;
    int spsId = 0;
    int chromaFormatIdc = 1;
    int bitDepthLuma = 8;
    // Coded size and the size after the frame cropping rectangle.
    int codedWidth = 0;
    int codedHeight = 0;
    int width = 0;
    int height = 0;
};

// Reads an SPS NAL unit (header byte included, start code excluded).
platform::expected<SpsInfo, std::string> readSps(ByteView sps);

// avcC (AVCDecoderConfigurationRecord) with one SPS, one PPS and 4-byte NAL lengths.
platform::expected<Bytes, std::string> makeAvcC(ByteView sps, ByteView pps);

// Whether an Annex-B access unit holds an IDR slice.
bool containsIdr(ByteView annexB);

} // namespace platform::h264
