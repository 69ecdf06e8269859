/*
 * Tests of every session-client callback the controller receives: status words, state, clipboard,
 * camera commands, display status, media packets, gamepad availability and USB pairing. Effects
 * are read through controller accessors, the fake collaborators' log lines, analytics events, the
 * keychain and any presented alert. Most tests are tables whose cases first reset the inputs they
 * depend on, so one case cannot leak into the next. Camera and display callbacks act only one
 * main-loop turn later, so those tests run pending loop work before checking. A last test shows
 * that deferred work does nothing once the controller is destroyed.
 */
#include "ControllerFixture.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/ui/AlertController.hpp"

#include <boost/json/parse.hpp>

using namespace qvtest;

namespace {

class SessionCallbackTests : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        storeToken();
        start();
        log->clear();
    }
    // An overlay counts as up in these tests exactly when its view is visible.
    void show(const std::shared_ptr<platform::View>& v, bool shown) { v->setHidden(!shown); }
};

// The status report: demo ignores it; analytics only across "CONNECTED"; the recovery button only
// for "RECONNECTING"; an overlay up leaves pill and button and updates its computer button.
TEST_F(SessionCallbackTests, StatusTable) {
    // Each case sets the stored word before the call (previous), the reported word (status), demo
    // mode, whether the trackpad overlay is up and whether the cable is attached. It then expects
    // the stored word afterwards, the connection events as "result/transport", the recovery
    // button's visibility and the pill text.
    struct Case {
        const char* name;
        std::string previous;
        std::string status;
        bool demo = false;
        bool trackpadUp = false;
        bool cable = false;
        std::string storedAfter;
        std::vector<std::string> events; // "result/transport"
        bool recoveryShown = false;
        std::string pill;
    };
    // In the demo case the stored word stays "DEMO" and the pill keeps the "OFFLINE" text preset
    // below. With the overlay up, the event is still logged but the pill and button are left as
    // preset.
    const std::vector<Case> cases = {
        {"demo ignores", "DEMO", "CONNECTED", true, false, false, "DEMO", {}, false, "OFFLINE"},
        {"connected over LAN", "CONNECTING", "CONNECTED", false, false, false, "CONNECTED", {"connected/lan"}, false, "CONNECTED"},
        {"connected over USB", "VERIFYING", "CONNECTED", false, false, true, "CONNECTED", {"connected/usb"}, false, "CONNECTED"},
        {"lost", "CONNECTED", "RECONNECTING", false, false, false, "RECONNECTING", {"disconnected/lan"}, true, "RECONNECTING"},
        {"no edge through CONNECTED", "RECONNECTING", "CONNECTING", false, false, false, "CONNECTING", {}, false, "CONNECTING"},
        {"same word again", "CONNECTED", "CONNECTED", false, false, false, "CONNECTED", {}, false, "CONNECTED"},
        {"overlay up", "CONNECTED", "RECONNECTING", false, true, false, "RECONNECTING", {"disconnected/lan"}, false, "OFFLINE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Pill text and button are reset before every case so a value left by the previous case
        // cannot satisfy the next.
        controller->statusLabel()->setText("OFFLINE");
        controller->connectionRecoveryButton()->setHidden(true);
        controller->setConnectionStatus(c.previous);
        controller->setDemoMode(c.demo);
        // The cable flag decides the transport: "usb" when attached, otherwise "lan".
        client->cableConnected = c.cable;
        show(trackpad->view(), c.trackpadUp);
        analyticsClient->events.clear();
        log->clear();

        controller->companionClientDidChangeStatus(sessionClient(), c.status);

        EXPECT_EQ(controller->connectionStatus(), c.storedAfter);
        std::vector<std::string> events;
        for (const auto& e : analyticsClient->events) {
            EXPECT_EQ(e.name, "tolvaren_connection_changed");
            events.push_back(std::get<std::string>(e.parameters.at("result")) + "/" +
                             std::get<std::string>(e.parameters.at("transport")));
        }
        EXPECT_EQ(events, c.events);
        EXPECT_EQ(!controller->connectionRecoveryButton()->isHidden(), c.recoveryShown);
        EXPECT_EQ(controller->statusLabel()->text(), c.pill);
        // Demo mode touches no collaborator at all, so the remaining log checks do not apply.
        if (c.demo) {
            EXPECT_TRUE(log->empty());
            continue;
        }
        // Every non-demo report sends the watch exactly one update with the reported word, a nil
        // name and false.
        EXPECT_EQ(count("watch.updateConnection(" + c.status + ",nil,false)"), 1u);
        // The trackpad overlay is told about the computer only while it is up, with true only for
        // "CONNECTED".
        EXPECT_EQ(count("trackpad.setComputer(nil," + std::string(c.status == "CONNECTED" ? "true" : "false") + ")"),
                  c.trackpadUp ? 1u : 0u);
        if (!c.trackpadUp) {
            // The pill takes one colour for "CONNECTED" and another for every other word, and is
            // recoloured only when no overlay is up.
            EXPECT_EQ(controller->statusLabel()->backgroundColor(),
                      platform::Color::fromHex(c.status == "CONNECTED" ? "#8a1a1d" : "#1d1d1e"));
        }
    }
}

TEST_F(SessionCallbackTests, StatusDrivesCameraAndSecondScreen) {
    // Connected with camera access: the camera is announced inactive.
    permissions->setStatus(platform::MediaType::video, platform::AuthorizationStatus::authorized);
    // With video authorized, connecting announces the camera as inactive, on the back camera, in
    // capture.
    controller->companionClientDidChangeStatus(sessionClient(), "CONNECTED");
    EXPECT_EQ(count("client.sendCameraStatus(false,back,capture)"), 1u);
    // Not connected: the camera closes without telling the desktop; an open second screen without
    // the cable waits for it.
    show(secondScreen->view(), true);
    log->clear();
    // Losing the connection closes camera mode without notifying the desktop. An open second
    // screen without the cable is marked pending and shown the reconnecting text.
    controller->companionClientDidChangeStatus(sessionClient(), "RECONNECTING");
    EXPECT_EQ(count("modes.dismissCameraMode(false)"), 1u);
    EXPECT_TRUE(controller->secondScreenStartPending());
    EXPECT_EQ(count("second.updateConnectionState(false,USB disconnected. Reconnecting…)"), 1u);
    // Connected again over the cable: the second screen is asked for again.
    client->cableConnected = true;
    log->clear();
    controller->companionClientDidChangeStatus(sessionClient(), "CONNECTED");
    // The pending second screen is requested again once the connection returns over the cable.
    EXPECT_EQ(count("modes.requestSecondScreenStart(nil)"), 1u);
    // Without camera access nothing is announced.
    permissions->setStatus(platform::MediaType::video, platform::AuthorizationStatus::denied);
    log->clear();
    controller->companionClientDidChangeStatus(sessionClient(), "CONNECTED");
    EXPECT_EQ(entries("client.sendCameraStatus").size(), 0u);
}

// The overview's "Address" after a cable pairing: the discovered address of that desktop, or the
// cable when discovery knows none (never blank).
TEST_F(SessionCallbackTests, AddressRowAfterAUsbPairing) {
    (void)controller->preferencesView();
    // Discovery knows no address for desk-7, so the overview falls back to the cable wording
    // rather than a blank value.
    controller->companionClientDidPairUsb(sessionClient(), "usb-token", "desk-7", "Studio");
    EXPECT_EQ(controller->preferencesOverviewValue("Address"), "USB cable");
    const auto url = *platform::Url::parse("http://192.168.1.7:4177");
    // Once discovery announces desk-8 with a URL, pairing with it shows host and port without the
    // scheme.
    browser->onChange({quorvellan::NearbyDesktop{"desk-8", "Den", url, {url}}});
    controller->companionClientDidPairUsb(sessionClient(), "usb-token-2", "desk-8", "Den");
    EXPECT_EQ(controller->preferencesOverviewValue("Address"), "192.168.1.7:4177");
}

TEST_F(SessionCallbackTests, UsbPairingStoresThePairingAndOnlyTheWord) {
    // Removing the token makes the paired-state update show the pairing panel, the starting point
    // of a USB pairing.
    keychain.remove(quorvellan::MainViewController::tokenKey);
    controller->updatePairedState(); // the pairing panel is up
    ASSERT_FALSE(controller->pairScrollView()->isHidden());
    // This status word shows the hint in the nearby label and raises the USB-pairing flag that the
    // pairing below clears.
    controller->companionClientDidChangeStatus(sessionClient(), "USB PAIRING REQUIRED");
    EXPECT_EQ(controller->nearbyStatusLabel()->text(), "USB connected. Open Add a device on the computer.");
    EXPECT_FALSE(controller->nearbyStatusLabel()->isHidden());
    // The recovery button is shown by hand so the test can prove the pairing hides it again.
    controller->connectionRecoveryButton()->setHidden(false);
    analyticsClient->events.clear();
    EXPECT_TRUE(controller->usbPairingRequired());
    log->clear();
    controller->companionClientDidPairUsb(sessionClient(), "usb-token", "desk-7", "Studio");
    EXPECT_FALSE(controller->usbPairingRequired());
    EXPECT_EQ(keychain.string(quorvellan::MainViewController::tokenKey), "usb-token");
    EXPECT_EQ(keychain.string(quorvellan::MainViewController::activeDesktopIdKey), "desk-7");
    // Discovery knows no address for desk-7: the old address is not stored for it.
    EXPECT_FALSE(keychain.string(quorvellan::MainViewController::serverKey));
    // The trusted store keeps the desktop's name and token under its ID.
    auto credential = trusted.credential("desk-7");
    ASSERT_TRUE(credential);
    EXPECT_EQ(credential->name, "Studio");
    EXPECT_EQ(credential->token, "usb-token");
    EXPECT_EQ(controller->connectionStatus(), "CONNECTED");
    EXPECT_FALSE(controller->pager()->isHidden());
    EXPECT_EQ(controller->activeDesktopName(), "Studio");
    // Pill, recovery button and watch follow as for a status report; analytics do not.
    EXPECT_EQ(entries("watch."), std::vector<std::string>{"watch.updateConnection(CONNECTED,Studio,false)"});
    EXPECT_EQ(controller->statusLabel()->text(), "CONNECTED");
    EXPECT_EQ(controller->statusLabel()->backgroundColor(), platform::Color::fromHex("#8a1a1d"));
    EXPECT_TRUE(controller->connectionRecoveryButton()->isHidden());
    EXPECT_TRUE(analyticsClient->events.empty());
}

TEST_F(SessionCallbackTests, StateRendersAtOnceOrWaitsForTheTrackpadOverlayOnce) {
    quorvellan::QuorvellanState state;
    state.desktopPlatform = "Windows";
    // A Windows platform turns desktop audio off and is passed to the second screen in lowercase.
    controller->companionClientDidUpdateState(sessionClient(), state);
    EXPECT_EQ(count("dashboard.renderState"), 1u);
    EXPECT_EQ(count("camera.setDesktopAudioSupported(false)"), 1u);
    EXPECT_EQ(count("second.setConfiguredDesktopPlatform(windows)"), 1u);

    // With the platform unset, the calls below show it treated as "macos".
    state.desktopPlatform.reset();
    show(trackpad->view(), true);
    log->clear();
    // Two identical states while the trackpad overlay is up: neither renders, camera and trackpad
    // are updated each time, and the second screen only on the first, since only then does its
    // platform differ.
    controller->companionClientDidUpdateState(sessionClient(), state);
    controller->companionClientDidUpdateState(sessionClient(), state);
    EXPECT_EQ(count("dashboard.renderState"), 0u);
    EXPECT_EQ(count("camera.setDesktopAudioSupported(true)"), 2u);
    EXPECT_EQ(count("trackpad.updateDesktopPlatform(macos)"), 2u);
    EXPECT_EQ(count("second.setConfiguredDesktopPlatform(macos)"), 1u); // written only when it differs
    EXPECT_TRUE(controller->hasDeferredStateRender());
    show(trackpad->view(), false);
    // Closing the overlay runs the one deferred render, and a second close finds nothing left to
    // render.
    controller->trackpadOverlayDidClose();
    controller->trackpadOverlayDidClose();
    EXPECT_EQ(count("dashboard.renderState"), 1u);
    EXPECT_FALSE(controller->hasDeferredStateRender());

    // In demo mode a state changes nothing.
    controller->setDemoMode(true);
    log->clear();
    state.desktopPlatform = "linux";
    controller->companionClientDidUpdateState(sessionClient(), state);
    EXPECT_TRUE(log->empty());
    EXPECT_FALSE(controller->currentState()->desktopPlatform);
}

TEST_F(SessionCallbackTests, ClipboardIsWrittenOnlyWhileSharingAndActive) {
    struct Case {
        bool sharing;
        platform::ApplicationState state;
        bool written;
    };
    for (auto c : std::vector<Case>{{true, platform::ApplicationState::active, true},
                                    {true, platform::ApplicationState::background, false},
                                    {true, platform::ApplicationState::inactive, false},
                                    {false, platform::ApplicationState::active, false}}) {
        // Each case gets a fresh pasteboard and a fresh controller, so the write count starts from
        // zero.
        auto board = std::make_shared<platform::MemoryPasteboard>();
        pasteboard = board;
        host.reset();
        controller.reset();
        start();
        defaults->setBool(quorvellan::MainViewController::clipboardSharingKey, c.sharing);
        application.setState(c.state);
        // Text is written only with sharing on and the application active; background or inactive
        // states and sharing off leave the pasteboard untouched.
        controller->companionClientDidReceiveClipboard(sessionClient(), "hello", "u1");
        EXPECT_EQ(board->writes(), c.written ? 1 : 0);
        if (c.written) {
            EXPECT_EQ(board->string(), "hello");
            // The write is marked local-only.
            EXPECT_TRUE(board->lastWriteLocalOnly());
        }
        // Restored so the next case's controller starts in the active state.
        application.setState(platform::ApplicationState::active);
    }
}

TEST_F(SessionCallbackTests, CameraCommandTable) {
    struct Case {
        const char* name;
        const char* payload;
        bool cameraUp;
        std::vector<std::string> expected;
    };
    // Cases cover: a negative session ID is replaced by 0; "stop" wins over "active":true;
    // "active":false alone closes camera mode; a payload without an action still sets audio
    // support. "start" applies the stabilization policy and opens camera mode when closed, but
    // only reapplies settings when already open.
    const std::vector<Case> cases = {
        {"audio error", R"({"action":"audioError","message":"mic busy"})", true, {"camera.updateAudioStatus(mic busy)"}},
        {"audio while up", R"({"action":"audio","sessionId":7,"microphone":true})", true,
         {"camera.configureAudio(7,true,false)"}},
        {"audio while closed", R"({"action":"audio","sessionId":7})", false, {}},
        {"audio id out of range", R"({"action":"audio","sessionId":-4,"speaker":true})", true,
         {"camera.configureAudio(0,false,true)"}},
        {"keyframe", R"({"action":"keyframe"})", true, {"camera.requestKeyframe"}},
        {"stop wins over active", R"({"action":"stop","active":true})", true, {"modes.dismissCameraMode(false)"}},
        {"inactive", R"({"active":false})", true, {"modes.dismissCameraMode(false)"}},
        {"no action", R"({"audioSupported":false})", false, {"camera.setDesktopAudioSupported(false)"}},
        {"start opens", R"({"action":"start","stabilizationPolicy":"maximum"})", false,
         {"camera.setStabilizationPolicy(maximum)", "modes.requestCameraMode"}},
        {"start applies", R"({"action":"start"})", true, {"camera.applySettings"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        show(camera->view(), c.cameraUp);
        log->clear();
        controller->companionClientDidUpdateCameraStatus(sessionClient(), boost::json::parse(c.payload).as_object());
        // The callback only queues its work, so nothing is logged until the loop runs.
        EXPECT_TRUE(log->empty()); // one main-loop turn later
        loop().runPending();
        EXPECT_EQ(*log, c.expected);
    }
}

TEST_F(SessionCallbackTests, CameraStartSettings) {
    struct Case {
        const char* payload;
        quorvellan::CameraSettings expected;
    };
    using quorvellan::CameraPosition;
    // Defaults are 720p, back camera, 30 fps, screen saver off and no lens. The cases show fps 0
    // raised to 1 and 1000 lowered to 240, "FRONT" in capitals falling back to back with its
    // resolution ignored, and a string fps ignored in favour of 30.
    const std::vector<Case> cases = {
        {R"({"action":"start"})", {"720p", CameraPosition::back, 30, false, std::nullopt}},
        {R"({"action":"start","fps":0,"cameraPosition":"front","resolution":"1080p"})",
         {"1080p", CameraPosition::front, 1, false, std::nullopt}},
        {R"({"action":"start","fps":1000,"cameraPosition":"FRONT","screenSaver":true,"cameraLensId":"wide"})",
         {"720p", CameraPosition::back, 240, true, "wide"}},
        {R"({"action":"start","fps":"60"})", {"720p", CameraPosition::back, 30, false, std::nullopt}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.payload);
        modes->cameraRequests.clear();
        controller->companionClientDidUpdateCameraStatus(sessionClient(), boost::json::parse(c.payload).as_object());
        loop().runPending();
        ASSERT_EQ(modes->cameraRequests.size(), 1u);
        EXPECT_EQ(modes->cameraRequests[0], c.expected);
    }
}

TEST_F(SessionCallbackTests, DisplayStatusTable) {
    // Each case sets whether the display is active, the payload, whether the second-screen overlay
    // is up, the pending flag and the explicit-exit flag. It expects the log, the pending flag
    // afterwards and the title of any alert shown.
    struct Case {
        const char* name;
        bool active;
        const char* payload;
        bool overlayUp;
        bool pending;
        bool explicitlyExited;
        std::vector<std::string> expected;
        bool pendingAfter;
        const char* alertTitle;
    };
    // An active display opens second-screen mode only when pending; after an explicit exit the
    // desktop is told to stop instead. "usb_required" and "usb_disconnected" keep or set pending
    // only when the overlay is up or already pending. Backend-unavailable and limit errors alert,
    // and only the limit alert carries the payload's message.
    const std::vector<Case> cases = {
        {"active opens", true, "{}", false, true, false,
         {"modes.activateSecondScreenMode(false,false)", "second.updateConnectionState(true,nil)"}, false, nullptr},
        {"active after explicit exit", true, "{}", false, false, true, {"client.sendDisplayControl(stop)"}, false, nullptr},
        {"usb required while up", false, R"({"error":"usb_required"})", true, false, false,
         {"second.updateConnectionState(false,USB disconnected. Reconnecting…)"}, true, nullptr},
        {"usb required, nothing open", false, R"({"error":"usb_required"})", false, false, false, {}, false, nullptr},
        {"usb disconnected while pending", false, R"({"reason":"usb_disconnected"})", false, true, false,
         {"second.updateConnectionState(false,USB disconnected. Reconnecting…)"}, true, nullptr},
        {"backend unavailable", false, R"({"error":"second_screen_backend_unavailable"})", true, false, false,
         {"modes.dismissSecondScreenMode(false)"}, false, "Windows Second Screen Unavailable"},
        {"limit", false, R"({"error":"display_limit_reached","message":"Too many"})", false, false, false, {}, false,
         "Second Screen Unavailable"},
        {"other error", false, R"({"error":"weird"})", true, false, false, {"modes.dismissSecondScreenMode(false)"}, false,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A previous case's alert is dismissed so each case sees only its own.
        if (controller->presentedViewController()) controller->dismiss(false);
        show(secondScreen->view(), c.overlayUp);
        controller->setSecondScreenStartPending(c.pending);
        controller->setSecondScreenWasExplicitlyExited(c.explicitlyExited);
        log->clear();
        controller->companionClientDidUpdateDisplayStatus(sessionClient(), c.active,
                                                          boost::json::parse(c.payload).as_object());
        loop().runPending();
        EXPECT_EQ(*log, c.expected);
        EXPECT_EQ(controller->secondScreenStartPending(), c.pendingAfter);
        auto* alert = dynamic_cast<platform::AlertController*>(controller->presentedViewController());
        if (c.alertTitle) {
            ASSERT_NE(alert, nullptr);
            EXPECT_EQ(alert->title(), c.alertTitle);
            ASSERT_EQ(alert->actions().size(), 1u);
            EXPECT_EQ(alert->actions()[0]->title(), "OK");
            if (std::string(c.name) == "limit") {
                EXPECT_EQ(alert->message(), "Too many");
            }
        } else {
            EXPECT_EQ(alert, nullptr);
        }
    }
}

TEST_F(SessionCallbackTests, MediaPacketsAreRoutedByChannel) {
    // Only the channel byte is set; the routing checked below depends on nothing else.
    auto packet = [](quorvellan::MediaChannel channel) {
        quorvellan::MediaPacket p;
        p.header.channel = std::uint8_t(channel);
        return p;
    };
    // Video while closed opens the second screen; once decodable the placeholder goes.
    controller->companionClientDidReceiveMediaPacket(sessionClient(), packet(quorvellan::MediaChannel::secondScreenVideo));
    // Video with the second screen closed opens it, then passes the packet on.
    EXPECT_EQ(*log, (std::vector<std::string>{"modes.activateSecondScreenMode(false,false)", "second.handleVideoPacket"}));
    show(secondScreen->view(), true);
    // Once the overlay reports a format description, the next packet marks it connected and
    // reveals the stream.
    secondScreen->formatDescription = true;
    log->clear();
    controller->companionClientDidReceiveMediaPacket(sessionClient(), packet(quorvellan::MediaChannel::secondScreenVideo));
    EXPECT_EQ(*log, (std::vector<std::string>{"second.handleVideoPacket", "second.updateConnectionState(true,nil)",
                                              "second.revealStream"}));
    // Explicitly exited: dropped.
    controller->setSecondScreenWasExplicitlyExited(true);
    log->clear();
    controller->companionClientDidReceiveMediaPacket(sessionClient(), packet(quorvellan::MediaChannel::secondScreenVideo));
    EXPECT_TRUE(log->empty());
    // Speaker audio only while the camera is up; other channels dropped.
    controller->companionClientDidReceiveMediaPacket(sessionClient(), packet(quorvellan::MediaChannel::speakerAudio));
    controller->companionClientDidReceiveMediaPacket(sessionClient(), packet(quorvellan::MediaChannel::cameraVideo));
    EXPECT_TRUE(log->empty());
    show(camera->view(), true);
    controller->companionClientDidReceiveMediaPacket(sessionClient(), packet(quorvellan::MediaChannel::speakerAudio));
    EXPECT_EQ(*log, std::vector<std::string>{"camera.receiveAudio"});
}

TEST_F(SessionCallbackTests, UnavailableGamepadClosesControllerModeWithAnAlert) {
    show(trackpad->view(), true);
    // The first call has the trackpad up but not in controller mode, so nothing happens; available
    // reports never act.
    controller->companionClientDidUpdateGamepadAvailability(sessionClient(), false, std::nullopt);
    EXPECT_TRUE(log->empty()); // not in controller mode
    trackpad->controllerMode = true;
    controller->companionClientDidUpdateGamepadAvailability(sessionClient(), true, std::nullopt);
    EXPECT_TRUE(log->empty());
    controller->companionClientDidUpdateGamepadAvailability(sessionClient(), false, std::nullopt);
    // Only an unavailable report in controller mode closes trackpad mode and shows the alert.
    EXPECT_EQ(*log, std::vector<std::string>{"modes.deactivateTrackpadMode"});
    auto* alert = dynamic_cast<platform::AlertController*>(controller->presentedViewController());
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->title(), "Controller unavailable");
    EXPECT_EQ(alert->message(), "The computer could not create a virtual game controller.");
}

} // namespace

namespace {

// No setup of its own, so the test decides when to store the token and start.
class LateReportTests : public ControllerFixture {};

// Camera commands and display status wait one main-loop turn; a controller gone by then does nothing.
TEST_F(LateReportTests, DeferredReportsDoNothingOnceTheControllerIsGone) {
    storeToken();
    start();
    // The client is kept in a local so it survives the controller's destruction below.
    auto client = this->client;
    controller->companionClientDidUpdateCameraStatus(*client, boost::json::parse(R"({"action":"keyframe"})").as_object());
    controller->companionClientDidUpdateDisplayStatus(*client, true, {});
    host.reset();
    controller.reset();
    log->clear();
    loop().runPending();
    // On failure, the first unexpected log line is printed.
    EXPECT_TRUE(log->empty()) << log->front();
}

} // namespace
