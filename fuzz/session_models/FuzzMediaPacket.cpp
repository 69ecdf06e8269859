// Media frames from the desktop: decoding never reads past the buffer, and what decodes re-encodes to
// the bytes it came from (up to the end of its payload).
#include "Quorvellan/session/MediaStreamPacket.hpp"

#include <cstdint>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvellan;
    const std::span<const std::uint8_t> bytes(data, size);
    auto header = MediaPacketHeader::decode(bytes);
    auto packet = MediaPacket::decode(bytes);
    if (packet && !header) std::abort();
    if (header) {
        if (!header->mediaChannel() || !header->mediaPacketType()) std::abort();
        auto encoded = header->encode();
        if (std::memcmp(encoded.data(), data, mediaStreamHeaderSize) != 0) std::abort();
    }
    if (packet) {
        auto encoded = packet->encode();
        if (encoded.size() > size || std::memcmp(encoded.data(), data, encoded.size()) != 0) std::abort();
    }
    return 0;
}
