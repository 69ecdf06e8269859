/*
 * Plays the desktop end of the fast-input datagram lane. A UDP socket on an ephemeral loopback
 * port of the main loop's io_context keeps one receive pending, records every datagram and passes
 * it through open(), which checks framing and, for sealed kinds, authenticates and decrypts with
 * `session`'s keys. Opened datagrams are recorded too and, while autoAck is set, answered with the
 * acknowledgement their kind expects.
 */
#pragma once
// The desktop's side of the fast-input lane on loopback: receives datagrams on the main loop's
// io_context, opens them with its own code (straight OpenSSL through the crypto layer, not the app's
// builders) and answers with acknowledgements.
#include "platform/loop/MainLoop.hpp"
#include "platform/security/Crypto.hpp"

#include <boost/asio/ip/udp.hpp>

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace testdesktop {

namespace crypto = platform::crypto;
using Bytes = std::vector<std::uint8_t>;

// Must match docs/fast-input-lane.md (written out again on purpose).
inline constexpr char kEncLabel[] = "qv-fastlane-cbc-enc-v1.0";
inline constexpr char kAuthLabel[] = "qv-fastlane-hmac-auth-key-v1";
inline constexpr char kIvLabel[] = "qv-fastlane-iv01";
inline constexpr std::uint8_t kGamepadDomain = 0x47;
inline constexpr std::uint8_t kDirection = 0x80;

// `id` is matched inside every sealed datagram and echoed in acknowledgements, `key` drives GCM
// and derives the other keys, and `prefix` begins every nonce and feeds the CBC IV.
struct Session {
    Bytes id, key, prefix;
};

// Little-endian, so 1 becomes 01 00 00 00 00 00 00 00.
inline Bytes le64(std::uint64_t v) {
    Bytes b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
    return b;
}
inline std::uint64_t readLe64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline float readF32(const std::uint8_t* p) {
    std::uint32_t b = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
    float f;
    std::memcpy(&f, &b, 4);
    return f;
}
// The session prefix with its first byte XOR-ed by the gamepad and direction flags, then the
// little-endian seq, so the two directions and the gamepad stream get different nonces for the
// same seq; the prefix must not be empty when a flag is set.
inline Bytes nonce(const Session& s, std::uint64_t seq, bool server, bool gamepad) {
    Bytes n(s.prefix);
    if (gamepad) n[0] ^= kGamepadDomain;
    if (server) n[0] ^= kDirection;
    auto q = le64(seq);
    n.insert(n.end(), q.begin(), q.end());
    return n;
}
// The HMAC tag and the CBC cipher use keys derived from `key` by labelled HMAC-SHA256.
inline Bytes authKey(const Session& s) {
    auto k = crypto::hmacSha256(s.key, crypto::view(kAuthLabel));
    return Bytes(k.begin(), k.end());
}
inline Bytes encKey(const Session& s) {
    auto k = crypto::hmacSha256(s.key, crypto::view(kEncLabel));
    return Bytes(k.begin(), k.end());
}

// Acknowledgement header: magic, version 1, session id, little-endian seq.
inline Bytes ackPrefix(std::string_view magic, const Session& s, std::uint64_t seq) {
    Bytes a(magic.begin(), magic.end());
    a.push_back(1);
    a.insert(a.end(), s.id.begin(), s.id.end());
    auto q = le64(seq);
    a.insert(a.end(), q.begin(), q.end());
    return a;
}
// Seals an empty plaintext with the header as associated data under the server-direction nonce, so
// the ack is the header plus the GCM tag.
inline Bytes gcmAck(std::string_view magic, const Session& s, std::uint64_t seq, bool gamepadNonce) {
    Bytes a = ackPrefix(magic, s, seq);
    auto tag = crypto::aes256GcmSeal(s.key, nonce(s, seq, true, gamepadNonce), {}, a);
    a.insert(a.end(), tag->begin(), tag->end());
    return a;
}
// Appends the first 16 bytes of the HMAC, the same truncation checked in QVT4 datagrams.
inline Bytes hmacAck(std::string_view magic, const Session& s, std::uint64_t seq) {
    Bytes a = ackPrefix(magic, s, seq);
    auto mac = crypto::hmacSha256(authKey(s), a);
    a.insert(a.end(), mac.begin(), mac.begin() + 16);
    return a;
}

// What a datagram carried, once opened.
struct Opened {
    std::string magic;
    std::uint8_t kind = 0;
    std::uint64_t seq = 0;
    Bytes plain;
};

// QVT2 is unsealed and byte 24 gives the length of what follows, so d[24] = 5 requires exactly 30
// bytes, and `plain` is everything from offset 14. Sealed kinds need `s`, at least 30 bytes,
// version 1 at offset 4, the session id from offset 6 and seq at offset 22. Any failed check
// yields nullopt.
inline std::optional<Opened> open(const Bytes& d, const std::optional<Session>& s) {
    if (d.size() < 6) return std::nullopt;
    Opened o;
    o.magic.assign(d.begin(), d.begin() + 4);
    o.kind = d[5];
    if (o.magic == "QVT2") {
        if (d.size() < 25 || d.size() != 25u + d[24]) return std::nullopt;
        o.seq = readLe64(d.data() + 6);
        o.plain.assign(d.begin() + 14, d.end());
        return o;
    }
    if (!s || d.size() < 30 || d[4] != 1 || !std::equal(s->id.begin(), s->id.end(), d.begin() + 6)) return std::nullopt;
    o.seq = readLe64(d.data() + 22);
    Bytes header(d.begin(), d.begin() + 30), rest(d.begin() + 30, d.end());
    if (o.magic == "QVT3") {
        // The 30-byte header is associated data and `rest` is ciphertext plus tag; kind 8 selects
        // the gamepad nonce, client direction.
        auto p = crypto::aes256GcmOpen(s->key, nonce(*s, o.seq, false, o.kind == 8), rest, header);
        if (!p) return std::nullopt;
        o.plain = *p;
        return o;
    }
    // Exactly 62 bytes: 16 cipher bytes at 30..45, then a 16-byte truncated HMAC over everything
    // before it, verified before decrypting.
    if (o.magic == "QVT4" && d.size() == 62) {
        Bytes signedPart(d.begin(), d.begin() + 46);
        auto mac = crypto::hmacSha256(authKey(*s), signedPart);
        if (!std::equal(mac.begin(), mac.begin() + 16, d.begin() + 46)) return std::nullopt;
        // IV is the first 16 bytes of an HMAC under `key` over the IV label, the prefix, two zero
        // bytes and the little-endian seq.
        Bytes ivMsg(kIvLabel, kIvLabel + 16);
        ivMsg.insert(ivMsg.end(), s->prefix.begin(), s->prefix.end());
        ivMsg.push_back(0);
        ivMsg.push_back(0);
        auto q = le64(o.seq);
        ivMsg.insert(ivMsg.end(), q.begin(), q.end());
        auto iv = crypto::hmacSha256(s->key, ivMsg);
        auto p = crypto::aes256CbcDecrypt(encKey(*s), Bytes(iv.begin(), iv.begin() + 16), Bytes(d.begin() + 30, d.begin() + 46));
        if (!p) return std::nullopt;
        o.plain = *p;
        return o;
    }
    return std::nullopt;
}

class UdpDesktop {
public:
    using udp = boost::asio::ip::udp;
    struct Datagram {
        Bytes bytes;
        udp::endpoint from;
    };

    explicit UdpDesktop(const char* address = "127.0.0.1")
        : socket_(platform::MainLoop::main().io(), udp::endpoint(boost::asio::ip::make_address(address), 0)) {
        receive();
    }
    std::uint16_t port() const { return socket_.local_endpoint().port(); }

    // How the desktop answers: automatically with the right acknowledgement, or not at all.
    bool autoAck = true;
    // While unset, sealed datagrams land in `received` but are neither opened nor acknowledged.
    std::optional<Session> session;

    std::vector<Datagram> received;
    std::vector<Opened> opened;

    void sendTo(const udp::endpoint& to, const Bytes& b) { socket_.send_to(boost::asio::buffer(b), to); }
    // Answers the sender of the latest datagram, so at least one must have arrived.
    void reply(const Bytes& b) { sendTo(received.back().from, b); }

private:
    void receive() {
        socket_.async_receive_from(boost::asio::buffer(buf_), from_, [this](const boost::system::error_code& ec, std::size_t n) {
            // An error, such as the socket closing, ends the receive chain without re-arming.
            if (ec) return;
            Bytes d(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(n));
            received.push_back({d, from_});
            if (auto o = open(d, session)) {
                opened.push_back(*o);
                if (autoAck) {
                    if (o->magic == "QVT2") sendTo(from_, Bytes{'Q', 'V', 'T', 'A'});
                    // `session` is known to be set here, because open() accepts sealed kinds only
                    // with one.
                    if (o->magic == "QVT3") sendTo(from_, o->kind == 8 ? gcmAck("QVG3", *session, o->seq, true) : gcmAck("QVA3", *session, o->seq, false));
                    if (o->magic == "QVT4") sendTo(from_, hmacAck("QVA4", *session, o->seq));
                }
            }
            // Re-arms only after handling, so `buf_` and `from_` serve one datagram at a time.
            receive();
        });
    }

    udp::socket socket_;
    std::array<std::uint8_t, 2048> buf_{};
    udp::endpoint from_;
};

} // namespace testdesktop
