// Fault paths of the session client against the real test desktop: a cable lost under a live
// WebSocket, reports from a socket the client no longer owns, late access-check answers, a flush
// that fills the socket's budget half-way, and artwork answers that cannot be decoded.
#include "Quorvellan/session/CompanionClient.hpp"

#include "Quorvellan/session/WebSocketClient.hpp"
#include "platform/foundation/Log.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/beast/BeastHttpServer.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

using namespace std::chrono_literals;
using qvtest::parsed;

namespace {

// Polls a condition that other threads make true while the main loop deliberately does not run.
bool withoutMain(const std::function<bool()>& pred) {
    for (int i = 0; i < 5000; ++i) {
        if (pred()) return true;
        std::this_thread::sleep_for(1ms);
    }
    return pred();
}

struct Faults : qvtest::ClientFixture {
    qvtest::TestDesktop desktop;
    void SetUp() override {
        desktop.setAcceptedToken("tok");
        desktop.start();
    }
    void connectWebSocket() {
        client = makeClient(desktop.baseUrl(), "tok");
        client->connect();
        ASSERT_TRUE(untilStatus("CONNECTED"));
        ASSERT_TRUE(until([&] { return client->isWebSocketUp() && desktop.openWebSocketCount() == 1; }));
    }
    std::vector<std::string> statusesSince(std::size_t from) const {
        return {delegate->statuses.begin() + static_cast<std::ptrdiff_t>(from), delegate->statuses.end()};
    }
};

// A cable that comes and goes within one turn of the main loop, under a live WebSocket: its
// connection is never reported (a later change overtook it), its loss is. Only the artwork
// requests that went over the cable are answered; the WebSocket session goes on untouched.
TEST_F(Faults, CableLostUnderALiveWebSocketReleasesOnlyTheCableWaiters) {
    connectWebSocket();
    const auto statusesBefore = delegate->statuses.size();
    std::vector<std::optional<platform::Image>> results;
    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    ASSERT_TRUE(withoutMain([&] { return client->isCableConnected(); }));
    client->loadArtwork("over-the-cable", [&](std::optional<platform::Image> i) { results.push_back(std::move(i)); });
    ASSERT_TRUE(desktop.waitFor(
        [&] {
            auto texts = desktop.cableReceivedTexts();
            return !texts.empty() && parsed(texts.back()).at("type") == "asset.request";
        },
        5000ms));
    desktop.cableClose();
    ASSERT_TRUE(withoutMain([&] { return !client->isCableConnected(); }));
    EXPECT_TRUE(results.empty()) << "answered before the loss was reported";

    ASSERT_TRUE(until([&] { return !results.empty(); }));
    ASSERT_EQ(results.size(), 1u);
    EXPECT_FALSE(results[0]);
    EXPECT_EQ(statusesSince(statusesBefore), std::vector<std::string>{}) << "no status while the WebSocket is up";
    EXPECT_TRUE(client->isWebSocketUp());
    EXPECT_FALSE(client->isReconnectPending());
    EXPECT_EQ(desktop.openWebSocketCount(), 1u);
    loop.advance(9s); // the answered request's time-out is gone
    EXPECT_EQ(results.size(), 1u);
    // The session still works over the WebSocket.
    client->keyboardText("still here");
    ASSERT_TRUE(desktop.waitFor(
        [&] {
            auto texts = desktop.receivedTexts();
            return !texts.empty() && texts.back().find("still here") != std::string::npos;
        },
        5000ms));
}

// Open and close reports from a socket that is not the client's current one change nothing.
TEST_F(Faults, ReportsFromAStaleSocketChangeNothing) {
    auto stale = std::make_shared<quorvellan::WebSocketClient>(*platform::Url::parse(desktop.baseUrl() + "/ws"),
                                                               std::nullopt);
    // While the client's own socket is still opening (a listener that never answers the upgrade).
    {
        SCOPED_TRACE("opening");
        boost::asio::io_context io;
        boost::asio::ip::tcp::acceptor silent(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
        client = makeClient("http://127.0.0.1:" + std::to_string(silent.local_endpoint().port()), "tok");
        client->connect();
        ASSERT_TRUE(until([&] { return client->isConnecting(); }));
        const auto statusesBefore = delegate->statuses.size();
        client->webSocketDidOpen(*stale);
        client->webSocketDidCloseWithError(*stale, quorvellan::WebSocketClientError{401, "stale"});
        client->webSocketDidCloseWithError(*stale, std::nullopt);
        EXPECT_TRUE(client->isConnecting());
        EXPECT_FALSE(client->isReconnectPending());
        EXPECT_EQ(delegate->needsPairing, 0);
        EXPECT_EQ(client->token(), "tok");
        EXPECT_EQ(statusesSince(statusesBefore), std::vector<std::string>{});
        // The real socket's connect time-out still runs.
        loop.advance(7s);
        EXPECT_FALSE(client->isConnecting());
        EXPECT_TRUE(client->isReconnectPending());
    }
    // While the client's own socket is up.
    {
        SCOPED_TRACE("up");
        delegate = std::make_shared<qvtest::RecordingDelegate>();
        connectWebSocket();
        ASSERT_TRUE(desktop.waitFor([&] { return desktop.receivedTexts().size() == 1; }, 5000ms));
        const auto statusesBefore = delegate->statuses.size();
        client->webSocketDidOpen(*stale);
        client->webSocketDidCloseWithError(*stale, quorvellan::WebSocketClientError{401, "stale"});
        client->webSocketDidCloseWithError(*stale, platform::NetError::stream("reset by peer"));
        EXPECT_TRUE(client->isWebSocketUp());
        EXPECT_FALSE(client->isReconnectPending());
        EXPECT_EQ(delegate->needsPairing, 0);
        EXPECT_EQ(client->token(), "tok");
        EXPECT_EQ(statusesSince(statusesBefore), std::vector<std::string>{});
        loop.runFor(50ms);
        EXPECT_EQ(desktop.receivedTexts().size(), 1u) << "a stale open sent a second hello";
    }
}

// An access check answered after the client moved on to another desktop or token is ignored: a
// refusal revokes nothing and the flags stay with the check that is running now.
TEST_F(Faults, ALateAccessCheckAnswerForAnOldUrlOrTokenIsIgnored) {
    // One desktop serves both checks, one request after the other on its single thread: the check
    // of the old address ("/old") or of the old token is held until the test releases it and then
    // refused; any other is accepted. So the late refusal reaches the client before the answer it
    // is waiting for.
    std::mutex mutex;
    std::condition_variable cv;
    bool release = false;
    qvtest::BeastHttpServer server;
    server.onRequest = [&](const qvtest::HttpExchange& request) {
        const bool old = request.target.starts_with("/old/") ||
                         (request.target.starts_with("/same/") && request.target.find("token=tok-old") != std::string::npos);
        if (!old) return qvtest::HttpAnswer{200, {}, "{}"};
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return release; });
        return qvtest::HttpAnswer{401, {}, "{}"};
    };
    server.start();
    struct Case {
        const char* name;
        std::string oldUrl, newUrl;
        const char* newToken;
    } cases[] = {
        {"old url", server.baseUrl() + "/old", server.baseUrl() + "/new", "tok-old"},
        {"old token", server.baseUrl() + "/same", server.baseUrl() + "/same", "tok-new"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        {
            std::lock_guard lock(mutex);
            release = false;
        }
        platform::LogCapture log;
        delegate = std::make_shared<qvtest::RecordingDelegate>();
        client = makeClient(c.oldUrl, "tok-old");
        const auto requestsBefore = server.requests().size();
        client->connect();
        ASSERT_TRUE(until([&] { return server.requests().size() == requestsBefore + 1; }));
        ASSERT_TRUE(client->isValidatingAccess());

        client->update(*platform::Url::parse(c.newUrl), c.newToken);
        EXPECT_FALSE(client->isValidatingAccess()) << "update clears the flags";
        client->connect();
        ASSERT_TRUE(client->isValidatingAccess());
        {
            std::lock_guard lock(mutex);
            release = true;
        }
        cv.notify_all();

        // Only the believed answer is logged with its status.
        ASSERT_TRUE(until([&] { return log.contains("Quorvellan access validation host=127.0.0.1 status=200"); }));
        EXPECT_FALSE(log.contains("status=401")) << "the late refusal was believed";
        EXPECT_EQ(delegate->needsPairing, 0);
        EXPECT_EQ(client->token(), c.newToken);
        EXPECT_EQ(delegate->count("status:CONNECTING"), 1u) << "one socket attempt, for the current check";
        client.reset();
        loop.runPending();
    }
}

// A flush that fills the socket's 1 MiB budget half-way sends the first messages, in order, and
// keeps the rest queued in order, without a status report or a reconnect.
TEST_F(Faults, AFlushThatFillsTheSocketBudgetHalfWayKeepsTheRestInOrder) {
    // The desktop stops reading after the hello: what the kernel does not hold stays in the
    // socket's budget.
    desktop.pauseWebSocketReadsAfter(1);
    client = makeClient(desktop.baseUrl(), "tok");
    const std::string pad(900'000, 'p');
    for (int i = 0; i < 20; ++i) {
        boost::json::object m;
        m["type"] = "test.bulk";
        m["n"] = i;
        m["pad"] = pad;
        client->send(m);
    }
    ASSERT_EQ(client->pendingMessages().size(), 20u);
    loop.advance(100ms); // the reconnect the sends asked for
    ASSERT_TRUE(untilStatus("CONNECTED"));
    const auto statusesAtOpen = delegate->statuses.size();

    std::vector<int> queued;
    for (const auto& text : client->pendingMessages()) queued.push_back(int(parsed(text).at("n").as_int64()));
    ASSERT_FALSE(queued.empty()) << "everything fit: the budget was never reached";
    const int sent = queued.front();
    EXPECT_GT(sent, 0) << "nothing was sent";
    for (std::size_t i = 0; i < queued.size(); ++i) EXPECT_EQ(queued[i], sent + int(i)) << "queued out of order";
    EXPECT_EQ(queued.back(), 19);

    desktop.resumeWebSocketReads();
    // The socket writes what its budget holds as the desktop reads, on the main loop.
    ASSERT_TRUE(until([&] { return desktop.receivedTexts().size() == std::size_t(sent) + 1; }, 10))
        << "sent " << sent << ", received " << desktop.receivedTexts().size();
    auto texts = desktop.receivedTexts();
    EXPECT_EQ(parsed(texts[0]).at("type"), "client.hello");
    for (int i = 0; i < sent; ++i) EXPECT_EQ(parsed(texts[std::size_t(i) + 1]).at("n").as_int64(), i);
    loop.runFor(50ms);
    EXPECT_EQ(desktop.receivedTexts().size(), std::size_t(sent) + 1) << "a queued message was also sent";
    EXPECT_EQ(statusesSince(statusesAtOpen), std::vector<std::string>{});
    EXPECT_FALSE(client->isReconnectPending());
}

// An "asset.response" whose data cannot be read answers every waiter for that id at once, with no
// image, and caches nothing.
TEST_F(Faults, AnUnreadableAssetResponseReleasesItsWaiters) {
    client = makeClient(desktop.baseUrl(), "tok");
    ASSERT_TRUE(desktop.cableConnect(cablePort()));
    ASSERT_TRUE(until([&] { return client->isCableConnected() && !desktop.cableReceivedTexts().empty(); }));
    struct Case {
        const char* name;
        const char* data;
    } cases[] = {
        {"invalid Base64", R"("!!not*base64!!")"},
        {"truncated Base64", R"("iVBORw0KGgo")"},
        {"data of another type", "42"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string id = std::string("asset-") + c.name;
        std::vector<std::optional<platform::Image>> results;
        const auto sentBefore = desktop.cableReceivedTexts().size();
        for (int i = 0; i < 2; ++i)
            client->loadArtwork(id, [&](std::optional<platform::Image> image) { results.push_back(std::move(image)); });
        ASSERT_TRUE(desktop.waitFor([&] { return desktop.cableReceivedTexts().size() == sentBefore + 2; }, 5000ms));
        desktop.cableSendText(R"({"type":"asset.response","assetId":")" + id + R"(","data":)" + c.data + "}");
        ASSERT_TRUE(until([&] { return results.size() == 2; }));
        EXPECT_FALSE(results[0]);
        EXPECT_FALSE(results[1]);
        EXPECT_FALSE(client->artworkCache().get(id));
        loop.advance(4s); // well before the 8 s time-out: answered by the response itself
        desktop.cableSendText(R"({"type":"transport.keepalive"})");
        ASSERT_TRUE(until([&] { return desktop.cableReceivedTexts().size() == sentBefore + 3; }));
        EXPECT_EQ(parsed(desktop.cableReceivedTexts().back()), parsed(R"({"type":"device.heartbeat"})"));
        loop.advance(5s);
        EXPECT_EQ(results.size(), 2u) << "a waiter was answered twice";
    }
}

} // namespace
