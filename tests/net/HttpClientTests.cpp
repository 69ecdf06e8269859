// The URL session against Boost.Beast's HTTP server and a scripted TLS server: both trust policies,
// no redirects, time-outs.
#include "platform/net/HttpClient.hpp"

#include "tests/support/beast/BeastHttpServer.hpp"
#include "tests/support/beast/RawServer.hpp"

#include <gtest/gtest.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

using namespace std::chrono_literals;
using platform::HttpClient;
using platform::HttpRequest;
using platform::HttpResult;
using platform::TrustPolicy;
using platform::URLErrorCode;

namespace {

// Sends one request and blocks the test thread for up to 10 s waiting for the completion, which
// must run on the client's own queue.
HttpResult run(HttpClient& client, HttpRequest request, TrustPolicy trust) {
    std::promise<HttpResult> promise;
    auto future = promise.get_future();
    bool onQueue = false;
    client.send(std::move(request), trust, [&](HttpResult r) {
        onQueue = client.queue().isCurrent();
        // onQueue is written before set_value, so reading it after future.get sees the value the
        // callback stored.
        promise.set_value(std::move(r));
    });
    if (future.wait_for(10s) != std::future_status::ready) ADD_FAILURE() << "no completion";
    auto result = future.get();
    EXPECT_TRUE(onQueue);
    return result;
}

// Builds a GET with a 5-second default timeout; method, headers and body keep HttpRequest's
// defaults.
HttpRequest get(std::string url, platform::Seconds timeout = platform::Seconds(5)) {
    HttpRequest r;
    r.url = std::move(url);
    r.timeout = timeout;
    return r;
}

class HttpClientTest : public ::testing::Test {
protected:
    HttpClient client{"test.url-session"};
    // A fresh self-signed certificate for each test, used by the TLS servers and as the source of
    // pin hashes.
    qvtest::TestCertificate certificate = qvtest::TestCertificate::makeSelfSigned();
};

TEST_F(HttpClientTest, PlainGetAndPostWithHeadersAndBody) {
    qvtest::BeastHttpServer server;
    server.onRequest = [](const qvtest::HttpExchange& ex) {
        // Echoes the target in X-Echo and the body back (or "pong" when the body is empty), and
        // answers 201 for POST so the two requests can be told apart.
        return qvtest::HttpAnswer{ex.method == "POST" ? 201 : 200, {{"X-Echo", ex.target}}, ex.body.empty() ? "pong" : ex.body};
    };
    server.start();
    auto r = run(client, get(server.baseUrl() + "/device/status?token=a%2Bb"), TrustPolicy::system());
    ASSERT_TRUE(r.has_value()) << r.error().description();
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "pong");
    // Header lookup ignores case, and the percent-encoded query reaches the server unchanged.
    EXPECT_EQ(r->header("x-echo"), "/device/status?token=a%2Bb");

    HttpRequest post = get(server.baseUrl() + "/pair/confirm");
    post.method = "POST";
    post.headers = {{"content-type", "application/json"}};
    post.body = "{\"pin\":\"123456\"}";
    r = run(client, post, TrustPolicy::system());
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 201);
    EXPECT_EQ(r->body, "{\"pin\":\"123456\"}");
    auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    // The Host header carries the port along with the address.
    EXPECT_EQ(requests[1].header("host"), "127.0.0.1:" + std::to_string(server.port()));
}

TEST_F(HttpClientTest, RedirectIsTheResult) {
    qvtest::BeastHttpServer server;
    server.onRequest = [](const qvtest::HttpExchange& ex) {
        if (ex.target == "/start") return qvtest::HttpAnswer{302, {{"Location", "/elsewhere"}}, "moved"};
        return qvtest::HttpAnswer{200, {}, "followed"};
    };
    server.start();
    auto r = run(client, get(server.baseUrl() + "/start"), TrustPolicy::system());
    ASSERT_TRUE(r.has_value());
    // The 302 is the result as is: Location is not followed, and the server saw one request.
    EXPECT_EQ(r->status, 302);
    EXPECT_EQ(r->body, "moved");
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, PinnedTrustAcceptsTheRightLeafOnly) {
    qvtest::BeastHttpServer::Options options;
    options.certificate = certificate;
    qvtest::BeastHttpServer server(options);
    server.start();
    // Pinned trust compares against the leaf certificate's SHA-256 hex digest.
    auto ok = run(client, get(server.baseUrl() + "/device/status"), TrustPolicy::pinned(certificate.sha256Hex));
    ASSERT_TRUE(ok.has_value()) << ok.error().description();
    EXPECT_EQ(ok->status, 200);

    auto other = qvtest::TestCertificate::makeSelfSigned();
    auto bad = run(client, get(server.baseUrl() + "/device/status"), TrustPolicy::pinned(other.sha256Hex));
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().code, URLErrorCode::serverCertificateUntrusted);
    // Only the correctly pinned request reached the server.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, WrongPinWritesNoRequestByte) {
    qvtest::RawServer::Options options;
    options.certificate = certificate;
    qvtest::RawServer server(options);
    server.start();
    std::string pin = certificate.sha256Hex;
    // Changing the last hex digit gives a pin that is well formed but wrong.
    pin.back() = pin.back() == 'a' ? 'b' : 'a';
    auto r = run(client, get("https://127.0.0.1:" + std::to_string(server.port()) + "/pair/confirm"), TrustPolicy::pinned(pin));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, URLErrorCode::serverCertificateUntrusted);
    // Polls for up to 5 s (500 × 10 ms) for the client to close the connection.
    for (int i = 0; i < 500 && !server.peerClosed(); ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(server.peerClosed());
    EXPECT_EQ(server.handshakeCount(), 1u);
    // The client stops after the handshake without writing a single byte of the HTTP request.
    EXPECT_EQ(server.received(), "");
}

TEST_F(HttpClientTest, SystemTrustChecksChainAndName) {
    qvtest::BeastHttpServer::Options options;
    options.certificate = certificate;
    qvtest::BeastHttpServer server(options);
    server.start();
    // Not in the system's trust store: refused.
    auto untrusted = run(client, get(server.baseUrl() + "/"), TrustPolicy::system());
    ASSERT_FALSE(untrusted.has_value());
    EXPECT_EQ(untrusted.error().code, URLErrorCode::serverCertificateUntrusted);

    // Made a trust anchor (OpenSSL's default paths honour SSL_CERT_FILE): accepted for its address,
    // refused for a name it was not issued for.
    auto otherName = qvtest::TestCertificate::makeSelfSigned("desk.example");
    qvtest::BeastHttpServer::Options otherOptions;
    otherOptions.certificate = otherName;
    qvtest::BeastHttpServer otherServer(otherOptions);
    otherServer.start();
    // The process id in the directory name keeps concurrent test processes apart.
    auto dir = std::filesystem::temp_directory_path() / ("qv-http-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "ca.pem") << certificate.certificatePem << otherName.certificatePem;
    ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
    auto trusted = run(client, get(server.baseUrl() + "/"), TrustPolicy::system());
    // The default certificate is also accepted when the same server is reached by the name
    // localhost.
    auto byName = run(client, get("https://localhost:" + std::to_string(server.port()) + "/"), TrustPolicy::system());
    auto wrongName = run(client, get("https://localhost:" + std::to_string(otherServer.port()) + "/"), TrustPolicy::system());
    ::unsetenv("SSL_CERT_FILE");
    std::filesystem::remove_all(dir);
    ASSERT_TRUE(trusted.has_value()) << trusted.error().description();
    EXPECT_EQ(trusted->status, 200);
    ASSERT_TRUE(byName.has_value()) << byName.error().description();
    ASSERT_FALSE(wrongName.has_value());
    EXPECT_EQ(wrongName.error().code, URLErrorCode::serverCertificateUntrusted);
    // The name check fails during the handshake, so no request reached the second server.
    EXPECT_EQ(otherServer.requests().size(), 0u);
}

TEST_F(HttpClientTest, TimeOutAndBadUrls) {
    qvtest::RawServer silent; // accepts and never answers
    silent.start();
    // A 0.3-second timeout against a server that accepts and never answers.
    auto r = run(client, get("http://127.0.0.1:" + std::to_string(silent.port()) + "/", platform::Seconds(0.3)),
                 TrustPolicy::system());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, URLErrorCode::timedOut);

    // An unsupported scheme, unparseable text, an empty host and port 0 all give badURL.
    for (const char* url : {"ftp://127.0.0.1/", "not a url", "http:///path", "http://127.0.0.1:0/"}) {
        SCOPED_TRACE(url);
        auto bad = run(client, get(url), TrustPolicy::system());
        ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error().code, URLErrorCode::badURL);
    }
}

TEST_F(HttpClientTest, RequestsGoOnlyToTheHostTheUrlNames) {
    qvtest::BeastHttpServer server; // on 127.0.0.1
    server.onRequest = [](const qvtest::HttpExchange&) { return qvtest::HttpAnswer{200, {}, "here"}; };
    server.start();
    const std::string port = std::to_string(server.port());
    // An escaped name is resolved decoded, and the Host line carries that name.
    auto escaped = run(client, get("http://%31%32%37.0.0.1:" + port + "/x"), TrustPolicy::system());
    ASSERT_TRUE(escaped.has_value()) << escaped.error().description();
    EXPECT_EQ(escaped->body, "here");
    ASSERT_EQ(server.requests().size(), 1u);
    EXPECT_EQ(server.requests()[0].header("host"), "127.0.0.1:" + port);
    // These name hosts that the resolver would read as 127.0.0.1 (or cut at the NUL): nothing is sent.
    for (std::string host : {"127.1", "0x7f.0.0.1", "0177.0.0.1", "127.0.0.1%00.example"}) {
        SCOPED_TRACE(host);
        auto r = run(client, get("http://" + host + ":" + port + "/x"), TrustPolicy::system());
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().code, URLErrorCode::badURL);
    }
    // Only the escaped request reached the server; the four refused hosts sent nothing.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(HttpClientTest, RefusedConnection) {
    std::uint16_t port;
    {
        // The server is destroyed at the end of this block, so its port is closed for the request
        // below.
        qvtest::RawServer closed;
        port = closed.port();
    }
    auto r = run(client, get("http://127.0.0.1:" + std::to_string(port) + "/"), TrustPolicy::system());
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().code, URLErrorCode::cannotConnectToHost);
}

} // namespace
