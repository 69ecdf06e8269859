/*
 * Checks AnalyticsManager against a recording client and in-memory defaults. An event reaches the
 * client only when the client is configured and the enabled key is set. Parameters are filtered
 * per event, and a legacy flag is always added. Configuration can come from an options file whose
 * format is checked, and the log client prints event names only.
 */
#include "Quorvellan/app/AnalyticsManager.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace quorvellan;
using platform::AnalyticsValue;

namespace {

// Each Gate gets its own client and defaults, and its manager has no options file; the flags
// decide whether the client is configured and the user opted in.
struct Gate {
    std::shared_ptr<platform::RecordingAnalyticsClient> client = std::make_shared<platform::RecordingAnalyticsClient>();
    std::shared_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    AnalyticsManager manager{client, defaults, std::nullopt};
    Gate(bool configured, bool optedIn) {
        if (configured) client->configure({"app"});
        if (optedIn) defaults->setBool(AnalyticsManager::enabledKey, true);
    }
};

TEST(AnalyticsManagerTests, FilterTable) {
    // The length limit lies between these two: 64 characters are kept and 65 are dropped.
    const std::string s64(64, 'a'), s65(65, 'a');
    struct Case {
        const char* name;
        std::string event;
        boost::json::object parameters;
        bool sent;
        platform::AnalyticsParameters expected;
    };
    // Every sent case expects legacy "false" to be added, even when the caller passed nothing or
    // "true". Ints come back as int64. Lists, records and keys the event does not allow are
    // dropped without blocking the event. Names must match exactly.
    const std::vector<Case> cases = {
        {"64 characters pass", "tolvaren_mode_viewed", {{"mode", s64}}, true, {{"mode", s64}, {"legacy", std::string("false")}}},
        {"65 are dropped, event still sent", "tolvaren_mode_viewed", {{"mode", s65}}, true, {{"legacy", std::string("false")}}},
        {"64 characters of several bytes pass", "tolvaren_mode_viewed", {{"mode", std::string(64 * 0 + 0, 'x') + [] {
             std::string e;
             for (int i = 0; i < 64; ++i) e += "é";
             return e;
         }()}},
         true, {{"mode", [] {
             std::string e;
             for (int i = 0; i < 64; ++i) e += "é";
             return e;
         }()}, {"legacy", std::string("false")}}},
        {"a list is dropped", "tolvaren_deck_action", {{"action_type", boost::json::array{1, 2}}}, true,
         {{"legacy", std::string("false")}}},
        {"a record is dropped", "tolvaren_deck_action", {{"action_type", boost::json::object{{"a", 1}}}}, true,
         {{"legacy", std::string("false")}}},
        {"unknown key dropped", "tolvaren_pairing_result", {{"result", "ok"}, {"token", "secret"}}, true,
         {{"result", std::string("ok")}, {"legacy", std::string("false")}}},
        {"numbers and flags pass", "tolvaren_update_check", {{"result", 3}, {"source", true}, {"store", 1.5}}, true,
         {{"result", std::int64_t(3)}, {"source", true}, {"store", 1.5}, {"legacy", std::string("false")}}},
        {"legacy replaced", "tolvaren_app_started", {{"legacy", "true"}}, true, {{"legacy", std::string("false")}}},
        {"trailing blank in the name", "tolvaren_mode_viewed ", {}, false, {}},
        {"other case", "Tolvaren_mode_viewed", {}, false, {}},
        {"unknown event", "tolvaren_secret", {}, false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Gate for each case keeps earlier events out of the count.
        Gate gate(true, true);
        gate.manager.log(c.event, c.parameters);
        if (!c.sent) {
            EXPECT_TRUE(gate.client->events.empty());
            continue;
        }
        ASSERT_EQ(gate.client->events.size(), 1u);
        EXPECT_EQ(gate.client->events[0].name, c.event);
        EXPECT_EQ(gate.client->events[0].parameters, c.expected);
    }
}

TEST(AnalyticsManagerTests, OlderSystemsAreMarkedLegacy) {
    auto client = std::make_shared<platform::RecordingAnalyticsClient>();
    client->configure({"app"});
    auto defaults = platform::Defaults::inMemory();
    defaults->setBool(AnalyticsManager::enabledKey, true);
    // With the fourth constructor argument given as 12, the manager overwrites the caller's legacy
    // "false" with "true".
    AnalyticsManager manager(client, defaults, std::nullopt, 12);
    manager.log("tolvaren_mode_viewed", {{"legacy", "false"}});
    ASSERT_EQ(client->events.size(), 1u);
    EXPECT_EQ(client->events[0].parameters.at("legacy"), AnalyticsValue(std::string("true")));
}

TEST(AnalyticsManagerTests, NothingWithoutOptInOrConfiguration) {
    // Each pair lacks at least one of the two conditions, so no event may be sent whatever is
    // called.
    for (auto [configured, optedIn] : std::vector<std::pair<bool, bool>>{{true, false}, {false, true}, {false, false}}) {
        Gate gate(configured, optedIn);
        gate.manager.configure();
        gate.manager.log("tolvaren_mode_viewed", {{"mode", "clock"}});
        // Consent given after the fact still sends nothing: the log call before it was already
        // dropped.
        gate.manager.applyConsent(true);
        EXPECT_TRUE(gate.client->events.empty());
        // An unconfigured client is not touched at all; a configured one is switched off and its
        // storage consent denied by configure.
        if (!configured) {
            EXPECT_TRUE(gate.client->collectionEnabled.empty());
            EXPECT_TRUE(gate.client->consents.empty());
        } else {
            // Never opted in: configure turned collection off and denied storage.
            ASSERT_GE(gate.client->collectionEnabled.size(), 1u);
            EXPECT_FALSE(gate.client->collectionEnabled.front());
            EXPECT_EQ(gate.client->consents.front().at(platform::AnalyticsConsentType::analyticsStorage),
                      platform::AnalyticsConsentStatus::denied);
        }
    }
}

TEST(AnalyticsManagerTests, ConfigureFromTheOptionsFileAndLogNamesOnly) {
    // The process id in the folder name keeps parallel runs from sharing the options file.
    const auto dir = std::filesystem::temp_directory_path() / ("qv-analytics-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto file = dir / std::string(platform::AnalyticsOptions::kFileName);
    {
        std::ofstream out(file);
        out << R"({"appId":"quorvellan-test"})";
    }
    auto defaults = platform::Defaults::inMemory();
    defaults->setBool(AnalyticsManager::enabledKey, true);
    auto client = std::make_shared<platform::LogAnalyticsClient>();
    AnalyticsManager manager(client, defaults, file);
    platform::LogCapture capture;
    // An opted-in user plus a valid file configures the client, starts collection and logs an
    // app-started event.
    manager.configure();
    EXPECT_TRUE(client->isConfigured());
    EXPECT_TRUE(client->isCollecting());
    manager.log("tolvaren_pairing_result", {{"result", "secret-looking-value"}, {"mode", "clock"}});
    const auto lines = capture.lines();
    // Two lines: the app-started event from configure and the pairing result.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "[Analytics] event tolvaren_app_started");
    EXPECT_EQ(lines[1], "[Analytics] event tolvaren_pairing_result");
    // Parameter values, and the added legacy flag, must never appear in the log lines.
    for (const auto& l : lines) {
        EXPECT_EQ(l.find("secret-looking-value"), std::string::npos);
        EXPECT_EQ(l.find("clock"), std::string::npos);
        EXPECT_EQ(l.find("legacy"), std::string::npos);
    }
    // Opting out stops the lines.
    manager.applyConsent(false);
    // After opting out this event prints nothing, so the count stays at two.
    manager.log("tolvaren_mode_viewed");
    EXPECT_EQ(capture.lines().size(), 2u);

    // No file: nothing at all, even opted in.
    auto bare = std::make_shared<platform::LogAnalyticsClient>();
    // A missing options file leaves the client unconfigured, so even an opted-in user logs
    // nothing.
    AnalyticsManager without(bare, defaults, dir / "missing.json");
    without.configure();
    without.log("tolvaren_mode_viewed");
    EXPECT_FALSE(bare->isConfigured());
    EXPECT_EQ(capture.lines().size(), 2u);
    std::filesystem::remove_all(dir);
}

TEST(AnalyticsManagerTests, OptionsFileChecks) {
    struct Case {
        const char* text;
        bool ok;
    };
    // appId must be a non-empty string without a newline, logTag is optional but must be a string
    // if present, and the top level must be a JSON object.
    for (auto c : std::vector<Case>{{R"({"appId":"a"})", true},
                                    {R"({"appId":"a","logTag":"[X]"})", true},
                                    {R"({"appId":""})", false},
                                    {R"({"appId":5})", false},
                                    {R"({"appId":"a\nb"})", false},
                                    {R"({"appId":"a","logTag":7})", false},
                                    {R"([1])", false},
                                    {"not json", false}}) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(platform::AnalyticsOptions::parse(c.text).has_value(), c.ok);
    }
}

} // namespace
