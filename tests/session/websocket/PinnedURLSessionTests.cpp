// The pinned one-request session against Boost.Beast's HTTPS server and a scripted TLS server.
#include "Quorvellan/session/PinnedURLSession.hpp"

#include "tests/support/beast/BeastHttpServer.hpp"
#include "tests/support/beast/RawServer.hpp"

#include <gtest/gtest.h>
#include <algorithm>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using quorvellan::PinnedURLSession;

namespace {

platform::HttpResult fetch(const std::shared_ptr<PinnedURLSession>& session, const std::string& url) {
    std::promise<platform::HttpResult> promise;
    auto future = promise.get_future();
    platform::HttpRequest request;
    request.url = url;
    request.timeout = platform::Seconds(5);
    session->dataTask(request, [&promise, session](platform::HttpResult r) {
        session->finishTasksAndInvalidate();
        promise.set_value(std::move(r));
    });
    EXPECT_EQ(future.wait_for(10s), std::future_status::ready);
    return future.get();
}

class PinnedURLSessionTest : public ::testing::Test {
protected:
    qvtest::TestCertificate certificate = qvtest::TestCertificate::makeSelfSigned();
    std::unique_ptr<qvtest::BeastHttpServer> server;

    void SetUp() override {
        qvtest::BeastHttpServer::Options options;
        options.certificate = certificate;
        server = std::make_unique<qvtest::BeastHttpServer>(options);
        server->onRequest = [](const qvtest::HttpExchange& ex) {
            if (ex.target == "/old") return qvtest::HttpAnswer{302, {{"Location", "/new"}}, "see /new"};
            return qvtest::HttpAnswer{200, {}, "{\"ok\":true}"};
        };
        server->start();
    }
};

TEST_F(PinnedURLSessionTest, MatchingPinTrustsASelfSignedServer) {
    std::string pin = certificate.sha256Hex;
    std::transform(pin.begin(), pin.end(), pin.begin(), ::toupper);
    pin.insert(2, ":");
    auto session = std::make_shared<PinnedURLSession>(pin);
    EXPECT_EQ(session->expected(), certificate.sha256Hex);
    auto r = fetch(session, server->baseUrl() + "/device/status?token=x");
    ASSERT_TRUE(r.has_value()) << r.error().description();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{\"ok\":true}");
}

TEST_F(PinnedURLSessionTest, RedirectIsReturnedNotFollowed) {
    auto r = fetch(std::make_shared<PinnedURLSession>(certificate.sha256Hex), server->baseUrl() + "/old");
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->header("location"), "/new");
    EXPECT_EQ(server->requests().size(), 1u);
}

TEST_F(PinnedURLSessionTest, PinOneDigitOffFailsBeforeAnyRequestByte) {
    qvtest::RawServer::Options options;
    options.certificate = certificate;
    qvtest::RawServer raw(options);
    raw.start();
    std::string pin = certificate.sha256Hex;
    pin[0] = pin[0] == 'f' ? 'e' : 'f';
    auto r = fetch(std::make_shared<PinnedURLSession>(pin), "https://127.0.0.1:" + std::to_string(raw.port()) + "/pair/confirm");
    ASSERT_FALSE(r.has_value());
    for (int i = 0; i < 500 && !raw.peerClosed(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_EQ(raw.handshakeCount(), 1u);
    EXPECT_EQ(raw.received(), "");
}

TEST_F(PinnedURLSessionTest, InvalidatedSessionTakesNoMoreTasks) {
    auto session = std::make_shared<PinnedURLSession>(certificate.sha256Hex);
    ASSERT_TRUE(fetch(session, server->baseUrl() + "/a").has_value());
    auto second = fetch(session, server->baseUrl() + "/b");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error().code, platform::URLErrorCode::cancelled);
    EXPECT_EQ(server->requests().size(), 1u);
}

} // namespace
