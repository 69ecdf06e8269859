// The client against Boost.Beast's WebSocket server, a peer we did not write: plain and TLS.
#include "Quorvellan/session/WebSocketClient.hpp"

#include "tests/session/websocket/WebSocketTestSupport.hpp"
#include "tests/support/beast/BeastWebSocketServer.hpp"

#include <gtest/gtest.h>
#include <atomic>
#include <thread>

using namespace std::chrono_literals;
using quorvellan::WebSocketClient;
using qvtest::BeastWebSocketServer;
using qvtest::WebSocketMessage;

namespace {

struct Mode {
    const char* name;
    bool tls;
};

class WebSocketClientBeast : public ::testing::TestWithParam<Mode> {
protected:
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    std::shared_ptr<qvtest::RecordingDelegate> delegate = std::make_shared<qvtest::RecordingDelegate>();
    std::optional<qvtest::TestCertificate> certificate;
    std::unique_ptr<BeastWebSocketServer> server;
    std::shared_ptr<WebSocketClient> client;

    void SetUp() override {
        BeastWebSocketServer::Options options;
        if (GetParam().tls) certificate = qvtest::TestCertificate::makeSelfSigned();
        options.certificate = certificate;
        server = std::make_unique<BeastWebSocketServer>(options);
        server->start();
        std::string url = std::string(GetParam().tls ? "wss" : "ws") + "://127.0.0.1:" + std::to_string(server->port()) +
                          "/ws?token=t0k";
        client = std::make_shared<WebSocketClient>(*platform::Url::parse(url),
                                                   certificate ? std::optional(certificate->sha256Hex) : std::nullopt);
        client->setDelegate(delegate);
        client->connect();
        ASSERT_TRUE(loop.runUntil([&] { return delegate->opens + delegate->closes > 0; }, 5s));
        ASSERT_EQ(delegate->opens, 1);
        ASSERT_TRUE(server->waitFor([&] { return server->latestSession() != nullptr; }, 5000ms));
    }
};

TEST_P(WebSocketClientBeast, TextAndBinaryBothWays) {
    EXPECT_EQ(server->targets(), std::vector<std::string>{"/ws?token=t0k"});
    std::vector<std::uint8_t> blob(100'000);
    for (std::size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_TRUE(client->sendText("{\"type\":\"client.hello\"}"));
    ASSERT_TRUE(client->sendData(blob));
    ASSERT_TRUE(client->sendText("h\xc3\xa9llo"));
    // The default server echoes each message with its kind.
    ASSERT_TRUE(loop.runUntil([&] { return delegate->texts.size() == 2 && delegate->datas.size() == 1; }, 5s));
    EXPECT_EQ(delegate->events, (std::vector<std::string>{"open", "text:{\"type\":\"client.hello\"}", "data:100000",
                                                          "text:h\xc3\xa9llo"}));
    EXPECT_EQ(delegate->datas[0], blob);
    auto received = server->received();
    ASSERT_EQ(received.size(), 3u);
    EXPECT_EQ(received[1], (WebSocketMessage{true, std::string(blob.begin(), blob.end())}));
}

TEST_P(WebSocketClientBeast, FragmentedMessagesAndPings) {
    auto session = server->latestSession();
    session->sendFragmented(false, {"frag", "men", "ted"});
    session->ping("are you there");
    session->sendFragmented(true, {std::string(70'000, 'a'), std::string(5, 'b')});
    ASSERT_TRUE(loop.runUntil([&] { return delegate->texts.size() == 1 && delegate->datas.size() == 1; }, 5s));
    EXPECT_EQ(delegate->texts[0], "fragmented");
    EXPECT_EQ(delegate->datas[0].size(), 70'005u);
    EXPECT_TRUE(server->waitFor([&] { return server->pongs() == std::vector<std::string>{"are you there"}; }, 5000ms));
}

TEST_P(WebSocketClientBeast, ServerCloseIsReportedOnce) {
    server->latestSession()->close();
    ASSERT_TRUE(loop.runUntil([&] { return delegate->closes > 0; }, 5s));
    loop.runFor(0.1s);
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(delegate->lastError.has_value());
}

TEST_P(WebSocketClientBeast, SendsFromAnotherThreadRunOnTheMainLoop) {
    std::atomic<int> accepted{0};
    std::atomic<bool> done{false};
    std::thread encoder([&] {
        std::vector<std::uint8_t> frame(1000, 7);
        for (int i = 0; i < 20; ++i) accepted += client->sendData(frame) ? 1 : 0;
        done = true;
    });
    EXPECT_TRUE(loop.runUntil([&] { return done.load(); }, 5s));
    encoder.join();
    EXPECT_EQ(accepted.load(), 20);
    EXPECT_TRUE(server->waitFor([&] { return server->received().size() == 20; }, 5000ms));
}

INSTANTIATE_TEST_SUITE_P(Peers, WebSocketClientBeast, ::testing::Values(Mode{"plain", false}, Mode{"tls", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
