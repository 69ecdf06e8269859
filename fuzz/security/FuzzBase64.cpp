// Strict Base64 decoding of outside input (datagram fields, stored items).
#include "platform/security/Crypto.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace c = platform::crypto;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto decoded = c::base64Decode(text)) {
        // Only the canonical form is accepted, so encoding must give the input back exactly.
        if (c::base64Encode(*decoded) != text)
            std::abort();
        if (decoded->size() !=
            size / 4 * 3 - (size && text[size - 1] == '=') - (size > 1 && text[size - 2] == '='))
            std::abort();
    }
    // Any bytes survive the round trip.
    auto again = c::base64Decode(c::base64Encode(c::ByteView(data, size)));
    if (!again || !std::equal(again->begin(), again->end(), data, data + size) || again->size() != size)
        std::abort();
    return 0;
}
