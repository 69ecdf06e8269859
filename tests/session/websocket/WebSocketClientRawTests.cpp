// The client against a scripted byte-level server: exact request bytes, response acceptance,
// framing rules, limits at their edges, and the pin.
#include "Quorvellan/session/WebSocketClient.hpp"

#include "platform/security/Crypto.hpp"
#include "tests/session/websocket/WebSocketTestSupport.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <set>

using namespace std::chrono_literals;
using platform::URLErrorCode;
using quorvellan::WebSocketClient;
using qvtest::RawServer;
namespace wire = quorvellan::WebSocketWire;

namespace {

// Fixture for byte-level tests. The main loop runs on a virtual clock; each test owns one
// recording delegate, at most one live server and the most recent client. Tests call startServer,
// then connect, then one of the waits.
class WebSocketClientRaw : public ::testing::Test {
protected:
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    // Declared after clock, so the clock exists when the loop is installed with it.
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    std::shared_ptr<qvtest::RecordingDelegate> delegate = std::make_shared<qvtest::RecordingDelegate>();
    // Replaced whenever startServer or connect runs again, which destroys the previous server or
    // releases the previous client.
    std::unique_ptr<RawServer> server;
    std::shared_ptr<WebSocketClient> client;

    // head: the answer to send once the request is in (empty: the right 101); then `after`, in the
    // same write.
    void startServer(std::string after = {}, std::optional<std::string> head = std::nullopt,
                     std::optional<qvtest::TestCertificate> certificate = std::nullopt, std::string bind = "127.0.0.1") {
        RawServer::Options options;
        options.certificate = std::move(certificate);
        options.bindAddress = bind;
        server = std::make_unique<RawServer>(options);
        // Shared by every call of this server's callback, so each connection is answered at most
        // once even when more bytes arrive after the head.
        auto answered = std::make_shared<std::set<std::size_t>>();
        server->onReceive = [answered, after, head](RawServer& s, std::size_t connection, const std::string& rx) {
            // No answer until the received text holds the blank line that ends the request head.
            if (answered->count(connection) || rx.find("\r\n\r\n") == std::string::npos) return;
            answered->insert(connection);
            // With no `head` given, the accept value is computed from this request's own key, so
            // the client sees a valid 101.
            std::string answer = head ? *head : qvtest::switchingProtocols(wire::acceptValue(qvtest::requestKey(rx)));
            // Head and `after` go out in one send, so frames can reach the client in the same read
            // as the 101.
            s.send(answer + after, connection);
        };
        server->start();
    }

    std::string url(const std::string& rest = "/ws", const std::string& scheme = "ws", const std::string& host = "127.0.0.1") {
        return scheme + "://" + host + ":" + std::to_string(server->port()) + rest;
    }

    void connect(const std::string& text, std::optional<std::string> pin = std::nullopt) {
        auto parsed = platform::Url::parse(text);
        ASSERT_TRUE(parsed);
        // A new client each time; the delegate is set before connect() so callbacks fired from
        // inside connect() are recorded.
        client = std::make_shared<WebSocketClient>(*parsed, pin);
        client->setDelegate(delegate);
        client->connect();
    }

    // settle is true on the first open or close within 5 s; open() also demands exactly one open
    // and no close.
    bool settle() { return loop.runUntil([&] { return delegate->opens > 0 || delegate->closes > 0; }, 5s); }
    bool open() { return settle() && delegate->opens == 1 && delegate->closes == 0; }
    bool closed() { return loop.runUntil([&] { return delegate->closes > 0; }, 5s); }
    // What the client sent after its upgrade request.
    std::string afterRequest() {
        std::string rx = server->received();
        auto end = rx.find("\r\n\r\n");
        // +4 skips the CRLFCRLF; the result is empty while the head is incomplete.
        return end == std::string::npos ? std::string() : rx.substr(end + 4);
    }
};

TEST_F(WebSocketClientRaw, UpgradeRequestBytes) {
    startServer();
    struct Case {
        std::string rest;
        std::string target;
    };
    const Case cases[] = {
        {"/ws?token=abc%2B1", "/ws?token=abc%2B1"},
        {"", "/"},
        {"?", "/?"},
        {"/a/b", "/a/b"},
        {"/?x=1&y", "/?x=1&y"},
    };
    // One server serves every case; each connect opens a new connection, and index picks that
    // connection's bytes.
    std::size_t index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rest);
        connect(url(c.rest));
        // Waits for the new connection and for its full head, since the head may arrive after the
        // connection is counted.
        ASSERT_TRUE(loop.runUntil([&] { return server->connectionCount() == index + 1 &&
                                               server->received(index).find("\r\n\r\n") != std::string::npos; }, 5s));
        std::string rx = server->received(index);
        std::string key = qvtest::requestKey(rx);
        // The exact compare fixes header order and rules out any other header. The key is random,
        // so it is taken from the request itself.
        EXPECT_EQ(rx, "GET " + c.target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server->port()) +
                          "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + key +
                          "\r\nSec-WebSocket-Version: 13\r\n\r\n");
        // The key must decode to a 16-byte nonce.
        auto nonce = platform::crypto::base64Decode(key);
        ASSERT_TRUE(nonce);
        EXPECT_EQ(nonce->size(), 16u);
        client->disconnect();
        ++index;
    }
}

TEST_F(WebSocketClientRaw, Ipv6HostIsBracketedWithPort) {
    startServer({}, std::nullopt, std::nullopt, "::1");
    connect(url("/ws", "ws", "[::1]"));
    ASSERT_TRUE(open());
    // The Host header carries brackets as well as the port.
    EXPECT_NE(server->received().find("\r\nHost: [::1]:" + std::to_string(server->port()) + "\r\n"), std::string::npos);
}

TEST(WebSocketClientEndpoint, DefaultPortsAndTargets) {
    struct Case {
        std::string url;
        std::uint16_t port;
        bool secure;
        std::string target;
    };
    const Case cases[] = {
        {"ws://desk.local", 80, false, "/"},
        {"wss://desk.local/ws?token=a", 443, true, "/ws?token=a"},
        {"WsS://desk.local/", 443, true, "/"},
        {"ws://desk.local:4177/ws", 4177, false, "/ws"},
        {"http://desk.local", 80, false, "/"},
        {"ws://[fe80::1]/x?", 80, false, "/x?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // endpoint() is static and opens nothing, so URLs with unreachable hosts can be checked.
        // "http" maps like "ws", and scheme case is ignored.
        auto e = WebSocketClient::endpoint(*platform::Url::parse(c.url));
        ASSERT_TRUE(e);
        EXPECT_EQ(e->port, c.port);
        EXPECT_EQ(e->secure, c.secure);
        EXPECT_EQ(e->target, c.target);
    }
    // The brackets of an IPv6 literal are stripped from host.
    EXPECT_EQ(WebSocketClient::endpoint(*platform::Url::parse("ws://[fe80::1]/"))->host, "fe80::1");
    EXPECT_FALSE(WebSocketClient::endpoint(*platform::Url::parse("ws:/no-host")));
}

TEST_F(WebSocketClientRaw, UrlWithoutHostDoesNothing) {
    // No server is started; the URL has no host at all.
    client = std::make_shared<WebSocketClient>(*platform::Url::parse("ws:/ws"), std::nullopt);
    client->setDelegate(delegate);
    client->connect();
    loop.runFor(0.05s);
    // Not even a close is reported, unlike a pin on a ws URL, which closes from inside connect().
    EXPECT_EQ(delegate->events.size(), 0u);
}

TEST_F(WebSocketClientRaw, RejectedResponses) {
    struct Case {
        std::string head;
        std::optional<int> status;
        std::string description;
    };
    const Case cases[] = {
        {"HTTP/1.1 401 Unauthorized\r\nContent-Length: 0\r\n\r\n", 401, "WebSocket handshake rejected with HTTP 401."},
        {"HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n", 200, "WebSocket handshake rejected with HTTP 200."},
        {"HTTP/1.1 403 \xff\r\n\r\n", std::nullopt, "WebSocket handshake rejected."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.description);
        // A fresh delegate per case resets the counters and lastError; startServer replaces the
        // previous server.
        delegate = std::make_shared<qvtest::RecordingDelegate>();
        startServer({}, c.head);
        connect(url());
        ASSERT_TRUE(closed());
        auto rejection = delegate->rejection();
        ASSERT_TRUE(rejection);
        // A 200 is rejected even with upgrade headers, and an invalid UTF-8 reason loses the
        // status, so that description has no number.
        EXPECT_EQ(rejection->statusCode, c.status);
        EXPECT_EQ(rejection->description(), c.description);
        EXPECT_EQ(delegate->opens, 0);
    }
}

TEST_F(WebSocketClientRaw, HeadMustEndWithin16384Bytes) {
    // The head never reaches a blank line, and 16,400 padding bytes take it past the 16,384-byte
    // limit.
    startServer({}, "HTTP/1.1 101 Switching Protocols\r\nX-Pad: " + std::string(16'400, 'a'));
    connect(url());
    ASSERT_TRUE(closed());
    EXPECT_EQ(delegate->urlError(), URLErrorCode::dataLengthExceedsMaximum);
}

TEST_F(WebSocketClientRaw, FramesInTheSameReadAsTheHeadFollowOpen) {
    // Together more than the head's limit: the frames are parsed, not counted against the head.
    std::string big(40'000, 'z');
    startServer(qvtest::serverFrame(wire::text, "first") + qvtest::serverFrame(wire::binary, big));
    connect(url());
    // Waits for the binary message rather than for open, so all three events are in.
    ASSERT_TRUE(loop.runUntil([&] { return delegate->datas.size() == 1 || delegate->closes > 0; }, 5s));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"open", "text:first", "data:40000"}));
}

TEST_F(WebSocketClientRaw, LengthFormsBothWays) {
    startServer();
    connect(url());
    ASSERT_TRUE(open());
    // Each size sits on an edge between the 7-bit, 16-bit and 64-bit length forms.
    const std::size_t sizes[] = {0, 125, 126, 65'535, 65'536};
    for (std::size_t n : sizes) server->send(qvtest::serverFrame(wire::binary, std::string(n, 'b')));
    ASSERT_TRUE(loop.runUntil([&] { return delegate->datas.size() == std::size(sizes); }, 5s));
    for (std::size_t i = 0; i < std::size(sizes); ++i) EXPECT_EQ(delegate->datas[i].size(), sizes[i]);

    for (std::size_t n : sizes) ASSERT_TRUE(client->sendText(std::string(n, 't')));
    std::size_t total = 0;
    // A client frame adds a 4-byte mask to a 2, 4 or 10-byte header, giving 6, 8 or 14 bytes; for
    // these sizes total is 131,364.
    for (std::size_t n : sizes) total += n + (n <= 125 ? 6 : n < 65536 ? 8 : 14);
    ASSERT_TRUE(loop.runUntil([&] { return afterRequest().size() == total; }, 5s));
    std::string rest = afterRequest();
    for (std::size_t n : sizes) {
        SCOPED_TRACE(n);
        auto f = qvtest::readClientFrame(rest);
        ASSERT_TRUE(f); // also proves bit 7 of the second byte (the mask bit) is set
        EXPECT_EQ(f->first, 0x81);
        EXPECT_EQ(f->payload, std::string(n, 't'));
        // Read before rest is cut, so rest[1] is this frame's second byte.
        std::uint8_t len7 = static_cast<std::uint8_t>(rest[1]) & 0x7F;
        EXPECT_EQ(len7, n <= 125 ? n : n < 65536 ? 126 : 127);
        rest = rest.substr(f->length);
    }
}

TEST_F(WebSocketClientRaw, FragmentedTextWithInterleavedPing) {
    startServer();
    connect(url());
    ASSERT_TRUE(open());
    // The ping arrives between the first and second fragments of the text.
    server->send(qvtest::serverFrame(wire::text, "Hel", false) + qvtest::serverFrame(wire::ping, "abc") +
                 qvtest::serverFrame(wire::continuation, "lo", false) +
                 qvtest::serverFrame(wire::continuation, " there", true));
    ASSERT_TRUE(loop.runUntil([&] { return !delegate->texts.empty(); }, 5s));
    EXPECT_EQ(delegate->texts, std::vector<std::string>{"Hello there"});
    // A pong for "abc" is 2 header bytes, 4 mask bytes and 3 payload bytes.
    ASSERT_TRUE(loop.runUntil([&] { return afterRequest().size() >= 9; }, 5s));
    auto pong = qvtest::readClientFrame(afterRequest());
    ASSERT_TRUE(pong);
    // 0x8A is FIN with the pong opcode.
    EXPECT_EQ(pong->first, 0x8A);
    EXPECT_EQ(pong->payload, "abc");
    EXPECT_EQ(delegate->closes, 0);
}

TEST_F(WebSocketClientRaw, ProtocolViolationsEndTheConnection) {
    struct Case {
        const char* name;
        std::string bytes;
        URLErrorCode code;
    };
    // FIN text frame with the mask bit set, length 2, mask key 01 02 03 04 and "hi" XORed with it:
    // a frame a server must not send.
    std::string masked = "\x81\x82\x01\x02\x03\x04" + std::string{'h' ^ 1, 'i' ^ 2};
    // The same header as len64Over in the wire tests, one above the maximum, with no payload
    // behind it; the client must fail on the header alone.
    std::string huge64 = std::string("\x82\x7f\x00\x00\x00\x00\x00\x40\x00\x01", 10);
    const Case cases[] = {
        {"masked server frame", masked, URLErrorCode::cannotParseResponse},
        {"stray continuation", qvtest::serverFrame(wire::continuation, "x"), URLErrorCode::cannotParseResponse},
        {"new message inside a fragmented one",
         qvtest::serverFrame(wire::text, "a", false) + qvtest::serverFrame(wire::binary, "b"), URLErrorCode::cannotParseResponse},
        {"invalid utf-8 text", qvtest::serverFrame(wire::text, "\xc3\x28"), URLErrorCode::cannotParseResponse},
        {"reserved opcode", qvtest::serverFrame(3, ""), URLErrorCode::cannotParseResponse},
        {"64-bit length over the maximum", huge64, URLErrorCode::dataLengthExceedsMaximum},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        delegate = std::make_shared<qvtest::RecordingDelegate>();
        startServer(c.bytes);
        connect(url());
        ASSERT_TRUE(closed());
        // Each case follows a valid 101, so the open comes before the failure.
        EXPECT_EQ(delegate->opens, 1);
        EXPECT_EQ(delegate->urlError(), c.code);
        // A partly assembled text message is never delivered.
        EXPECT_TRUE(delegate->texts.empty());
    }
}

TEST_F(WebSocketClientRaw, CloseIsReportedOnceAndNothingIsSentBack) {
    // Both frames ride in the same write as the 101.
    startServer(qvtest::serverFrame(wire::text, "bye") + qvtest::serverFrame(wire::close, "\x03\xe8"));
    connect(url());
    ASSERT_TRUE(closed());
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"open", "text:bye", "close"}));
    EXPECT_FALSE(delegate->lastError.has_value());
    // The client closes its side of the stream after the close frame.
    ASSERT_TRUE(loop.runUntil([&] { return server->peerClosed(); }, 5s));
    // No close frame is echoed; nothing follows the request.
    EXPECT_EQ(afterRequest(), "");
    server->closeConnection();
    loop.runFor(0.05s);
    // The server's later end of stream does not bring a second close.
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(client->sendText("late"));
}

TEST_F(WebSocketClientRaw, ServerEndingTheStreamIsACloseWithoutError) {
    startServer();
    connect(url());
    ASSERT_TRUE(open());
    server->closeConnection();
    ASSERT_TRUE(closed());
    EXPECT_FALSE(delegate->lastError.has_value());
}

TEST_F(WebSocketClientRaw, SendsAreRefusedOutsideAnOpenConnection) {
    startServer({}, std::string("HTTP/1.1 101 x\r\n")); // never completes the head
    connect(url());
    // Waits until the request is out, so the client is mid-handshake when the sends are tried.
    ASSERT_TRUE(loop.runUntil([&] { return server->received().find("\r\n\r\n") != std::string::npos; }, 5s));
    EXPECT_FALSE(client->sendText("early"));
    const std::vector<std::uint8_t> one{1};
    EXPECT_FALSE(client->sendData(one));
    client->disconnect();
    EXPECT_FALSE(client->sendText("after"));
    loop.runFor(0.05s);
    EXPECT_EQ(delegate->closes, 0); // disconnect() tells nobody
}

TEST_F(WebSocketClientRaw, BinarySendBudgetEdges) {
    startServer();
    connect(url());
    ASSERT_TRUE(open());
    // Fill until the kernel stops taking bytes at once and something stays queued; with no loop
    // turn in between, the queue then holds still for the edge checks.
    for (int i = 0; i < 1000 && client->queuedBytes() == 0; ++i) ASSERT_TRUE(client->sendData(std::vector<std::uint8_t>(500'000)));
    const std::size_t queued = client->queuedBytes();
    ASSERT_GT(queued, 0u);
    // 14 is the header size of a frame of 65,536 bytes or more, so `room` is the largest payload
    // whose frame fits beside what is queued.
    const std::size_t room = WebSocketClient::binarySendBudget - queued - 14;
    EXPECT_FALSE(client->sendData(std::vector<std::uint8_t>(room + 1)));
    // A refused send leaves the queue unchanged.
    EXPECT_EQ(client->queuedBytes(), queued);
    EXPECT_TRUE(client->sendData(std::vector<std::uint8_t>(room)));

    // On an empty queue one frame above the budget is taken (a big camera keyframe must not be
    // refused forever); a second one is refused while the first is still queued.
    // Each frame below finds the queue empty until the kernel stops taking bytes; the one that then
    // stays queued was still taken, and the next is refused.
    ASSERT_TRUE(loop.runUntil([&] { return client->queuedBytes() == 0; }, 5s));
    for (int i = 0; i < 1000 && client->queuedBytes() == 0; ++i)
        ASSERT_TRUE(client->sendData(std::vector<std::uint8_t>(600'000)));
    ASSERT_GT(client->queuedBytes(), 0u);
    EXPECT_FALSE(client->sendData(std::vector<std::uint8_t>(600'000)));
}

TEST_F(WebSocketClientRaw, OutgoingQueueLimit) {
    startServer();
    connect(url());
    ASSERT_TRUE(open());
    // A text frame over 1 MiB can never be queued.
    EXPECT_FALSE(client->sendText(std::string(1'048'576, 'x')));
    // With its 14-byte header this frame is 983,040 bytes, which is 64 KiB below 1 MiB.
    EXPECT_TRUE(client->sendText(std::string(1'048'576 - 14 - 65'536, 'x')));
}

// --- pinning ---------------------------------------------------------------------------------

class WebSocketClientPin : public WebSocketClientRaw {
protected:
    // A fresh self-signed certificate per test; its sha256Hex is the text every pin here is built
    // from.
    qvtest::TestCertificate certificate = qvtest::TestCertificate::makeSelfSigned();
};

std::string oneDigitOff(std::string hex) {
    // Only character 10 changes: '0' becomes '1' and anything else becomes '0', so the result
    // always differs. The text needs at least 11 characters.
    hex[10] = hex[10] == '0' ? '1' : '0';
    return hex;
}

TEST_F(WebSocketClientPin, WrongPinSendsNoRequestByte) {
    startServer({}, std::nullopt, certificate);
    // The token in the URL lets the test see that no request bytes left the client.
    connect(url("/ws?token=secret", "wss"), oneDigitOff(certificate.sha256Hex));
    ASSERT_TRUE(closed());
    EXPECT_EQ(delegate->urlError(), URLErrorCode::serverCertificateUntrusted);
    ASSERT_TRUE(loop.runUntil([&] { return server->peerClosed(); }, 5s));
    EXPECT_EQ(server->handshakeCount(), 1u); // TLS completed, then nothing was written
    EXPECT_EQ(server->received(), "");
}

TEST_F(WebSocketClientPin, RightPinConnectsToASelfSignedServer) {
    startServer(qvtest::serverFrame(wire::text, "hello"), std::nullopt, certificate);
    // Separators and letter case do not matter.
    std::string pin;
    for (std::size_t i = 0; i < certificate.sha256Hex.size(); i += 2)
        pin += (i ? ":" : "") + certificate.sha256Hex.substr(i, 2);
    std::transform(pin.begin(), pin.end(), pin.begin(), ::toupper);
    connect(url("/ws", "wss"), pin);
    ASSERT_TRUE(open());
    ASSERT_TRUE(loop.runUntil([&] { return !delegate->texts.empty(); }, 5s));
    EXPECT_EQ(delegate->texts[0], "hello");
    // The request reaches the server only after the pin has matched.
    EXPECT_TRUE(server->received().starts_with("GET /ws HTTP/1.1\r\n"));
}

TEST_F(WebSocketClientPin, SecureWithoutPinIsRefusedAfterTls) {
    startServer({}, std::nullopt, certificate);
    connect(url("/ws", "wss"), std::nullopt);
    ASSERT_TRUE(closed());
    EXPECT_EQ(delegate->urlError(), URLErrorCode::serverCertificateUntrusted);
    ASSERT_TRUE(loop.runUntil([&] { return server->peerClosed(); }, 5s));
    // A wss URL with no pin fails the same way as a wrong pin, and writes nothing.
    EXPECT_EQ(server->received(), "");
}

TEST_F(WebSocketClientPin, PinWithoutSecureSchemeOpensNoSocket) {
    startServer();
    connect(url("/ws", "ws"), certificate.sha256Hex);
    // Reported from inside connect(), before any socket exists.
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_EQ(delegate->urlError(), URLErrorCode::secureConnectionFailed);
    loop.runFor(0.05s);
    // No connection is ever made to the server.
    EXPECT_EQ(server->connectionCount(), 0u);
}

TEST_F(WebSocketClientPin, EmptyPinMatchesNothing) {
    startServer({}, std::nullopt, certificate);
    connect(url("/ws", "wss"), std::string());
    ASSERT_TRUE(closed());
    // An empty string is a pin that is present, not absent, yet it fails like a wrong one.
    EXPECT_EQ(delegate->urlError(), URLErrorCode::serverCertificateUntrusted);
}

} // namespace
