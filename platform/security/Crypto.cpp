/*
 * Thin wrappers over OpenSSL for hashing, HMAC, AES-256 in GCM and CBC modes, random bytes and
 * constant-time comparison, plus hand-written Base64 and hex codecs. Each cipher call builds a
 * fresh EVP context held by CipherCtx, whose deleter frees it on every return path. Any failed
 * OpenSSL step ends the call with an empty optional rather than partial output. The functions keep
 * no state of their own and can be called in any order.
 */
#include "platform/security/Crypto.hpp"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <memory>

namespace platform::crypto {

namespace {
struct CtxFree {
    void operator()(EVP_CIPHER_CTX* c) const { EVP_CIPHER_CTX_free(c); }
};
using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;
} // namespace

std::array<std::uint8_t, 20> sha1(ByteView data) {
    std::array<std::uint8_t, 20> out{};
    SHA1(data.data(), data.size(), out.data());
    return out;
}

std::array<std::uint8_t, 32> sha256(ByteView data) {
    std::array<std::uint8_t, 32> out{};
    SHA256(data.data(), data.size(), out.data());
    return out;
}

std::array<std::uint8_t, 32> hmacSha256(ByteView key, ByteView data) {
    std::array<std::uint8_t, 32> out{};
    unsigned int len = 0;
    // Gives HMAC a non-null key pointer when the key is empty; the length passed is still zero.
    static const std::uint8_t empty = 0;
    HMAC(EVP_sha256(), key.empty() ? &empty : key.data(), static_cast<int>(key.size()), data.data(), data.size(),
         out.data(), &len);
    return out;
}

// The output holds the ciphertext, then the tag. GCM adds no padding, so the ciphertext has the
// plaintext's length and the buffer is sized for that plus the 16-byte tag.
std::optional<Bytes> aes256GcmSeal(ByteView key, ByteView nonce, ByteView plaintext, ByteView aad) {
    if (key.size() != 32 || nonce.size() != 12) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    int len = 0;
    Bytes out(plaintext.size() + 16);
    // The cipher is chosen first, then the nonce length is set to 12, and only then are key and
    // nonce loaded, because the nonce length must be known before the nonce goes in.
    if (EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
        return std::nullopt;
    // Additional data goes in through Update with a null output buffer and must come before any
    // plaintext; an empty aad is skipped.
    if (!aad.empty() && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    int total = 0;
    if (!plaintext.empty()) {
        if (EVP_EncryptUpdate(ctx.get(), out.data(), &len, plaintext.data(), static_cast<int>(plaintext.size())) != 1)
            return std::nullopt;
        total = len;
    }
    if (EVP_EncryptFinal_ex(ctx.get(), out.data() + total, &len) != 1) return std::nullopt;
    total += len;
    // The tag lands right after the ciphertext: for a 5-byte plaintext, total is 5 and the tag
    // fills bytes 5 to 20 of the 21-byte buffer.
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, out.data() + total) != 1) return std::nullopt;
    out.resize(static_cast<std::size_t>(total) + 16);
    return out;
}

std::optional<Bytes> aes256GcmOpen(ByteView key, ByteView nonce, ByteView sealed, ByteView aad) {
    if (key.size() != 32 || nonce.size() != 12 || sealed.size() < 16) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    // The last 16 bytes of sealed are the tag, so a 16-byte input is an empty message carrying
    // only its tag.
    std::size_t ctLen = sealed.size() - 16;
    Bytes out(ctLen + 16);
    int len = 0;
    if (EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, key.data(), nonce.data()) != 1)
        return std::nullopt;
    if (!aad.empty() && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad.data(), static_cast<int>(aad.size())) != 1)
        return std::nullopt;
    int total = 0;
    if (ctLen > 0) {
        if (EVP_DecryptUpdate(ctx.get(), out.data(), &len, sealed.data(), static_cast<int>(ctLen)) != 1)
            return std::nullopt;
        total = len;
    }
    Bytes tag(sealed.begin() + static_cast<std::ptrdiff_t>(ctLen), sealed.end());
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, 16, tag.data()) != 1) return std::nullopt;
    // The tag must be set before Final, which checks it and fails on a mismatch, so an
    // unauthenticated message yields no plaintext.
    if (EVP_DecryptFinal_ex(ctx.get(), out.data() + total, &len) != 1) return std::nullopt;
    total += len;
    out.resize(static_cast<std::size_t>(total));
    return out;
}

// Serves both CBC directions. OpenSSL adds PKCS#7 padding when encrypting; when decrypting, Final
// checks and strips it and fails on bad padding.
static std::optional<Bytes> cbc(bool encrypt, ByteView key, ByteView iv, ByteView in) {
    if (key.size() != 32 || iv.size() != 16) return std::nullopt;
    CipherCtx ctx(EVP_CIPHER_CTX_new());
    if (!ctx) return std::nullopt;
    if (EVP_CipherInit_ex(ctx.get(), EVP_aes_256_cbc(), nullptr, key.data(), iv.data(), encrypt ? 1 : 0) != 1)
        return std::nullopt;
    // One extra block covers padding: encrypting 16 bytes yields 32, since a full-block input
    // still gets a whole padding block.
    Bytes out(in.size() + 16);
    int len = 0, total = 0;
    if (!in.empty()) {
        if (EVP_CipherUpdate(ctx.get(), out.data(), &len, in.data(), static_cast<int>(in.size())) != 1)
            return std::nullopt;
        total = len;
    }
    if (EVP_CipherFinal_ex(ctx.get(), out.data() + total, &len) != 1) return std::nullopt;
    total += len;
    out.resize(static_cast<std::size_t>(total));
    return out;
}

std::optional<Bytes> aes256CbcEncrypt(ByteView key, ByteView iv, ByteView plaintext) {
    return cbc(true, key, iv, plaintext);
}

std::optional<Bytes> aes256CbcDecrypt(ByteView key, ByteView iv, ByteView ciphertext) {
    // CBC ciphertext is a non-empty whole number of 16-byte blocks, so other lengths are refused
    // before OpenSSL sees them.
    if (ciphertext.empty() || ciphertext.size() % 16 != 0) return std::nullopt;
    return cbc(false, key, iv, ciphertext);
}

bool randomBytes(std::span<std::uint8_t> out) {
    if (out.empty()) return true;
    return RAND_bytes(out.data(), static_cast<int>(out.size())) == 1;
}

std::optional<Bytes> randomBytes(std::size_t count) {
    Bytes b(count);
    if (!randomBytes(std::span<std::uint8_t>(b))) return std::nullopt;
    return b;
}

bool constantTimeEqual(ByteView a, ByteView b) {
    if (a.size() != b.size()) return false;
    // Two empty views are equal without reading either pointer.
    if (a.empty()) return true;
    return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

std::string base64Encode(ByteView data) {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    out.reserve((data.size() + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= data.size(); i += 3) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += alphabet[v & 63];
    }
    // Leftover bytes are zero-filled: 1 byte gives two characters plus "==", and 2 bytes give
    // three characters plus "=".
    std::size_t rest = data.size() - i;
    if (rest == 1) {
        std::uint32_t v = data[i] << 16;
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += "==";
    } else if (rest == 2) {
        std::uint32_t v = (data[i] << 16) | (data[i + 1] << 8);
        out += alphabet[(v >> 18) & 63];
        out += alphabet[(v >> 12) & 63];
        out += alphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::optional<Bytes> base64Decode(std::string_view text) {
    auto value = [](char c) -> int {
        if (c >= 'A' && c <= 'Z') return c - 'A';
        if (c >= 'a' && c <= 'z') return c - 'a' + 26;
        if (c >= '0' && c <= '9') return c - '0' + 52;
        if (c == '+') return 62;
        if (c == '/') return 63;
        return -1;
    };
    if (text.size() % 4 != 0) return std::nullopt;
    Bytes out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            char c = text[i + k];
            // "=" is accepted only in the last quartet, at position 2 or 3. Once one is seen, any
            // later other character fails, so "AB=C" and "A===" are refused.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            if (pad > 0) return std::nullopt; // data after padding
            v[k] = value(c);
            if (v[k] < 0) return std::nullopt;
        }
        // Each character adds six bits and bytes are taken from the top. One "=" drops the low
        // byte and two drop the low two; for example, "QR==" leaves 0x1000 in the dropped bits and
        // is refused below, while "QQ==" passes.
        std::uint32_t n = (v[0] << 18) | (v[1] << 12) | (v[2] << 6) | v[3];
        out.push_back(static_cast<std::uint8_t>(n >> 16));
        if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
        if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
        // Canonical form only: the bits dropped by padding must be zero.
        if ((pad == 1 && (n & 0xFF)) || (pad == 2 && (n & 0xFFFF))) return std::nullopt;
    }
    return out;
}

std::string hexLower(ByteView data) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(data.size() * 2);
    for (auto b : data) {
        // The high nibble comes first, so the byte 0xA5 becomes "a5".
        s += digits[b >> 4];
        s += digits[b & 15];
    }
    return s;
}

} // namespace platform::crypto
