/*
 * Shared helpers for the WebSocket client tests. RecordingDelegate counts the client's callbacks
 * and logs them in order, and urlError and rejection sort its last close error by kind. requestKey
 * and switchingProtocols let a scripted server answer a real request: it pulls out the key, passes
 * it through WebSocketWire::acceptValue and sends back the 101. serverFrame writes unmasked frames
 * by hand, including ones a real server would never send. readClientFrame unmasks the frames the
 * client writes back.
 */
#pragma once
// Shared pieces of the WebSocket client tests: a delegate that records, the server's side of the
// handshake, and unmasked server frames written by hand.
#include "Quorvellan/session/WebSocketClient.hpp"
#include "Quorvellan/session/WebSocketWire.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/beast/RawServer.hpp"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

// Each callback bumps its counter and appends to `events`, so tests can check both how many
// callbacks came and in what order.
struct RecordingDelegate : quorvellan::WebSocketClientDelegate {
    int opens = 0;
    int closes = 0;
    // Overwritten on every close; stays empty after a close with no error, and that is what tests
    // check after a clean end.
    std::optional<quorvellan::WebSocketCloseError> lastError;
    std::vector<std::string> texts;
    std::vector<std::vector<std::uint8_t>> datas;
    // Order of events, e.g. "open", "text:hi", "data:3", "close".
    std::vector<std::string> events;

    void webSocketDidOpen(quorvellan::WebSocketClient&) override {
        ++opens;
        events.push_back("open");
    }
    void webSocketDidCloseWithError(quorvellan::WebSocketClient&,
                                    const std::optional<quorvellan::WebSocketCloseError>& error) override {
        ++closes;
        lastError = error;
        events.push_back("close");
    }
    void webSocketDidReceiveText(quorvellan::WebSocketClient&, const std::string& text) override {
        texts.push_back(text);
        events.push_back("text:" + text);
    }
    void webSocketDidReceiveData(quorvellan::WebSocketClient&, const std::vector<std::uint8_t>& data) override {
        datas.push_back(data);
        events.push_back("data:" + std::to_string(data.size()));
    }

    // Gives the code only when the error holds a platform::NetError; both "no error" and a
    // WebSocketClientError give nullopt.
    std::optional<platform::URLErrorCode> urlError() const {
        if (!lastError) return std::nullopt;
        if (auto* e = std::get_if<platform::NetError>(&*lastError)) return e->code;
        return std::nullopt;
    }
    // The counterpart of urlError for handshake rejections, which carry the HTTP status and a
    // description.
    std::optional<quorvellan::WebSocketClientError> rejection() const {
        if (!lastError) return std::nullopt;
        if (auto* e = std::get_if<quorvellan::WebSocketClientError>(&*lastError)) return *e;
        return std::nullopt;
    }
};

// The value of "Sec-WebSocket-Key" in a request head.
inline std::string requestKey(const std::string& request) {
    auto at = request.find("Sec-WebSocket-Key: ");
    if (at == std::string::npos) return {};
    // 19 is the length of "Sec-WebSocket-Key: ". The result is empty when the header is missing,
    // and it runs to the end of the text when no CRLF follows.
    at += 19;
    return request.substr(at, request.find("\r\n", at) - at);
}

inline std::string switchingProtocols(const std::string& accept) {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
           accept + "\r\n\r\n";
}

// An unmasked frame as a server writes it (shortest length form unless forced).
inline std::string serverFrame(std::uint8_t opcode, const std::string& payload, bool fin = true) {
    std::string f;
    // FIN is bit 7 of the first byte. The opcode is not checked, so reserved opcodes such as 3 can
    // be written.
    f.push_back(static_cast<char>((fin ? 0x80 : 0) | opcode));
    std::size_t n = payload.size();
    if (n <= 125) {
        f.push_back(static_cast<char>(n));
    } else if (n < 65536) {
        f.push_back(static_cast<char>(126));
        f.push_back(static_cast<char>(n >> 8));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(127));
        // Eight big-endian length bytes, shifting from 56 down to 0.
        for (int s = 56; s >= 0; s -= 8) f.push_back(static_cast<char>((std::uint64_t(n) >> s) & 0xFF));
    }
    return f + payload;
}

// Unmasks a client frame at the front of `bytes`; returns {opcode, payload, frame length}.
struct ClientFrame {
    // Holds the whole first byte (FIN and RSV bits plus opcode), not the opcode alone, which is
    // why callers compare it with 0x81 or 0x8A.
    std::uint8_t first = 0;
    std::string payload;
    std::size_t length = 0;
};
inline std::optional<ClientFrame> readClientFrame(const std::string& bytes) {
    if (bytes.size() < 2) return std::nullopt;
    auto b = [&](std::size_t i) { return static_cast<std::uint8_t>(bytes[i]); };
    // Frames without the mask bit are refused, so a successful read also proves the client masked
    // the frame.
    if (!(b(1) & 0x80)) return std::nullopt;
    std::uint64_t n = b(1) & 0x7F;
    std::size_t at = 2;
    if (n == 126) {
        if (bytes.size() < 4) return std::nullopt;
        n = (std::uint64_t(b(2)) << 8) | b(3);
        at = 4;
    } else if (n == 127) {
        if (bytes.size() < 10) return std::nullopt;
        n = 0;
        for (int i = 0; i < 8; ++i) n = (n << 8) | b(2 + i);
        at = 10;
    }
    // Gives nullopt until the header, the 4-byte mask key and the whole payload are present.
    if (bytes.size() < at + 4 + n) return std::nullopt;
    ClientFrame f;
    f.first = b(0);
    // The mask key sits at `at`, and payload byte i is XORed with key byte i mod 4. E.g. a 3-byte
    // pong: key at 2..5, payload at 6..8, length 9.
    for (std::size_t i = 0; i < n; ++i) f.payload.push_back(static_cast<char>(b(at + 4 + i) ^ b(at + (i & 3))));
    f.length = at + 4 + n;
    return f;
}

} // namespace qvtest
