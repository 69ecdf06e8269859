/*
 * Drives TrackpadUdpClient end to end against an in-process UDP test desktop driven by a virtual
 * clock. Each test creates a lane and configures it in one of two ways: with a token for the plain
 * lane, or with a session id, key and nonce prefix for the authenticated lane. It then sends
 * trackpad or gamepad events and inspects what the desktop received, opened and acknowledged.
 * sendBinary and sendGamepad return whether the lane is healthy, meaning a matching
 * acknowledgement arrived no more than 2.5 seconds of clock uptime ago. That return value does not
 * say whether the datagram went out. The fixture owns the clock, the main loop and the desktop,
 * and all waiting goes through the loop's runUntil.
 */
#include "Quorvellan/links/TrackpadUdpClient.hpp"

#include "tests/support/desktop/UdpTestDesktop.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace quorvellan;
using namespace std::chrono_literals;
using Kind = TrackpadUdpClient::EventKind;
using testdesktop::Bytes;

namespace {

const char* kSessionId = "EBESExQVFhcYGRobHB0eHw==";                     // 16 bytes
const char* kKey = "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dw=";        // 32 bytes
const char* kPrefix = "obLD1A==";                                         // 4 bytes

// The desktop gets the same decoded session that configureSecure hands to the lane as base64, so
// it can open the lane's datagrams and seal acknowledgements the lane accepts.
testdesktop::Session session() {
    return {*platform::crypto::base64Decode(kSessionId), *platform::crypto::base64Decode(kKey),
            *platform::crypto::base64Decode(kPrefix)};
}

// Dereferences the parse result, so only URLs that parse may be passed here.
platform::Url url(const std::string& s) { return *platform::Url::parse(s); }

class LaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Each test gets a fresh clock and main loop, so acknowledgement times and health windows
        // start from a known state.
        clock = std::make_shared<platform::VirtualClock>();
        loop = &platform::MainLoop::installForTesting(clock);
        desktop = std::make_unique<testdesktop::UdpDesktop>();
    }
    std::shared_ptr<TrackpadUdpClient> makeLane(TrackpadUdpClient::Variant v = TrackpadUdpClient::Variant::modern) {
        return TrackpadUdpClient::create(v);
    }
    // The desktop's HTTP port: the token lane sends to this + 1, where the test desktop listens.
    std::string tokenUrl() { return "http://127.0.0.1:" + std::to_string(desktop->port() - 1); }
    // These helpers pump the main loop until the condition holds or 5 seconds pass, and return
    // false on timeout.
    bool waitReady(TrackpadUdpClient& lane) { return loop->runUntil([&] { return lane.isReady(); }, 5s); }
    bool waitReceived(std::size_t n) { return loop->runUntil([&] { return desktop->received.size() >= n; }, 5s); }
    bool waitAck(TrackpadUdpClient& lane) {
        return loop->runUntil([&] { return lane.lastAcknowledgementUptime().has_value(); }, 5s);
    }
    void configureSecure(TrackpadUdpClient& lane) {
        desktop->session = session();
        // The desktop's UDP port is passed explicitly as the last argument.
        lane.configureSecure(url("http://127.0.0.1:4177"), kSessionId, kKey, kPrefix, desktop->port());
    }

    std::shared_ptr<platform::VirtualClock> clock;
    platform::MainLoop* loop = nullptr;
    std::unique_ptr<testdesktop::UdpDesktop> desktop;
};

} // namespace

TEST_F(LaneTest, TokenLaneSendsQvt2AndTurnsHealthyOnQvta) {
    auto lane = makeLane();
    // Before any configure call there is no endpoint, so the lane cannot be healthy.
    EXPECT_FALSE(lane->sendBinary(Kind::move, 1, 1, 1, 1, 0)); // not configured
    lane->configure(url(tokenUrl()), std::string("tok-123"));
    ASSERT_TRUE(waitReady(*lane));
    EXPECT_FALSE(lane->isSecure());
    EXPECT_FALSE(lane->sendBinary(Kind::move, 42, 1.5f, -1.5f, 1, 0)); // sent, but no acknowledgement yet
    ASSERT_TRUE(waitReceived(1));
    // Byte-for-byte the token datagram of the golden fixture (same values).
    EXPECT_EQ(desktop->received[0].bytes, Bytes({'Q', 'V', 'T', '2', 1, 2, 42, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xC0, 0x3F,
                                                 0, 0, 0xC0, 0xBF, 1, 0, 7, 't', 'o', 'k', '-', '1', '2', '3'}));
    // Once the desktop's acknowledgement lands, the next send reports a healthy lane.
    ASSERT_TRUE(waitAck(*lane));
    EXPECT_TRUE(lane->sendBinary(Kind::click, 43, 0, 0, 0, 1)); // every kind travels on the token lane
    EXPECT_FALSE(lane->sendGamepad(1, {"a"}, 0, 0, 0, 0, 0, 0)); // never on the token lane
    ASSERT_TRUE(waitReceived(2));
    // Exactly two datagrams arrived, so the refused gamepad event added nothing.
    EXPECT_EQ(desktop->received.size(), 2u);
}

TEST_F(LaneTest, TokenLengthLimits) {
    auto lane = makeLane();
    // Without acknowledgements the lane stays unhealthy, and the test only counts datagrams.
    desktop->autoAck = false;
    struct Case { std::size_t length; bool sent; std::size_t size; };
    // Token datagrams are 25 fixed bytes plus the token, so 25 + 255 = 280 and 25 + 0 = 25; a
    // 256-byte token is not sent at all.
    const Case cases[] = {{255, true, 280}, {0, true, 25}, {256, false, 0}};
    for (const auto& c : cases) {
        lane->configure(url(tokenUrl()), std::string(c.length, 'x'));
        ASSERT_TRUE(waitReady(*lane));
        auto before = desktop->received.size();
        lane->sendBinary(Kind::move, 1, 0, 0, 1, 0);
        lane->sendBinary(Kind::scroll, 2, 0, 0, 2, 0); // a marker when the first is not sent
        if (c.sent) {
            // Waiting for both datagrams before reading received[before] makes sure the one
            // measured is the move event.
            ASSERT_TRUE(waitReceived(before + 2));
            EXPECT_EQ(desktop->received[before].bytes.size(), c.size);
        } else {
            // Pumps the loop for 100 ms so that any datagram still on its way would have arrived.
            loop->runUntil([] { return false; }, 100ms);
            EXPECT_EQ(desktop->received.size(), before);
        }
    }
}

TEST_F(LaneTest, PortRules) {
    auto lane = makeLane();
    struct Case { std::string url; std::optional<std::uint16_t> port; };
    // The UDP port is the URL's port plus one, or 4178 when the URL has none. An https scheme in
    // any letter case turns the lane off, and so does a port with no successor.
    const Case cases[] = {
        {"http://127.0.0.1", 4178},
        {"http://127.0.0.1:5000", 5001},
        {"ws://127.0.0.1:5000", 5001},
        {"https://127.0.0.1:5000", std::nullopt},
        {"HTTPS://127.0.0.1:5000", std::nullopt},
        {"hTTps://127.0.0.1", std::nullopt},
        {"http://127.0.0.1:65535", std::nullopt}, // no port 65536: the lane is off
        {"http://[::1]:7000", 7001},
    };
    for (const auto& c : cases) {
        // Starting from a working lane makes each off case show that the new call turned it off,
        // not that it was never on.
        lane->configure(url("http://127.0.0.1:9"), std::string("t")); // something to turn off
        lane->configure(url(c.url), std::string("t"));
        if (!c.port) {
            EXPECT_FALSE(lane->isConfigured()) << c.url;
            continue;
        }
        ASSERT_TRUE(waitReady(*lane)) << c.url;
        EXPECT_EQ(lane->remoteEndpoint()->port(), *c.port) << c.url;
    }
    // A missing token turns the lane off even with a usable URL.
    lane->configure(url("http://127.0.0.1:5000"), std::nullopt);
    EXPECT_FALSE(lane->isConfigured());
}

TEST_F(LaneTest, HealthWindowIsTwoAndAHalfSecondsOfUptime) {
    auto lane = makeLane();
    lane->configure(url(tokenUrl()), std::string("t"));
    ASSERT_TRUE(waitReady(*lane));
    lane->sendBinary(Kind::move, 1, 0, 0, 1, 0);
    ASSERT_TRUE(waitAck(*lane));
    desktop->autoAck = false;
    // At exactly 2.5 s after the acknowledgement the lane is still healthy and one millisecond
    // later it is not, so the bound is inclusive.
    clock->advance(2.5s);
    EXPECT_TRUE(lane->sendBinary(Kind::move, 2, 0, 0, 1, 0));
    clock->advance(0.001s);
    EXPECT_FALSE(lane->sendBinary(Kind::move, 3, 0, 0, 1, 0));
    // An acknowledgement time in the future (a clock that went back) is not health.
    clock->setUptime(*lane->lastAcknowledgementUptime() - 1.0);
    EXPECT_FALSE(lane->sendBinary(Kind::move, 4, 0, 0, 1, 0));
}

TEST_F(LaneTest, IdenticalReconfigurationKeepsConnectionAndHealth) {
    auto lane = makeLane();
    lane->configure(url(tokenUrl()), std::string("t"));
    ASSERT_TRUE(waitReady(*lane));
    lane->sendBinary(Kind::move, 1, 0, 0, 1, 0);
    ASSERT_TRUE(waitAck(*lane));
    auto ackAt = lane->lastAcknowledgementUptime();
    // Reconfiguring with equal values must keep both the acknowledgement time and the socket.
    lane->configure(url(tokenUrl()), std::string("t"));
    EXPECT_EQ(lane->lastAcknowledgementUptime(), ackAt);
    EXPECT_TRUE(lane->sendBinary(Kind::move, 2, 0, 0, 1, 0));
    ASSERT_TRUE(waitReceived(2));
    // Equal source endpoints show that both datagrams left through the same socket.
    EXPECT_EQ(desktop->received[0].from, desktop->received[1].from); // same socket

    // The same for the authenticated lane.
    configureSecure(*lane);
    ASSERT_TRUE(waitReady(*lane));
    lane->sendBinary(Kind::move, 3, 0, 0, 1, 0);
    ASSERT_TRUE(waitAck(*lane));
    ackAt = lane->lastAcknowledgementUptime();
    configureSecure(*lane);
    EXPECT_EQ(lane->lastAcknowledgementUptime(), ackAt);
    EXPECT_TRUE(lane->sendBinary(Kind::move, 4, 0, 0, 1, 0));
    ASSERT_TRUE(waitReceived(4));
    EXPECT_EQ(desktop->received[2].from, desktop->received[3].from);
}

TEST_F(LaneTest, AuthenticatedLaneRoundTrip) {
    auto lane = makeLane();
    lane->configure(url(tokenUrl()), std::string("t"));
    // Configuring the authenticated lane after the token lane replaces it, as isSecure shows.
    configureSecure(*lane);
    ASSERT_TRUE(waitReady(*lane));
    EXPECT_TRUE(lane->isSecure());
    // Clicks, buttons and mode changes never travel here.
    EXPECT_FALSE(lane->sendBinary(Kind::click, 1, 0, 0, 0, 1));
    EXPECT_FALSE(lane->sendBinary(Kind::button, 2, 0, 0, 1, 2));
    EXPECT_FALSE(lane->sendBinary(Kind::mode, 3, 0, 0, 1, 0));
    lane->sendBinary(Kind::move, 4, 3.5f, -2.25f, 1, 0);
    ASSERT_TRUE(waitAck(*lane));
    // The desktop opened exactly one datagram, the move; the refused kinds above sent nothing.
    ASSERT_EQ(desktop->opened.size(), 1u);
    const auto& o = desktop->opened[0];
    EXPECT_EQ(o.magic, "QVT3");
    EXPECT_EQ(o.kind, 2);
    EXPECT_EQ(o.seq, 4u);
    // The move plaintext is 10 bytes: dx and dy as 32-bit floats at offsets 0 and 4, then two more
    // bytes.
    ASSERT_EQ(o.plain.size(), 10u);
    EXPECT_EQ(testdesktop::readF32(o.plain.data()), 3.5f);
    EXPECT_EQ(testdesktop::readF32(o.plain.data() + 4), -2.25f);
    EXPECT_EQ(desktop->received[0].bytes.size(), 56u);
    // A trackpad acknowledgement does not make the gamepad healthy ...
    EXPECT_FALSE(lane->lastGamepadAcknowledgementUptime());
    // Returns false because only a trackpad acknowledgement has arrived so far.
    EXPECT_FALSE(lane->sendGamepad(1, {"a"}, 0.5, 0, 0, 0, 0, 1));
    // ... a gamepad one refreshes both.
    ASSERT_TRUE(loop->runUntil([&] { return lane->lastGamepadAcknowledgementUptime().has_value(); }, 5s));
    ASSERT_EQ(desktop->opened.size(), 2u);
    EXPECT_EQ(desktop->opened[1].kind, 8);
    // Twelve plaintext bytes: the mask for "a" is 0x1000 and leftX 0.5 encodes as 16384 = 0x4000,
    // both low byte first, and a right trigger of 1 gives 255 in the last byte.
    EXPECT_EQ(desktop->opened[1].plain, Bytes({0x00, 0x10, 0x00, 0x40, 0, 0, 0, 0, 0, 0, 0, 255}));
    EXPECT_EQ(desktop->received[1].bytes.size(), 58u);
    desktop->autoAck = false; // from here on the test answers
    // The gamepad acknowledgement just received also refreshed the trackpad health, so this send
    // reports healthy.
    EXPECT_TRUE(lane->sendGamepad(2, {}, 0, 0, 0, 0, 0, 0));
    // A token acknowledgement means nothing here: once the health has lapsed, "QVTA" does not
    // restore it, while a valid acknowledgement does.
    clock->advance(3s);
    EXPECT_FALSE(lane->sendBinary(Kind::move, 5, 0, 0, 1, 0));
    ASSERT_TRUE(waitReceived(4));
    const auto lapsedAt = lane->lastAcknowledgementUptime();
    desktop->reply(Bytes{'Q', 'V', 'T', 'A'});
    // Gives the stray "QVTA" time to be handled before the check that it changed nothing.
    loop->runUntil([] { return false; }, 50ms);
    EXPECT_EQ(lane->lastAcknowledgementUptime(), lapsedAt);
    EXPECT_FALSE(lane->sendBinary(Kind::move, 6, 0, 0, 1, 0));
    // A "QVA3" acknowledgement sealed under the session with the last flag false is accepted and
    // moves the acknowledgement time.
    desktop->reply(testdesktop::gcmAck("QVA3", session(), 6, false));
    ASSERT_TRUE(loop->runUntil([&] { return lane->lastAcknowledgementUptime() != lapsedAt; }, 5s));
    EXPECT_TRUE(lane->sendBinary(Kind::move, 7, 0, 0, 1, 0));
    lane->cancel();
}

TEST_F(LaneTest, AuthenticatedLaneIgnoresForeignAcknowledgements) {
    auto lane = makeLane();
    desktop->autoAck = false;
    configureSecure(*lane);
    ASSERT_TRUE(waitReady(*lane));
    lane->sendBinary(Kind::move, 1, 0, 0, 1, 0);
    ASSERT_TRUE(waitReceived(1));
    auto s = session();
    auto other = s;
    other.key[0] ^= 1;
    // Three refusals: a token acknowledgement, one sealed under a key with a single bit flipped,
    // and a "QVA3" built with its last flag true.
    for (const Bytes& bad : {Bytes{'Q', 'V', 'T', 'A'}, testdesktop::gcmAck("QVA3", other, 1, false),
                             testdesktop::gcmAck("QVA3", s, 1, true)})
        desktop->reply(bad);
    // Then one valid acknowledgement; it must be the only one that counted.
    loop->runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(lane->lastAcknowledgementUptime());
    // Only seq 1 was sent, yet an acknowledgement for seq 77 is accepted.
    desktop->reply(testdesktop::hmacAck("QVA4", s, 77)); // the modern lane accepts the legacy form too
    ASSERT_TRUE(waitAck(*lane));
    EXPECT_FALSE(lane->lastGamepadAcknowledgementUptime());
    // "QVG4" refreshes the trackpad health only, even after a "QVG3" made the gamepad healthy.
    desktop->reply(testdesktop::gcmAck("QVG3", s, 78, true));
    ASSERT_TRUE(loop->runUntil([&] { return lane->lastGamepadAcknowledgementUptime().has_value(); }, 5s));
    const auto gamepadAt = lane->lastGamepadAcknowledgementUptime();
    // Advancing one second makes the next acknowledgement time strictly later than gamepadAt, so
    // the wait below can tell the two apart.
    clock->advance(1s);
    desktop->reply(testdesktop::hmacAck("QVG4", s, 79));
    ASSERT_TRUE(loop->runUntil([&] { return lane->lastAcknowledgementUptime() > gamepadAt; }, 5s));
    EXPECT_EQ(lane->lastGamepadAcknowledgementUptime(), gamepadAt);
}

TEST_F(LaneTest, LegacyVariantSendsQvt4AndAcceptsOnlyHmacAcknowledgements) {
    auto lane = makeLane(TrackpadUdpClient::Variant::legacy);
    desktop->autoAck = false;
    configureSecure(*lane);
    ASSERT_TRUE(waitReady(*lane));
    // The legacy variant never reports gamepad health.
    EXPECT_FALSE(lane->sendGamepad(1, {"a"}, 0, 0, 0, 0, 0, 0));
    EXPECT_FALSE(lane->sendBinary(Kind::move, 5, 1.0f, 2.0f, 1, 0)); // built and sent on the lane's queue
    ASSERT_TRUE(loop->runUntil([&] { return desktop->opened.size() == 1; }, 5s));
    EXPECT_EQ(desktop->opened[0].magic, "QVT4");
    EXPECT_EQ(desktop->received[0].bytes.size(), 62u);
    // dy also sits at offset 4 of the legacy plaintext.
    EXPECT_EQ(testdesktop::readF32(desktop->opened[0].plain.data() + 4), 2.0f);
    auto s = session();
    // The legacy variant ignores AES-GCM acknowledgements.
    desktop->reply(testdesktop::gcmAck("QVA3", s, 5, false));
    loop->runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(lane->lastAcknowledgementUptime());
    desktop->reply(testdesktop::hmacAck("QVG4", s, 5));
    ASSERT_TRUE(waitAck(*lane));
    EXPECT_FALSE(lane->lastGamepadAcknowledgementUptime()); // the trackpad's health only
    // The HMAC acknowledgement makes later trackpad sends report healthy.
    EXPECT_TRUE(lane->sendBinary(Kind::scroll, 6, 0, 1, 2, 1));
}

TEST_F(LaneTest, InvalidTransportReadyLeavesTheLaneAsItWas) {
    auto lane = makeLane();
    configureSecure(*lane);
    ASSERT_TRUE(waitReady(*lane));
    lane->sendBinary(Kind::move, 1, 0, 0, 1, 0);
    ASSERT_TRUE(waitAck(*lane));
    auto ackAt = lane->lastAcknowledgementUptime();
    auto endpoint = lane->remoteEndpoint();
    std::int64_t port = desktop->port();
    struct Case { std::string url, id, key, prefix; std::int64_t port; };
    // Each case breaks one input, and the lane must refuse the whole call and keep its earlier
    // session, endpoint and acknowledgement time. Ports 70000, -1 and 0 are refused, as are base64
    // without padding, with white space or with a character outside its alphabet, and a URL with
    // no host.
    const Case cases[] = {
        {"http://127.0.0.1", "EBESExQVFhcYGRobHB0e", kKey, kPrefix, port},                 // 15-byte id
        {"http://127.0.0.1", kSessionId, "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1Q==", kPrefix, port}, // 31-byte key
        {"http://127.0.0.1", kSessionId, kKey, "obLD1AU=", port},                           // 5-byte prefix
        {"http://127.0.0.1", kSessionId, kKey, kPrefix, 70000},
        {"http://127.0.0.1", kSessionId, kKey, kPrefix, -1},
        {"http://127.0.0.1", kSessionId, kKey, kPrefix, 0},
        {"http://127.0.0.1", "EBESExQVFhcYGRobHB0eHw", kKey, kPrefix, port},               // no padding
        {"http://127.0.0.1", "EBESExQVFhcY GRobHB0eHw==", kKey, kPrefix, port},            // white space
        {"http://127.0.0.1", kSessionId, kKey, "ob*D1A==", port},
        {"file:///tmp/x", "AAAAAAAAAAAAAAAAAAAAAA==", kKey, kPrefix, port},               // no host
    };
    for (const auto& c : cases) {
        lane->configureSecure(url(c.url), c.id, c.key, c.prefix, c.port);
        EXPECT_TRUE(lane->isSecure()) << c.id;
        EXPECT_EQ(lane->remoteEndpoint(), endpoint) << c.id;
        EXPECT_EQ(lane->lastAcknowledgementUptime(), ackAt) << c.id;
    }
    // The kept session still works after all the refused calls.
    EXPECT_TRUE(lane->sendBinary(Kind::move, 2, 0, 0, 1, 0));
}

TEST_F(LaneTest, CancelStopsSendsAndIgnoresLateAcknowledgements) {
    auto lane = makeLane();
    desktop->autoAck = false;
    configureSecure(*lane);
    ASSERT_TRUE(waitReady(*lane));
    lane->sendBinary(Kind::move, 1, 0, 0, 1, 0);
    ASSERT_TRUE(waitReceived(1));
    // After cancel, the late acknowledgement below must not count.
    lane->cancel();
    desktop->reply(testdesktop::gcmAck("QVA3", session(), 1, false));
    loop->runUntil([] { return false; }, 50ms);
    EXPECT_FALSE(lane->lastAcknowledgementUptime());
    EXPECT_FALSE(lane->isConfigured());
    EXPECT_FALSE(lane->sendBinary(Kind::move, 2, 0, 0, 1, 0));
}

TEST_F(LaneTest, SendersOnOtherThreadsSurviveReconfiguration) {
    // Watch-relayed moves arrive on another thread while the main thread reconfigures the lane: every
    // datagram that reaches the desktop must open under the session it claims.
    auto lane = makeLane();
    // Without acknowledgements the relay's sends all return false, but the datagrams still go out.
    desktop->autoAck = false;
    configureSecure(*lane);
    ASSERT_TRUE(waitReady(*lane));
    std::atomic<std::uint64_t> seq{0};
    std::atomic<bool> stop{false};
    std::thread relay([&] {
        // Paced, still far above any real relay's rate: unpaced, the sender made the test's length
        // depend on the machine (3 s alone under ThreadSanitizer, minutes on a busy machine).
        while (!stop) {
            // Sequence numbers keep rising across reconfigurations, so no two datagrams repeat a
            // seq.
            lane->sendBinary(Kind::move, ++seq, 1, 1, 1, 0);
            std::this_thread::sleep_for(50us);
        }
    });
    // Fifty rounds of switching to the token lane and back, pumping the loop 1 ms each time, race
    // against the relay's sends.
    for (int i = 0; i < 50; ++i) {
        lane->configure(url(tokenUrl()), std::string("t"));
        configureSecure(*lane);
        loop->runUntil([] { return false; }, 1ms);
    }
    stop = true;
    relay.join();
    loop->runUntil([] { return false; }, 100ms);
    ASSERT_FALSE(desktop->received.empty());
    std::size_t opened = 0;
    for (const auto& d : desktop->received) {
        // The 56-byte size picks out authenticated move datagrams; token datagrams carrying the
        // one-byte token are 26 bytes.
        if (d.bytes.size() == 56) {
            EXPECT_TRUE(testdesktop::open(d.bytes, session()).has_value());
            ++opened;
        }
    }
    // Guards against a vacuous pass in which no authenticated datagram was checked.
    EXPECT_GT(opened, 0u);
}
