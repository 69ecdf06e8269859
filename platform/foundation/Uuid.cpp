/*
 * Fills 16 bytes from getrandom, stamps the version-4 and variant bits, and prints them as
 * upper-case hex.
 */
#include "platform/foundation/Uuid.hpp"

#include <sys/random.h>

#include <cerrno>

namespace platform {

std::optional<Uuid> Uuid::random() {
    std::array<std::uint8_t, 16> b{};
    std::size_t got = 0;
    while (got < b.size()) {
        // getrandom may return fewer bytes than asked or fail with EINTR, so the loop retries
        // until all 16 arrive.
        ssize_t n = ::getrandom(b.data() + got, b.size() - got, 0);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return std::nullopt;
        }
        got += static_cast<std::size_t>(n);
    }
    b[6] = static_cast<std::uint8_t>((b[6] & 0x0F) | 0x40); // version 4
    b[8] = static_cast<std::uint8_t>((b[8] & 0x3F) | 0x80); // RFC 4122 variant
    return Uuid(b);
}

std::string Uuid::string() const {
    static const char* digits = "0123456789ABCDEF";
    std::string s;
    s.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // A dash before bytes 4, 6, 8 and 10 gives 32 hex digits plus 4 dashes, 36 characters.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            s += '-';
        s += digits[bytes_[i] >> 4];
        s += digits[bytes_[i] & 15];
    }
    return s;
}

} // namespace platform
