/*
 * Tests of the controller's construction and teardown. They cover the order of collaborator calls
 * at start-up with and without a stored token, the clock and playback-progress timers, and the
 * weak delegate link. They also cover the reaction to the app becoming active, the single delayed
 * update check, idle-timer and watch-bridge teardown, and orientation answers. A second fixture
 * tests the switch between the pairing header and the dashboard. Neither fixture starts the
 * controller in setup, so each test stores a token and starts on its own, and loops destroy host
 * and controller at the end of each case.
 */
#include "ControllerFixture.hpp"

#include "platform/foundation/NotificationCenter.hpp"

using namespace qvtest;
using quorvellan::MainViewController;

namespace {

class StartupTests : public ControllerFixture {};

// Start-up in order, with and without a stored pairing: the whole interface and both timers either
// way; the session is opened only with a token, and as the very last step.
TEST_F(StartupTests, StartUpOrder) {
    struct Case {
        const char* name;
        bool token;
        std::vector<std::string> expected;
    };
    // Calls expected in this order at every start, token or not, between creating the session
    // client and connecting.
    const std::vector<std::string> common = {
        "client.setDelegate",        "watch.setClient",
        "watch.updateConnection(OFFLINE,nil,true)", "browser.setOnChange",
        "dashboard.attach",          "dashboard.installLyricsOverlay",
        "trackpad.setDelegate",      "trackpad.setRelaysDeckText(true)",
        "modes.attach",              "browser.start",
        "dashboard.renderPreferences", "dashboard.updateClock",
    };
    for (const Case& c : std::vector<Case>{{"no token", false, {}}, {"token", true, {"client.connect"}}}) {
        SCOPED_TRACE(c.name);
        log->clear();
        if (c.token) storeToken();
        start();
        // The server and token come from what storeToken writes; without it the client is created
        // from the other server address with no token.
        std::vector<std::string> expected = {c.token ? "makeSessionClient(http://10.0.0.5:4177,tok-1)"
                                                     : "makeSessionClient(http://192.168.1.2:4177,nil)"};
        expected.insert(expected.end(), common.begin(), common.end());
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        // The cable-link refresh comes from the view appearing, after the connect when there is
        // one.
        expected.push_back("client.refreshCableLink"); // the appearance
        std::vector<std::string> seen;
        // Playback-progress frames are filtered out because how many land during start-up depends
        // on timing.
        for (const auto& e : *log)
            if (e.rfind("dashboard.updatePlaybackProgressFrame", 0) != 0) seen.push_back(e);
        EXPECT_EQ(seen, expected);

        ASSERT_TRUE(controller->clockTimer());
        // The clock ticks once a second in the default run-loop mode; playback progress ticks
        // every 0.1 s in the common modes.
        EXPECT_EQ(controller->clockTimer()->interval(), 1.0);
        EXPECT_EQ(controller->clockTimer()->mode(), platform::RunLoopMode::Default);
        ASSERT_TRUE(controller->playbackProgressTimer());
        EXPECT_EQ(controller->playbackProgressTimer()->interval(), 0.1);
        EXPECT_EQ(controller->playbackProgressTimer()->mode(), platform::RunLoopMode::Common);
        EXPECT_TRUE(application.isIdleTimerDisabled());
        // Pairing header without a token, dashboard with one.
        EXPECT_EQ(controller->header()->isHidden(), c.token);
        EXPECT_EQ(controller->pager()->isHidden(), !c.token);
        EXPECT_NE(controller->view()->findByAccessibilityIdentifier("modes.pager"), nullptr);
        for (const char* page : {"mode.clock", "mode.music", "mode.system", "mode.deck", "mode.preferences"})
            EXPECT_NE(controller->view()->findByAccessibilityIdentifier(page), nullptr) << page;

        log->clear();
        advance(1.0);
        EXPECT_EQ(count("dashboard.updateClock"), 1u);
        // Ten ticks of 0.1 s in one second, give or take the last one on the decimal grid.
        EXPECT_GE(count("dashboard.updatePlaybackProgressFrame"), 9u);
        EXPECT_LE(count("dashboard.updatePlaybackProgressFrame"), 10u);
        // Token and server are cleared so the next case starts without a stored pairing.
        host.reset();
        controller.reset();
        keychain.remove(MainViewController::tokenKey);
        keychain.remove(MainViewController::serverKey);
    }
}

// The client reports through the delegate the controller gave it, and holds it weakly.
TEST_F(StartupTests, TheClientReportsToTheControllerItWasGiven) {
    storeToken();
    start();
    // The fake client calls back through the delegate it was handed, so the stored word and the
    // pill both change.
    client->reportStatus("CONNECTED");
    EXPECT_EQ(controller->connectionStatus(), "CONNECTED");
    EXPECT_EQ(controller->statusLabel()->text(), "CONNECTED");
    quorvellan::QuorvellanState state;
    state.desktopPlatform = "linux";
    client->reportState(state);
    ASSERT_TRUE(controller->currentState());
    EXPECT_EQ(controller->currentState()->desktopPlatform, "linux");
    auto keep = client;
    host.reset();
    controller.reset();
    // The client's delegate reference expires with the controller, so the status report after it
    // reaches nobody.
    EXPECT_TRUE(keep->delegate.expired());
    keep->reportStatus("RECONNECTING"); // nobody hears it, nothing breaks
}

TEST_F(StartupTests, BecomingActiveRestartsDiscoveryAndReconnectsUnlessInDemo) {
    storeToken();
    start();
    for (bool demo : {false, true}) {
        SCOPED_TRACE(demo ? "demo" : "normal");
        controller->setDemoMode(demo);
        // A probe ID is inserted each round so the test can see whether becoming active clears the
        // set.
        controller->recoveryProbeIds().insert("desk-1");
        const auto from = log->size();
        platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
        const std::vector<std::string> expected =
            demo ? std::vector<std::string>{}
                 : std::vector<std::string>{"browser.stop", "browser.start", "client.refreshCableLink",
                                            "client.ensureConnected(true)"};
        // Counts only browser and client lines logged after `from`, so unrelated lines from other
        // collaborators fail the next comparison rather than this one.
        EXPECT_EQ(entries("b", from).size() + entries("client.", from).size(), expected.size());
        std::vector<std::string> seen(log->begin() + long(from), log->end());
        EXPECT_EQ(seen, expected);
        // In normal mode discovery restarts, the cable link refreshes, the connection is ensured
        // and the probe IDs are cleared; in demo mode nothing happens and the probe ID stays.
        EXPECT_EQ(controller->recoveryProbeIds().empty(), !demo);
    }
}

TEST_F(StartupTests, OneUpdateCheckOneAndAHalfSecondsAfterTheFirstAppearance) {
    start();
    // Nothing at 1.4 s. By 1.6 s exactly one check, with false, has run, and five more seconds
    // plus a second appearance add none.
    advance(1.4);
    EXPECT_TRUE(updateChecks.empty());
    controller->viewDidAppear(false); // a later appearance schedules nothing more
    advance(0.2);
    EXPECT_EQ(updateChecks, std::vector<bool>{false});
    advance(5);
    EXPECT_EQ(updateChecks.size(), 1u);
}

TEST_F(StartupTests, TeardownTurnsTheIdleTimerOnAndLeavesABridgeOnAnotherClientAlone) {
    for (bool ours : {true, false}) {
        SCOPED_TRACE(ours ? "bridge on our client" : "bridge on another client");
        start();
        // A second recording client whose URL and token differ from the controller's, used when
        // the watch bridge should belong to someone else.
        auto other = std::make_shared<RecordingSessionClient>(log, *platform::Url::parse("http://10.0.0.9:4177"), "x");
        if (!ours) watch->setClient(other);
        watch->active = true;
        log->clear();
        host.reset();
        controller.reset();
        EXPECT_FALSE(application.isIdleTimerDisabled());
        if (ours) {
            // When the watch bridge holds the controller's client, teardown ends trackpad mode on
            // that client, detaches the watch, deactivates it and reports "DISCONNECTED".
            EXPECT_EQ(*log, (std::vector<std::string>{"client.trackpadMode(false)", "watch.setClient",
                                                      "watch.updateConnection(DISCONNECTED,nil,true)"}));
            EXPECT_FALSE(watch->active);
            EXPECT_EQ(watch->client(), nullptr);
        } else {
            // A bridge on another client is left attached and active; the idle timer is re-enabled
            // either way.
            EXPECT_TRUE(log->empty()) << log->front();
            EXPECT_EQ(watch->client(), other);
            EXPECT_TRUE(watch->active);
        }
        // The timers stopped with it.
        log->clear();
        // Two seconds pass with no clock or progress ticks, so both timers stopped with the
        // controller.
        advance(2);
        EXPECT_TRUE(log->empty());
    }
}

TEST_F(StartupTests, OrientationAnswers) {
    start();
    using M = platform::InterfaceOrientationMask;
    for (auto [mask, expected] : std::vector<std::pair<M, platform::InterfaceOrientation>>{
             {M::portrait, platform::InterfaceOrientation::portrait},
             {M::landscape, platform::InterfaceOrientation::landscapeRight},
             {M::allButUpsideDown, platform::InterfaceOrientation::landscapeRight}}) {
        // Each controller is built from a copy of the fixture environment with only the
        // orientation mask replaced.
        quorvellan::MainEnvironment env = environment();
        env.supportedOrientations = [mask] { return mask; };
        auto c = std::make_shared<MainViewController>(std::move(env));
        // The mask is returned as given; portrait prefers portrait, while landscape and
        // all-but-upside-down prefer landscape right.
        EXPECT_EQ(c->supportedInterfaceOrientations(), mask);
        EXPECT_EQ(c->preferredInterfaceOrientationForPresentation(), expected);
    }
    EXPECT_TRUE(controller->prefersStatusBarHidden());
    EXPECT_TRUE(controller->prefersHomeIndicatorAutoHidden());
}

} // namespace

namespace {

class PairedStateTests : public ControllerFixture {};

TEST_F(PairedStateTests, HeaderOrDashboardByTheTokenAndDiscoveryByTheMode) {
    struct Case {
        const char* name;
        bool token;
        bool demo;
        bool dashboard;
        const char* browser;
    };
    for (auto c : std::vector<Case>{{"token", true, false, true, "browser.start"},
                                    {"no token", false, false, false, "browser.start"},
                                    {"demo without token", false, true, true, "browser.stop"}}) {
        SCOPED_TRACE(c.name);
        storeToken();
        start();
        // The pager is moved to page 3 and the status set to "RECONNECTING" first, so the checks
        // below can see the reset to page 0 and the recovery button following that stored word.
        controller->snapPager(3);
        controller->companionClientDidChangeStatus(sessionClient(), "RECONNECTING");
        if (!c.token) keychain.remove(quorvellan::MainViewController::tokenKey);
        controller->setDemoMode(c.demo);
        log->clear();
        // A token or demo mode shows the dashboard and hides the header and pairing panel;
        // otherwise the reverse. Demo mode stops discovery and the other cases start it, and
        // preferences render once in every case.
        controller->updatePairedState();
        EXPECT_EQ(controller->pager()->isHidden(), !c.dashboard);
        EXPECT_EQ(controller->pageIndicatorContainer()->isHidden(), !c.dashboard);
        EXPECT_EQ(controller->header()->isHidden(), c.dashboard);
        EXPECT_EQ(controller->pairScrollView()->isHidden(), c.dashboard);
        EXPECT_EQ(entries("browser."), std::vector<std::string>{c.browser});
        EXPECT_EQ(count("dashboard.renderPreferences"), 1u);
        if (c.dashboard) {
            // Back on the first page; the recovery button follows the stored word.
            EXPECT_EQ(controller->pager()->contentOffset().x, 0);
            EXPECT_EQ(controller->pageDotsView()->currentPage(), 0);
            EXPECT_FALSE(controller->connectionRecoveryButton()->isHidden());
        } else {
            EXPECT_TRUE(controller->connectionRecoveryButton()->isHidden());
        }
        host.reset();
        controller.reset();
    }
}

TEST_F(PairedStateTests, ActiveDesktopNamePrefersTheNearbyName) {
    storeToken();
    start();
    // No name without an active desktop ID, and none for an ID that the trusted store and
    // discovery do not know.
    EXPECT_EQ(controller->activeDesktopName(), std::nullopt);
    keychain.set("desk-1", quorvellan::MainViewController::activeDesktopIdKey);
    EXPECT_EQ(controller->activeDesktopName(), std::nullopt);
    trusted.save({"desk-1", "Stored Name", "http://10.0.0.5:4177", "t", std::nullopt});
    EXPECT_EQ(controller->activeDesktopName(), "Stored Name");
    quorvellan::NearbyDesktop nearby{"desk-1", "Announced Name", *platform::Url::parse("http://10.0.0.5:4177"), {}};
    // Once discovery announces the same ID, its announced name replaces the stored one.
    browser->onChange({nearby});
    EXPECT_EQ(controller->activeDesktopName(), "Announced Name");
}

} // namespace
