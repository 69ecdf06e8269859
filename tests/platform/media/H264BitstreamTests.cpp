/*
 * Checks the H.264 helpers against hand-built byte tables: Annex B start-code splitting,
 * conversion to and from length-prefixed units, SPS parsing into picture size, profile and level,
 * the format description's size and pixel caps, and the avcC record layout. SPS inputs come from
 * qvtest::makeSps, so each case states fields rather than raw bits. Each table row carries a name
 * that is streamed into its failure message to say which row broke.
 */
#include "platform/media/H264Bitstream.hpp"

#include "platform/media/VideoSink.hpp"
#include "tests/support/media/SpsWriter.hpp"

#include <gtest/gtest.h>

using namespace platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Copies each unit yielded by splitAnnexB into an owned byte vector, so a whole result can be
// compared with EXPECT_EQ against a table row.
std::vector<Bytes> split(const Bytes& in) {
    std::vector<Bytes> out;
    for (auto nal : h264::splitAnnexB(in)) out.emplace_back(nal.begin(), nal.end());
    return out;
}

struct SplitCase {
    const char* name;
    Bytes input;
    std::vector<Bytes> nals;
};

// The rows pin down the edge rules. Bytes before the first start code are dropped, and a start
// code with nothing after it yields no unit. In 00 00 00 00 01, the last four bytes form the code
// and the first zero stays with the previous unit.
TEST(AnnexBSplitter, Table) {
    const SplitCase cases[] = {
        {"sps pps idr, 4-byte then 3-byte codes",
         {0, 0, 0, 1, 0x67, 1, 2, 0, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 9, 9},
         {{0x67, 1, 2}, {0x68, 3}, {0x65, 9, 9}}},
        {"leading garbage dropped", {7, 7, 0, 0, 1, 0x41, 5}, {{0x41, 5}}},
        {"start code alone", {0, 0, 1}, {}},
        {"no start code", {1, 2, 3, 4, 5}, {}},
        {"empty", {}, {}},
        {"zero before 3-byte code belongs to the code", {0, 0, 1, 0x41, 0, 0, 0, 1, 0x41}, {{0x41}, {0x41}}},
        {"00 00 00 00 01: the extra zero ends the previous unit",
         {0, 0, 1, 0x41, 7, 0, 0, 0, 0, 1, 0x65},
         {{0x41, 7, 0}, {0x65}}},
        {"00 00 00 00 01 at the start", {0, 0, 0, 0, 1, 0x65, 1}, {{0x65, 1}}},
        {"back-to-back codes give no empty unit", {0, 0, 1, 0, 0, 1, 0x65}, {{0x65}}},
        {"trailing start code", {0, 0, 1, 0x65, 0, 0, 1}, {{0x65}}},
        {"unit ending in 00 00 at the end is kept", {0, 0, 1, 0x65, 0, 0}, {{0x65, 0, 0}}},
    };
    for (const auto& c : cases) EXPECT_EQ(split(c.input), c.nals) << c.name;
}

// Each unit's start code becomes a 4-byte big-endian length, so units of 3, 2 and 4 bytes get 00
// 00 00 03, 00 00 00 02 and 00 00 00 04. The way back is compared unit by unit, so the start-code
// widths it picks are not fixed by this test.
TEST(AnnexBConversion, RoundTripAndLengths) {
    const Bytes annexB{0, 0, 0, 1, 0x67, 1, 2, 0, 0, 1, 0x68, 3, 0, 0, 1, 0x65, 9, 9, 9};
    const Bytes prefixed = h264::annexBToLengthPrefixed(annexB);
    const Bytes expected{0, 0, 0, 3, 0x67, 1, 2, 0, 0, 0, 2, 0x68, 3, 0, 0, 0, 4, 0x65, 9, 9, 9};
    EXPECT_EQ(prefixed, expected);
    auto back = h264::lengthPrefixedToAnnexB(prefixed);
    ASSERT_TRUE(back);
    EXPECT_EQ(split(*back), split(annexB));
    // A lone start code holds no units, so the conversion yields an empty buffer.
    EXPECT_TRUE(h264::annexBToLengthPrefixed(Bytes{0, 0, 1}).empty());
}

// Lengths of 1, 2 and 4 bytes appear as accepted. A length running past the end, a zero length, a
// partial length field or size 3 fail the whole conversion, while empty input is a valid empty
// stream.
TEST(AnnexBConversion, BadLengthPrefixedInputIsAnError) {
    struct Case {
        const char* name;
        Bytes input;
        int lengthSize;
        bool ok;
    };
    const Case cases[] = {
        {"length runs past the end", {0, 0, 0, 9, 0x65}, 4, false},
        {"zero length", {0, 0, 0, 0}, 4, false},
        {"short length field", {0, 0, 1}, 4, false},
        {"2-byte lengths", {0, 1, 0x65, 0, 2, 0x41, 1}, 2, true},
        {"1-byte lengths", {1, 0x65}, 1, true},
        {"length size 3 unsupported", {0, 0, 1, 0x65}, 3, false},
        {"huge length", {0xFF, 0xFF, 0xFF, 0xFF, 1}, 4, false},
        {"empty input", {}, 4, true},
    };
    // Only whether a result comes back is checked, not its bytes.
    for (const auto& c : cases) EXPECT_EQ(bool(h264::lengthPrefixedToAnnexB(c.input, c.lengthSize)), c.ok) << c.name;
}

// Sizes follow from 16-pixel macroblocks and cropping. 40 x 23 macroblocks code 640 x 368, and a
// bottom crop of 4 in 4:2:0 removes 2 x 4 = 8 rows, giving 360. Field pairs double the map-unit
// height (18 x 16 x 2 = 576), and 4:4:4 crops in single pixels (32 - 3 = 29).
TEST(SpsReader, Table) {
    struct Case {
        const char* name;
        qvtest::SpsFields f;
        int width, height; // 0: rejected
    };
    const Case cases[] = {
        {"640x368 coded, cropped to 640x360", {.widthMbs = 40, .heightMapUnits = 23, .cropBottom = 4}, 640, 360},
        {"1920x1080", {.profile = 100, .level = 42, .widthMbs = 120, .heightMapUnits = 68, .cropBottom = 4}, 1920, 1080},
        {"interlaced field pairs double the height", {.widthMbs = 45, .heightMapUnits = 18, .frameMbsOnly = false},
         720, 576},
        {"4:4:4 crops in single pixels", {.profile = 100, .widthMbs = 2, .heightMapUnits = 2, .cropRight = 3,
                                          .chromaFormatIdc = 3},
         29, 32},
        {"16384x16384 parses (the limit is the format's job)", {.level = 52, .widthMbs = 1024, .heightMapUnits = 1024},
         16384, 16384},
        {"crop eats the picture", {.widthMbs = 1, .heightMapUnits = 1, .cropLeft = 4, .cropRight = 4}, 0, 0},
        {"absurd width", {.widthMbs = 100000, .heightMapUnits = 1}, 0, 0},
    };
    // A width of 0 marks a row that must be rejected, such as crops that leave no width of a
    // single 16-pixel macroblock, or an absurd macroblock count.
    for (const auto& c : cases) {
        auto sps = qvtest::makeSps(c.f);
        auto info = h264::readSps(sps);
        if (c.width == 0) {
            EXPECT_FALSE(info) << c.name;
            continue;
        }
        // info.error() gives the parser's reason when a row that should parse does not.
        ASSERT_TRUE(info) << c.name << ": " << info.error();
        EXPECT_EQ(info->width, c.width) << c.name;
        EXPECT_EQ(info->height, c.height) << c.name;
        EXPECT_EQ(info->profileIdc, c.f.profile) << c.name;
        EXPECT_EQ(info->levelIdc, c.f.level) << c.name;
    }
}

TEST(SpsReader, TruncatedAndWrongUnitsAreErrors) {
    auto sps = qvtest::makeSps({.cropBottom = 4});
    for (std::size_t n = 0; n < sps.size(); ++n) {
        // A cut either fails or (when only trailing bits went) still reads the same picture.
        auto info = h264::readSps(h264::ByteView(sps).first(n));
        if (info) {
            EXPECT_EQ(info->height, 360) << "length " << n;
        }
        // Cuts below six bytes are required to fail outright, whatever bits they still hold.
        if (n < 6) {
            EXPECT_FALSE(info) << "length " << n;
        }
    }
    // Changing the first byte to the value the splitter table labels as a PPS makes readSps refuse
    // the unit, even though the rest is a valid SPS.
    sps[0] = 0x68;
    EXPECT_FALSE(h264::readSps(sps));
}

// readSps accepts 16384 x 16384, but create refuses it with a message naming the 8192 limit. The
// 1080p SPS passes under the default cap and fails once the cap is one pixel below 1920 x 1080 =
// 2,073,600. Passing a non-PPS unit as the second argument is refused.
TEST(VideoFormat, HugeSpsGivesNoFormatAndPixelCapApplies) {
    const Bytes pps{0x68, 0xCE, 0x38, 0x80};
    auto huge = qvtest::makeSps({.level = 52, .widthMbs = 1024, .heightMapUnits = 1024});
    auto d = VideoFormatDescription::create(huge, pps);
    ASSERT_FALSE(d);
    EXPECT_NE(d.error().find("exceeds 8192"), std::string::npos) << d.error();
    auto hd = qvtest::makeSps({.profile = 100, .widthMbs = 120, .heightMapUnits = 68, .cropBottom = 4});
    EXPECT_TRUE(VideoFormatDescription::create(hd, pps));
    EXPECT_FALSE(VideoFormatDescription::create(hd, pps, 1920 * 1080 - 1));
    EXPECT_FALSE(VideoFormatDescription::create(hd, Bytes{0x65, 1}));
}

// The expected record is version 1, then the three SPS bytes after its header (0x64 0x00 0x1F) and
// two fixed bytes. A 2-byte length and the SPS follow, then a count of 1 and a 2-byte length and
// the PPS. Swapping the arguments must fail.
TEST(AvcC, LayoutOfTheRecord) {
    const Bytes sps{0x67, 0x64, 0x00, 0x1F, 0xAC};
    const Bytes pps{0x68, 0xEE};
    auto avcC = h264::makeAvcC(sps, pps);
    ASSERT_TRUE(avcC);
    const Bytes expected{1, 0x64, 0x00, 0x1F, 0xFF, 0xE1, 0, 5, 0x67, 0x64, 0x00, 0x1F, 0xAC, 1, 0, 2, 0x68, 0xEE};
    EXPECT_EQ(*avcC, expected);
    EXPECT_FALSE(h264::makeAvcC(pps, sps));
}

} // namespace
