#pragma once
// The authenticated fast-input lane's session and its datagram formats: "QVT3" (AES-256-GCM) trackpad
// and gamepad datagrams, "QVT4" (AES-256-CBC + truncated HMAC-SHA256) trackpad datagrams, and the
// checks of the desktop's "QVA3"/"QVG3"/"QVA4"/"QVG4" acknowledgements. Pure functions of the session
// and the input values: no state, safe on any thread.
//
// Every multi-byte integer and float is little-endian; floats are IEEE-754 single precision.
//
// Datagram header (30 bytes, readable in clear, authenticated):
//   0  4  magic "QVT3" | "QVT4"
//   4  1  version = 1
//   5  1  kind: EventKind 1-7, or 8 for a gamepad state
//   6 16  session id
//  22  8  seq (u64)
// followed by  QVT3 trackpad: 10-byte GCM ciphertext + 16-byte tag   (56)
//              QVT3 gamepad:  12-byte GCM ciphertext + 16-byte tag   (58)
//              QVT4 trackpad: 16-byte CBC ciphertext + 16-byte MAC   (62)
//
// GCM nonces are prefix(4, domain bytes XORed into byte 0) || seq(8): a nonce repeats under one key
// exactly when a seq repeats in one domain, so the caller must never reuse a seq within a session
// (one counter per domain, incremented by one owner or atomically).
#include "Quorvellan/links/FastLaneProtocol.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <vector>

namespace quorvellan {

// The trackpad event a datagram carries; the value is its wire byte.
enum class TrackpadEventKind : std::uint8_t {
    contact = 1,
    move = 2,
    scroll = 3,
    click = 4,
    mode = 5,
    button = 6,
    systemGesture = 7,
};

struct SecureSession {
    std::array<std::uint8_t, 16> id{};
    std::array<std::uint8_t, 32> key{};
    std::array<std::uint8_t, 4> noncePrefix{};
    std::array<std::uint8_t, 32> legacyEncryptionKey{};
    std::array<std::uint8_t, 32> legacyAuthenticationKey{};

    // Derives both legacy keys from `key`.
    static SecureSession make(const std::array<std::uint8_t, 16>& id, const std::array<std::uint8_t, 32>& key,
                              const std::array<std::uint8_t, 4>& noncePrefix);
    bool operator==(const SecureSession&) const = default;
};

namespace securelane {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

std::array<std::uint8_t, 12> nonceData(const SecureSession& session, std::uint64_t seq, bool serverDirection,
                                       bool gamepadDomain);
std::array<std::uint8_t, 16> legacyPacketIV(const SecureSession& session, std::uint64_t seq, bool serverDirection,
                                            bool gamepadDomain);
std::array<std::uint8_t, 32> hmacSHA256(ByteView key, ByteView data);
// AES-256-CBC with PKCS#7 padding; empty unless the key is 32 bytes and the IV 16.
std::optional<Bytes> aesCBCEncrypt(ByteView plaintext, ByteView key, ByteView iv);

std::optional<Bytes> securePayload(const SecureSession& session, TrackpadEventKind kind, std::uint64_t seq, float dx,
                                   float dy, std::uint8_t fingers, std::uint8_t metadata);
std::optional<Bytes> secureGamepadPayload(const SecureSession& session, std::uint64_t seq,
                                          const std::set<std::string>& buttons, double leftX, double leftY,
                                          double rightX, double rightY, double leftTrigger, double rightTrigger);
std::optional<Bytes> legacySecurePayload(const SecureSession& session, TrackpadEventKind kind, std::uint64_t seq,
                                         float dx, float dy, std::uint8_t fingers, std::uint8_t metadata);

// Acknowledgement (45 bytes): magic(4) version=1(1) session id(16) seq(8) tag-or-MAC(16).
bool verifySecureAcknowledgement(ByteView datagram, const SecureSession& session);
bool verifyLegacySecureAcknowledgement(ByteView datagram, const SecureSession& session);
bool constantTimeEqual(ByteView a, ByteView b);

std::uint16_t gamepadButtonMask(const std::set<std::string>& buttons);
std::int16_t gamepadAxis(double value);
std::uint8_t gamepadTrigger(double value);

} // namespace securelane
} // namespace quorvellan
