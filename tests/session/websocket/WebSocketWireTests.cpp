/*
 * Pure checks of WebSocketWire with no sockets and no loop: masked frame bytes and their length
 * forms, the upgrade request and Host value, the accept value, a table of handshake responses, the
 * frame header parser, and the MessageAssembler's fragment and size rules. Each test builds its
 * byte input in place and checks the parsed result field by field.
 */
#include "Quorvellan/session/WebSocketWire.hpp"

#include <gtest/gtest.h>

namespace wire = quorvellan::WebSocketWire;
using Bytes = std::vector<std::uint8_t>;

namespace {
// Copies the string's chars byte for byte, so escapes such as "\xc3" keep their values.
Bytes bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
const Bytes kMask = {0x37, 0xFA, 0x21, 0x3D};
} // namespace

TEST(WebSocketWire, MaskedFrameGoldenBytes) {
    // "Hello" masked with 37 fa 21 3d: the worked example of RFC 6455 section 5.7.
    auto frame = wire::maskedFrame(bytes("Hello"), wire::text, kMask);
    ASSERT_TRUE(frame);
    EXPECT_EQ(*frame, (Bytes{0x81, 0x85, 0x37, 0xFA, 0x21, 0x3D, 0x7F, 0x9F, 0x4D, 0x51, 0x58}));
}

TEST(WebSocketWire, MaskedFrameUsesShortestLengthForm) {
    struct Case {
        std::size_t size;
        std::size_t header;
        Bytes lengthBytes; // bytes 1.. of the header, before the mask
    };
    const Case cases[] = {
        {0, 6, {0x80}},
        {125, 6, {0xFD}},
        {126, 8, {0xFE, 0x00, 0x7E}},
        {65535, 8, {0xFE, 0xFF, 0xFF}},
        {65536, 14, {0xFF, 0, 0, 0, 0, 0, 0x01, 0x00, 0x00}},
        {wire::maxPayloadBytes, 14, {0xFF, 0, 0, 0, 0, 0, 0x40, 0x00, 0x00}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        Bytes payload(c.size, 0xAB);
        auto frame = wire::maskedFrame(payload, wire::binary, kMask);
        ASSERT_TRUE(frame);
        ASSERT_EQ(frame->size(), c.header + c.size);
        EXPECT_EQ((*frame)[0], 0x82);
        // lengthBytes holds the mask bit as well: 0x80 is mask plus 0, 0xFD is mask plus 125, and
        // 0xFE and 0xFF are mask plus the 126 and 127 markers.
        EXPECT_EQ(Bytes(frame->begin() + 1, frame->begin() + 1 + static_cast<long>(c.lengthBytes.size())), c.lengthBytes);
        // The mask key always fills the last 4 header bytes, directly before the payload.
        EXPECT_EQ(Bytes(frame->begin() + static_cast<long>(c.header) - 4, frame->begin() + static_cast<long>(c.header)), kMask);
        if (c.size > 0) {
            // The first payload byte is XORed with key byte 0, i.e. 0xAB ^ 0x37.
            EXPECT_EQ((*frame)[c.header], 0xAB ^ kMask[0]);
        }
    }
}

TEST(WebSocketWire, MaskedFrameRefusals) {
    // A mask that is not exactly 4 bytes is refused, whether shorter or longer.
    EXPECT_FALSE(wire::maskedFrame(bytes("x"), wire::text, Bytes{1, 2, 3}));
    EXPECT_FALSE(wire::maskedFrame(bytes("x"), wire::text, Bytes{1, 2, 3, 4, 5}));
    EXPECT_FALSE(wire::maskedFrame(Bytes(wire::maxPayloadBytes + 1), wire::binary, kMask));
    // Control frames (pong, close) take at most 125 payload bytes, so 126 is refused even though
    // it is far below maxPayloadBytes.
    EXPECT_TRUE(wire::maskedFrame(Bytes(125), wire::pong, kMask));
    EXPECT_FALSE(wire::maskedFrame(Bytes(126), wire::pong, kMask));
    EXPECT_FALSE(wire::maskedFrame(Bytes(126), wire::close, kMask));
}

TEST(WebSocketWire, UpgradeRequestAndHostValue) {
    EXPECT_EQ(wire::upgradeRequest("/ws?token=a", "10.0.0.2:4177", "a2V5a2V5a2V5a2V5a2V5aw=="),
              "GET /ws?token=a HTTP/1.1\r\nHost: 10.0.0.2:4177\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: a2V5a2V5a2V5a2V5a2V5aw==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    EXPECT_EQ(wire::hostValue("desk.local", 80), "desk.local:80");
    EXPECT_EQ(wire::hostValue("::1", 443), "[::1]:443");
    // Any host with a colon gets brackets, and a zone suffix such as "%en0" stays inside them
    // unchanged.
    EXPECT_EQ(wire::hostValue("fe80::1%en0", 4177), "[fe80::1%en0]:4177");
    // RFC 6455 section 1.3 example.
    EXPECT_EQ(wire::acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketWire, HandshakeAcceptanceTable) {
    const std::string accept = "s3pPLMBiTxaQ9kYGzzhZxOo4HwM=";
    struct Case {
        const char* name;
        std::string head;
        bool accepted;
        std::optional<int> status;
    };
    const Case cases[] = {
        {"mixed case", "HTTP/1.1 101 Switching Protocols\r\nupgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\n"
                       "Sec-WebSocket-Accept: " + accept, true, 101},
        {"tabs and runs of spaces", "HTTP/1.1   101 OK\r\nUpgrade:\twebsocket \r\nCONNECTION: ,upgrade,\r\nsec-websocket-accept:  " + accept + "\t", true, 101},
        {"two accept headers", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " +
                                   accept + "\r\nSec-WebSocket-Accept: " + accept, false, 101},
        {"second protocol", "HTTP/1.1 101 x\r\nUpgrade: websocket, h2c\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept, false, 101},
        {"status 200", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept, false, 200},
        {"wrong accept case", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: S3pPLMBiTxaQ9kYGzzhZxOo4HwM=", false, 101},
        {"no accept", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade", false, 101},
        {"connection without upgrade", "HTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Accept: " + accept, false, 101},
        {"name with space before colon", "HTTP/1.1 101 x\r\nUpgrade : websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept, false, 101},
        {"401", "HTTP/1.1 401 Unauthorized\r\nContent-Length: 0", false, 401},
        {"no code", "HTTP/1.1\r\nUpgrade: websocket", false, std::nullopt},
        {"not a number", "HTTP/1.1 1o1 x", false, std::nullopt},
        {"leading empty line", "\r\nHTTP/1.1 101 x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: " + accept, true, 101},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The trailing "rest" must not be consumed: consumed has to stop right after the blank
        // line, and head excludes the blank line.
        std::string text = c.head + "\r\n\r\nrest";
        auto parsed = wire::parseHandshake(bytes(text), accept);
        ASSERT_TRUE(parsed);
        // For "leading empty line" the head keeps its opening CRLF, so consumed is still the
        // head's size plus 4.
        EXPECT_EQ(parsed->consumed, c.head.size() + 4);
        EXPECT_EQ(parsed->response.accepted, c.accepted);
        EXPECT_EQ(parsed->response.statusCode, c.status);
        EXPECT_EQ(parsed->response.head, c.head);
    }
}

TEST(WebSocketWire, HandshakeWaitsForBlankLineAndDropsInvalidUtf8) {
    // Without the blank line there is no result at all, meaning more bytes are needed.
    EXPECT_FALSE(wire::parseHandshake(bytes("HTTP/1.1 101 x\r\nUpgrade: websocket\r\n"), "a"));
    std::string bad = "HTTP/1.1 401 \xff\xfe\r\n\r\n";
    auto parsed = wire::parseHandshake(bytes(bad), "a");
    ASSERT_TRUE(parsed);
    // An invalid UTF-8 head is still consumed, but it gives an empty head, no status and no
    // acceptance.
    EXPECT_EQ(parsed->response.head, "");
    EXPECT_EQ(parsed->response.statusCode, std::nullopt);
    EXPECT_FALSE(parsed->response.accepted);
}

TEST(WebSocketWire, FrameParserTable) {
    using Kind = wire::FrameParse::Kind;
    struct Case {
        const char* name;
        Bytes input;
        Kind kind;
        // Only checked when the expected kind is an error.
        wire::FrameError error = wire::FrameError::cannotParseResponse;
    };
    Bytes len64Over(10, 0);
    len64Over[0] = 0x82;
    len64Over[1] = 127;
    len64Over[7] = 0x40;
    // Bytes 2..9 form the big-endian length, here 0x400001. The maximum case below clears byte 9
    // to get 0x400000, the same value the length-form test encodes for maxPayloadBytes.
    len64Over[9] = 0x01; // 4,194,305
    Bytes len64Max = len64Over;
    len64Max[9] = 0x00;
    const Case cases[] = {
        {"one byte", {0x81}, Kind::needMore},
        {"text complete", {0x81, 0x02, 'h', 'i'}, Kind::frame},
        {"payload incomplete", {0x81, 0x03, 'h', 'i'}, Kind::needMore},
        {"16-bit length incomplete", {0x82, 126, 0x01}, Kind::needMore},
        {"reserved bit", {0xC1, 0x00}, Kind::error},
        {"masked", {0x81, 0x80, 0, 0, 0, 0}, Kind::error},
        {"opcode 3", {0x83, 0x00}, Kind::error},
        {"opcode 11", {0x8B, 0x00}, Kind::error},
        {"ping without fin", {0x09, 0x00}, Kind::error},
        {"ping with 16-bit length", {0x89, 126, 0, 1, 'x'}, Kind::error},
        {"64-bit over limit before payload", len64Over, Kind::error, wire::FrameError::dataLengthExceedsMaximum},
        {"64-bit at limit waits", len64Max, Kind::needMore},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto p = wire::parseFrame(c.input);
        EXPECT_EQ(p.kind, c.kind);
        if (c.kind == Kind::error) {
            EXPECT_EQ(p.error, c.error);
        }
    }
}

TEST(WebSocketWire, AssemblerRules) {
    using Kind = wire::MessageAssembler::Output::Kind;
    wire::MessageAssembler a;
    // Only fin and opcode vary between the headers; the two trailing fields stay fixed for every
    // feed.
    auto header = [](std::uint8_t op, bool fin) { return wire::FrameHeader{fin, op, 2, 0}; };
    EXPECT_EQ(a.feed(header(wire::text, false), bytes("a")).kind, Kind::none);
    // A control frame in the middle of a fragmented message is handed out at once and leaves the
    // pending "a" alone.
    EXPECT_EQ(a.feed(header(wire::ping, true), bytes("p")).kind, Kind::ping);
    EXPECT_EQ(a.feed(header(wire::continuation, false), bytes("b")).kind, Kind::none);
    auto done = a.feed(header(wire::continuation, true), bytes("c"));
    EXPECT_EQ(done.kind, Kind::text);
    EXPECT_EQ(done.payload, bytes("abc"));
    // Once the final fragment is delivered, the assembler is outside any message, so a new data
    // frame may start.
    EXPECT_FALSE(a.inMessage());

    // A continuation with no message started is an error; reset() clears the error so the
    // following cases begin from zero.
    EXPECT_EQ(a.feed(header(wire::continuation, true), bytes("x")).kind, Kind::error);
    a.reset();
    EXPECT_EQ(a.feed(header(wire::binary, false), bytes("x")).kind, Kind::none);
    // A new data opcode while a fragmented message is open is an error.
    EXPECT_EQ(a.feed(header(wire::text, true), bytes("y")).kind, Kind::error);
    a.reset();
    // UTF-8 is checked on the assembled text message.
    EXPECT_EQ(a.feed(header(wire::text, true), Bytes{0xC3, 0x28}).kind, Kind::error);
    a.reset();
    // Assembled size limit: exactly the maximum passes, one more byte fails.
    Bytes half(wire::maxPayloadBytes / 2);
    // maxPayloadBytes is even (4,194,304), so two halves make exactly the maximum.
    EXPECT_EQ(a.feed(header(wire::binary, false), half).kind, Kind::none);
    EXPECT_EQ(a.feed(header(wire::continuation, true), half).kind, Kind::binary);
    EXPECT_EQ(a.feed(header(wire::binary, false), half).kind, Kind::none);
    Bytes more(wire::maxPayloadBytes / 2 + 1);
    EXPECT_EQ(a.feed(header(wire::continuation, true), more).kind, Kind::error);
}
