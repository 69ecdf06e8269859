#include "Quorvellan/session/CertificateFingerprint.hpp"

#include "platform/security/Crypto.hpp"

namespace quorvellan::CertificateFingerprint {

std::string normalize(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        // ASCII-only lower-casing: a non-ASCII letter is never a hexadecimal digit, so it is dropped
        // either way, and its UTF-8 bytes must not be mistaken for ASCII.
        char c = (ch >= 'A' && ch <= 'Z') ? static_cast<char>(ch - 'A' + 'a') : ch;
        if ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')) out.push_back(c);
    }
    return out;
}

std::string sha256Hex(std::span<const std::uint8_t> data) {
    const auto digest = platform::crypto::sha256(data);
    return platform::crypto::hexLower(digest);
}

} // namespace quorvellan::CertificateFingerprint
