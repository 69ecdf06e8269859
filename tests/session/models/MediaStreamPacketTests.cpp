/*
 * Tests the 24-byte media packet header and the packet around it. The header holds the magic,
 * channel, type, flags, payload length, sequence and timestamp, with every multi-byte field
 * big-endian. The tests pin the exact bytes with golden vectors and list which channels, types and
 * lengths decode accepts. They also check that a packet needs its whole declared payload and
 * ignores trailing bytes, and that the packet constructor stores the payload's real length over
 * whatever the header claimed.
 */
#include "Quorvellan/session/MediaStreamPacket.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Builds a header only, with sequence 7 and timestamp 42. The length is a claim: no payload bytes
// are appended.
Bytes header(std::uint8_t channel, std::uint8_t type, std::uint16_t flags, std::uint32_t length) {
    return MediaPacketHeader(mediaStreamMagic, channel, type, flags, length, 7, 42).encode();
}

Bytes truncated(Bytes b, std::size_t n) {
    b.resize(n);
    return b;
}

} // namespace

TEST(MediaPacketHeader, GoldenBytes) {
    const MediaPacketHeader h(MediaChannel::cameraVideo, MediaPacketType::keyframe,
                              MediaFlags::keyframe() | MediaFlags::compressed(), 258, 1, 1);
    // The fields take 4+1+1+2+4+4+8 = 24 bytes. Flags 0x0005 is keyframe (1) ORed with compressed
    // (4).
    const Bytes golden = {
        'T', 'V', 'M', 'P',                            // magic
        0x01,                                          // channel: cameraVideo
        0x01,                                          // packetType: keyframe
        0x00, 0x05,                                    // flags: keyframe | compressed
        0x00, 0x00, 0x01, 0x02,                        // payloadLength 258
        0x00, 0x00, 0x00, 0x01,                        // sequence 1
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01 // timestampUs 1
    };
    EXPECT_EQ(h.encode(), golden);
    EXPECT_EQ(MediaPacketHeader::decode(golden), h);

    // Every multi-byte field big-endian, with all bytes distinct so a swapped offset shows.
    const MediaPacketHeader wide(mediaStreamMagic, 6, 4, 0xA1B2, 0xC1C2C3C4, 0xD1D2D3D4, 0xE1E2E3E4E5E6E7E8ull);
    const Bytes wideBytes = {'T',  'V',  'M',  'P',  0x06, 0x04, 0xA1, 0xB2, 0xC1, 0xC2, 0xC3, 0xC4,
                             0xD1, 0xD2, 0xD3, 0xD4, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8};
    EXPECT_EQ(wide.encode(), wideBytes);
    EXPECT_EQ(MediaPacketHeader::decode(wideBytes), wide);
    EXPECT_EQ(mediaStreamMagic, 0x54564D50u);
}

TEST(MediaPacketHeader, DecodeRejects) {
    struct Case {
        const char* name;
        Bytes bytes;
        bool ok;
    } cases[] = {
        {"empty", {}, false},
        {"23 bytes", truncated(header(1, 0, 0, 0), 23), false},
        {"24 bytes", header(1, 0, 0, 0), true},
        {"channel 6", header(6, 0, 0, 0), true},
        {"channel 7", header(7, 0, 0, 0), false},
        {"channel 255", header(255, 0, 0, 0), false},
        {"type 4", header(0, 4, 0, 0), true},
        {"type 5", header(0, 5, 0, 0), false},
        {"flags 65535", header(3, 0, 0xFFFF, 0), true},
    };
    for (auto& c : cases) EXPECT_EQ(MediaPacketHeader::decode(c.bytes).has_value(), c.ok) << c.name;

    Bytes wrongMagic = header(1, 0, 0, 0);
    wrongMagic[3] = 'Q';
    EXPECT_FALSE(MediaPacketHeader::decode(wrongMagic).has_value());
    // Unknown flag bits survive decoding: all 16 come back in rawValue.
    EXPECT_EQ(MediaPacketHeader::decode(header(3, 0, 0xFFFF, 0))->mediaFlags().rawValue, 0xFFFF);
}

TEST(MediaPacket, DecodeNeedsTheWholePayloadAndIgnoresTheRest) {
    // Length 10 with 9 payload bytes makes 33 bytes, which fails. Seven more bytes make 40: the
    // first 10 become the payload and the other 6 are ignored.
    Bytes buf = header(3, 1, 1, 10);
    for (int i = 0; i < 9; ++i) buf.push_back(static_cast<std::uint8_t>(i));
    EXPECT_FALSE(MediaPacket::decode(buf).has_value()); // 33 bytes

    for (int i = 9; i < 16; ++i) buf.push_back(static_cast<std::uint8_t>(i)); // 40 bytes
    auto p = MediaPacket::decode(buf);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->payload, (Bytes{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(p->header.payloadLength, 10u);
    EXPECT_EQ(p->header.mediaChannel(), MediaChannel::secondScreenVideo);

    // A zero length with exactly 24 bytes decodes to an empty payload.
    auto empty = MediaPacket::decode(header(2, 0, 0, 0));
    ASSERT_TRUE(empty.has_value());
    EXPECT_TRUE(empty->payload.empty());

    // A claimed length near 4 GiB must not wrap the bounds check.
    EXPECT_FALSE(MediaPacket::decode(header(3, 0, 0, 0xFFFFFFFF)).has_value());
}

TEST(MediaPacket, ConstructorStoresTheTrueLength) {
    // The header claims 99 bytes, but the constructor stores 3. The wire form is 24+3 = 27 bytes
    // and decodes back to an equal packet.
    MediaPacketHeader h(MediaChannel::microphoneAudio, MediaPacketType::data, MediaFlags::none(), 99, 1, 5);
    MediaPacket p(h, Bytes{1, 2, 3});
    EXPECT_EQ(p.header.payloadLength, 3u);
    const Bytes wire = p.encode();
    ASSERT_EQ(wire.size(), 27u);
    EXPECT_EQ(Bytes(wire.begin() + 24, wire.end()), (Bytes{1, 2, 3}));
    EXPECT_EQ(MediaPacket::decode(wire), p);
}
