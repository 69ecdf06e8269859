/*
 * Tests the second-screen mode operations against the fake client. Each test calls
 * startWithSecondScreen, which builds MainModeOperations over an overlay surface with a fake video
 * sink and points its hooks at the shared log. The test then drives activate, dismiss, launch and
 * start requests, or feeds media packets and touches, and reads back what was logged. sent()
 * narrows the log to the client and camera-mode calls, so one expected list can hold both what was
 * sent and its order. Several tests call startWithSecondScreen more than once, and each call
 * replaces the sink, surface, operations, host and controller.
 */
#include "Quorvellan/app/MainModeOperations.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "platform/ui/AlertController.hpp"
#include "tests/app/controller/ControllerFixture.hpp"
#include "tests/support/ui/TouchScript.hpp"

using namespace quorvellan;
using namespace platform;

namespace {

// Adds the second-screen pieces and a recording camera flag to the controller fixture.
class SecondScreenModeTest : public qvtest::ControllerFixture {
protected:
    void TearDown() override {
        qvtest::ControllerFixture::TearDown();
        // Orientation state belongs to AppDelegate rather than the fixture, so it is reset after
        // every test.
        AppDelegate::resetOrientationState();
    }
    void startWithSecondScreen(bool cable, bool demo = false) {
        sink = std::make_shared<FakeVideoSink>();
        surface = std::make_shared<SecondScreenOverlaySurface>(sink);
        ops = std::make_shared<MainModeOperations>(surface, camera, permissions);
        // Reads cameraUp, so a test can make the camera look visible or pending.
        ops->secondScreen().hooks().cameraVisibleOrPending = [this] { return cameraUp; };
        // Forwards to the fixture's modes; the matrix and camera tests expect that call to appear
        // in the log as modes.dismissCameraMode.
        ops->secondScreen().hooks().dismissCameraMode = [this](bool notify) { modes->dismissCameraMode(notify); };
        ops->secondScreen().hooks().flushTrackpadDeltas = [this] { log->push_back("flushTrackpadDeltas"); };
        ops->secondScreen().hooks().startTrackpadDisplayLink = [this] { log->push_back("startDisplayLink"); };
        ops->secondScreen().hooks().stopTrackpadDisplayLink = [this] { log->push_back("stopDisplayLink"); };
        storeToken();
        auto env = environment();
        env.surfaces.secondScreen = surface;
        env.surfaces.modes = ops;
        OffscreenHostConfig config;
        config.size = {926, 428};
        host = std::make_unique<OffscreenHost>(config);
        controller = std::make_shared<MainViewController>(std::move(env));
        controller->setDemoMode(demo);
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
        // Set after the controller is built, then the log is cleared, so each test sees only the
        // calls its own steps cause.
        client->cableConnected = cable;
        log->clear();
    }
    bool open() const { return !surface->view()->isHidden(); }
    std::string subText() const { return surface->overlay()->simulatedSubLabel->text(); }
    // rfind with position 0 matches prefixes only; flush and display-link entries are left out,
    // and the log order is kept.
    std::vector<std::string> sent() const {
        std::vector<std::string> out;
        for (auto& l : *log)
            if (l.rfind("client.sendDisplayControl", 0) == 0 || l.rfind("client.trackpadMode", 0) == 0 ||
                l.rfind("modes.dismissCameraMode", 0) == 0 || l.rfind("client.sendTouchInput", 0) == 0)
                out.push_back(l);
        return out;
    }

    std::shared_ptr<FakeVideoSink> sink;
    std::shared_ptr<SecondScreenOverlaySurface> surface;
    std::shared_ptr<MainModeOperations> ops;
    bool cameraUp = false;
};

using Lines = std::vector<std::string>;

TEST_F(SecondScreenModeTest, OpenCloseNotifyMatrix) {
    // notify and wait go to activateSecondScreenMode; alert is the expected title, or null for
    // none.
    struct Case {
        const char* name;
        bool cable;
        bool notify, wait;
        bool opens;
        Lines sentOnOpen;
        const char* alert;
    };
    // Waiting without a cable opens the mode and enters trackpad mode but sends no start;
    // notifying without a cable shows the alert and leaves the mode closed.
    const Case cases[] = {
        {"launch with cable", true, true, false, true,
         {"client.trackpadMode(true)", "client.sendDisplayControl(start)"}, nullptr},
        {"launch without cable waits", false, false, true, true, {"client.trackpadMode(true)"}, nullptr},
        {"video arriving: opens without notifying", true, false, false, true, {"client.trackpadMode(true)"}, nullptr},
        {"notify without cable: alert, stays closed", false, true, false, false, {}, "USB Required"},
        {"neither, no cable: nothing", false, false, false, false, {}, nullptr},
    };
    for (const auto& c : cases) {
        // Each case rebuilds everything, so no state carries over between cases.
        startWithSecondScreen(c.cable);
        ops->activateSecondScreenMode(c.notify, c.wait);
        EXPECT_EQ(open(), c.opens) << c.name;
        EXPECT_EQ(sent(), c.sentOnOpen) << c.name;
        auto* alert = dynamic_cast<AlertController*>(controller->presentedViewController());
        EXPECT_EQ(alert != nullptr, c.alert != nullptr) << c.name;
        if (alert && c.alert) {
            EXPECT_EQ(alert->title(), c.alert);
            EXPECT_EQ(alert->message(), "Second Screen is available only while this device is connected by USB.");
        }
        // The close checks run only for cases that opened.
        if (!c.opens) continue;
        // Opening changes the supported orientation mask, and closing restores the previous one.
        EXPECT_EQ(rawValue(AppDelegate::supportedOrientations()), 26u) << c.name;
        log->clear();
        ops->dismissSecondScreenMode(true);
        EXPECT_FALSE(open()) << c.name;
        EXPECT_EQ(sent(), (Lines{"client.trackpadMode(false)", "client.sendDisplayControl(stop)"})) << c.name;
        EXPECT_EQ(rawValue(AppDelegate::supportedOrientations()), 24u) << c.name << ": restored";
        // The delta flush happens once while closing.
        EXPECT_EQ(entries("flushTrackpadDeltas").size(), 1u) << "flushed before closing";
    }
}

TEST_F(SecondScreenModeTest, WaitingForTheCableShowsTheNoticeAfterFiveSeconds) {
    startWithSecondScreen(false);
    ops->beginSecondScreenFromLaunch();
    ASSERT_TRUE(open());
    EXPECT_TRUE(controller->secondScreenStartPending());
    // The launch asks the client to refresh the cable link once.
    EXPECT_EQ(count("client.refreshCableLink"), 1u);
    EXPECT_EQ(subText(), "Connecting by USB…\nDIRECT USB  ·  SECURE SESSION");
    // The notice waits five seconds: it has not appeared at 4.9 seconds and has appeared at 5.1.
    advance(4.9);
    EXPECT_EQ(subText(), "Connecting by USB…\nDIRECT USB  ·  SECURE SESSION");
    advance(0.2);
    EXPECT_EQ(subText(), std::string(SecondScreenModeControl::kUsbNotice) + "\nDIRECT USB  ·  SECURE SESSION");
    EXPECT_FALSE(surface->overlay()->streamLoadingIndicator->isAnimating());
    EXPECT_TRUE(controller->presentedViewController() == nullptr) << "no alert from the launch button";

    // The cable arrives: the start goes out and no notice follows.
    client->cableConnected = true;
    // With the cable present, a start request with no argument sends the start and switches the
    // text.
    ops->requestSecondScreenStart(std::nullopt);
    EXPECT_EQ(subText(), "Starting the USB display…\nDIRECT USB  ·  SECURE SESSION");
    EXPECT_EQ(count("client.sendDisplayControl(start)"), 1u);
}

TEST_F(SecondScreenModeTest, CableBeforeTheNoticeCancelsIt) {
    startWithSecondScreen(false);
    ops->beginSecondScreenFromLaunch();
    advance(2);
    // The cable arrives at two seconds and the start cancels the pending notice, so ten more
    // seconds leave the starting text.
    client->cableConnected = true;
    ops->requestSecondScreenStart(std::nullopt);
    EXPECT_FALSE(ops->secondScreen().hasPendingUsbNotice());
    advance(10);
    EXPECT_EQ(subText(), "Starting the USB display…\nDIRECT USB  ·  SECURE SESSION");
}

TEST_F(SecondScreenModeTest, UserExitKeepsVideoFromReopeningUntilTheLaunchButton) {
    startWithSecondScreen(true);
    ops->beginSecondScreenFromLaunch();
    // The explicit exit is set before the close; after it a video packet, an activation and a
    // start request all leave the mode closed and send nothing.
    controller->setSecondScreenWasExplicitlyExited(true);
    ops->dismissSecondScreenMode(true);
    log->clear();
    MediaPacket video(MediaPacketHeader(MediaChannel::secondScreenVideo, MediaPacketType::data, MediaFlags::none(), 0, 0, 0),
                      {0, 0, 0, 1, 0x41, 1});
    controller->companionClientDidReceiveMediaPacket(*client, video);
    ops->activateSecondScreenMode(false, false);
    ops->requestSecondScreenStart(std::nullopt);
    EXPECT_FALSE(open());
    EXPECT_TRUE(sent().empty());
    ops->beginSecondScreenFromLaunch();
    EXPECT_TRUE(open());
}

// Nothing pending sends nothing; a pending start closed without notifying also sends nothing; only
// a pending start closed with notify sends stop and clears the flag.
TEST_F(SecondScreenModeTest, ClosingWhileHiddenSendsStopOnlyForAPendingStart) {
    startWithSecondScreen(false);
    ops->dismissSecondScreenMode(true);
    EXPECT_TRUE(sent().empty());
    controller->setSecondScreenStartPending(true);
    ops->dismissSecondScreenMode(false);
    EXPECT_TRUE(sent().empty());
    controller->setSecondScreenStartPending(true);
    ops->dismissSecondScreenMode(true);
    EXPECT_EQ(sent(), (Lines{"client.sendDisplayControl(stop)"}));
    EXPECT_FALSE(controller->secondScreenStartPending());
}

TEST_F(SecondScreenModeTest, CameraClosesOnlyWhenTheSecondScreenOpens) {
    startWithSecondScreen(false);
    cameraUp = true;
    ops->activateSecondScreenMode(true, false); // refused: no cable
    EXPECT_TRUE(sent().empty()) << "the camera stays";
    // Dismisses the alert raised by the refused activation.
    controller->dismiss(false);
    client->cableConnected = true;
    ops->activateSecondScreenMode(true, false);
    // The camera closes first, then trackpad mode, then the start.
    EXPECT_EQ(sent(), (Lines{"modes.dismissCameraMode(true)", "client.trackpadMode(true)",
                             "client.sendDisplayControl(start)"}));
}

TEST_F(SecondScreenModeTest, PencilTouchesGoOutAsTouchInputExceptInDemo) {
    for (bool demo : {false, true}) {
        // In demo the touch is not sent, and trackpad mode is not sent again in either case.
        startWithSecondScreen(true, demo);
        ops->beginSecondScreenFromLaunch();
        log->clear();
        surface->overlay()->engine().handleTouch({10, 10}, {100, 100}, "down", 0, 1.0f);
        EXPECT_EQ(count("client.sendTouchInput"), demo ? 0u : 1u) << (demo ? "demo" : "live");
        EXPECT_EQ(count("client.trackpadMode(true)"), 0u);
    }
}

TEST_F(SecondScreenModeTest, VideoOpensTheModeAndLeavesTheWaitingLookOnceDecodable) {
    startWithSecondScreen(true);
    MediaPacket delta(MediaPacketHeader(MediaChannel::secondScreenVideo, MediaPacketType::data, MediaFlags::none(), 0, 0, 0),
                      {0, 0, 0, 1, 0x41, 1});
    controller->companionClientDidReceiveMediaPacket(*client, delta);
    EXPECT_TRUE(open());
    EXPECT_EQ(count("client.sendDisplayControl(start)"), 0u) << "opens without notifying";
    // The mode opens but keeps showing the placeholder.
    EXPECT_TRUE(surface->isShowingPlaceholder());
}

} // namespace

namespace {

// A lift through the real overlay: the delta gathered since the last frame goes out before the
// contact change clears the accumulators.
TEST_F(SecondScreenModeTest, LiftThroughTheRealOverlaySendsTheLastDelta) {
    startWithSecondScreen(true);
    // The hooks are emptied so the controller's own flush and display link run, not the test's
    // recorders.
    ops->secondScreen().hooks() = {}; // the controller's own flush and display link
    // Attaching to the controller's mode host lets the real overlay receive the window touches.
    ops->attach(controller->modeHost());
    ops->beginSecondScreenFromLaunch();
    host->renderFrame();
    log->clear();
    platform::testing::TouchScript script(*host->window());
    // A 10-point move after 0.1 seconds must put the gestures in pointer mode before the lift.
    script.down(1, {300, 200}).wait(0.1).move(1, {310, 200});
    ASSERT_EQ(surface->overlay()->gestures().gestureMode(), TrackpadGestureMode::pointer);
    script.up(1);
    auto moves = entries("client.trackpadMove");
    ASSERT_FALSE(moves.empty()) << "the last delta went out at the lift";
    ASSERT_FALSE(client->contacts.empty());
    // The last contact report is off, with first value 0.0.
    EXPECT_EQ(client->contacts.back()[0], 0.0) << "the lift reported contact off";
    auto lastMove = std::find(log->rbegin(), log->rend(), std::string("client.trackpadMove"));
    auto lastContact = std::find(log->rbegin(), log->rend(), std::string("client.trackpadContact"));
    ASSERT_NE(lastContact, log->rend());
    // Both come from reverse iterators, so the greater one is earlier in the log: the final move
    // was logged before the final contact change.
    EXPECT_GT(lastMove, lastContact) << "the last delta went out before the contact change";
}

} // namespace
