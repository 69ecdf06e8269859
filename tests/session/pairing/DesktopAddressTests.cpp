// Desktop address normalisation and the access probe against loopback desktops.
#include "Quorvellan/session/DesktopAddress.hpp"

#include "tests/session/pairing/PairingDesktop.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using platform::Url;
using quorvellan::DesktopAddress::normalizedServerUrl;
using quorvellan::DesktopAddress::probeAccess;
using qvtest::HttpAnswer;
using qvtest::HttpExchange;

TEST(NormalizedServerUrl, Table) {
    struct Case {
        std::string text;
        std::optional<std::string> expected;
    };
    const Case cases[] = {
        {"192.168.1.20", "http://192.168.1.20:4177"},
        {"  192.168.1.20:5000\n", "http://192.168.1.20:5000"},
        {"https://desk.local:4443/some/path?token=x#frag", "http://desk.local:4443"},
        {"ws://desk.local", "http://desk.local:4177"},
        {"[fe80::1]:81", "http://[fe80::1]:81"},
        {"user:pass@desk.local", "http://user:pass@desk.local:4177"},
        {"Desk.Local", "http://Desk.Local:4177"},
        {" \n\t ", std::nullopt},
        {"", std::nullopt},
        {"mailto:someone", std::nullopt},   // "://" absent, so it becomes a URL without a host
        {"desk/a://b", std::nullopt},       // contains "://" so no prefix; then no scheme
        {"file:///etc/passwd", std::nullopt}, // no host
        {"http://:4177", std::nullopt},
        {"10.0.0.5x:4177", "http://10.0.0.5x:4177"}, // a name, not 10.0.0.5 with a path
        {"10.0.0.5:4177x", std::nullopt},    // a port is digits only
        {"desk.local:99999", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto url = normalizedServerUrl(c.text);
        EXPECT_EQ(url ? std::optional<std::string>(url->string()) : std::nullopt, c.expected);
    }
}

namespace {

class ProbeTest : public ::testing::Test {
protected:
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    platform::LogCapture log;

    bool probe(const Url& candidate, std::optional<std::string> token, std::optional<std::string> fingerprint) {
        std::optional<bool> got;
        probeAccess(candidate, token, fingerprint, [&](bool ok) { got = ok; }, {nullptr, &loop});
        EXPECT_TRUE(loop.runUntil([&] { return got.has_value(); }, 10s));
        return got.value_or(false);
    }
    void expectNoTokenLogged(const std::string& token) {
        for (const auto& line : log.lines()) EXPECT_EQ(line.find(token), std::string::npos) << line;
    }
};

} // namespace

TEST_F(ProbeTest, WithoutATokenAnswersFalseAtOnceAndSendsNothing) {
    qvtest::PairingDesktop desktop;
    std::optional<bool> got;
    probeAccess(desktop.url(), std::nullopt, std::nullopt, [&](bool ok) { got = ok; }, {nullptr, &loop});
    EXPECT_EQ(got, false);
    EXPECT_TRUE(desktop.plainRequests().empty());
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(ProbeTest, OnlyStatus200IsAYes) {
    for (int status : {200, 401, 403, 500}) {
        SCOPED_TRACE(status);
        qvtest::BeastHttpServer server;
        server.onRequest = [status](const HttpExchange&) { return HttpAnswer{status, {}, "{}"}; };
        server.start();
        EXPECT_EQ(probe(*Url::parse(server.baseUrl()), "t&k =1", std::nullopt), status == 200);
        ASSERT_EQ(server.requests().size(), 1u);
        EXPECT_EQ(server.requests()[0].target, "/device/status?token=t%26k%20%3D1");
        EXPECT_TRUE(log.contains("Quorvellan recovery probe host=127.0.0.1 status=" + std::to_string(status) +
                                 " error=none"));
    }
    expectNoTokenLogged("t&k");
}

TEST_F(ProbeTest, UnansweredProbeGivesUpAfterItsTimeOut) {
    qvtest::RawServer silent;
    silent.onReceive = [](qvtest::RawServer&, std::size_t, const std::string&) {};
    silent.start();
    const auto started = std::chrono::steady_clock::now();
    EXPECT_FALSE(probe(qvtest::loopbackUrl("http", silent.port()), "secret-token", std::nullopt));
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_GT(waited, 2.0);
    EXPECT_LT(waited, 6.0);
    EXPECT_TRUE(log.contains("status=0 error=The request timed out."));
    expectNoTokenLogged("secret-token");
}

TEST_F(ProbeTest, HttpsCandidatesArePinnedHttpOnesAreNot) {
    qvtest::TestCertificate cert = qvtest::TestCertificate::makeSelfSigned();
    qvtest::BeastHttpServer secure(qvtest::BeastHttpServer::Options{cert});
    secure.onRequest = [](const HttpExchange&) { return HttpAnswer{200, {}, "{}"}; };
    secure.start();
    qvtest::BeastHttpServer plain;
    plain.onRequest = [](const HttpExchange&) { return HttpAnswer{200, {}, "{}"}; };
    plain.start();
    const Url secureUrl = *Url::parse(secure.baseUrl());
    const Url plainUrl = *Url::parse(plain.baseUrl());

    // A self-signed desktop passes only with its own fingerprint, in any spelling.
    std::string upper = cert.sha256Hex;
    for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    EXPECT_TRUE(probe(secureUrl, "tok", upper));
    EXPECT_FALSE(probe(secureUrl, "tok", std::string(64, '0')));
    EXPECT_EQ(secure.requests().size(), 1u);
    // Without a fingerprint the system trust refuses the self-signed certificate.
    EXPECT_FALSE(probe(secureUrl, "tok", std::nullopt));
    // A plain candidate is asked through the shared session even with a fingerprint held.
    EXPECT_TRUE(probe(plainUrl, "tok", std::string(64, '0')));
}
