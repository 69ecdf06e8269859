// The update check alone: when the automatic checks run, what a held session does to the first one,
// and how a found version waits for a free screen.
#include "Quorvellan/app/UpdateCheckFlow.hpp"

#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

namespace {

using quorvellan::UpdateCheckFlow;

// Every host callback writes into a fixture field, so tests read checks, alerts, events, opened
// and checkingShown to see what the flow did. storeInstall, held and screenFree are read at call
// time, so a test can flip them between steps.
class UpdateCheckFlowTests : public ::testing::Test {
protected:
    // Every timer the flow schedules runs on this virtual clock and fires only through advance()
    // or runPending().
    void SetUp() override { platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>()); }
    void advance(double s) { platform::MainLoop::main().advance(platform::Seconds(s)); }

    // With checksRun set, the flow's own lookup is replaced by a recorder.
    std::shared_ptr<UpdateCheckFlow> make(bool recordChecks, std::shared_ptr<quorvellan::AppStoreUpdateChecker> checker = {}) {
        UpdateCheckFlow::Host host;
        host.shouldAutomaticallyCheck = [this] { return storeInstall; };
        // With recordChecks the override takes the place of the lookup: a check only appends its
        // user flag, with no request and no alert.
        if (recordChecks) host.checkOverride = [this](bool user) { checks.push_back(user); };
        host.sessionHeld = [this] { return held; };
        host.canPresent = [this] { return screenFree; };
        // Presenting marks the screen busy, as a shown alert would; tap() frees it again.
        host.present = [this](std::shared_ptr<platform::AlertController> a) {
            screenFree = false;
            alert = std::move(a);
        };
        host.showAlert = [this](const std::string& title, const std::string&) { alerts.push_back(title); };
        host.logAnalytics = [this](std::string_view name, const boost::json::object& p) {
            // Events are stored as "name:result", so every logged event here must carry a string
            // "result" field.
            events.push_back(std::string(name) + ":" + std::string(p.at("result").as_string()));
        };
        host.openUrl = [this](const std::string& url) { opened.push_back(url); };
        host.showChecking = [this](bool checking) { checkingShown.push_back(checking); };
        return std::make_shared<UpdateCheckFlow>(std::move(checker), std::move(host));
    }
    // Triggers every action with that title, then drops the alert and frees the screen, standing
    // in for its dismissal.
    void tap(const std::string& title) {
        ASSERT_NE(alert, nullptr);
        for (auto& a : alert->actions())
            if (a->title() == title) a->trigger();
        alert.reset();
        screenFree = true;
    }

    bool storeInstall = true, held = false, screenFree = true;
    std::vector<bool> checks, checkingShown;
    std::vector<std::string> alerts, events, opened;
    std::shared_ptr<platform::AlertController> alert;
};

TEST_F(UpdateCheckFlowTests, FirstAutomaticCheckRunsOnceAtOneAndAHalfSeconds) {
    auto flow = make(true);
    // Worked timing: it is scheduled once despite two calls. There is no check at 1.4 s and one
    // automatic check (false) at 1.6 s, and ten more seconds add none.
    flow->scheduleInitialUpdateCheck();
    flow->scheduleInitialUpdateCheck(); // a second appearance
    flow->applicationDidBecomeActive(); // the launch's own activation leaves it to the scheduled one
    advance(1.4);
    EXPECT_TRUE(checks.empty());
    advance(0.2);
    EXPECT_EQ(checks, std::vector<bool>{false});
    advance(10);
    EXPECT_EQ(checks.size(), 1u);
    // Every activation after that checks again.
    flow->applicationDidBecomeActive();
    // Once the first check has run, an activation checks at once, with no delay.
    EXPECT_EQ(checks, (std::vector<bool>{false, false}));
}

TEST_F(UpdateCheckFlowTests, OnlyAStoreInstallationChecksByItself) {
    storeInstall = false;
    auto flow = make(true);
    flow->scheduleInitialUpdateCheck();
    advance(5);
    flow->applicationDidBecomeActive();
    EXPECT_TRUE(checks.empty());
    // A non-store install does not even schedule the first check, so the flag stays false.
    EXPECT_FALSE(flow->didScheduleInitialAppStoreUpdateCheck());
}

TEST_F(UpdateCheckFlowTests, AFirstCheckThatFellIntoTheDemoIsMadeUpWhenItEnds) {
    auto flow = make(true);
    flow->scheduleInitialUpdateCheck();
    // The session is held before 1.5 s pass, so the timer fires into a held session and the check
    // is owed instead of run.
    held = true;
    advance(2);
    flow->applicationDidBecomeActive();
    flow->sessionReleased(); // still held: nothing yet
    advance(5);
    EXPECT_TRUE(checks.empty());
    held = false;
    // Two releases schedule one owed check, again 1.5 s later: nothing at 1.4 s, one check at 1.6
    // s.
    flow->sessionReleased();
    flow->sessionReleased();
    advance(1.4);
    EXPECT_TRUE(checks.empty());
    advance(0.2);
    EXPECT_EQ(checks, std::vector<bool>{false});
    // Owed once only.
    flow->sessionReleased();
    advance(5);
    EXPECT_EQ(checks.size(), 1u);
}

TEST_F(UpdateCheckFlowTests, UserCheckShowsProgressAndAnswersEveryOutcome) {
    // Without a checker a check is "unavailable": the user hears it, an automatic check stays quiet.
    auto flow = make(false);
    flow->checkForAppStoreUpdate(true);
    // The checking indicator is shown and then hidden even though the check fails at once.
    EXPECT_EQ(checkingShown, (std::vector<bool>{true, false}));
    EXPECT_EQ(alerts, std::vector<std::string>{"Unable to check"});
    flow->checkForAppStoreUpdate(false);
    EXPECT_EQ(alerts.size(), 1u);
    // The user's check and the automatic one both log "unavailable", but only the user's raises an
    // alert.
    EXPECT_EQ(events, (std::vector<std::string>{"tolvaren_update_check:unavailable", "tolvaren_update_check:unavailable"}));
}

TEST_F(UpdateCheckFlowTests, FoundVersionWaitsForAFreeScreenThenOpensTheStoreLink) {
    // Keeps each request's completion so the test decides when the store answers.
    std::vector<std::function<void(platform::HttpResult)>> pending;
    // Installed version 1.4 (build 7) with store id 42; the answer below carries 1.5, which is
    // newer, so an offer follows.
    auto checker = quorvellan::AppStoreUpdateChecker::make(
        {.defaults = platform::Defaults::inMemory(),
         .info = platform::AppInfo::fromInfoText(
             "", R"({"CFBundleShortVersionString":"1.4","CFBundleVersion":"7","QuorvellanAppStoreID":"42"})"),
         .transport = [&](platform::HttpRequest, std::function<void(platform::HttpResult)> done) {
             pending.push_back(std::move(done));
         },
         .localeRegion = {},
         .loop = nullptr});
    auto flow = make(false, checker);
    screenFree = false; // something else is up
    flow->checkForAppStoreUpdate(false);
    ASSERT_EQ(pending.size(), 1u);
    platform::HttpResponse r;
    r.status = 200;
    r.body = R"({"results":[{"version":"1.5","trackViewUrl":"https://apps.quorvellan.example/app/42"}]})";
    // Completing the request and draining the loop delivers the result, but the screen is busy, so
    // nothing is presented yet.
    pending.front()(r);
    platform::MainLoop::main().runPending();
    EXPECT_EQ(alert, nullptr);
    // After nine seconds of a busy screen the offer is still waiting and retrying.
    advance(9);
    EXPECT_EQ(alert, nullptr);
    screenFree = true;
    // Once the screen is free, the next retry within two seconds presents the offer.
    advance(2);
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Tolvaren 1.5 is available");
    EXPECT_TRUE(flow->appStoreUpdateAlertVisible());
    // While it is up, another offer does not stack a second prompt.
    auto shown = alert;
    screenFree = true;
    // Offered again while the first prompt is visible: the flow keeps the shown alert and presents
    // nothing new.
    flow->presentAppStoreUpdate({"1.5", "https://apps.quorvellan.example/app/42"}, 30);
    EXPECT_EQ(alert, shown);
    // Update opens the answer's trackViewUrl, hides the prompt and logs the accepted result.
    tap("Update");
    EXPECT_EQ(opened, std::vector<std::string>{"https://apps.quorvellan.example/app/42"});
    EXPECT_FALSE(flow->appStoreUpdateAlertVisible());
    EXPECT_EQ(events.back(), "tolvaren_update_flow:accepted");
}

// With a budget of 3 attempts and the screen busy for 3 retry delays, the offer is gone for good.
// With the screen freed after 2 delays, the third attempt still presents it.
TEST_F(UpdateCheckFlowTests, APromptThatNeverFindsAFreeScreenIsDroppedAfterItsAttempts) {
    auto flow = make(true);
    screenFree = false;
    flow->presentAppStoreUpdate({"1.6", "https://apps.quorvellan.example/app/42"}, 3);
    advance(3 * UpdateCheckFlow::kUpdatePromptRetryDelay + 0.1);
    screenFree = true;
    advance(10);
    EXPECT_EQ(alert, nullptr);
    // One attempt fewer is still in time.
    screenFree = false;
    flow->presentAppStoreUpdate({"1.6", "https://apps.quorvellan.example/app/42"}, 3);
    advance(2 * UpdateCheckFlow::kUpdatePromptRetryDelay + 0.1);
    screenFree = true;
    advance(UpdateCheckFlow::kUpdatePromptRetryDelay);
    EXPECT_NE(alert, nullptr);
}

} // namespace
