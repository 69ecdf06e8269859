#pragma once
// The WebSocket wire format (RFC 6455) as the client speaks it: the upgrade request, the check of
// the server's upgrade response, the masked frame writer and the frame parser. No I/O here, so the
// parsers can be fuzzed alone.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan::WebSocketWire {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline constexpr std::string_view acceptGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
inline constexpr std::size_t maxPayloadBytes = 4'194'304;
inline constexpr std::size_t maxHeadBytes = 16'384;
// One maximal frame: the largest payload plus the longest header (2 + 8 length bytes + 4 mask).
inline constexpr std::size_t maxUnparsedBytes = maxPayloadBytes + 14;

enum Opcode : std::uint8_t { continuation = 0, text = 1, binary = 2, close = 8, ping = 9, pong = 10 };

// One frame as the client sends it: FIN set, never fragmented, masked with the 4 mask bytes, the
// shortest length form. Nothing when the mask is not 4 bytes, the payload is over 4,194,304 bytes, or
// a control frame's payload is 126 bytes or more.
std::optional<Bytes> maskedFrame(ByteView payload, std::uint8_t opcode, ByteView mask);

// "GET <target> HTTP/1.1" and the five headers, CR LF each, then an empty line.
std::string upgradeRequest(std::string_view target, std::string_view hostValue, std::string_view key);
// "host:port", with an IPv6 host in brackets: "[::1]:8080". The port is always written.
std::string hostValue(std::string_view host, std::uint16_t port);
// base64(SHA-1(key + GUID)).
std::string acceptValue(std::string_view key);

struct HandshakeResponse {
    // From the status line; none when it has no numeric second field.
    std::optional<int> statusCode;
    // The head as text (empty when it was not valid UTF-8).
    std::string head;
    bool accepted = false;
};

struct HandshakeParse {
    // Bytes of the head including the blank line.
    std::size_t consumed = 0;
    HandshakeResponse response;
};

// Looks for the end of the response head (CR LF CR LF) in `buffer`; nothing until it has arrived.
//   HTTP/1.1 101 Switching Protocols\r\n      status line: second field is the code
//   Upgrade: websocket\r\n                    exactly "websocket", any letter case
//   Connection: keep-alive, Upgrade\r\n       a comma list holding "upgrade"
//   Sec-WebSocket-Accept: <accept>\r\n        exactly one, equal to the expected value
//   \r\n
std::optional<HandshakeParse> parseHandshake(ByteView buffer, std::string_view expectedAccept);

enum class FrameError { cannotParseResponse, dataLengthExceedsMaximum };

struct FrameHeader {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::size_t headerBytes = 0;
    std::size_t payloadBytes = 0;
};

struct FrameParse {
    enum class Kind { needMore, frame, error } kind = Kind::needMore;
    FrameHeader header;
    FrameError error = FrameError::cannotParseResponse;
};

// Reads one frame header from the front of `buffer`; Kind::frame only when the whole payload is
// there too.
//    byte 0: FIN(7) RSV1-3(6..4) opcode(3..0)     reserved bits must be clear
//    byte 1: MASK(7) length7(6..0)                 MASK must be clear (server frames)
//    length7 126: 16-bit big-endian length follows; 127: 64-bit big-endian length follows
//    control frames (opcode >= 8): FIN set, length7 <= 125
FrameParse parseFrame(ByteView buffer);

// Reassembles messages from frames: text/binary start one, continuations extend it, control frames
// may come in between.
class MessageAssembler {
public:
    struct Output {
        enum class Kind { none, text, binary, ping, pong, close, error } kind = Kind::none;
        Bytes payload;
        FrameError error = FrameError::cannotParseResponse;
    };
    Output feed(const FrameHeader& header, ByteView payload);
    bool inMessage() const { return opcode_.has_value(); }
    void reset();

private:
    Bytes fragments_;
    std::optional<std::uint8_t> opcode_;
};

bool isValidUtf8(ByteView bytes);

} // namespace quorvellan::WebSocketWire
