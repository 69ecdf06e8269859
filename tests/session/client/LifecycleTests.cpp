/*
 * Takes the client through connecting, revocation, reconnect backoff, network changes, cable
 * takeover, message queueing, connect timeouts and fingerprint updates, against a TestDesktop that
 * answers the access check, the WebSocket upgrade and the hello. Socket I/O is pumped in real time
 * with until, while reconnect delays run on the virtual clock through loop.advance, so timing
 * checks are exact in virtual milliseconds. SetUp makes the desktop accept "tok-1" and answer a
 * hello with kSnapshot.
 */
#include "Quorvellan/session/CompanionClient.hpp"

#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <boost/asio/ip/tcp.hpp>

using namespace std::chrono_literals;
using qvtest::parsed;

namespace {

struct Lifecycle : qvtest::ClientFixture {
    qvtest::TestDesktop desktop;
    void SetUp() override {
        desktop.setAcceptedToken("tok-1");
        desktop.setSnapshotOnHello(qvtest::kSnapshot);
        desktop.start();
    }
    // Returns once the first state arrives, which means the hello has been answered with the
    // snapshot.
    void connectAndWait() {
        client = makeClient(desktop.baseUrl(), "tok-1");
        client->connect();
        ASSERT_TRUE(until([&] { return !delegate->states.empty(); }));
    }
};

// Expected order: an HTTP access check ("VERIFYING"), then the WebSocket ("CONNECTING"), then the
// hello answered by a snapshot.
TEST_F(Lifecycle, AccessCheckThenWebSocketThenHelloThenState) {
    connectAndWait();
    // The second "CONNECTED" and "state" come from the snapshot, as in the inbound table; the
    // first "CONNECTED" comes before the snapshot.
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"status:VERIFYING", "status:CONNECTING", "status:CONNECTED",
                                                          "status:CONNECTED", "state"}));
    // Exactly one HTTP request, the access check, carrying the token in its query.
    ASSERT_EQ(desktop.httpRequests().size(), 1u);
    EXPECT_EQ(desktop.httpRequests()[0].target, "/device/status?token=tok-1");
    EXPECT_EQ(desktop.upgradeTargets(), (std::vector<std::string>{"/ws?token=tok-1"}));
    ASSERT_FALSE(desktop.receivedTexts().empty());
    EXPECT_EQ(parsed(desktop.receivedTexts()[0]),
              parsed(R"({"type":"client.hello","token":"tok-1","deviceName":"Test Phone","platform":"ios"})"));
    EXPECT_EQ(client->state()->activeProfileId, "p");

    desktop.sendText(R"({"type":"state.patch","patch":{"activeProfileId":"q"}})");
    ASSERT_TRUE(until([&] { return delegate->states.size() == 2; }));
    EXPECT_EQ(delegate->states.back().activeProfileId, "q");
    // Two "CONNECTED" reports come from connecting; the patch added a state and no third status.
    EXPECT_EQ(delegate->count("status:CONNECTED"), 2u) << "a patch reports no status";
}

// Each kind of refusal clears the token, the state and the queued messages, and asks for pairing
// exactly once.
TEST_F(Lifecycle, RevocationReachesTheOwnerOnce) {
    struct Case {
        const char* name;
        std::function<void(qvtest::TestDesktop&)> arrange;
        bool sendRevokedMessage;
    } cases[] = {
        {"401 at the access check", [](auto& d) { d.setStatusCode(401); }, false},
        {"403 at the access check", [](auto& d) { d.setStatusCode(403); }, false},
        {"401 at the handshake", [](auto& d) { d.setHandshakeStatus(401); }, false},
        {"device.revoked", [](auto&) {}, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The desktop is shared by all cases, so the previous case's refusal is undone before this
        // case's arrange step.
        desktop.setStatusCode(200);
        desktop.setHandshakeStatus(std::nullopt);
        c.arrange(desktop);
        // A new delegate per case restarts needsPairing at zero.
        delegate = std::make_shared<qvtest::RecordingDelegate>();
        client = makeClient(desktop.baseUrl(), "tok-1");
        // Queued before connecting, so the empty-queue check below shows that revocation discards
        // it.
        client->keyboardText("queued before the link");
        client->connect();
        if (c.sendRevokedMessage) {
            ASSERT_TRUE(until([&] { return !delegate->states.empty(); }));
            desktop.sendText(R"({"type":"device.revoked"})");
        }
        ASSERT_TRUE(until([&] { return delegate->needsPairing > 0; }));
        EXPECT_FALSE(client->token());
        EXPECT_FALSE(client->state());
        EXPECT_TRUE(client->pendingMessages().empty());
        // A second refusal of any kind says nothing more; without a token nothing reconnects.
        client->handleInboundText(R"({"type":"device.revoked"})", quorvellan::InboundLink::webSocket);
        // A forced reconnect plus 6 s of virtual time, more than the 5 s backoff ceiling, followed
        // by 50 ms of real pumping, gives any reconnect the time to show itself.
        client->ensureConnected(true);
        loop.advance(6s);
        loop.runFor(50ms);
        EXPECT_EQ(delegate->needsPairing, 1);
        EXPECT_FALSE(client->isReconnectPending());
    }
}

// Unlike a 403 at the access check, a 403 at the WebSocket handshake takes the normal reconnect
// path with the token kept.
TEST_F(Lifecycle, ForbiddenAtTheHandshakeIsAnOrdinaryClose) {
    desktop.setHandshakeStatus(403);
    client = makeClient(desktop.baseUrl(), "tok-1");
    client->connect();
    ASSERT_TRUE(untilStatus("RECONNECTING"));
    EXPECT_EQ(delegate->needsPairing, 0);
    EXPECT_TRUE(client->isReconnectPending());
}

TEST_F(Lifecycle, BackoffGrowsToFiveSecondsAndAHandshakeResetsIt) {
    client = makeClient(desktop.baseUrl(), "tok-1");
    // With nothing listening, every attempt is refused and the backoff keeps growing.
    desktop.stopListening();
    client->connect();
    // Delay from each "RECONNECTING" to the next "VERIFYING": it doubles from 0.5 s and is capped
    // at 5 s.
    const double expected[] = {0.5, 1.0, 2.0, 4.0, 5.0, 5.0};
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        // The i-th round waits for the (i+1)-th "RECONNECTING" overall.
        ASSERT_TRUE(untilStatus("RECONNECTING", i + 1));
        ASSERT_TRUE(client->isReconnectPending());
        const auto verifying = delegate->count("status:VERIFYING");
        // A refused attempt can fail, and schedule this retry, while the advance that started it is
        // still at the earlier retry's due time rather than at its end. Stepping just 1 ms past each
        // due time keeps that lag below 1 ms per round, well inside the 20 ms checked here.
        loop.advance(platform::Seconds(expected[i] - 0.02));
        // Before the due time no new attempt has started; on failure the message lists every event
        // and the current attempt count.
        EXPECT_EQ(delegate->count("status:VERIFYING"), verifying) << [&] {
            std::string all;
            for (auto& e : delegate->events) all += e + " ";
            return all + " attempt=" + std::to_string(client->reconnectAttempt());
        }();
        // 20 ms short of the due time plus 21 ms puts the clock 1 ms past it, so the attempt has
        // started.
        loop.advance(21ms);
        EXPECT_EQ(delegate->count("status:VERIFYING"), verifying + 1);
    }
    ASSERT_TRUE(untilStatus("RECONNECTING", 7));
    // The desktop listens on the same port again, so the seventh retry, due after the capped 5 s,
    // succeeds.
    desktop.start(); // the same port again
    loop.advance(5s);
    ASSERT_TRUE(until([&] { return !delegate->states.empty(); }));
    // A completed handshake resets the attempt counter.
    EXPECT_EQ(client->reconnectAttempt(), 0);

    // After the reset, the first retry is due after 0.5 s again: no attempt at 490 ms, one by 510
    // ms.
    desktop.dropWebSockets();
    ASSERT_TRUE(untilStatus("RECONNECTING", 8));
    const auto verifying = delegate->count("status:VERIFYING");
    loop.advance(490ms);
    EXPECT_EQ(delegate->count("status:VERIFYING"), verifying);
    loop.advance(20ms);
    EXPECT_EQ(delegate->count("status:VERIFYING"), verifying + 1);
}

// A quick reconnect counts as a backoff step: the retry after its failure waits 1.0 s, not 0.5 s.
TEST_F(Lifecycle, ImmediateReconnectStillAdvancesTheBackoff) {
    client = makeClient(desktop.baseUrl(), "tok-1");
    desktop.stopListening();
    client->ensureConnected(true);
    // The quick reconnect is itself scheduled on the timer; 100 ms of virtual time lets it run and
    // fail.
    loop.advance(100ms);
    ASSERT_TRUE(untilStatus("RECONNECTING"));
    client->ensureConnected(true); // a pending reconnect keeps its delay
    loop.advance(990ms);
    // 990 ms into the 1.0 s delay only the first attempt has happened; at 1010 ms the second one
    // has.
    EXPECT_EQ(delegate->count("status:VERIFYING"), 1u);
    loop.advance(20ms);
    EXPECT_EQ(delegate->count("status:VERIFYING"), 2u);
}

// A path going from unsatisfied to satisfied schedules a reconnect, which runs within 100 ms of
// virtual time and reaches a state.
TEST_F(Lifecycle, ANetworkThatBecomesUsableAsksForAQuickReconnect) {
    client = makeClient(desktop.baseUrl(), "tok-1");
    pathMonitor->report(platform::PathStatus::unsatisfied);
    pathMonitor->report(platform::PathStatus::satisfied);
    ASSERT_TRUE(until([&] { return client->isReconnectPending(); }));
    loop.advance(100ms);
    ASSERT_TRUE(until([&] { return !delegate->states.empty(); }));
}

TEST_F(Lifecycle, CableTakesOverFromTheWebSocket) {
    connectAndWait();
    ASSERT_TRUE(until([&] { return desktop.openWebSocketCount() == 1; }));
    // Cleared so that "CONNECTING" below can only come from the cable.
    delegate->events.clear();
    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    ASSERT_TRUE(untilStatus("CONNECTING"));
    // The cable's arrival reports "CONNECTING" and takes the WebSocket down.
    EXPECT_FALSE(client->isWebSocketUp());
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() >= 1 && desktop.openWebSocketCount() == 0; }));
    // The hello on the cable carries "cableHeartbeat":true, which the WebSocket hello lacks.
    EXPECT_EQ(parsed(desktop.cableReceivedTexts()[0]),
              parsed(R"({"type":"client.hello","token":"tok-1","deviceName":"Test Phone","platform":"ios","cableHeartbeat":true})"));
    // The first snapshot over the cable reports "CONNECTED".
    ASSERT_TRUE(untilStatus("CONNECTED"));

    // While the cable is connected nothing starts a WebSocket.
    client->connect();
    // A plain connect, a forced reconnect and a usable-network report are each tried while the
    // cable holds the link.
    client->ensureConnected(true);
    pathMonitor->report(platform::PathStatus::satisfied);
    loop.runFor(50ms);
    loop.advance(1s);
    EXPECT_FALSE(client->isReconnectPending());
    EXPECT_FALSE(client->isValidatingAccess());

    // Cable lost with no WebSocket: "RECONNECTING" and a reconnect after 0.1 s.
    desktop.cableClose();
    ASSERT_TRUE(untilStatus("RECONNECTING"));
    EXPECT_TRUE(client->isReconnectPending());
}

// Sends made with no link are queued up to 64 messages, the oldest dropped first, and flushed in
// order after the cable hello.
TEST_F(Lifecycle, QueuedMessagesGoOverTheCableAfterTheHello) {
    client = makeClient(desktop.baseUrl(), "tok-1");
    // With no link, each send reports "RECONNECTING", giving 70 reports for 70 sends.
    for (int i = 1; i <= 70; ++i) client->keyboardText("m" + std::to_string(i));
    EXPECT_EQ(delegate->count("status:RECONNECTING"), 70u);
    // 70 sends into 64 slots drop m1 to m6, so the queue runs from m7 to m70.
    ASSERT_EQ(client->pendingMessages().size(), 64u);
    EXPECT_EQ(parsed(client->pendingMessages().front()).at("text"), "m7");
    EXPECT_EQ(parsed(client->pendingMessages().back()).at("text"), "m70");
    EXPECT_TRUE(client->isReconnectPending()); // one, however many sends asked

    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    // 65 texts: the hello, then all 64 queued messages.
    ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == 65; }));
    auto texts = desktop.cableReceivedTexts();
    EXPECT_EQ(parsed(texts[0]).at("type"), "client.hello");
    // Text i+1 carries m(i+7), so queue order survives the flush.
    for (int i = 0; i < 64; ++i) EXPECT_EQ(parsed(texts[i + 1]).at("text").as_string(), "m" + std::to_string(i + 7));
    EXPECT_TRUE(client->pendingMessages().empty());
    EXPECT_FALSE(client->isReconnectPending());
}

// A connection that opens but never gets an upgrade answer is dropped on timeout and a reconnect
// is scheduled, without a "RECONNECTING" report.
TEST_F(Lifecycle, ConnectTimeoutDropsASilentSocketWithoutAStatus) {
    // A listener that accepts and never answers the upgrade.
    boost::asio::io_context io;
    // Port 0 picks a free port. The io_context never runs, so nothing is accepted in code and
    // nothing is ever answered.
    boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
    const auto port = silent.local_endpoint().port();
    client = makeClient("http://127.0.0.1:" + std::to_string(port), "tok-1");
    client->connect();
    ASSERT_TRUE(until([&] { return client->isConnecting(); }));
    // 7 s of virtual time lets the client's connect timeout run.
    loop.advance(7s);
    EXPECT_FALSE(client->isConnecting());
    EXPECT_TRUE(client->isReconnectPending());
    EXPECT_EQ(delegate->count("status:RECONNECTING"), 0u);
}

// Whether the pinned fingerprint is kept depends on the endpoint and the token in each update.
TEST_F(Lifecycle, AFingerprintBelongsToItsEndpoint) {
    const std::string pin(64, 'a');
    client = makeClient("https://127.0.0.1:4180", "tok", "AA:" + std::string(62, 'a'));
    // Unlike update(), creation stores the fingerprint as given, without normalising it.
    EXPECT_EQ(client->certificateSha256(), "AA:" + std::string(62, 'a')) << "given at creation: stored as given";
    struct Step {
        const char* url;
        std::optional<std::string> token;
        std::optional<std::string> fingerprint;
        std::optional<std::string> expected;
    } steps[] = {
        {"https://127.0.0.1:4180", "tok", pin, pin},
        {"https://127.0.0.1:4180", "tok2", std::nullopt, pin},       // same desktop, new token: kept
        {"http://10.0.0.9:4177", "tok2", std::nullopt, std::nullopt}, // another desktop: cleared
        {"https://127.0.0.1:4180", "tok", "AB-CD", "abcd"},            // normalised
        {"https://127.0.0.1:4180", std::nullopt, std::nullopt, std::nullopt},
    };
    for (auto& s : steps) {
        client->update(*platform::Url::parse(s.url), s.token, s.fingerprint);
        EXPECT_EQ(client->certificateSha256(), s.expected) << s.url;
    }
}

} // namespace
