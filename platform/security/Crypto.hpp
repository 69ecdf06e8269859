#pragma once
// Hashes, MACs, ciphers and random bytes on OpenSSL 3 EVP. Random bytes fail closed: there is no
// fallback generator, a failure is reported and the caller's attempt fails.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform::crypto {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView view(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

std::array<std::uint8_t, 20> sha1(ByteView data);
std::array<std::uint8_t, 32> sha256(ByteView data);
std::array<std::uint8_t, 32> hmacSha256(ByteView key, ByteView data);

// AES-256-GCM with a 12-byte nonce and a 16-byte tag. seal returns ciphertext || tag.
// Empty optional when the key or nonce has the wrong size (or OpenSSL fails).
std::optional<Bytes> aes256GcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad = {});
// Takes ciphertext || tag; empty optional when authentication fails.
std::optional<Bytes> aes256GcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad = {});

// AES-256-CBC with PKCS#7 padding and a 16-byte IV.
std::optional<Bytes> aes256CbcEncrypt(ByteView key, ByteView iv, ByteView plaintext);
std::optional<Bytes> aes256CbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext);

// Secure random bytes (RAND_bytes); false when the source fails: callers must not go on.
bool randomBytes(std::span<std::uint8_t> out);
std::optional<Bytes> randomBytes(std::size_t count);

// Compares in time that depends only on the lengths.
bool constantTimeEqual(ByteView a, ByteView b);

std::string base64Encode(ByteView data);
// Strict: standard alphabet, mandatory padding, no white space; empty optional otherwise.
std::optional<Bytes> base64Decode(std::string_view text);

std::string hexLower(ByteView data);

} // namespace platform::crypto
