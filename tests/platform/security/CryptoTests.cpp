/*
 * Checks platform::crypto against known-answer vectors for SHA-1, SHA-256, HMAC-SHA256,
 * AES-256-GCM and AES-256-CBC. It also covers base64 encoding, strict base64 decoding, random
 * bytes and constant-time comparison. The ciphers are further tested for tamper detection, refused
 * key, nonce and IV sizes, and padding lengths.
 */
#include "platform/security/Crypto.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace c = platform::crypto;

namespace {
// Parses pairs of hex digits into bytes; a trailing odd digit is ignored, and std::stoi throws on
// a pair that is not hex.
c::Bytes hex(std::string_view h) {
    c::Bytes out;
    for (std::size_t i = 0; i + 1 < h.size(); i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}
// Formats any contiguous byte container as lowercase hex for comparison with expected strings.
template <class T> std::string hexOf(const T& bytes) {
    return c::hexLower(c::ByteView(bytes.data(), bytes.size()));
}
} // namespace

TEST(Crypto, DigestKnownAnswers) {
    EXPECT_EQ(hexOf(c::sha1(c::view(""))), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(hexOf(c::sha1(c::view("abc"))), "a9993e364706816aba3e25717850c26c9cd0d89d");
    // The WebSocket accept value of RFC 6455's example.
    auto accept = c::sha1(c::view("dGhlIHNhbXBsZSBub25jZQ==258EAFA5-E914-47DA-95CA-C5AB0DC85B11"));
    // The 20-byte SHA-1 result encodes to 28 base64 characters ending in one padding sign, since
    // 20 mod 3 = 2.
    EXPECT_EQ(c::base64Encode(accept), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(hexOf(c::sha256(c::view(""))),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexOf(c::sha256(c::view("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The 56-byte input needs 56 + 1 + 8 = 65 bytes once padded, so hashing spans two 64-byte
    // blocks.
    EXPECT_EQ(hexOf(c::sha256(c::view("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// The 131-byte keys exceed the 64-byte SHA-256 block, so they take the hash-the-key-first path
// that the last case's data describes.
TEST(Crypto, HmacSha256Rfc4231) {
    struct Case {
        c::Bytes key;
        std::string data;
        const char* mac;
    } cases[] = {
        {c::Bytes(20, 0x0b), "Hi There", "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {hex("4a656665"), "what do ya want for nothing?",
         "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"},
        {c::Bytes(131, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {c::Bytes(131, 0xaa),
         "This is a test using a larger than block-size key and a larger than block-size data. The key needs "
         "to be "
         "hashed before being used by the HMAC algorithm.",
         "9b09ffa71b942fcb27635fbcd5b0e944bfdc63644f0713938a7f51535c3a35e2"},
    };
    for (const auto& k : cases)
        EXPECT_EQ(hexOf(c::hmacSha256(k.key, c::view(k.data))), k.mac);
    // An empty key is a valid HMAC key (it is zero-padded to the block size).
    EXPECT_EQ(hexOf(c::hmacSha256({}, c::view(""))),
              "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad");
}

// Sealed output is the ciphertext followed by a 16-byte tag, so the expected hex is cipher plus
// tag; with empty plaintext the output is the tag alone.
TEST(Crypto, AesGcmKnownAnswersAndTamperDetection) {
    struct Case {
        const char *key, *nonce, *plain, *aad, *cipher, *tag;
    } cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", "",
         "", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000",
         "00000000000000000000000000000000", "", "cea7403d4d606b6e074ec5d3baf39d18",
         "d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308", "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e2449a6b525b16"
         "aedf5aa0de6"
         "57ba637b39",
         "feedfacedeadbeeffeedfacedeadbeefabaddad2",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b1056828838c5f"
         "61e6393ba7a"
         "0abcc9f662",
         "76fc6ece0f4e1768cddf8853bb2d551b"},
    };
    for (const auto& k : cases) {
        auto key = hex(k.key), nonce = hex(k.nonce), plain = hex(k.plain), aad = hex(k.aad);
        auto sealed = c::aes256GcmSeal(key, nonce, plain, aad);
        ASSERT_TRUE(sealed);
        EXPECT_EQ(c::hexLower(*sealed), std::string(k.cipher) + k.tag);
        auto opened = c::aes256GcmOpen(key, nonce, *sealed, aad);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, plain);
        // Flipping the first or last byte must make open fail; in the empty-plaintext case both
        // flips land in the tag.
        for (std::size_t i : {std::size_t{0}, sealed->size() - 1}) {
            auto bad = *sealed;
            bad[i] ^= 1;
            EXPECT_FALSE(c::aes256GcmOpen(key, nonce, bad, aad));
        }
        // One extra byte of associated data must also fail authentication.
        auto otherAad = aad;
        otherAad.push_back(0);
        EXPECT_FALSE(c::aes256GcmOpen(key, nonce, *sealed, otherAad));
    }
    // Wrong sizes are refused: a 31-byte key, a 16-byte nonce, and sealed input of 15 bytes,
    // shorter than a tag.
    c::Bytes key(32), nonce(12);
    EXPECT_FALSE(c::aes256GcmSeal(c::Bytes(31), nonce, {}));
    EXPECT_FALSE(c::aes256GcmSeal(key, c::Bytes(16), {}));
    EXPECT_FALSE(c::aes256GcmOpen(key, nonce, c::Bytes(15)));
}

TEST(Crypto, AesCbcNistVectorsAndPadding) {
    // NIST SP 800-38A F.2.5 (CBC-AES256); PKCS#7 adds one whole block of 0x10 after 64 bytes.
    auto key = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
    auto iv = hex("000102030405060708090a0b0c0d0e0f");
    auto plain =
        hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
            "f69f2445df4f9b17ad2b417be66c3710");
    // 64 bytes of plaintext plus a full padding block give 80 bytes; only the first 64 are
    // compared with the vector.
    auto cipher = c::aes256CbcEncrypt(key, iv, plain);
    ASSERT_TRUE(cipher);
    ASSERT_EQ(cipher->size(), 80u);
    EXPECT_EQ(c::hexLower(c::ByteView(cipher->data(), 64)),
              "f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e263042314"
              "61b2eb05e2"
              "c39be9fcda6c19078c6a9d1b");
    EXPECT_EQ(c::aes256CbcDecrypt(key, iv, *cipher), plain);

    // Ciphertext length is (n / 16 + 1) * 16, so 0 and 15 give 16 and 16 and 17 give 32. A whole
    // block of padding is added when n is a multiple of 16.
    for (std::size_t n : {0u, 1u, 15u, 16u, 17u}) {
        c::Bytes p(n, 0x5a);
        auto ct = c::aes256CbcEncrypt(key, iv, p);
        ASSERT_TRUE(ct);
        EXPECT_EQ(ct->size(), (n / 16 + 1) * 16);
        EXPECT_EQ(c::aes256CbcDecrypt(key, iv, *ct), p);
    }
    // Without its padding block the last block ends in 0x10 but not in sixteen of them: refused.
    EXPECT_FALSE(c::aes256CbcDecrypt(key, iv, c::ByteView(cipher->data(), 64)));
    // 63 bytes is not a whole number of blocks, and empty input has no padding to remove; both are
    // refused.
    EXPECT_FALSE(c::aes256CbcDecrypt(key, iv, c::ByteView(cipher->data(), 63)));
    EXPECT_FALSE(c::aes256CbcDecrypt(key, iv, {}));
    // A 12-byte IV and a 16-byte key are refused.
    EXPECT_FALSE(c::aes256CbcEncrypt(key, c::Bytes(12), plain));
    EXPECT_FALSE(c::aes256CbcEncrypt(c::Bytes(16), iv, plain));
}

TEST(Crypto, Base64EncodesRfc4648Vectors) {
    // Each prefix of foobar hits one padding case: a length of 1 mod 3 gets two pad signs, 2 mod 3
    // gets one, and 0 mod 3 gets none.
    std::pair<const char*, const char*> cases[] = {{"", ""},
                                                   {"f", "Zg=="},
                                                   {"fo", "Zm8="},
                                                   {"foo", "Zm9v"},
                                                   {"foob", "Zm9vYg=="},
                                                   {"fooba", "Zm9vYmE="},
                                                   {"foobar", "Zm9vYmFy"}};
    for (auto [plain, encoded] : cases) {
        EXPECT_EQ(c::base64Encode(c::view(plain)), encoded);
        auto decoded = c::base64Decode(encoded);
        ASSERT_TRUE(decoded) << encoded;
        EXPECT_EQ(std::string(decoded->begin(), decoded->end()), plain);
    }
    // Every byte value 0 to 255 must survive an encode and decode round trip.
    c::Bytes all(256);
    for (int i = 0; i < 256; ++i)
        all[i] = static_cast<std::uint8_t>(i);
    EXPECT_EQ(c::base64Decode(c::base64Encode(all)), all);
    // 0xfb 0xff splits into 6-bit groups 62, 63 and 60, giving + and / then 8, plus one pad sign.
    EXPECT_EQ(c::base64Encode(hex("fbff")), "+/8=");
}

// The rejected forms include missing or excess padding, padding first or in the middle, and
// whitespace or line ends. Also rejected are non-zero trailing bits (Zh==, Zm9=), the - and _
// characters, and data after a complete group.
TEST(Crypto, Base64StrictDecodeRefusesEverythingElse) {
    for (const char* bad : {"Zg", "Zg=", "Zg===", "Z===", "====", "=Zg=", "Zg==Zg==", "Zm9vYg=a", "Zm9v\n",
                            " Zm9v", "Zm 9v", "Zm9v\r\n", "Zh==", "Zm9=", "Zm-_", "Zm9vYmFy=", "Zm9v===="})
        EXPECT_FALSE(c::base64Decode(bad)) << bad;
    // A NUL inside the 4-character view must be refused like any other character outside the
    // alphabet.
    EXPECT_FALSE(c::base64Decode(std::string_view("Zm9\0", 4)));
}

TEST(Crypto, RandomAndComparison) {
    // Two 32-byte draws are expected to differ, and a zero-length request still succeeds.
    auto a = c::randomBytes(32), b = c::randomBytes(32);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->size(), 32u);
    EXPECT_NE(*a, *b);
    EXPECT_TRUE(c::randomBytes(0));
    EXPECT_TRUE(c::constantTimeEqual(c::view("abc"), c::view("abc")));
    EXPECT_TRUE(c::constantTimeEqual({}, {}));
    // Different contents and different lengths both compare unequal, while two empty views compare
    // equal.
    EXPECT_FALSE(c::constantTimeEqual(c::view("abc"), c::view("abd")));
    EXPECT_FALSE(c::constantTimeEqual(c::view("abc"), c::view("ab")));
    EXPECT_EQ(c::hexLower(hex("00ff10ab")), "00ff10ab");
}
