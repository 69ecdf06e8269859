/*
 * Converts media frames between their in-memory header-and-payload form and the fixed 24-byte
 * big-endian wire layout. Two local helpers write and read unsigned integers most significant byte
 * first, encodeInto places each header field at its fixed offset, and both encode() methods build
 * on it. MediaPacket::decode validates the header through MediaPacketHeader::decode, then checks
 * that the buffer holds the claimed payload before copying it.
 */
#include "Quorvellan/session/MediaStreamPacket.hpp"

#include <algorithm>

namespace quorvellan {

namespace {

// Writes the sizeof(T) bytes of value most significant first: for a std::uint16_t of 258 (0x0102),
// out[0] gets 258 >> 8 = 1 and out[1] gets 258 cut to one byte, 2.
template <class T> void putBigEndian(std::uint8_t* out, T value) {
    for (std::size_t i = 0; i < sizeof(T); ++i)
        out[i] = static_cast<std::uint8_t>(value >> (8 * (sizeof(T) - 1 - i)));
}

// The reverse of putBigEndian: each step shifts the running value left one byte and ors in the
// next byte, so the bytes 1, 2 read as a std::uint16_t give 258; the cast keeps the result in T
// after the shift promotes it to int.
template <class T> T getBigEndian(const std::uint8_t* in) {
    T value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i) value = static_cast<T>((value << 8) | in[i]);
    return value;
}

} // namespace

std::optional<MediaChannel> MediaPacketHeader::mediaChannel() const {
    // A raw value at or past the case count has no enumerator, so it yields none instead of an
    // unnamed enum value.
    if (channel >= mediaChannelCount) return std::nullopt;
    return static_cast<MediaChannel>(channel);
}

std::optional<MediaPacketType> MediaPacketHeader::mediaPacketType() const {
    if (packetType >= mediaPacketTypeCount) return std::nullopt;
    return static_cast<MediaPacketType>(packetType);
}

// Offsets follow the header table: magic at 0, channel 4, type 5, flags 6, length 8, sequence 12,
// timestamp 16, which together fill all 24 bytes; the fixed-size span makes the caller supply
// exactly that room.
void MediaPacketHeader::encodeInto(std::span<std::uint8_t, mediaStreamHeaderSize> out) const {
    std::uint8_t* p = out.data();
    putBigEndian(p + 0, magic);
    p[4] = channel;
    p[5] = packetType;
    putBigEndian(p + 6, flags);
    putBigEndian(p + 8, payloadLength);
    putBigEndian(p + 12, sequence);
    putBigEndian(p + 16, timestampUs);
}

std::vector<std::uint8_t> MediaPacketHeader::encode() const {
    std::vector<std::uint8_t> out(mediaStreamHeaderSize);
    encodeInto(std::span<std::uint8_t, mediaStreamHeaderSize>(out.data(), mediaStreamHeaderSize));
    return out;
}

std::optional<MediaPacketHeader> MediaPacketHeader::decode(std::span<const std::uint8_t> data) {
    if (data.size() < mediaStreamHeaderSize) return std::nullopt;
    const std::uint8_t* p = data.data();
    // The size check has to come first, because the reads below reach byte 23; the magic is
    // checked before the channel and type ranges.
    if (getBigEndian<std::uint32_t>(p) != mediaStreamMagic) return std::nullopt;
    if (p[4] >= mediaChannelCount || p[5] >= mediaPacketTypeCount) return std::nullopt;
    return MediaPacketHeader(mediaStreamMagic, p[4], p[5], getBigEndian<std::uint16_t>(p + 6),
                             getBigEndian<std::uint32_t>(p + 8), getBigEndian<std::uint32_t>(p + 12),
                             getBigEndian<std::uint64_t>(p + 16));
}

MediaPacket::MediaPacket(MediaPacketHeader h, std::vector<std::uint8_t> bytes)
    : header(h), payload(std::move(bytes)) {
    // Overriding the length keeps encode() consistent: the header always states how many payload
    // bytes follow it.
    header.payloadLength = static_cast<std::uint32_t>(payload.size());
}

std::vector<std::uint8_t> MediaPacket::encode() const {
    std::vector<std::uint8_t> out(mediaStreamHeaderSize + payload.size());
    header.encodeInto(std::span<std::uint8_t, mediaStreamHeaderSize>(out.data(), mediaStreamHeaderSize));
    // The payload starts right after the 24 header bytes; out was sized for both up front, so the
    // copy needs no growth.
    std::copy(payload.begin(), payload.end(), out.begin() + mediaStreamHeaderSize);
    return out;
}

std::optional<MediaPacket> MediaPacket::decode(std::span<const std::uint8_t> data) {
    auto header = MediaPacketHeader::decode(data);
    if (!header) return std::nullopt;
    // Compared without adding to the length, so a claimed 4 GiB cannot wrap around.
    if (data.size() - mediaStreamHeaderSize < header->payloadLength) return std::nullopt;
    const auto* begin = data.data() + mediaStreamHeaderSize;
    return MediaPacket(*header, std::vector<std::uint8_t>(begin, begin + header->payloadLength));
}

} // namespace quorvellan
