// Acknowledgement checks against a fixed session. Every input is tried twice:
//  - as it came: any bytes must be answered without a crash, and random bytes carry no valid tag;
//  - sealed: its first 29 bytes (magic, version, session id, seq) get the tag and the MAC the desktop
//    would compute under the fixed test key, so the checks behind the tag are explored too. A sealed
//    datagram must then be accepted exactly when its envelope is right, and by one check only; one
//    flipped bit (chosen by the input) must make it fail.
#include "Quorvellan/links/FastLaneProtocol.hpp"
#include "Quorvellan/links/SecureSession.hpp"

#include "platform/security/Crypto.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

using namespace quorvellan;
namespace fl = quorvellan::fastlane;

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

bool magicIs(std::span<const std::uint8_t> d, std::string_view magic) {
    return d.size() >= 4 && std::memcmp(d.data(), magic.data(), 4) == 0;
}

// The 45-byte layout with the right version and session id, and one of these magics.
bool envelopeRight(std::span<const std::uint8_t> d, std::string_view magicA, std::string_view magicB) {
    return d.size() == 45 && (magicIs(d, magicA) || magicIs(d, magicB)) && d[4] == 1 &&
           std::memcmp(d.data() + 5, session().id.data(), 16) == 0;
}

// The desktop's side, written out from the format rather than taken from the code under test.
std::vector<std::uint8_t> sealedWithTag(std::span<const std::uint8_t> prefix29) {
    const bool gamepad = magicIs(prefix29, fl::gamepadAckMagic);
    std::array<std::uint8_t, 12> nonce{};
    std::memcpy(nonce.data(), session().noncePrefix.data(), 4);
    nonce[0] ^= fl::directionByte;
    if (gamepad) nonce[0] ^= fl::gamepadDomainByte;
    std::memcpy(nonce.data() + 4, prefix29.data() + 21, 8); // seq, little-endian on the wire already
    auto tag = platform::crypto::aes256GcmSeal(session().key, nonce, {}, prefix29);
    if (!tag || tag->size() != 16) std::abort();
    std::vector<std::uint8_t> out(prefix29.begin(), prefix29.end());
    out.insert(out.end(), tag->begin(), tag->end());
    return out;
}

std::vector<std::uint8_t> sealedWithMac(std::span<const std::uint8_t> prefix29) {
    auto mac = platform::crypto::hmacSha256(session().legacyAuthenticationKey, prefix29);
    std::vector<std::uint8_t> out(prefix29.begin(), prefix29.end());
    out.insert(out.end(), mac.begin(), mac.begin() + 16);
    return out;
}

void checkSealed(const std::vector<std::uint8_t>& sealed, bool gcm, std::size_t flip) {
    const bool secure = securelane::verifySecureAcknowledgement(sealed, session());
    const bool legacy = securelane::verifyLegacySecureAcknowledgement(sealed, session());
    const bool expected = gcm ? envelopeRight(sealed, fl::trackpadAckMagic, fl::gamepadAckMagic)
                              : envelopeRight(sealed, fl::legacyTrackpadAckMagic, fl::legacyGamepadAckMagic);
    if ((gcm ? secure : legacy) != expected) std::abort();
    if (gcm ? legacy : secure) std::abort(); // a tag is never a MAC, nor the other way round
    if (!expected) return;
    auto damaged = sealed;
    damaged[flip % damaged.size()] ^= static_cast<std::uint8_t>(1u << (flip / damaged.size() % 8));
    if (securelane::verifySecureAcknowledgement(damaged, session()) ||
        securelane::verifyLegacySecureAcknowledgement(damaged, session()))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::span<const std::uint8_t> d(data, size);
    bool secure = securelane::verifySecureAcknowledgement(d, session());
    bool legacy = securelane::verifyLegacySecureAcknowledgement(d, session());
    if (secure && legacy) std::abort(); // the magics of the two checks never overlap
    if ((secure || legacy) && size != 45) std::abort();
    if (secure != securelane::verifySecureAcknowledgement(d, session())) std::abort();

    if (size < 29) return 0;
    // Byte 29 onwards, when present, picks the bit to flip; its length is not the datagram's.
    std::size_t flip = 0;
    for (std::size_t i = 29; i < std::min<std::size_t>(size, 31); ++i) flip = flip * 256 + data[i];
    checkSealed(sealedWithTag(d.first(29)), true, flip);
    checkSealed(sealedWithMac(d.first(29)), false, flip);
    return 0;
}
