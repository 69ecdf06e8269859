// Pairing by code against loopback desktops: candidate walk, PIN choice, the secure confirmation,
// retries and the errors the user is shown.
#include "Quorvellan/session/Pairing.hpp"

#include "tests/support/session/PairingDesktop.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace std::chrono_literals;
using platform::Url;
using quorvellan::ClientError;
using quorvellan::PairedDesktopAccess;
using quorvellan::PairingError;
using quorvellan::PairingFlow;
using quorvellan::PairingResult;
using quorvellan::PairingSession;
using qvtest::HttpAnswer;
using qvtest::HttpExchange;
using qvtest::PairingDesktop;
using qvtest::pairingSessionJson;

namespace {

HttpAnswer ok(std::string body) { return HttpAnswer{200, {{"Content-Type", "application/json"}}, std::move(body)}; }
HttpAnswer tokenAnswer() { return ok(R"({"token":"tok-123"})"); }

// A server that accepts and reads but never answers: every request to it times out.
std::unique_ptr<qvtest::RawServer> silentServer(std::optional<qvtest::TestCertificate> cert = std::nullopt) {
    auto s = std::make_unique<qvtest::RawServer>(qvtest::RawServer::Options{std::move(cert)});
    s->onReceive = [](qvtest::RawServer&, std::size_t, const std::string&) {};
    s->start();
    return s;
}

class PairingFlowTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    Url serverUrl = qvtest::loopbackUrl("http", qvtest::refusedPort());
    double timeout = 0.4;

    std::shared_ptr<PairingFlow> makeFlow(std::optional<std::weak_ptr<const void>> owner = std::nullopt) {
        PairingFlow::Environment env;
        env.owner = std::move(owner);
        env.serverUrl = [this] { return serverUrl; };
        env.deviceName = [] { return std::string("Test Phone"); };
        env.loop = &loop;
        env.requestTimeout = timeout;
        return PairingFlow::create(std::move(env));
    }

    PairingResult pair(std::optional<std::vector<Url>> candidates, std::optional<std::string> fallbackPin = "123456") {
        int calls = 0;
        std::optional<PairingResult> got;
        makeFlow()->pairEffortlessly(std::move(candidates), std::move(fallbackPin), "req-1", [&](PairingResult r) {
            ++calls;
            got = std::move(r);
        });
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 20s));
        loop.runPending();
        EXPECT_EQ(calls, 1);
        if (!got) return platform::unexpected(PairingError(ClientError::pairingPinRequired()));
        return std::move(*got);
    }
};

std::string describe(const PairingResult& r) {
    return r ? "success with token " + r->token : quorvellan::describePairingError(r.error());
}

const ClientError* clientError(const PairingResult& r) {
    return r ? nullptr : std::get_if<ClientError>(&r.error());
}

boost::json::object bodyOf(const HttpExchange& ex) { return boost::json::parse(ex.body).as_object(); }

} // namespace

TEST_F(PairingFlowTest, RefusedCandidateIsSkippedAndTheNextOnePairs) {
    PairingDesktop desktop;
    desktop.onPair([](const HttpExchange&) { return ok(pairingSessionJson()); });
    desktop.onConfirm([](const HttpExchange&) { return tokenAnswer(); });

    auto r = pair(std::vector<Url>{qvtest::loopbackUrl("http", qvtest::refusedPort()), desktop.url()}, " 654321\n");
    ASSERT_TRUE(r.has_value()) << describe(r);
    EXPECT_EQ(*r, (PairedDesktopAccess{"tok-123", "desk-1", "Studio", desktop.url(), std::nullopt}));

    auto requests = desktop.plainRequests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    EXPECT_EQ(bodyOf(requests[1]), (boost::json::object{{"pin", "654321"},
                                                       {"requestId", "req-1"},
                                                       {"name", "Test Phone"},
                                                       {"platform", "ios"},
                                                       {"sessionId", "session-1"}}));
}

TEST_F(PairingFlowTest, CandidateListRules) {
    // No list: the client's own address. An empty list fails at once with that address, shown
    // without the user information typed into it.
    PairingDesktop desktop;
    desktop.onPair([](const HttpExchange&) { return ok(pairingSessionJson()); });
    desktop.onConfirm([](const HttpExchange&) { return tokenAnswer(); });
    serverUrl = desktop.url();
    auto viaServerUrl = pair(std::nullopt);
    ASSERT_TRUE(viaServerUrl.has_value()) << describe(viaServerUrl);
    EXPECT_EQ(viaServerUrl->endpoint, desktop.url());

    // The same address twice is asked once.
    auto twice = pair(std::vector<Url>{desktop.url(), desktop.url()});
    ASSERT_TRUE(twice.has_value());
    EXPECT_EQ(desktop.count("/pair"), 2u);

    serverUrl = *Url::parse("http://bob:hunter2@127.0.0.1:4177");
    bool called = false;
    makeFlow()->pairEffortlessly(std::vector<Url>{}, "123456", "req", [&](PairingResult r) {
        called = true;
        ASSERT_NE(clientError(r), nullptr);
        EXPECT_EQ(clientError(r)->kind, ClientError::Kind::desktopUnavailable);
        EXPECT_EQ(r.error(), PairingError(ClientError::desktopUnavailable(serverUrl)));
        EXPECT_EQ(clientError(r)->errorDescription(),
                  "Could not reach http://127.0.0.1:4177. Check that both devices are on the same Wi-Fi and the "
                  "desktop app is open.");
    });
    EXPECT_TRUE(called); // synchronously, before returning
}

TEST_F(PairingFlowTest, WhenEveryCandidateTimesOutTheLastTimeOutIsReported) {
    auto a = silentServer();
    auto b = silentServer();
    auto r = pair(std::vector<Url>{qvtest::loopbackUrl("http", a->port()), qvtest::loopbackUrl("http", b->port())});
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), PairingError(platform::NetError::url(platform::URLErrorCode::timedOut)));
    EXPECT_EQ(a->connectionCount(), 1u);
    EXPECT_EQ(b->connectionCount(), 1u);
}

TEST_F(PairingFlowTest, RefusalsOfThePairingSessionAreFinal) {
    struct Case {
        const char* name;
        HttpAnswer answer;
        std::string description; // empty: a decoding failure
    };
    const Case cases[] = {
        {"404", {404, {}, "no pairing here"}, "/pair returned HTTP 404: no pairing here"},
        {"200 without body", {200, {}, ""}, "/pair returned HTTP 200: No response body"},
        {"500 not UTF-8", {500, {}, "\xff\xfe"}, "/pair returned HTTP 500: Unreadable response body"},
        {"429", {429, {}, "slow down"}, "Too many incorrect attempts. Wait a few minutes, then try again."},
        {"423", {423, {}, ""}, "On your computer, open Tolvaren and choose Add a device."},
        {"401 is not the code message here", {401, {}, "who"}, "/pair returned HTTP 401: who"},
        {"no desktopName", ok(R"({"id":"s","pairUrl":"u","expiresAt":"e","pin":"123456"})"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingDesktop first, second;
        first.onPair([&](const HttpExchange&) { return c.answer; });
        second.onPair([](const HttpExchange&) { return ok(pairingSessionJson()); });
        second.onConfirm([](const HttpExchange&) { return tokenAnswer(); });
        auto r = pair(std::vector<Url>{first.url(), second.url()});
        ASSERT_FALSE(r.has_value());
        if (c.description.empty()) {
            EXPECT_TRUE(std::holds_alternative<platform::JsonError>(r.error()));
        } else {
            EXPECT_EQ(quorvellan::describePairingError(r.error()), c.description);
        }
        EXPECT_EQ(first.count("/pair/confirm"), 0u);
        EXPECT_EQ(second.plainRequests().size(), 0u);
    }
}

TEST_F(PairingFlowTest, PinChoice) {
    struct Case {
        const char* name;
        std::optional<std::string> sessionPin;
        std::optional<std::string> fallback;
        std::optional<std::string> sent; // none: pairingPinRequired, nothing confirmed
    };
    const Case cases[] = {
        {"no pin anywhere", std::nullopt, std::nullopt, std::nullopt},
        {"blank fallback", std::nullopt, " \n", std::nullopt},
        {"fallback trimmed before the length test", std::nullopt, "  12ab56\n", "12ab56"},
        {"desktop pin wins over the typed one", "654321", "111111", "654321"},
        {"six letters", std::nullopt, "abcdef", "abcdef"},
        {"six user-perceived characters", std::nullopt, "12345e\xcc\x81", "12345e\xcc\x81"},
        {"five", "12345", "123456", std::nullopt},
        {"seven", std::nullopt, "1234567", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingDesktop desktop;
        boost::json::object extra;
        if (c.sessionPin) extra["pin"] = *c.sessionPin;
        desktop.onPair([json = pairingSessionJson(extra)](const HttpExchange&) { return ok(json); });
        desktop.onConfirm([](const HttpExchange&) { return tokenAnswer(); });
        auto r = pair(std::vector<Url>{desktop.url()}, c.fallback);
        if (!c.sent) {
            ASSERT_NE(clientError(r), nullptr) << describe(r);
            EXPECT_EQ(clientError(r)->errorDescription(), "Enter the one-time PIN shown by the desktop app.");
            EXPECT_EQ(desktop.count("/pair/confirm"), 0u);
            continue;
        }
        ASSERT_TRUE(r.has_value()) << describe(r);
        auto requests = desktop.plainRequests();
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(bodyOf(requests[1]).at("pin").as_string(), *c.sent);
    }
}

TEST(SecurePairingEndpoint, Table) {
    const Url candidate = *Url::parse("http://10.0.0.5:4177/base?x=1");
    struct Case {
        const char* name;
        std::optional<std::int64_t> version;
        std::optional<std::string> fingerprint;
        std::optional<std::string> secureUrl;
        std::string expected;
    };
    const Case cases[] = {
        {"secure port from secureUrl", 3, "ab:cd", "https://desk.local:5000", "https://10.0.0.5:5000/base?x=1"},
        {"newer version", 7, "abcd", "https://desk.local:5000/x", "https://10.0.0.5:5000/base?x=1"},
        {"no secureUrl", 3, "abcd", std::nullopt, "https://10.0.0.5:4180/base?x=1"},
        {"secureUrl without port", 3, "abcd", "https://desk.local", "https://10.0.0.5:4180/base?x=1"},
        {"secureUrl unparseable", 3, "abcd", "::not a url", "https://10.0.0.5:4180/base?x=1"},
        {"version 2", 2, "abcd", "https://desk.local:5000", candidate.string()},
        {"no version", std::nullopt, "abcd", "https://desk.local:5000", candidate.string()},
        {"no fingerprint", 3, std::nullopt, "https://desk.local:5000", candidate.string()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingSession s;
        s.transportProtocolVersion = c.version;
        s.certificateSha256 = c.fingerprint;
        s.secureUrl = c.secureUrl;
        EXPECT_EQ(PairingFlow::securePairingEndpoint(candidate, s).string(), c.expected);
    }
}

TEST_F(PairingFlowTest, SecureConfirmationIsPinnedToTheDesktopsCertificate) {
    PairingDesktop desktop;
    const std::string fingerprint = desktop.certificate().sha256Hex;
    desktop.onPair([&](const HttpExchange&) {
        return ok(pairingSessionJson({{"transportProtocolVersion", 3},
                                      {"certificateSha256", fingerprint},
                                      {"secureUrl", "https://desk.local:" + std::to_string(desktop.securePort())}}));
    });
    desktop.onConfirm([](const HttpExchange&) { return tokenAnswer(); });

    auto r = pair(std::vector<Url>{desktop.url()});
    ASSERT_TRUE(r.has_value()) << describe(r);
    EXPECT_EQ(r->endpoint, desktop.secureUrl());
    EXPECT_EQ(r->certificateSha256, fingerprint);
    EXPECT_EQ(desktop.plainRequests().size(), 1u);
    ASSERT_EQ(desktop.secureRequests().size(), 1u);
    EXPECT_EQ(desktop.secureRequests()[0].target, "/pair/confirm");
}

TEST_F(PairingFlowTest, WrongPinOnTheSecureConfirmationMovesOnLikeAnUnreachableAddress) {
    // Both candidates' secure form lands on a TLS listener whose certificate is not the pinned one:
    // the confirmation is tried twice at the first and once at the second, and never a byte of it
    // is written.
    PairingDesktop desktop;
    auto tls = silentServer(qvtest::TestCertificate::makeSelfSigned());
    desktop.onPair([&](const HttpExchange&) {
        return ok(pairingSessionJson({{"transportProtocolVersion", 3},
                                      {"certificateSha256", std::string(64, 'a')},
                                      {"secureUrl", "https://x:" + std::to_string(tls->port())}}));
    });
    // The same desktop under a second spelling of its address.
    auto second = *Url::parse(desktop.url().string() + "/");
    auto r = pair(std::vector<Url>{desktop.url(), second});
    ASSERT_FALSE(r.has_value());
    EXPECT_TRUE(PairingFlow::isPairingTransportError(r.error())) << describe(r);
    EXPECT_TRUE(loop.runUntil([&] { return tls->handshakeCount() == 3; }, 5s)) << tls->handshakeCount();
    for (std::size_t i = 0; i < tls->connectionCount(); ++i) EXPECT_EQ(tls->received(i), "");
    EXPECT_EQ(desktop.count("/pair"), 1u);
}

TEST_F(PairingFlowTest, TimedOutConfirmationIsRepeatedAtTheSameAddressThenTheNext) {
    // The first address gives the pairing session and then never answers the confirmation.
    auto first = std::make_unique<qvtest::RawServer>();
    const std::string session = pairingSessionJson();
    first->onReceive = [session](qvtest::RawServer& server, std::size_t conn, const std::string& received) {
        if (received.rfind("GET /pair ", 0) == 0 && received.find("\r\n\r\n") != std::string::npos) {
            server.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                            std::to_string(session.size()) + "\r\nConnection: close\r\n\r\n" + session,
                        conn);
            server.closeConnection(conn);
        }
    };
    first->start();
    PairingDesktop second;
    second.onConfirm([](const HttpExchange&) { return tokenAnswer(); });

    auto r = pair(std::vector<Url>{qvtest::loopbackUrl("http", first->port()), second.url()});
    ASSERT_TRUE(r.has_value()) << describe(r);
    EXPECT_EQ(r->endpoint, second.url());
    EXPECT_EQ(r->desktopName, "Studio");
    ASSERT_EQ(first->connectionCount(), 3u);
    EXPECT_EQ(first->received(1).rfind("POST /pair/confirm ", 0), 0u);
    EXPECT_EQ(first->received(2).rfind("POST /pair/confirm ", 0), 0u);
    // The later address is only asked to confirm, with the session fetched at the first.
    ASSERT_EQ(second.plainRequests().size(), 1u);
    EXPECT_EQ(bodyOf(second.plainRequests()[0]).at("sessionId").as_string(), "session-1");
}

TEST_F(PairingFlowTest, RefusedConfirmationIsFinal) {
    struct Case {
        const char* name;
        HttpAnswer answer;
        std::string description; // empty: a decoding failure
    };
    const Case cases[] = {
        {"401", {401, {}, "bad code"}, "That code is incorrect or has expired. Check the code on your computer."},
        {"429", {429, {}, ""}, "Too many incorrect attempts. Wait a few minutes, then try again."},
        {"403", {403, {}, "no"}, "/pair/confirm returned HTTP 403: no"},
        {"200 without token", ok(R"({"tok":"x"})"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PairingDesktop first, second;
        first.onPair([](const HttpExchange&) { return ok(pairingSessionJson()); });
        first.onConfirm([&](const HttpExchange&) { return c.answer; });
        second.onConfirm([](const HttpExchange&) { return tokenAnswer(); });
        auto r = pair(std::vector<Url>{first.url(), second.url()});
        ASSERT_FALSE(r.has_value());
        if (c.description.empty())
            EXPECT_TRUE(std::holds_alternative<platform::JsonError>(r.error()));
        else
            EXPECT_EQ(quorvellan::describePairingError(r.error()), c.description);
        EXPECT_EQ(first.count("/pair/confirm"), 1u);
        EXPECT_EQ(second.plainRequests().size(), 0u);
    }
}

TEST_F(PairingFlowTest, NoCompletionOnceTheClientIsGone) {
    auto silent = silentServer();
    auto owner = std::make_shared<int>(0);
    bool called = false;
    makeFlow(std::weak_ptr<const void>(owner))
        ->pairEffortlessly(std::vector<Url>{qvtest::loopbackUrl("http", silent->port())}, "123456", "req",
                           [&](PairingResult) { called = true; });
    owner.reset();
    loop.runUntil([] { return false; }, std::chrono::duration<double>(timeout + 0.6));
    EXPECT_FALSE(called);
}

TEST(ClientErrorText, DescriptionsInOrderOfTests) {
    struct Case {
        ClientError error;
        std::string text;
    };
    const Case cases[] = {
        {ClientError::httpFailure("/pair", 429, "x"), "Too many incorrect attempts. Wait a few minutes, then try again."},
        {ClientError::httpFailure("/pair/confirm", 423, "x"), "On your computer, open Tolvaren and choose Add a device."},
        {ClientError::httpFailure("/pair/confirm", 401, "x"),
         "That code is incorrect or has expired. Check the code on your computer."},
        {ClientError::httpFailure("/pair/confirm", 500, "boom"), "/pair/confirm returned HTTP 500: boom"},
        {ClientError::pairingPinRequired(), "Enter the one-time PIN shown by the desktop app."},
        {ClientError::desktopUnavailable(*Url::parse("http://[::1]:4177/pair")),
         "Could not reach http://[::1]:4177/pair. Check that both devices are on the same Wi-Fi and the desktop app "
         "is open."},
    };
    for (const auto& c : cases) EXPECT_EQ(c.error.errorDescription(), c.text);
}

TEST(PairingSessionJson, DecodesAllOrNothing) {
    struct Case {
        const char* name;
        std::string json;
        bool decodes;
    };
    const Case cases[] = {
        {"minimal", R"({"id":"s","desktopName":"D","pairUrl":"p","expiresAt":"e"})", true},
        {"nulls and unknown keys",
         R"({"id":"s","desktopName":"D","pairUrl":"p","expiresAt":"e","pin":null,"secureUrl":null,"extra":[1]})", true},
        {"version written as 3.0", R"({"id":"s","desktopName":"D","pairUrl":"p","expiresAt":"e","transportProtocolVersion":3.0})",
         true},
        {"missing expiresAt", R"({"id":"s","desktopName":"D","pairUrl":"p"})", false},
        {"null id", R"({"id":null,"desktopName":"D","pairUrl":"p","expiresAt":"e"})", false},
        {"pin as a number", R"({"id":"s","desktopName":"D","pairUrl":"p","expiresAt":"e","pin":123456})", false},
        {"version as text", R"({"id":"s","desktopName":"D","pairUrl":"p","expiresAt":"e","transportProtocolVersion":"3"})",
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto decoded = platform::decodeJsonText<PairingSession>(c.json);
        EXPECT_EQ(decoded.has_value(), c.decodes);
        if (decoded) {
            // What is written reads back the same.
            auto again = platform::decodeJson<PairingSession>(decoded->toJson());
            ASSERT_TRUE(again.has_value());
            EXPECT_EQ(*again, *decoded);
        }
    }
}
