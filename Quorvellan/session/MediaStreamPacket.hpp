#pragma once
// The media frame shared by every media stream: a fixed 24-byte big-endian header and a payload.
// One frame is one WebSocket binary message or one cable frame; neither link adds anything to it.
//
//   0       4    5       6       8              12         16                  24
//   +-------+----+-------+-------+--------------+----------+-------------------+---------
//   | "TVMP"| ch | type  | flags | payloadLength| sequence | timestampUs       | payload
//   +-------+----+-------+-------+--------------+----------+-------------------+---------
//     u32     u8   u8      u16     u32            u32        u64 (µs since 1970)
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace quorvellan {

// "TVMP" read as a big-endian number.
inline constexpr std::uint32_t mediaStreamMagic = 0x54564D50u;
inline constexpr std::size_t mediaStreamHeaderSize = 24;

enum class MediaChannel : std::uint8_t {
    control = 0,
    cameraVideo = 1,
    microphoneAudio = 2,
    secondScreenVideo = 3,
    touchInput = 4,
    secondScreenCursor = 5,
    speakerAudio = 6,
};
inline constexpr std::uint8_t mediaChannelCount = 7;

enum class MediaPacketType : std::uint8_t {
    data = 0,
    keyframe = 1,
    config = 2,
    heartbeat = 3,
    reset = 4,
};
inline constexpr std::uint8_t mediaPacketTypeCount = 5;

// An option set over 16 bits; bits without a name are carried unchanged.
struct MediaFlags {
    std::uint16_t rawValue = 0;

    static constexpr MediaFlags none() { return {0}; }
    static constexpr MediaFlags keyframe() { return {1}; }
    static constexpr MediaFlags endOfFrame() { return {2}; }
    static constexpr MediaFlags compressed() { return {4}; }

    constexpr bool contains(MediaFlags other) const { return (rawValue & other.rawValue) == other.rawValue; }
    constexpr MediaFlags operator|(MediaFlags other) const {
        return {static_cast<std::uint16_t>(rawValue | other.rawValue)};
    }
    constexpr bool operator==(const MediaFlags&) const = default;
};

struct MediaPacketHeader {
    std::uint32_t magic = mediaStreamMagic;
    std::uint8_t channel = 0;    // MediaChannel raw value
    std::uint8_t packetType = 0; // MediaPacketType raw value
    std::uint16_t flags = 0;     // MediaFlags raw value
    std::uint32_t payloadLength = 0;
    std::uint32_t sequence = 0;
    std::uint64_t timestampUs = 0; // wall-clock microseconds since 1970 when the sender made the frame

    constexpr MediaPacketHeader() = default;
    constexpr MediaPacketHeader(std::uint32_t magic, std::uint8_t channel, std::uint8_t packetType,
                                std::uint16_t flags, std::uint32_t payloadLength, std::uint32_t sequence,
                                std::uint64_t timestampUs)
        : magic(magic), channel(channel), packetType(packetType), flags(flags), payloadLength(payloadLength),
          sequence(sequence), timestampUs(timestampUs) {}
    constexpr MediaPacketHeader(MediaChannel channel, MediaPacketType packetType, MediaFlags flags,
                                std::uint32_t payloadLength, std::uint32_t sequence, std::uint64_t timestampUs)
        : MediaPacketHeader(mediaStreamMagic, static_cast<std::uint8_t>(channel),
                            static_cast<std::uint8_t>(packetType), flags.rawValue, payloadLength, sequence,
                            timestampUs) {}

    // The channel and type as cases; decode() guarantees both exist for a decoded header.
    std::optional<MediaChannel> mediaChannel() const;
    std::optional<MediaPacketType> mediaPacketType() const;
    MediaFlags mediaFlags() const { return {flags}; }

    // The 24 header bytes; payloadLength is written as stored.
    std::vector<std::uint8_t> encode() const;
    void encodeInto(std::span<std::uint8_t, mediaStreamHeaderSize> out) const;
    // None when shorter than 24 bytes, the magic is wrong, or the channel or type has no case.
    // Reads only the first 24 bytes; flags are not checked.
    static std::optional<MediaPacketHeader> decode(std::span<const std::uint8_t> data);

    bool operator==(const MediaPacketHeader&) const = default;
};

struct MediaPacket {
    MediaPacketHeader header;
    std::vector<std::uint8_t> payload;

    MediaPacket() = default;
    // Stores both and sets header.payloadLength to the payload's size, whatever the caller put there.
    MediaPacket(MediaPacketHeader header, std::vector<std::uint8_t> payload);

    // Header bytes followed by the payload, unchanged. (Links cap a frame at 12 MiB, far below what
    // the 32-bit length can describe.)
    std::vector<std::uint8_t> encode() const;
    // None when the header does not decode or the buffer holds fewer than 24 + payloadLength bytes;
    // bytes after the payload are ignored.
    static std::optional<MediaPacket> decode(std::span<const std::uint8_t> data);

    bool operator==(const MediaPacket&) const = default;
};

} // namespace quorvellan
