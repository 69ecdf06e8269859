/*
 * Builds and checks the datagrams of the authenticated fast-input lane. make stores a session's
 * id, key and nonce prefix and derives two keys from the session key for the legacy format. Each
 * payload is a 30-byte header followed by one of two bodies. "QVT3" carries AES-256-GCM output,
 * sealed with the header as associated data and a nonce from nonceData. "QVT4" carries one
 * AES-256-CBC block plus a truncated HMAC. The verify functions accept 45-byte acknowledgements
 * from the desktop, checking either a GCM tag under a desktop-direction nonce or a truncated HMAC.
 */
#include "Quorvellan/links/SecureSession.hpp"

#include "platform/security/Crypto.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string_view>
#include <utility>

namespace quorvellan {

namespace crypto = platform::crypto;
namespace fl = fastlane;

SecureSession SecureSession::make(const std::array<std::uint8_t, 16>& id, const std::array<std::uint8_t, 32>& key,
                                  const std::array<std::uint8_t, 4>& noncePrefix) {
    SecureSession s;
    s.id = id;
    s.key = key;
    s.noncePrefix = noncePrefix;
    // Both legacy keys are HMAC-SHA256 of the session key over a fixed label, so each side can
    // derive them from the session key alone.
    s.legacyEncryptionKey = crypto::hmacSha256(key, crypto::view(fl::encryptionLabel));
    s.legacyAuthenticationKey = crypto::hmacSha256(key, crypto::view(fl::authenticationLabel));
    return s;
}

namespace securelane {

namespace {

void putU64(std::uint8_t* p, std::uint64_t v) {
    // Little-endian: byte i holds bits 8i to 8i+7, so 1 is written as 01 followed by seven zero
    // bytes.
    for (int i = 0; i < 8; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::uint64_t getU64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    // Reads the same order back, feeding the most significant byte p[7] into the accumulator
    // first.
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

void putU16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}

void putF32(std::uint8_t* p, float f) {
    std::uint32_t bits;
    // memcpy takes the float's raw bits, which are then written little-endian like the integers.
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bits >> (8 * i));
}

bool hasMagic(ByteView d, std::string_view magic) {
    return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

std::array<std::uint8_t, fl::headerBytes> header(std::string_view magic, std::uint8_t kind, const SecureSession& s,
                                                 std::uint64_t seq) {
    std::array<std::uint8_t, fl::headerBytes> h{};
    // Layout: magic in bytes 0-3, version 4, kind 5, session id 6-21, sequence 22-29, for 30 bytes
    // in all.
    std::memcpy(h.data(), magic.data(), 4);
    h[4] = fl::datagramVersion;
    h[5] = kind;
    std::memcpy(h.data() + 6, s.id.data(), 16);
    putU64(h.data() + 22, seq);
    return h;
}

std::array<std::uint8_t, fl::trackpadPlaintextBytes> trackpadPlaintext(float dx, float dy, std::uint8_t fingers,
                                                                       std::uint8_t metadata) {
    std::array<std::uint8_t, fl::trackpadPlaintextBytes> p{};
    putF32(p.data(), dx);
    putF32(p.data() + 4, dy);
    // dx fills bytes 0-3 and dy bytes 4-7, followed by the fingers byte and the metadata byte.
    p[8] = fingers;
    p[9] = metadata;
    return p;
}

// The acknowledgement fields every variant shares: length, magic, version, session id.
bool ackEnvelopeMatches(ByteView d, const SecureSession& s, std::string_view magicA, std::string_view magicB) {
    // Acknowledgement layout: magic 0-3, version 4, session id 5-20, sequence 21-28, then a
    // 16-byte tag or MAC in 29-44.
    if (d.size() != fl::acknowledgementBytes) return false;
    if (!hasMagic(d, magicA) && !hasMagic(d, magicB)) return false;
    if (d[4] != fl::datagramVersion) return false;
    return std::memcmp(d.data() + 5, s.id.data(), 16) == 0;
}

} // namespace

std::array<std::uint8_t, 12> nonceData(const SecureSession& s, std::uint64_t seq, bool serverDirection,
                                       bool gamepadDomain) {
    std::array<std::uint8_t, 12> n{};
    std::memcpy(n.data(), s.noncePrefix.data(), 4);
    // The two XORs keep the four combinations of direction and domain apart under one key. With a
    // prefix starting 0x12, a gamepad acknowledgement uses 0xD5 (0x12 ^ 0x47 ^ 0x80).
    if (gamepadDomain) n[0] ^= fl::gamepadDomainByte;
    if (serverDirection) n[0] ^= fl::directionByte;
    putU64(n.data() + 4, seq);
    return n;
}

std::array<std::uint8_t, 16> legacyPacketIV(const SecureSession& s, std::uint64_t seq, bool serverDirection,
                                            bool gamepadDomain) {
    // ivLabel(16) | noncePrefix(4) | serverDirection(1) | gamepadDomain(1) | seq(8)
    std::array<std::uint8_t, 30> msg{};
    std::memcpy(msg.data(), fl::ivLabel.data(), 16);
    std::memcpy(msg.data() + 16, s.noncePrefix.data(), 4);
    msg[20] = serverDirection ? 1 : 0;
    msg[21] = gamepadDomain ? 1 : 0;
    putU64(msg.data() + 22, seq);
    // The IV is keyed with the session key itself, not the derived legacy keys; the first half of
    // the 32-byte MAC becomes the IV.
    auto mac = crypto::hmacSha256(s.key, msg);
    std::array<std::uint8_t, 16> iv{};
    std::memcpy(iv.data(), mac.data(), 16);
    return iv;
}

std::array<std::uint8_t, 32> hmacSHA256(ByteView key, ByteView data) { return crypto::hmacSha256(key, data); }

std::optional<Bytes> aesCBCEncrypt(ByteView plaintext, ByteView key, ByteView iv) {
    // Any other key or IV size returns nothing without reaching the cipher.
    if (key.size() != 32 || iv.size() != 16) return std::nullopt;
    return crypto::aes256CbcEncrypt(key, iv, plaintext);
}

std::optional<Bytes> securePayload(const SecureSession& s, TrackpadEventKind kind, std::uint64_t seq, float dx,
                                   float dy, std::uint8_t fingers, std::uint8_t metadata) {
    auto h = header(fl::secureMagic, static_cast<std::uint8_t>(kind), s, seq);
    auto plain = trackpadPlaintext(dx, dy, fingers, metadata);
    auto nonce = nonceData(s, seq, false, false);
    auto sealed = crypto::aes256GcmSeal(s.key, nonce, plain, h);
    // GCM output is the 10 ciphertext bytes plus the 16-byte tag; any other size counts as
    // failure. The datagram is 30 + 26 = 56 bytes.
    if (!sealed || sealed->size() != fl::trackpadPlaintextBytes + fl::tagBytes) return std::nullopt;
    Bytes out;
    out.reserve(fl::secureTrackpadDatagramBytes);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), sealed->begin(), sealed->end());
    return out;
}

std::optional<Bytes> secureGamepadPayload(const SecureSession& s, std::uint64_t seq,
                                          const std::set<std::string>& buttons, double leftX, double leftY,
                                          double rightX, double rightY, double leftTrigger, double rightTrigger) {
    auto h = header(fl::secureMagic, fl::gamepadKindByte, s, seq);
    std::array<std::uint8_t, fl::gamepadPlaintextBytes> plain{};
    // Plaintext: buttons in 0-1, left X/Y in 2-5, right X/Y in 6-9, triggers in 10 and 11. Axes
    // are signed values stored as their two's-complement 16 bits, little-endian.
    putU16(plain.data(), gamepadButtonMask(buttons));
    putU16(plain.data() + 2, static_cast<std::uint16_t>(gamepadAxis(leftX)));
    putU16(plain.data() + 4, static_cast<std::uint16_t>(gamepadAxis(leftY)));
    putU16(plain.data() + 6, static_cast<std::uint16_t>(gamepadAxis(rightX)));
    putU16(plain.data() + 8, static_cast<std::uint16_t>(gamepadAxis(rightY)));
    plain[10] = gamepadTrigger(leftTrigger);
    plain[11] = gamepadTrigger(rightTrigger);
    // The gamepad domain separates these nonces from trackpad nonces of the same sequence.
    auto nonce = nonceData(s, seq, false, true);
    auto sealed = crypto::aes256GcmSeal(s.key, nonce, plain, h);
    if (!sealed || sealed->size() != fl::gamepadPlaintextBytes + fl::tagBytes) return std::nullopt;
    Bytes out;
    out.reserve(fl::secureGamepadDatagramBytes);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), sealed->begin(), sealed->end());
    return out;
}

std::optional<Bytes> legacySecurePayload(const SecureSession& s, TrackpadEventKind kind, std::uint64_t seq,
                                         float dx, float dy, std::uint8_t fingers, std::uint8_t metadata) {
    auto h = header(fl::legacySecureMagic, static_cast<std::uint8_t>(kind), s, seq);
    auto plain = trackpadPlaintext(dx, dy, fingers, metadata);
    auto iv = legacyPacketIV(s, seq, false, false);
    auto cipher = aesCBCEncrypt(plain, s.legacyEncryptionKey, iv);
    // The ten plaintext bytes must come back as exactly one 16-byte CBC block; any other length is
    // refused.
    if (!cipher || cipher->size() != 16) return std::nullopt;
    Bytes out;
    out.reserve(fl::legacyTrackpadDatagramBytes);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), cipher->begin(), cipher->end());
    // MAC over header || ciphertext (46 bytes), truncated to 16.
    auto mac = crypto::hmacSha256(s.legacyAuthenticationKey, out);
    // Header, block and truncated MAC total 30 + 16 + 16 = 62 bytes.
    out.insert(out.end(), mac.begin(), mac.begin() + 16);
    return out;
}

bool verifySecureAcknowledgement(ByteView d, const SecureSession& s) {
    if (!ackEnvelopeMatches(d, s, fl::gamepadAckMagic, fl::trackpadAckMagic)) return false;
    // ackEnvelopeMatches has already accepted either magic; the gamepad magic selects the gamepad
    // nonce domain.
    bool gamepad = hasMagic(d, fl::gamepadAckMagic);
    std::uint64_t seq = getU64(d.data() + 21);
    // Passing true selects the desktop-to-phone direction.
    auto nonce = nonceData(s, seq, true, gamepad);
    // Empty ciphertext: the tag authenticates the 29-byte prefix alone.
    auto opened = crypto::aes256GcmOpen(s.key, nonce, d.subspan(29, 16), d.first(29));
    return opened.has_value();
}

bool verifyLegacySecureAcknowledgement(ByteView d, const SecureSession& s) {
    if (!ackEnvelopeMatches(d, s, fl::legacyTrackpadAckMagic, fl::legacyGamepadAckMagic)) return false;
    // The legacy MAC covers the same 29-byte prefix and is compared on its first 16 bytes,
    // whichever of the two legacy magics was used.
    auto mac = crypto::hmacSha256(s.legacyAuthenticationKey, d.first(29));
    return constantTimeEqual(ByteView(mac.data(), 16), d.subspan(29, 16));
}

bool constantTimeEqual(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    std::uint8_t acc = 0;
    // Each byte pair is examined however many differ, so the loop's time does not depend on where
    // the first difference lies; only differing lengths return early.
    for (std::size_t i = 0; i < a.size(); ++i) acc |= static_cast<std::uint8_t>(a[i] ^ b[i]);
    return acc == 0;
}

std::uint16_t gamepadButtonMask(const std::set<std::string>& buttons) {
    // The XInput button word's bit order.
    static constexpr std::pair<std::string_view, std::uint16_t> bits[] = {
        {"dpad_up", 0x0001},     {"dpad_down", 0x0002},    {"dpad_left", 0x0004}, {"dpad_right", 0x0008},
        {"start", 0x0010},       {"back", 0x0020},         {"left_stick", 0x0040}, {"right_stick", 0x0080},
        {"left_bumper", 0x0100}, {"right_bumper", 0x0200}, {"guide", 0x0400},     {"reserved", 0x0800},
        {"a", 0x1000},           {"b", 0x2000},            {"x", 0x4000},         {"y", 0x8000},
    };
    std::uint16_t mask = 0;
    // Names missing from the table are ignored; for example, {"a","start"} gives 0x1010.
    for (const auto& [name, bit] : bits)
        if (buttons.count(std::string(name))) mask |= bit;
    return mask;
}

std::int16_t gamepadAxis(double value) {
    // NaN counts as full positive deflection, and clamping also bounds infinities.
    double v = std::isnan(value) ? 1.0 : std::clamp(value, -1.0, 1.0);
    // Negative and positive halves scale differently, so -1 maps to -32768 and 1 to 32767. For
    // example, 0.5 gives 16383.5, which rounds to 16384.
    double scaled = v < 0 ? v * 32768.0 : v * 32767.0;
    return static_cast<std::int16_t>(std::round(scaled)); // std::round: halves away from zero
}

std::uint8_t gamepadTrigger(double value) {
    // NaN counts as a full press. Values above 1 cap at 1 and values below 0 become 0, so 0.5
    // gives 127.5, which rounds to 128.
    double v = std::isnan(value) ? 1.0 : std::min(value, 1.0);
    if (v < 0) v = 0;
    return static_cast<std::uint8_t>(std::round(v * 255.0));
}

} // namespace securelane
} // namespace quorvellan
