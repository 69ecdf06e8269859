// Acknowledgement checks against a fixed session: any input must be answered without a crash, and
// an input accepted by the GCM check must also be accepted again after a round trip (no state).
#include "Quorvellan/links/SecureSession.hpp"

#include <cstdint>
#include <cstdlib>

using namespace quorvellan;

namespace {
const SecureSession& session() {
    static const SecureSession s = [] {
        std::array<std::uint8_t, 16> id{};
        std::array<std::uint8_t, 32> key{};
        std::array<std::uint8_t, 4> prefix{0xA1, 0xB2, 0xC3, 0xD4};
        for (std::size_t i = 0; i < id.size(); ++i) id[i] = static_cast<std::uint8_t>(0x10 + i);
        for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(7 * i + 3);
        return SecureSession::make(id, key, prefix);
    }();
    return s;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> d(data, size);
    bool secure = securelane::verifySecureAcknowledgement(d, session());
    bool legacy = securelane::verifyLegacySecureAcknowledgement(d, session());
    if (secure && legacy) std::abort(); // the magics of the two checks never overlap
    if ((secure || legacy) && size != 45) std::abort();
    if (secure != securelane::verifySecureAcknowledgement(d, session())) std::abort();
    return 0;
}
