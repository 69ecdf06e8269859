// The store update checker against a real HTTPS server on loopback, trusted the way the system
// trust is (a certificate file named by SSL_CERT_FILE), and its version and answer rules.
#include "Quorvellan/app/AppStoreUpdateChecker.hpp"

#include "tests/support/beast/BeastHttpServer.hpp"

#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

using quorvellan::AppStoreUpdateChecker;
using quorvellan::AppStoreUpdateCheckResult;
using Kind = AppStoreUpdateCheckResult::Kind;

namespace {

// Each test runs against a self-signed HTTPS server on loopback whose certificate is written to a
// temporary file that SSL_CERT_FILE names. The checker's lookup URL in defaults points at that
// server.
class UpdateCheckerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        // The process id keeps the directory apart from those of other test processes running at
        // the same time.
        dir = std::filesystem::temp_directory_path() / ("qv-update-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "ca.pem") << certificate.certificatePem;
        ::setenv("SSL_CERT_FILE", (dir / "ca.pem").c_str(), 1);
        qvtest::BeastHttpServer::Options options;
        options.certificate = certificate;
        server = std::make_unique<qvtest::BeastHttpServer>(options);
        // The handler reads body through this on every request, so a test can change the answer
        // between checks without restarting the server.
        server->onRequest = [this](const qvtest::HttpExchange&) {
            return qvtest::HttpAnswer{200, {{"Content-Type", "application/json"}}, body};
        };
        server->start();
        // The port is known only after start(), so the lookup URL is written after it.
        defaults->setString(AppStoreUpdateChecker::lookupUrlKey, "https://127.0.0.1:" + std::to_string(server->port()) + "/lookup");
        defaults->setString(AppStoreUpdateChecker::productPageHostKey, "apps.quorvellan.example");
        body = answer("1.5", "https://apps.quorvellan.example/app/42");
    }
    void TearDown() override {
        ::unsetenv("SSL_CERT_FILE");
        std::filesystem::remove_all(dir);
    }
    static std::string answer(const std::string& version, const std::string& link) {
        return R"({"resultCount":1,"results":[{"version":")" + version + R"(","trackViewUrl":")" + link + R"("}]})";
    }
    // The default info gives installed version 1.4 and store identifier 42, so the server's 1.5
    // answer counts as an update.
    std::shared_ptr<AppStoreUpdateChecker> make(std::string infoText = R"({"CFBundleShortVersionString":"1.4","QuorvellanAppStoreID":"42"})") {
        return AppStoreUpdateChecker::make({.defaults = defaults,
                                            .info = platform::AppInfo::fromInfoText("", infoText),
                                            .transport = {},
                                            .localeRegion = [this] { return region; },
                                            .loop = nullptr});
    }
    double now() { return double(platform::MainLoop::main().clock().wallMicros()) / 1e6; }
    // Runs one check to its end.
    AppStoreUpdateCheckResult run(AppStoreUpdateChecker& checker, bool force) {
        std::optional<AppStoreUpdateCheckResult> result;
        checker.check(force, std::nullopt, [&](AppStoreUpdateCheckResult r) { result = r; });
        // Runs the loop until the callback fires or ten seconds pass; a timeout returns skipped,
        // which fails any test expecting another kind.
        platform::MainLoop::main().runUntil([&] { return result.has_value(); }, platform::Seconds(10));
        return result.value_or(AppStoreUpdateCheckResult{Kind::skipped, "timed out", {}});
    }

    qvtest::TestCertificate certificate = qvtest::TestCertificate::makeSelfSigned();
    std::filesystem::path dir;
    std::unique_ptr<qvtest::BeastHttpServer> server;
    std::shared_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    std::string body;
    std::optional<std::string> region;
};

TEST_F(UpdateCheckerTest, DailyLimitForAutomaticChecks) {
    auto checker = make();
    // One second short of a day: the automatic check is skipped without any request, while exactly
    // 86400 seconds lets it through.
    defaults->setDouble(AppStoreUpdateChecker::lastCheckKey, now() - 86399);
    EXPECT_EQ(run(*checker, false).kind, Kind::skipped);
    EXPECT_EQ(server->requests().size(), 0u);

    defaults->setDouble(AppStoreUpdateChecker::lastCheckKey, now() - 86400);
    const auto found = run(*checker, false);
    ASSERT_EQ(found.kind, Kind::updateAvailable);
    EXPECT_EQ(found.release->version, "1.5");
    EXPECT_EQ(found.release->storeURL, "https://apps.quorvellan.example/app/42");
    ASSERT_EQ(server->requests().size(), 1u);
    // No country parameter appears here, because region is still nullopt.
    EXPECT_EQ(server->requests()[0].target, "/lookup?id=42&entity=software");
    EXPECT_DOUBLE_EQ(defaults->getDouble(AppStoreUpdateChecker::lastCheckKey), now());

    // Forced: asks at once and records nothing; unavailable: records nothing either.
    defaults->setDouble(AppStoreUpdateChecker::lastCheckKey, now() - 10);
    EXPECT_EQ(run(*checker, true).kind, Kind::updateAvailable);
    EXPECT_DOUBLE_EQ(defaults->getDouble(AppStoreUpdateChecker::lastCheckKey), now() - 10);
    defaults->setDouble(AppStoreUpdateChecker::lastCheckKey, now() - 90000);
    body = "{}";
    EXPECT_EQ(run(*checker, false).kind, Kind::unavailable);
    EXPECT_DOUBLE_EQ(defaults->getDouble(AppStoreUpdateChecker::lastCheckKey), now() - 90000);
    // A recorded time in the future does not hold checks off.
    body = answer("1.4", "https://apps.quorvellan.example/app/42");
    // A recorded time 5000 seconds ahead still lets the check run, and a store version equal to
    // the installed one gives current.
    defaults->setDouble(AppStoreUpdateChecker::lastCheckKey, now() + 5000);
    EXPECT_EQ(run(*checker, false).kind, Kind::current);
}

TEST_F(UpdateCheckerTest, OverlappingChecksShareOneRequest) {
    auto checker = make();
    region = "DE";
    std::vector<std::string> order;
    // Both checks are issued before the loop runs, so the forced second one joins the request
    // already in flight; callbacks fire in call order and the region DE becomes country=de.
    checker->check(false, std::nullopt, [&](AppStoreUpdateCheckResult r) { order.push_back("first:" + r.release->version); });
    checker->check(true, std::nullopt, [&](AppStoreUpdateCheckResult r) { order.push_back("second:" + r.release->version); });
    EXPECT_TRUE(checker->requestInFlight());
    platform::MainLoop::main().runUntil([&] { return order.size() == 2; }, platform::Seconds(10));
    EXPECT_EQ(order, (std::vector<std::string>{"first:1.5", "second:1.5"}));
    ASSERT_EQ(server->requests().size(), 1u);
    EXPECT_EQ(server->requests()[0].target, "/lookup?id=42&entity=software&country=de");
    // The first was automatic: recorded.
    EXPECT_DOUBLE_EQ(defaults->getDouble(AppStoreUpdateChecker::lastCheckKey), now());
}

TEST_F(UpdateCheckerTest, UntrustedCertificateAndMissingIdentifier) {
    ::setenv("SSL_CERT_FILE", "/nonexistent/ca.pem", 1);
    auto checker = make();
    EXPECT_EQ(run(*checker, true).kind, Kind::unavailable);

    // An empty identifier is unavailable inside the call.
    auto noId = make(R"({"CFBundleShortVersionString":"1.4","QuorvellanAppStoreID":""})");
    std::optional<Kind> kind;
    // The result arrives during check() itself, with no loop run, and no request is left pending.
    noId->check(true, std::nullopt, [&](AppStoreUpdateCheckResult r) { kind = r.kind; });
    EXPECT_EQ(kind, Kind::unavailable);
    EXPECT_FALSE(noId->requestInFlight());
    // A lookup URL that is not https asks nothing.
    defaults->setString(AppStoreUpdateChecker::lookupUrlKey, "http://127.0.0.1:1/lookup");
    EXPECT_EQ(run(*make(), true).kind, Kind::unavailable);
}

TEST(UpdateCheckerRules, VersionAndAnswerTable) {
    struct Case {
        std::string installed, store, link;
        Kind expected;
    };
    const std::string good = "https://apps.quorvellan.example/app/42";
    // Rules traced: 1.2 against 1.2.0 is current because a trailing zero part compares equal; 1.9
    // against 1.10 is an update since 9 < 10 numerically; an installed 2.0 is newer than 1.99.9.
    // Letters, empty parts, parts too large, non-ASCII digits, a non-https link or a host outside
    // the set give unavailable. Host matching ignores case.
    const std::vector<Case> cases = {
        {"1.2", "1.2.0", good, Kind::current},
        {"1.9", "1.10", good, Kind::updateAvailable},
        {"2.0", "1.99.9", good, Kind::current},
        {"1.2", "1.2b", good, Kind::unavailable},
        {"1.2", "1..2", good, Kind::unavailable},
        {"1.2", "1.12345678901234567890", good, Kind::unavailable},
        {"1.2", "1.\u0663", good, Kind::unavailable},
        {"1..2", "1.3", good, Kind::unavailable},
        {"1.2", "1.3", "http://apps.quorvellan.example/app/42", Kind::unavailable},
        {"1.2", "1.3", "https://elsewhere.example/app/42", Kind::unavailable},
        {"1.2", "1.3", "https://LOOKUP.quorvellan.example/app", Kind::updateAvailable},
    };
    // Hosts a store link may point to; any other host makes the answer unavailable.
    const std::set<std::string> hosts = {"lookup.quorvellan.example", "apps.quorvellan.example"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.installed + " / " + c.store + " / " + c.link);
        platform::HttpResponse response;
        response.status = 200;
        response.body = R"({"results":[{"version":")" + c.store + R"(","trackViewUrl":")" + c.link + R"("}]})";
        EXPECT_EQ(AppStoreUpdateChecker::evaluate(response, c.installed, hosts).kind, c.expected);
    }
    // Answers of the wrong shape or status.
    for (const auto& [status, body] : std::vector<std::pair<int, std::string>>{
             {404, R"({"results":[]})"},
             {200, R"({"results":[]})"},
             {200, R"({"results":[{"version":"1.3"}]})"},
             {200, R"({"results":[{"version":"1.3","trackViewUrl":"https://apps.quorvellan.example/a"},{"version":3}]})"},
             {200, "not json"}}) {
        platform::HttpResponse response;
        response.status = status;
        response.body = body;
        EXPECT_EQ(AppStoreUpdateChecker::evaluate(response, "1.2", hosts).kind, Kind::unavailable) << body;
    }
    // Splits on dots into whole numbers, so 10 stays one part rather than being compared as text.
    EXPECT_EQ(quorvellan::AppVersionPolicy::numericParts("1.10.3"), (std::vector<std::int64_t>{1, 10, 3}));
}

TEST(UpdateCheckerRules, LocaleRegion) {
    struct Case {
        std::vector<std::string> env;
        std::optional<std::string> region;
    };
    // LC_ALL wins over LC_MESSAGES, which wins over LANG; an empty LC_ALL is skipped. The encoding
    // and @ modifier are dropped and the region is lowercased. C and POSIX locales, and an empty
    // environment, give no region.
    for (const Case& c : std::vector<Case>{{{"LANG=en_US.UTF-8"}, "us"},
                                           {{"LC_ALL=de_AT@euro", "LANG=en_US.UTF-8"}, "at"},
                                           {{"LC_ALL=", "LC_MESSAGES=fr_CA", "LANG=en_US"}, "ca"},
                                           {{"LANG=C.UTF-8"}, std::nullopt},
                                           {{"LANG=POSIX"}, std::nullopt},
                                           {{}, std::nullopt}}) {
        EXPECT_EQ(AppStoreUpdateChecker::localeRegion(platform::LaunchEnvironment({}, c.env)), c.region);
    }
}

} // namespace
