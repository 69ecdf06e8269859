/*
 * Checks the session cryptography helpers against fixtures loaded from a JSON file, so the
 * expected bytes do not come from the code being tested. Each test builds one SecureSession from
 * the fixture's base64 fields. It then compares derived keys, nonces, legacy IVs and whole
 * trackpad and gamepad datagrams byte for byte, and checks both acknowledgement verifiers against
 * a table of cases. The remaining tests pin down header authentication, the gamepad value
 * encodings, and how the CBC and comparison helpers handle wrong sizes.
 */
#include "Quorvellan/links/SecureSession.hpp"

#include "platform/security/Crypto.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

using namespace quorvellan;
namespace sl = quorvellan::securelane;
namespace json = boost::json;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fixtures made by tests/support/fastlane/make_golden.py (Python's `cryptography`, independent of
// the code under test).
const json::object& golden() {
    // Parsed once on first use and kept for the whole test binary; a missing or malformed file
    // makes json::parse or as_object throw, failing the first test that reaches it.
    static json::object g = [] {
        // An unset QV_SOURCE_DIR falls back to the working directory, so the binary must then run
        // from the source root.
        const char* src = std::getenv("QV_SOURCE_DIR");
        std::ifstream in(std::string(src ? src : ".") + "/tests/support/fastlane/golden.json");
        std::stringstream ss;
        ss << in.rdbuf();
        return json::parse(ss.str()).as_object();
    }();
    return g;
}

Bytes hex(std::string_view h) {
    Bytes out;
    // Reads two characters at a time as one byte, e.g. "c03f" gives {0xC0, 0x3F}; a trailing odd
    // character is dropped, and a non-hex pair makes std::stoi throw.
    for (std::size_t i = 0; i + 1 < h.size(); i += 2) out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
    return out;
}
std::string str(const json::value& v) { return std::string(v.as_string()); }
std::uint64_t u64(const json::value& v) {
    // Accepts a decimal string as well as a JSON number, so a fixture can hold seq values that a
    // double could not carry exactly.
    if (v.is_string()) return std::stoull(str(v));
    return v.to_number<std::uint64_t>();
}
double num(const json::value& v) { return v.to_number<double>(); }

template <std::size_t N> std::array<std::uint8_t, N> arr(const Bytes& b) {
    std::array<std::uint8_t, N> a{};
    // A size mismatch is reported but the test goes on; only min(N, size) bytes are copied and the
    // rest of the array stays zero, so a short input is never read past its end.
    EXPECT_EQ(b.size(), N);
    std::copy_n(b.begin(), std::min(N, b.size()), a.begin());
    return a;
}

SecureSession goldenSession() {
    const auto& s = golden().at("session").as_object();
    // Dereferences each decoded optional, so all three fixture fields must be valid base64.
    return SecureSession::make(arr<16>(*platform::crypto::base64Decode(str(s.at("sessionId")))),
                               arr<32>(*platform::crypto::base64Decode(str(s.at("key")))),
                               arr<4>(*platform::crypto::base64Decode(str(s.at("noncePrefix")))));
}

template <std::size_t N> Bytes bytes(const std::array<std::uint8_t, N>& a) { return Bytes(a.begin(), a.end()); }

} // namespace

TEST(SecureSession, DerivedKeysMatchGolden) {
    auto s = goldenSession();
    const auto& g = golden().at("session").as_object();
    EXPECT_EQ(bytes(s.legacyEncryptionKey), hex(str(g.at("legacyEncryptionKey"))));
    EXPECT_EQ(bytes(s.legacyAuthenticationKey), hex(str(g.at("legacyAuthenticationKey"))));
}

TEST(SecureSession, NoncesAndLegacyIVsMatchGolden) {
    auto s = goldenSession();
    for (const auto& v : golden().at("nonces").as_array()) {
        const auto& c = v.as_object();
        // Each case fixes one seq together with both the direction flag and the domain flag.
        EXPECT_EQ(bytes(sl::nonceData(s, u64(c.at("seq")), c.at("serverDirection").as_bool(), c.at("gamepadDomain").as_bool())),
                  hex(str(c.at("nonce"))));
    }
    for (const auto& v : golden().at("legacyIVs").as_array()) {
        const auto& c = v.as_object();
        EXPECT_EQ(bytes(sl::legacyPacketIV(s, u64(c.at("seq")), c.at("serverDirection").as_bool(), c.at("gamepadDomain").as_bool())),
                  hex(str(c.at("iv"))));
    }
    // The four domain combinations give four different nonces for one seq.
    std::set<Bytes> distinct;
    // Uses seq 7 with each of the four flag pairs; a set of size four means no two pairs share a
    // nonce.
    for (bool a : {false, true})
        for (bool b : {false, true}) distinct.insert(bytes(sl::nonceData(s, 7, a, b)));
    EXPECT_EQ(distinct.size(), 4u);
}

TEST(SecureSession, TrackpadDatagramsMatchGolden) {
    auto s = goldenSession();
    for (const auto& v : golden().at("trackpad").as_array()) {
        const auto& c = v.as_object();
        auto kind = static_cast<TrackpadEventKind>(c.at("kind").to_number<int>());
        auto seq = u64(c.at("seq"));
        auto dx = static_cast<float>(num(c.at("dx"))), dy = static_cast<float>(num(c.at("dy")));
        auto fingers = c.at("fingers").to_number<std::uint8_t>(), meta = c.at("metadata").to_number<std::uint8_t>();
        auto modern = sl::securePayload(s, kind, seq, dx, dy, fingers, meta);
        auto legacy = sl::legacySecurePayload(s, kind, seq, dx, dy, fingers, meta);
        // Stops this case before the dereferences below if either builder refused its input.
        ASSERT_TRUE(modern && legacy);
        // A modern datagram is a 30-byte clear header plus the sealed payload: with the 10-byte
        // plaintext seen in the lane tests and a 16-byte tag, 30 + 10 + 16 = 56.
        EXPECT_EQ(modern->size(), 56u);
        EXPECT_EQ(legacy->size(), 62u);
        EXPECT_EQ(*modern, hex(str(c.at("qvt3")))) << "seq " << seq;
        EXPECT_EQ(*legacy, hex(str(c.at("qvt4")))) << "seq " << seq;
    }
}

TEST(SecureSession, GamepadDatagramsMatchGolden) {
    auto s = goldenSession();
    for (const auto& v : golden().at("gamepad").as_array()) {
        const auto& c = v.as_object();
        std::set<std::string> buttons;
        for (const auto& b : c.at("buttons").as_array()) buttons.insert(str(b));
        auto d = sl::secureGamepadPayload(s, u64(c.at("seq")), buttons, num(c.at("leftX")), num(c.at("leftY")),
                                          num(c.at("rightX")), num(c.at("rightY")), num(c.at("leftTrigger")),
                                          num(c.at("rightTrigger")));
        ASSERT_TRUE(d);
        // 30 header bytes + 12 plaintext bytes + 16-byte tag = 58.
        EXPECT_EQ(d->size(), 58u);
        EXPECT_EQ(*d, hex(str(c.at("qvt3"))));
    }
}

TEST(SecureSession, AcknowledgementTable) {
    auto s = goldenSession();
    for (const auto& v : golden().at("acknowledgements").as_array()) {
        const auto& c = v.as_object();
        auto d = hex(str(c.at("datagram")));
        // The same datagram goes to both verifiers, because a table row can be accepted by one
        // form and refused by the other.
        EXPECT_EQ(sl::verifySecureAcknowledgement(d, s), c.at("secure").as_bool()) << str(c.at("name"));
        EXPECT_EQ(sl::verifyLegacySecureAcknowledgement(d, s), c.at("legacy").as_bool()) << str(c.at("name"));
    }
}

TEST(SecureSession, EveryHeaderByteIsAuthenticated) {
    auto s = goldenSession();
    auto d = *sl::securePayload(s, TrackpadEventKind::move, 99, 1.0f, 2.0f, 1, 0);
    Bytes nonce = bytes(sl::nonceData(s, 99, false, false));
    auto openWith = [&](const Bytes& datagram) {
        // Splits at byte 30: the clear header becomes the additional authenticated data, and the
        // rest is ciphertext plus tag.
        Bytes header(datagram.begin(), datagram.begin() + 30), sealed(datagram.begin() + 30, datagram.end());
        return platform::crypto::aes256GcmOpen(s.key, nonce, sealed, header).has_value();
    };
    ASSERT_TRUE(openWith(d));
    // Bytes 0-29 are the clear header: magic, version, kind, session id, seq.
    EXPECT_EQ(std::string(d.begin(), d.begin() + 4), "QVT3");
    EXPECT_EQ(d[4], 1);
    EXPECT_EQ(d[5], 2);
    EXPECT_TRUE(std::equal(s.id.begin(), s.id.end(), d.begin() + 6));
    // The seq field starts at byte 22 with its low byte first, so seq 99 puts 99 there.
    EXPECT_EQ(d[22], 99);
    for (std::size_t i = 0; i < 30; ++i) {
        auto changed = d;
        // Flipping the lowest bit of each header byte in turn must break the tag check, which
        // shows the whole header is bound to the ciphertext.
        changed[i] ^= 0x01;
        EXPECT_FALSE(openWith(changed)) << "header byte " << i;
    }
}

TEST(SecureSession, GamepadEncodings) {
    struct AxisCase { double in; std::int16_t out; };
    const AxisCase axes[] = {{-1, -32768}, {1, 32767}, {0.5, 16384}, {-0.5, -16384}, {1.7, 32767},
                             {-3, -32768}, {0, 0}, {std::numeric_limits<double>::quiet_NaN(), 32767},
                             {-0.0000152587890625, -1} /* exactly -0.5 / 32768: half away from zero */};
    // Axes scale by 32768 and clamp: 0.5 × 32768 = 16384, 1 × 32768 clamps to 32767, and NaN maps
    // to 32767.
    for (const auto& c : axes) EXPECT_EQ(sl::gamepadAxis(c.in), c.out) << c.in;

    struct TriggerCase { double in; std::uint8_t out; };
    const TriggerCase triggers[] = {{0.5, 128}, {1, 255}, {-0.2, 0}, {2, 255}, {0, 0},
                                    {std::numeric_limits<double>::quiet_NaN(), 255}};
    // Triggers scale by 255 and round halves away from zero, so 0.5 × 255 = 127.5 gives 128;
    // values outside 0..1 clamp, and NaN gives 255.
    for (const auto& c : triggers) EXPECT_EQ(sl::gamepadTrigger(c.in), c.out) << c.in;

    struct MaskCase { std::set<std::string> in; std::uint16_t out; };
    const MaskCase masks[] = {{{"a", "start", "dpad_up"}, 0x1011}, {{"A"}, 0}, {{}, 0},
                              {{"dpad_up", "dpad_down", "dpad_left", "dpad_right", "start", "back", "left_stick",
                                "right_stick", "left_bumper", "right_bumper", "guide", "reserved", "a", "b", "x", "y"},
                               0xFFFF},
                              {{"y", "unknown"}, 0x8000}};
    // Names are case-sensitive ("A" sets nothing) and unknown names are skipped, so {"y",
    // "unknown"} gives only y's bit 0x8000; the sixteen names together fill all 16 bits.
    for (const auto& c : masks) EXPECT_EQ(sl::gamepadButtonMask(c.in), c.out);
}

TEST(SecureSession, CbcAndConstantTimeEqualRefuseWrongSizes) {
    Bytes plain(10, 1), key(32, 2), iv(16, 3);
    // A 10-byte input comes back as one full 16-byte block, so the output is padded to the block
    // size.
    EXPECT_EQ(sl::aesCBCEncrypt(plain, key, iv)->size(), 16u);
    // A key that is not 32 bytes, or an IV that is not 16 bytes, yields an empty result instead of
    // ciphertext.
    EXPECT_FALSE(sl::aesCBCEncrypt(plain, Bytes(31, 2), iv));
    EXPECT_FALSE(sl::aesCBCEncrypt(plain, key, Bytes(15, 3)));
    EXPECT_TRUE(sl::constantTimeEqual(Bytes{1, 2}, Bytes{1, 2}));
    EXPECT_FALSE(sl::constantTimeEqual(Bytes{1, 2}, Bytes{1, 3}));
    // Inputs of different lengths compare unequal even when one is a prefix of the other.
    EXPECT_FALSE(sl::constantTimeEqual(Bytes{1, 2}, Bytes{1, 2, 3}));
}
