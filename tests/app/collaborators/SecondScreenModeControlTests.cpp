// The second screen's mode alone, on a recording surface and a mode host of plain values: what
// opening sends (once), the wait for the cable, the user's close, and what closing gives back.
#include "tests/support/app/AppFakes.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/SecondScreenModeControl.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using quorvellan::AppDelegate;
using quorvellan::ModeHost;
using quorvellan::SecondScreenModeControl;

// The fixture runs the mode control against a recording second screen and a mode host whose
// callbacks flip plain flags or append to the shared log. The opening order, the cable wait and
// the close can then be read from a single log.
class SecondScreenModeControlTests : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        // The surface starts hidden; open() reports the mode as up exactly when the surface's view
        // is visible.
        surface->view()->setHidden(true);
        control = std::make_unique<SecondScreenModeControl>(surface);
        // The camera hooks are set before attach. Dismissing the camera clears the pending flag
        // and logs whether the desktop was to be notified.
        control->hooks().cameraVisibleOrPending = [this] { return cameraPending; };
        control->hooks().dismissCameraMode = [this](bool notify) {
            cameraPending = false;
            log->push_back(std::string("camera.dismiss(") + (notify ? "true" : "false") + ")");
        };
        ModeHost h;
        h.client = [this] { return std::static_pointer_cast<quorvellan::SessionClient>(client); };
        h.isDemoMode = [] { return false; };
        h.isPreviewMode = [] { return false; };
        // The host reports Windows; the opening test expects the surface to receive it as windows.
        h.desktopPlatform = [] { return std::optional<std::string>("Windows"); };
        h.showAlert = [this](const std::string& title, const std::string&) { log->push_back("alert(" + title + ")"); };
        h.rootSize = [] { return platform::Size{926, 428}; };
        h.endEditing = [] {};
        h.setPagerScrollEnabled = [this](bool on) { pagerScrolls = on; };
        h.holdPagerPage = [this] { log->push_back("holdPagerPage"); };
        h.releasePagerPage = [this] { log->push_back("releasePagerPage"); };
        h.orientationsChanged = [] {};
        h.secondScreenStartPending = [this] { return startPending; };
        h.setSecondScreenStartPending = [this](bool p) { startPending = p; };
        h.secondScreenExplicitlyExited = [this] { return exited; };
        h.setSecondScreenExplicitlyExited = [this](bool e) { exited = e; };
        h.flushTrackpadDeltas = [this] { log->push_back("relay.flush"); };
        h.resetTrackpadRelayWithHeartbeat = [this] { log->push_back("relay.resetWithHeartbeat"); };
        h.startTrackpadDisplayLink = [this] { log->push_back("relay.startLink"); };
        h.stopTrackpadDisplayLink = [this] { log->push_back("relay.stopLink"); };
        control->attach(std::move(h));
        // The log is cleared after attach, so each test sees only what its own calls record.
        log->clear();
    }
    // Supported orientations are static on the app delegate. Resetting them keeps one test's
    // opened mode from changing the mask another test sees.
    void TearDown() override { AppDelegate::resetOrientationState(); }
    void advance(double s) { platform::MainLoop::main().advance(platform::Seconds(s)); }
    bool open() const { return !surface->view()->isHidden(); }
    // Keeps the log entries that start with any given prefix, in recorded order. Tests can then
    // check one slice of calls without the rest.
    std::vector<std::string> lines(std::initializer_list<const char*> prefixes) const {
        std::vector<std::string> out;
        for (auto& l : *log)
            for (auto* p : prefixes)
                if (l.rfind(p, 0) == 0) out.push_back(l);
        return out;
    }

    qvtest::CallLog log = qvtest::makeCallLog();
    std::shared_ptr<qvtest::RecordingSessionClient> client =
        std::make_shared<qvtest::RecordingSessionClient>(log, *platform::Url::parse("http://10.0.0.5:4177"), "tok");
    std::shared_ptr<qvtest::RecordingSecondScreen> surface = std::make_shared<qvtest::RecordingSecondScreen>(log);
    std::unique_ptr<SecondScreenModeControl> control;
    bool cameraPending = false, startPending = false, exited = false, pagerScrolls = true;
};

using Lines = std::vector<std::string>;

TEST_F(SecondScreenModeControlTests, OpeningOverTheCableClosesAWaitingCameraAndSendsTheModeOnce) {
    client->cableConnected = true;
    cameraPending = true; // the camera is still asking for consent
    control->beginSecondScreenFromLaunch();
    ASSERT_TRUE(open());
    EXPECT_FALSE(pagerScrolls);
    // Expected order: the waiting camera is dismissed, the pager page is held, the relay resets
    // with a heartbeat, trackpad mode turns on, the display link starts, and only then is the
    // start control sent.
    EXPECT_EQ(lines({"camera.", "relay.", "client.trackpadMode", "client.sendDisplayControl", "holdPagerPage"}),
              (Lines{"camera.dismiss(true)", "holdPagerPage", "relay.resetWithHeartbeat", "client.trackpadMode(true)",
                     "relay.startLink", "client.sendDisplayControl(start)"}));
    EXPECT_TRUE(startPending);
    EXPECT_EQ(surface->platformName, "windows");
    EXPECT_EQ(AppDelegate::supportedOrientations(), platform::InterfaceOrientationMask::allButUpsideDown);
    // Opened again while up: nothing more.
    log->clear();
    // Activating while already open sends nothing to the client and touches no camera, so the
    // start goes out once.
    control->activateSecondScreenMode(true, false);
    EXPECT_TRUE(lines({"client.", "camera."}).empty());
}

TEST_F(SecondScreenModeControlTests, WithoutACableTheLaunchWaitsAndSaysSoAfterFiveSeconds) {
    control->beginSecondScreenFromLaunch();
    ASSERT_TRUE(open());
    EXPECT_TRUE(startPending);
    // Without a cable the launch only asks the client to refresh the cable link; no display
    // control is sent while waiting.
    EXPECT_EQ(lines({"client.refreshCableLink", "client.sendDisplayControl"}), Lines{"client.refreshCableLink"});
    // Just before the notice delay the notice is still pending. Just after, it has been shown on
    // the surface through a connection-state update carrying the USB notice text.
    advance(SecondScreenModeControl::kUsbNoticeDelay - 0.1);
    EXPECT_TRUE(control->hasPendingUsbNotice());
    advance(0.2);
    EXPECT_FALSE(control->hasPendingUsbNotice());
    EXPECT_EQ(log->back(), std::string("second.updateConnectionState(false,") + SecondScreenModeControl::kUsbNotice + ")");
    // Other callers that do not wait get the alert and nothing opens.
    control->dismissSecondScreenMode(false);
    log->clear();
    // After the launch's mode is dismissed, an activation that does not wait for the cable shows
    // only the USB Required alert. The surface stays hidden.
    control->activateSecondScreenMode(true, false);
    EXPECT_FALSE(open());
    EXPECT_EQ(*log, Lines{"alert(USB Required)"});
}

TEST_F(SecondScreenModeControlTests, TheUsersCloseHoldsUntilTheLaunchButton) {
    exited = true;
    client->cableConnected = true;
    // With the user's close recorded, neither arriving video nor a start request opens the mode or
    // reaches the client.
    control->activateSecondScreenMode(false, false); // arriving video
    control->requestSecondScreenStart(std::nullopt);
    EXPECT_FALSE(open());
    EXPECT_TRUE(lines({"client."}).empty());
    // The launch button clears the close flag and opens the mode.
    control->beginSecondScreenFromLaunch();
    EXPECT_FALSE(exited);
    EXPECT_TRUE(open());
}

TEST_F(SecondScreenModeControlTests, ClosingFlushesStopsAndGivesThePagerAndOrientationsBack) {
    client->cableConnected = true;
    const auto before = AppDelegate::supportedOrientations();
    control->beginSecondScreenFromLaunch();
    log->clear();
    control->dismissSecondScreenMode(true);
    EXPECT_FALSE(open());
    EXPECT_TRUE(pagerScrolls);
    EXPECT_FALSE(startPending);
    EXPECT_EQ(AppDelegate::supportedOrientations(), before);
    // Closing flushes pending trackpad deltas before ending the presentation. It then turns
    // trackpad mode off, stops the display link and releases the pager page, and sends the stop
    // control last.
    EXPECT_EQ(lines({"relay.", "client.trackpadMode", "client.sendDisplayControl", "second.endPresentation", "releasePagerPage"}),
              (Lines{"relay.flush", "second.endPresentation", "client.trackpadMode(false)", "relay.stopLink",
                     "releasePagerPage", "client.sendDisplayControl(stop)"}));
    // A start still pending with the screen already closed is stopped only when the desktop is told.
    struct Case {
        bool pending, notify;
        bool stops;
    };
    // With the screen already closed, a stop is sent only when a start is pending and the desktop
    // is to be told. Every case leaves the pending flag cleared.
    for (auto c : {Case{true, true, true}, Case{true, false, false}, Case{false, true, false}}) {
        startPending = c.pending;
        log->clear();
        control->dismissSecondScreenMode(c.notify);
        EXPECT_EQ(lines({"client.sendDisplayControl"}).size(), c.stops ? 1u : 0u) << c.pending << c.notify;
        EXPECT_FALSE(startPending);
    }
}

} // namespace
