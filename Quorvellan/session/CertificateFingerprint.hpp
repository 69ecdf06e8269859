#pragma once
// The one normal form of a certificate fingerprint, and the fingerprint of certificate bytes. Pinning
// compares the two as plain strings, so every stored or typed fingerprint goes through normalize().
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace quorvellan::CertificateFingerprint {

// Lower-cased, then every character that is not a hexadecimal digit dropped (colons, spaces, dashes,
// other letters, any non-ASCII byte). No length is enforced: a result that is not 64 digits never
// matches a certificate, and an empty one matches nothing.
std::string normalize(std::string_view text);

// SHA-256 of the bytes (a certificate's DER encoding) as 64 lower-case hexadecimal digits.
std::string sha256Hex(std::span<const std::uint8_t> data);

} // namespace quorvellan::CertificateFingerprint
