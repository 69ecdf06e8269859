#pragma once
// Wire constants of the cable link and the UDP fast-input lane, in one place because the desktop
// companion service must use exactly the same values (docs/fast-input-lane.md lists them for it).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace quorvellan::fastlane {

// --- USB cable link ---------------------------------------------------------------------------
inline constexpr std::uint16_t cablePort = 4179;
inline constexpr double cableInboundTimeout = 8.0;
inline constexpr std::size_t cableMaximumFrameBytes = 12'582'912; // 0xC00000
inline constexpr std::size_t cableMediaBudgetBytes = 524'288;
inline constexpr std::size_t cableReceiveMaximum = 65'536;
// First bytes of a media frame; any payload starting with them is binary even when it is valid UTF-8.
// (The media frame type lives in the session library, above the links, so its magic is repeated here.)
inline constexpr std::string_view mediaMagic = "TVMP";

// --- Token lane ---------------------------------------------------------------------------------
inline constexpr std::string_view tokenMagic = "QVT2";
inline constexpr std::string_view tokenAckMagic = "QVTA";
inline constexpr std::uint16_t defaultDesktopPort = 4177;
inline constexpr std::size_t tokenHeaderBytes = 25;
inline constexpr std::size_t maximumTokenBytes = 255;

// --- Authenticated lane -------------------------------------------------------------------------
inline constexpr std::string_view secureMagic = "QVT3";       // AES-256-GCM
inline constexpr std::string_view legacySecureMagic = "QVT4"; // AES-256-CBC + truncated HMAC-SHA256
inline constexpr std::string_view trackpadAckMagic = "QVA3";
inline constexpr std::string_view gamepadAckMagic = "QVG3";
inline constexpr std::string_view legacyTrackpadAckMagic = "QVA4";
inline constexpr std::string_view legacyGamepadAckMagic = "QVG4";
inline constexpr std::uint8_t datagramVersion = 1;
inline constexpr std::uint8_t gamepadKindByte = 8;

inline constexpr std::size_t sessionIdBytes = 16;
inline constexpr std::size_t sessionKeyBytes = 32;
inline constexpr std::size_t noncePrefixBytes = 4;
inline constexpr std::size_t headerBytes = 30;
inline constexpr std::size_t trackpadPlaintextBytes = 10;
inline constexpr std::size_t gamepadPlaintextBytes = 12;
inline constexpr std::size_t tagBytes = 16;
inline constexpr std::size_t secureTrackpadDatagramBytes = headerBytes + trackpadPlaintextBytes + tagBytes; // 56
inline constexpr std::size_t secureGamepadDatagramBytes = headerBytes + gamepadPlaintextBytes + tagBytes;   // 58
inline constexpr std::size_t legacyTrackpadDatagramBytes = headerBytes + 16 + tagBytes;                    // 62
inline constexpr std::size_t acknowledgementBytes = 45;

// Our choice of the protocol's free constants (the desktop must use the same):
// HMAC-SHA256(key, encryptionLabel) -> the CBC key of "QVT4" datagrams (24 ASCII bytes).
inline constexpr std::string_view encryptionLabel = "qv-fastlane-cbc-enc-v1.0";
// HMAC-SHA256(key, authenticationLabel) -> the MAC key of "QVT4" and "QVA4"/"QVG4" (28 ASCII bytes).
inline constexpr std::string_view authenticationLabel = "qv-fastlane-hmac-auth-key-v1";
// First 16 bytes of the HMAC message that derives each "QVT4" IV (16 ASCII bytes).
inline constexpr std::string_view ivLabel = "qv-fastlane-iv01";
// XORed into the first nonce byte: gamepad datagrams and "QVG3" acknowledgements ...
inline constexpr std::uint8_t gamepadDomainByte = 0x47;
// ... and every acknowledgement (desktop to phone).
inline constexpr std::uint8_t directionByte = 0x80;

static_assert(encryptionLabel.size() == 24);
static_assert(authenticationLabel.size() == 28);
static_assert(ivLabel.size() == 16);
static_assert(gamepadDomainByte != 0 && directionByte != 0 && gamepadDomainByte != directionByte);

// Health: an acknowledgement at most this old keeps a lane healthy.
inline constexpr double acknowledgementHealthWindow = 2.5;

} // namespace quorvellan::fastlane
