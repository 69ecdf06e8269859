/*
 * Builds and checks the client side of the WebSocket wire with no I/O: masked outgoing frames, the
 * upgrade request and the accept value expected back, the parse of the server's response head, the
 * parse of one incoming frame header, and message reassembly. parseHandshake reports how many
 * bytes the head took, so the bytes after it can go to parseFrame. A frame's payload starts at
 * headerBytes and runs payloadBytes, and that slice plus the header is what MessageAssembler::feed
 * takes. The assembler holds the only state: the opcode and bytes of a fragmented message still in
 * progress.
 */
#include "Quorvellan/session/WebSocketWire.hpp"

#include "platform/foundation/Unicode.hpp"
#include "platform/security/Crypto.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>

namespace quorvellan::WebSocketWire {

std::optional<Bytes> maskedFrame(ByteView payload, std::uint8_t opcode, ByteView mask) {
    if (mask.size() != 4 || payload.size() > maxPayloadBytes) return std::nullopt;
    // Control frames (opcode 8 and up) may only use the 7-bit length form, so 125 bytes is their
    // most.
    if (opcode >= 8 && payload.size() >= 126) return std::nullopt;
    Bytes out;
    // 14 is the longest header: 2 bytes, 8 extended length bytes and 4 mask bytes.
    out.reserve(payload.size() + 14);
    out.push_back(static_cast<std::uint8_t>(0x80 | (opcode & 0x0F)));
    std::size_t n = payload.size();
    if (n <= 125) {
        // The mask bit 0x80 is always set on client frames; a 5-byte payload gives 0x85.
        out.push_back(static_cast<std::uint8_t>(0x80 | n));
    } else if (n < 65536) {
        // 0xFE is the mask bit with length 126, then a 16-bit big-endian length; 300 bytes gives
        // FE 01 2C.
        out.push_back(0xFE);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        // 0xFF is the mask bit with length 127, then eight big-endian length bytes.
        out.push_back(0xFF);
        for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(std::uint64_t(n) >> shift));
    }
    out.insert(out.end(), mask.begin(), mask.end());
    std::size_t start = out.size();
    out.resize(start + n);
    // i & 3 cycles through the mask, so payload byte 5 is XORed with mask[1].
    for (std::size_t i = 0; i < n; ++i) out[start + i] = payload[i] ^ mask[i & 3];
    return out;
}

std::string hostValue(std::string_view host, std::uint16_t port) {
    std::string out;
    // Any colon counts as an IPv6 literal: ("::1", 8080) gives "[::1]:8080", while ("desk", 80)
    // gives "desk:80".
    if (host.find(':') != std::string_view::npos) {
        out = "[" + std::string(host) + "]";
    } else {
        out = std::string(host);
    }
    return out + ":" + std::to_string(port);
}

std::string upgradeRequest(std::string_view target, std::string_view host, std::string_view key) {
    std::string r;
    r.reserve(160 + target.size() + host.size());
    r += "GET ";
    r += target;
    r += " HTTP/1.1\r\nHost: ";
    r += host;
    r += "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ";
    r += key;
    r += "\r\nSec-WebSocket-Version: 13\r\n\r\n";
    return r;
}

std::string acceptValue(std::string_view key) {
    std::string joined(key);
    joined += acceptGuid;
    // The result is compared verbatim with the server's Sec-WebSocket-Accept value.
    auto digest = platform::crypto::sha1(platform::crypto::view(joined));
    return platform::crypto::base64Encode(digest);
}

namespace {

std::string lowerHeaderText(std::string_view s) {
    std::string out(s);
    // The cast to unsigned char keeps tolower defined for bytes above 127.
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

std::string_view trimSpaceTab(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// A last piece with no CR LF is still pushed, so empty text yields one empty line.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    while (true) {
        std::size_t at = text.find("\r\n", start);
        if (at == std::string_view::npos) {
            lines.push_back(text.substr(start));
            break;
        }
        lines.push_back(text.substr(start, at - start));
        start = at + 2;
    }
    return lines;
}

std::optional<int> statusCode(const std::vector<std::string_view>& lines) {
    // Only the first non-empty line is read as the status line; "HTTP/1.1 101 Switching Protocols"
    // gives 101.
    for (auto line : lines) {
        if (line.empty()) continue;
        // Fields split at spaces; runs of spaces count as one.
        std::vector<std::string_view> fields;
        std::size_t i = 0;
        while (i < line.size()) {
            while (i < line.size() && line[i] == ' ') ++i;
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ') ++i;
            if (i > start) fields.push_back(line.substr(start, i - start));
        }
        if (fields.size() < 2) return std::nullopt;
        std::string_view f = fields[1];
        std::size_t pos = 0;
        bool negative = false;
        if (!f.empty() && (f[0] == '+' || f[0] == '-')) {
            negative = f[0] == '-';
            pos = 1;
        }
        int value = 0;
        auto [ptr, ec] = std::from_chars(f.data() + pos, f.data() + f.size(), value);
        // A lone sign fails through pos == f.size(), and trailing text such as "101x" fails the
        // ptr check.
        if (pos == f.size() || ec != std::errc() || ptr != f.data() + f.size()) return std::nullopt;
        return negative ? -value : value;
    }
    return std::nullopt;
}

} // namespace

std::optional<HandshakeParse> parseHandshake(ByteView buffer, std::string_view expectedAccept) {
    static constexpr std::uint8_t marker[] = {'\r', '\n', '\r', '\n'};
    auto it = std::search(buffer.begin(), buffer.end(), std::begin(marker), std::end(marker));
    // Nothing means the head has not fully arrived; this function sets no length cap.
    if (it == buffer.end()) return std::nullopt;
    std::size_t headLength = static_cast<std::size_t>(it - buffer.begin());
    HandshakeParse result;
    result.consumed = headLength + 4;
    std::string_view raw(reinterpret_cast<const char*>(buffer.data()), headLength);
    // A head that is not valid UTF-8 stays empty, so no header is found and accepted stays false.
    if (platform::unicode::isValidUtf8(raw)) result.response.head = std::string(raw);
    const std::string& head = result.response.head;

    auto lines = splitLines(head);
    bool upgradeOk = false, connectionOk = false;
    std::vector<std::string_view> accepts;
    for (auto line : lines) {
        std::size_t colon = line.find(':');
        // Lines without a colon, the status line among them, are skipped.
        if (colon == std::string_view::npos) continue;
        std::string name = lowerHeaderText(line.substr(0, colon));
        std::string_view value = trimSpaceTab(line.substr(colon + 1));
        if (name == "upgrade") {
            // Exact after trimming and lowering, so "websocket, foo" does not count.
            if (lowerHeaderText(value) == "websocket") upgradeOk = true;
        } else if (name == "connection") {
            std::string v = lowerHeaderText(value);
            std::string_view rest = v;
            // Each comma-separated token is trimmed; "keep-alive, Upgrade" sets connectionOk.
            while (true) {
                std::size_t comma = rest.find(',');
                std::string_view piece = trimSpaceTab(rest.substr(0, comma));
                if (piece == "upgrade") connectionOk = true;
                if (comma == std::string_view::npos) break;
                rest.remove_prefix(comma + 1);
            }
        } else if (name == "sec-websocket-accept") {
            // Every accept header is kept, so a duplicate makes the count check below fail.
            accepts.push_back(value);
        }
    }
    result.response.statusCode = statusCode(lines);
    result.response.accepted = result.response.statusCode == 101 && upgradeOk && connectionOk && accepts.size() == 1 &&
                               accepts[0] == expectedAccept;
    return result;
}

FrameParse parseFrame(ByteView buffer) {
    FrameParse out;
    // Fewer than 2 bytes is needMore, with the header fields left unset.
    if (buffer.size() < 2) return out;
    std::uint8_t b0 = buffer[0], b1 = buffer[1];
    auto fail = [&](FrameError e) {
        out.kind = FrameParse::Kind::error;
        out.error = e;
        return out;
    };
    out.header.fin = (b0 & 0x80) != 0;
    out.header.opcode = b0 & 0x0F;
    // Reserved bits or a set mask bit (server frames come unmasked) are errors.
    if ((b0 & 0x70) != 0 || (b1 & 0x80) != 0) return fail(FrameError::cannotParseResponse);
    std::uint8_t op = out.header.opcode;
    if (!(op <= 2 || (op >= 8 && op <= 10))) return fail(FrameError::cannotParseResponse);
    std::uint8_t len7 = b1 & 0x7F;
    // Control frames must not be fragmented and must not use an extended length.
    if (op >= 8 && (!out.header.fin || len7 >= 126)) return fail(FrameError::cannotParseResponse);
    std::uint64_t length = len7;
    std::size_t header = 2;
    if (len7 == 126) {
        // Returning early here leaves headerBytes and payloadBytes at zero.
        if (buffer.size() < 4) return out;
        length = (std::uint64_t(buffer[2]) << 8) | buffer[3];
        header = 4;
    } else if (len7 == 127) {
        if (buffer.size() < 10) return out;
        length = 0;
        for (int i = 0; i < 8; ++i) length = (length << 8) | buffer[2 + i];
        header = 10;
        // The cap is checked only here, since a 16-bit length is at most 65,535.
        if (length > maxPayloadBytes) return fail(FrameError::dataLengthExceedsMaximum);
    }
    out.header.headerBytes = header;
    out.header.payloadBytes = static_cast<std::size_t>(length);
    // The header is filled even on needMore, so the caller can tell how much is still due.
    if (buffer.size() - header < length) return out;
    out.kind = FrameParse::Kind::frame;
    return out;
}

void MessageAssembler::reset() {
    fragments_.clear();
    opcode_.reset();
}

MessageAssembler::Output MessageAssembler::feed(const FrameHeader& header, ByteView payload) {
    using Kind = Output::Kind;
    Output out;
    auto fail = [&] {
        out.kind = Kind::error;
        out.error = FrameError::cannotParseResponse;
        return std::move(out);
    };
    switch (header.opcode) {
    case text:
    case binary:
    case continuation: {
        bool isContinuation = header.opcode == continuation;
        // A new text or binary frame inside a message fails, as does a continuation with no
        // message open.
        if (!isContinuation && opcode_) return fail();
        if (isContinuation && !opcode_) return fail();
        std::size_t already = isContinuation ? fragments_.size() : 0;
        // The cap covers the running total: 4,000,000 bytes held plus a 300,000-byte fragment
        // fails.
        if (already + payload.size() > maxPayloadBytes) return fail();
        // State changes only after every check above has passed, so a failing frame leaves the
        // assembler as it was.
        if (!isContinuation) {
            opcode_ = header.opcode;
            fragments_.clear();
        }
        if (!header.fin) {
            fragments_.insert(fragments_.end(), payload.begin(), payload.end());
            return out;
        }
        out.kind = *opcode_ == text ? Kind::text : Kind::binary;
        // An unfragmented message is copied straight from the payload, without passing through
        // fragments_.
        if (fragments_.empty()) {
            out.payload.assign(payload.begin(), payload.end());
        } else {
            fragments_.insert(fragments_.end(), payload.begin(), payload.end());
            out.payload = std::move(fragments_);
        }
        // Gives fragments_ a known empty state after the move.
        fragments_ = Bytes();
        opcode_.reset();
        // UTF-8 is checked on the whole message, so a code point split across fragments passes.
        if (out.kind == Kind::text && !isValidUtf8(out.payload)) return fail();
        return out;
    }
    // Control frames leave fragments_ and opcode_ alone, so they can come between fragments; only
    // the ping payload is kept.
    case ping:
        out.kind = Kind::ping;
        out.payload.assign(payload.begin(), payload.end());
        return out;
    case pong: out.kind = Kind::pong; return out;
    case close: out.kind = Kind::close; return out;
    default: return fail();
    }
}

bool isValidUtf8(ByteView bytes) {
    return platform::unicode::isValidUtf8(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

} // namespace quorvellan::WebSocketWire
