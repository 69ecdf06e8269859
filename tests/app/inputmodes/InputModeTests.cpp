// The controller's input modes on the real overlay, a virtual clock and a recording client: opening
// and closing, the per-frame flush on a virtual display link, the delegate bodies, and the turns.
#include "tests/app/controller/ControllerFixture.hpp"

#include "Quorvellan/secondscreen/SecondScreenOverlayView.hpp"

#include "platform/ui/OrientationHost.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Animation.hpp"

namespace qvtest {
namespace {

using quorvellan::TrackpadInputMode;
using quorvellan::TrackpadOverlayHost;
using quorvellan::TrackpadOverlayView;
using platform::Point;

// Builds the controller around a real TrackpadOverlayView and a fake orientation host, with the
// fixture's recording client and log, so each test drives the controller directly and reads back
// what it sent.
class InputModeFixture : public ControllerFixture {
protected:
    // Demo mode is applied after the first render, and the link is reported up so activation goes
    // through; tests that need it down set webSocketUp to false afterwards.
    void startInput(DeviceConfig device = {}, bool demo = false) {
        defaults->setBool(TrackpadOverlayView::kGuideCompletedKey, true);
        overlay = platform::View::make<TrackpadOverlayView>(defaults);
        overlayHost = std::make_shared<TrackpadOverlayHost>(overlay);
        orientation = std::make_shared<platform::FakeOrientationHost>();
        auto env = environment();
        env.surfaces.trackpad = overlayHost;
        env.surfaces.modes = nullptr;
        env.orientationHost = orientation;
        // Each orientation mask the controller asks to support is kept in order, so tests check
        // the latest one.
        env.setSupportedOrientations = [this](platform::InterfaceOrientationMask m) { supported.push_back(m); };
        platform::OffscreenHostConfig config;
        config.size = device.size;
        config.idiom = device.idiom;
        host = std::make_unique<platform::OffscreenHost>(config);
        controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
        controller->setDemoMode(demo);
        client->webSocketUp = true;
    }
    // Lets 0.3 s pass for the fade-in, then marks the log and clears moves and scrolls, so a test
    // sees only what follows the opening.
    void open(TrackpadInputMode mode = TrackpadInputMode::trackpad) {
        controller->activateInputMode(mode);
        advance(0.3);
        from = log->size();
        client->moves.clear();
        client->scrolls.clear();
    }
    // One display frame at 60 Hz.
    void frame() { advance(1.0 / 60); }

    std::shared_ptr<TrackpadOverlayView> overlay;
    std::shared_ptr<TrackpadOverlayHost> overlayHost;
    std::shared_ptr<platform::FakeOrientationHost> orientation;
    std::vector<platform::InterfaceOrientationMask> supported;
    std::size_t from = 0;
};

TEST_F(InputModeFixture, OpeningStopsTheClockAndStartsTheLinkClosingRestores) {
    startInput();
    // The clock timer runs before any mode opens; opening trackpad mode swaps it for the display
    // link and disables the pager's pan.
    ASSERT_TRUE(controller->clockTimer());
    controller->activateInputMode(TrackpadInputMode::trackpad);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_FALSE(controller->clockTimer());
    EXPECT_TRUE(controller->trackpadDisplayLink());
    EXPECT_EQ(entries("client.trackpadMode"), std::vector<std::string>{"client.trackpadMode(true)"});
    EXPECT_FALSE(controller->pager()->panGestureRecognizer()->isEnabled());
    advance(0.3);
    EXPECT_EQ(overlay->alpha(), 1);

    const auto mark = log->size();
    client->sentTypes.clear();
    // Closes through the close button's own touch-up action, the path a user takes.
    overlay->closeButton()->sendActions(platform::ControlEvent::touchUpInside);
    // Close's three messages, in order, whatever mode was open.
    EXPECT_EQ(entries("client.", mark), (std::vector<std::string>{"client.gamepadMode", "client.send",
                                                                  "client.trackpadMode(false)"}));
    // The single message sent on close is a "keyboard.event", and gamepad mode is turned off,
    // though trackpad mode was the one open.
    EXPECT_EQ(client->sentTypes, std::vector<std::string>{"keyboard.event"});
    EXPECT_EQ(client->gamepadModes, std::vector<bool>{false});
    EXPECT_FALSE(controller->trackpadDisplayLink());
    EXPECT_TRUE(controller->clockTimer());
    EXPECT_TRUE(controller->pager()->panGestureRecognizer()->isEnabled());
    EXPECT_FALSE(overlay->isHidden()) << "still fading out";
    // The fade-out ends between 0 and 0.2 s after close; only then is the overlay hidden.
    advance(0.2);
    EXPECT_TRUE(overlay->isHidden());
    // No more heartbeats once closed.
    const auto after = log->size();
    // 2 s spans more than one 750 ms heartbeat interval, so any heartbeat still running would
    // show.
    advance(2);
    EXPECT_TRUE(entries("client.trackpadMode", after).empty());
}

TEST_F(InputModeFixture, GamepadOpensWithoutALinkAndWithoutTrackpadMode) {
    startInput();
    // Gamepad launch announces gamepad mode only: no trackpad mode entry and no display link,
    // while the overlay switches to its controller mode.
    controller->gamepadLaunchTapped();
    EXPECT_EQ(client->gamepadModes, std::vector<bool>{true});
    EXPECT_TRUE(entries("client.trackpadMode").empty());
    EXPECT_FALSE(controller->trackpadDisplayLink());
    EXPECT_EQ(overlay->activeInputMode(), TrackpadInputMode::controller);
}

TEST_F(InputModeFixture, NoLinkShowsTheAlertAndReconnects) {
    // Each mode gets a fresh controller from startInput, and the log is cleared at the end, so the
    // count of one reconnect is per pass.
    for (auto mode : {TrackpadInputMode::trackpad, TrackpadInputMode::controller}) {
        startInput();
        // With the link down, activation refuses: the overlay stays hidden, one forced reconnect
        // is asked for, and an alert names the blocked mode.
        client->webSocketUp = false;
        controller->activateInputMode(mode);
        EXPECT_TRUE(overlay->isHidden());
        EXPECT_EQ(count("client.ensureConnected(true)"), 1u);
        auto* alert = dynamic_cast<platform::AlertController*>(controller->presentedViewController());
        ASSERT_TRUE(alert);
        EXPECT_EQ(alert->title(), mode == TrackpadInputMode::controller ? "Gamepad unavailable" : "Trackpad unavailable");
        EXPECT_EQ(alert->message(), mode == TrackpadInputMode::controller
                                        ? "Reconnect Tolvaren before opening gamepad mode."
                                        : "Reconnect Tolvaren before opening trackpad mode.");
        log->clear();
    }
}

TEST_F(InputModeFixture, DemoOpensWithTheDemoComputerAndSendsNothing) {
    // In demo mode the overlay opens even with no link and shows the demo computer's name.
    startInput({}, true);
    client->webSocketUp = false;
    const auto mark = log->size();
    controller->activateInputMode(TrackpadInputMode::trackpad);
    EXPECT_FALSE(overlay->isHidden());
    EXPECT_EQ(overlay->computerButton()->nameLabel()->text(), "Demo Mac");
    auto& o = *overlay;
    // One call of each kind of delegate body; none reaches the client, and after deactivation no
    // modifier is held and no move is pending.
    controller->trackpadOverlayDidChangeContactActive(o, true, 1, {});
    controller->trackpadOverlayDidMovePointerBy(o, {5, 5});
    controller->trackpadOverlayDidChangeKey(o, "shift", true, false);
    controller->trackpadOverlayDidPressKey(o, "tab", {"alt"});
    controller->trackpadOverlayDidClickButton(o, "left");
    advance(0.5);
    controller->deactivateTrackpadMode();
    EXPECT_TRUE(entries("client.", mark).empty());
    EXPECT_TRUE(controller->activeRemoteKeyboardModifiers().empty());
    EXPECT_EQ(controller->pendingTrackpadMove(), Point{});
}

TEST_F(InputModeFixture, HeartbeatOnAContactsFirstFrameThenEvery750ms) {
    startInput();
    open();
    auto& o = *overlay;
    // Counts only heartbeats after the opening mark, so the opening's own announcement is
    // excluded.
    const auto heartbeats = [&] { return entries("client.trackpadMode(true)", from).size(); };
    advance(0.1);
    EXPECT_EQ(heartbeats(), 0u) << "the opening announced the mode";
    controller->trackpadOverlayDidChangeContactActive(o, true, 1, {});
    frame();
    EXPECT_EQ(heartbeats(), 1u) << "a contact re-announces the mode at its first frame";
    // One frame plus 0.7 s is about 0.717 s after the first heartbeat, still one; the further 0.07
    // s passes 0.75 s and the second arrives.
    advance(0.7);
    EXPECT_EQ(heartbeats(), 1u);
    advance(0.07);
    EXPECT_EQ(heartbeats(), 2u);
}

TEST_F(InputModeFixture, FrameDeltaTimes) {
    startInput();
    open();
    auto& o = *overlay;
    // The first frame of a contact reports 1/60.
    controller->trackpadOverlayDidChangeContactActive(o, true, 1, {});
    controller->trackpadOverlayDidMovePointerBy(o, {3, 0});
    // Flushing directly, not through the link, gives one move whose dt is the first frame's 1/60.
    controller->flushTrackpadDeltas();
    ASSERT_EQ(client->moves.size(), 1u);
    EXPECT_NEAR(client->moves[0].dt, 1.0 / 60, 1e-9);
    struct Row { double gap, dt; };
    // The rows show the reported dt bounded: a 0.2 s gap comes out as 0.05, a 0.001 s gap as
    // 1/240, and a 0.02 s gap unchanged.
    for (const auto& r : {Row{0.2, 0.05}, Row{0.001, 1.0 / 240}, Row{0.02, 0.02}}) {
        // Pausing the link keeps it from flushing during the gap, so the direct flush measures the
        // whole gap.
        controller->trackpadDisplayLink()->setPaused(true);
        advance(r.gap);
        controller->trackpadOverlayDidMovePointerBy(o, {1, 1});
        controller->flushTrackpadDeltas();
        controller->trackpadDisplayLink()->setPaused(false);
        EXPECT_NEAR(client->moves.back().dt, r.dt, 1e-9) << "gap " << r.gap;
    }
}

TEST_F(InputModeFixture, SmallMovementsAddUpAcrossFrames) {
    startInput();
    open();
    auto& o = *overlay;
    // A 0.04 pt move alone sends nothing after a frame; the next 0.04 adds to it and 0.08 goes out
    // in one move.
    controller->trackpadOverlayDidMovePointerBy(o, {0.04, 0});
    frame();
    EXPECT_TRUE(client->moves.empty());
    controller->trackpadOverlayDidMovePointerBy(o, {0.04, 0});
    frame();
    ASSERT_EQ(client->moves.size(), 1u);
    EXPECT_NEAR(client->moves[0].dx, 0.08, 1e-12);
    // Scrolls too, with the overlay's direction setting.
    controller->trackpadOverlayDidScrollBy(o, {0, 2});
    frame();
    ASSERT_EQ(client->scrolls.size(), 1u);
    EXPECT_EQ(client->scrollNatural.back(), std::optional<bool>(true));
}

TEST_F(InputModeFixture, ALiftFlushesBeforeTheContactEnds) {
    startInput();
    open();
    auto& o = *overlay;
    controller->trackpadOverlayDidChangeContactActive(o, true, 2, {});
    controller->trackpadOverlayDidMovePointerBy(o, {4, 0});
    const auto mark = log->size();
    // The speed changes just before the lift, and the lift's velocity (10, -5) goes out as (14,
    // -7), scaled by 1.4 for index 2.
    overlay->settings().inputSpeedIndex = 2;
    // The lift flushes the pending move before the contact change, and that flush re-announces the
    // mode first.
    controller->trackpadOverlayDidChangeContactActive(o, false, 2, {10, -5});
    EXPECT_EQ(entries("client.trackpad", mark),
              (std::vector<std::string>{"client.trackpadMode(true)", "client.trackpadMove", "client.trackpadContact"}))
        << "the contact cleared the heartbeat clock, so the lift's flush re-announces the mode";
    EXPECT_NEAR(client->contacts.back()[2], 14, 1e-9);
    EXPECT_NEAR(client->contacts.back()[3], -7, 1e-9);
}

TEST_F(InputModeFixture, OneShotKeys) {
    startInput();
    open();
    auto& o = *overlay;
    // The two system_space keys become system gestures with the prefix removed and their modifiers
    // dropped; any other key goes out as a chord of key and modifiers in the given order.
    controller->trackpadOverlayDidPressKey(o, "system_space_left", {"ctrl"});
    controller->trackpadOverlayDidPressKey(o, "system_space_right", {});
    controller->trackpadOverlayDidPressKey(o, "tab", {"alt", "shift"});
    EXPECT_EQ(client->systemGestures, (std::vector<std::string>{"space_left", "space_right"}));
    EXPECT_EQ(client->keyChords, std::vector<std::string>{"tab+alt+shift"});
}

TEST_F(InputModeFixture, PasteChordSyncsTheClipboardFirst) {
    struct Row {
        std::vector<std::pair<std::string, bool>> before; // keys pressed (down) first
        std::string key;
        bool isRepeat;
        bool sharing;
        bool syncs;
    };
    // Rows: primary, Meta or ctrl held with v or V syncs first; a repeat, shift, no modifier,
    // sharing off, or primary already released does not.
    const Row rows[] = {
        {{{"primary", true}}, "v", false, true, true},
        {{{"Meta", true}}, "V", false, true, true},
        {{{"ctrl", true}}, "v", false, true, true},
        {{{"primary", true}}, "v", true, true, false},
        {{{"shift", true}}, "v", false, true, false},
        {{}, "v", false, true, false},
        {{{"primary", true}}, "v", false, false, false},
        {{{"primary", true}, {"primary", false}}, "v", false, true, false},
    };
    for (const auto& r : rows) {
        // A fresh controller per row, so keys held in one row do not carry into the next.
        startInput();
        open();
        // The sharing setting is written after opening, so it is read when the key arrives.
        defaults->setBool(quorvellan::MainViewController::clipboardSharingKey, r.sharing);
        pasteboard->setString("copied");
        auto& o = *overlay;
        for (auto& [k, down] : r.before) controller->trackpadOverlayDidChangeKey(o, k, down, false);
        const auto mark = log->size();
        // When the row syncs, the clipboard sync is logged ahead of the key event; the key event
        // goes out in every row.
        controller->trackpadOverlayDidChangeKey(o, r.key, true, r.isRepeat);
        std::vector<std::string> expected;
        if (r.syncs) expected.push_back("client.syncClipboard");
        expected.push_back("client.keyboardKeyEvent");
        EXPECT_EQ(entries("client.", mark), expected) << r.key << " repeat " << r.isRepeat;
        EXPECT_EQ(client->keyEvents.back(), r.key + " down" + (r.isRepeat ? " repeat" : ""));
    }
}

TEST_F(InputModeFixture, ModifierSetFollowsLowerCaseNames) {
    startInput();
    open();
    auto& o = *overlay;
    // The held modifier set stores "shift" in lower case while the key event keeps "Shift";
    // releasing "shift" in lower case clears it.
    controller->trackpadOverlayDidChangeKey(o, "Shift", true, false);
    EXPECT_EQ(controller->activeRemoteKeyboardModifiers(), std::set<std::string>{"shift"});
    EXPECT_EQ(client->keyEvents.back(), "Shift down");
    controller->trackpadOverlayDidChangeKey(o, "shift", false, false);
    EXPECT_TRUE(controller->activeRemoteKeyboardModifiers().empty());
    controller->trackpadOverlayDidChangeKey(o, "alt", true, false);
    // A keyboard reset empties the held modifiers and sends a "keyboard.event".
    controller->trackpadOverlayDidResetKeyboard(o);
    EXPECT_TRUE(controller->activeRemoteKeyboardModifiers().empty());
    EXPECT_EQ(client->sentTypes.back(), "keyboard.event");
}

TEST_F(InputModeFixture, ModeChangeTurnsToPortraitForTheNumpadAndFadesInOnce) {
    // A landscape 844 × 390 view, so the portrait numpad needs a turn.
    startInput({{844, 390}});
    open();
    // Selecting segment 2 asks the host for portrait once, narrows the supported orientations to
    // portrait, turns gamepad mode off and starts the mode transition.
    overlay->modeControl()->setSelectedSegmentIndex(2);
    overlay->modeChanged();
    advance(0.001);
    ASSERT_EQ(orientation->requests.size(), 1u);
    EXPECT_EQ(orientation->requests[0], platform::InterfaceOrientationMask::portrait);
    EXPECT_EQ(supported.back(), platform::InterfaceOrientationMask::portrait);
    EXPECT_EQ(client->gamepadModes.back(), false);
    EXPECT_TRUE(overlay->isInputModeTransitioning());
    // No rotation arrives: the fallback finishes the turn after 0.75 s, once.
    advance(0.7);
    EXPECT_TRUE(overlay->isInputModeTransitioning());
    // With the earlier 0.001 s, 0.7 + 0.06 puts the clock at about 0.761 s, past the 0.75 s
    // fallback.
    advance(0.06);
    EXPECT_FALSE(overlay->isInputModeTransitioning());
    EXPECT_EQ(controller->inputOrientationFinishCount(), 1);
    // The fallback does not run again later.
    advance(2);
    EXPECT_EQ(controller->inputOrientationFinishCount(), 1);
}

TEST_F(InputModeFixture, ASecondRequestCancelsTheFirstFallback) {
    startInput({{844, 390}});
    // The second request at 0.5 s restarts the 0.75 s fallback: at 1.0 s nothing has finished, at
    // 1.3 s (0.8 s after the second) exactly once.
    controller->applyInputOrientation(platform::InterfaceOrientationMask::portrait);
    advance(0.5);
    controller->applyInputOrientation(platform::InterfaceOrientationMask::portrait);
    advance(0.5);
    EXPECT_EQ(controller->inputOrientationFinishCount(), 0) << "the first fallback was cancelled";
    advance(0.3);
    EXPECT_EQ(controller->inputOrientationFinishCount(), 1);
    // Already there (landscape in a landscape view; a square counts as landscape): the next turn.
    controller->applyInputOrientation(platform::InterfaceOrientationMask::landscape);
    // A turn to where the view already is still asks the host, making two requests, but finishes
    // within 0.001 s and leaves no fallback pending.
    EXPECT_EQ(orientation->requests.size(), 2u);
    advance(0.001);
    EXPECT_EQ(controller->inputOrientationFinishCount(), 2);
    EXPECT_FALSE(controller->hasInputOrientationFallback());
}

TEST_F(InputModeFixture, AFailedTurnFinishesAtOnce) {
    startInput({{844, 390}});
    // The fake host reports failure, so the turn finishes at once and no fallback fires later.
    orientation->behaviour = platform::FakeOrientationHost::Behaviour::fail;
    controller->applyInputOrientation(platform::InterfaceOrientationMask::portrait);
    advance(0.01);
    EXPECT_EQ(controller->inputOrientationFinishCount(), 1);
    advance(1);
    EXPECT_EQ(controller->inputOrientationFinishCount(), 1);
}

TEST_F(InputModeFixture, TheOffscreenTurnEndsThroughTheSizeTransition) {
    platform::OffscreenHostConfig unused;
    startInput({{844, 390}});
    // The window host itself turns: its size transition ends the turn.
    auto* offscreen = host.get();
    controller->activateInputMode(TrackpadInputMode::trackpad);
    advance(0.3);
    overlay->modeControl()->setSelectedSegmentIndex(2);
    overlay->modeChanged();
    // The offscreen host turns its own window to 390 × 844; that size transition, not the
    // fallback, ends the turn.
    offscreen->requestGeometryUpdate(platform::InterfaceOrientationMask::portrait, {});
    advance(0.5);
    host->renderFrame();
    EXPECT_EQ(controller->view()->bounds().size, (platform::Size{390, 844}));
    EXPECT_FALSE(overlay->isInputModeTransitioning());
    EXPECT_GE(controller->inputOrientationFinishCount(), 1);
    // The rendered portrait numpad is written as a PNG artifact, and the write must succeed.
    ASSERT_TRUE(host->writePng(artifactPath("inputmodes-numpad-portrait.png", "input")).has_value());
}

TEST_F(InputModeFixture, AWindowTurnedMidPresentationRelaysOutAndEndsTheTurnOnce) {
    startInput({{844, 390}});
    open();
    // The numpad asks for portrait; the host does not turn by itself, the user turns the window.
    overlay->modeControl()->setSelectedSegmentIndex(2);
    overlay->modeChanged();
    advance(0.1);
    ASSERT_TRUE(overlay->isInputModeTransitioning());
    // The 0.25 s advance covers the 0.2 s transition, so the relayout and the end of the turn have
    // both happened.
    host->window()->transitionToSize({390, 844}, 0.2);
    advance(0.25);
    host->renderFrame();
    EXPECT_EQ(overlay->bounds().size, (platform::Size{390, 844}));
    // The numpad is laid out within the new 390 pt width.
    EXPECT_LE(overlay->numpadView()->frame().maxX(), 390);
    EXPECT_FALSE(overlay->isInputModeTransitioning());
    EXPECT_FALSE(controller->hasInputOrientationFallback());
    EXPECT_EQ(controller->inputOrientationFinishCount(), 1);
    advance(1);
    EXPECT_EQ(controller->inputOrientationFinishCount(), 1) << "the fallback was cancelled";
    // Turned back while the numpad is up: laid out again, nothing is asked of the host.
    host->window()->transitionToSize({844, 390}, 0.2);
    advance(0.25);
    host->renderFrame();
    EXPECT_EQ(overlay->bounds().size, (platform::Size{844, 390}));
    EXPECT_EQ(orientation->requests.size(), 1u);
    EXPECT_FALSE(overlay->isInputModeTransitioning());
}

TEST_F(InputModeFixture, GamepadStateGoesOutSorted) {
    startInput();
    open(TrackpadInputMode::controller);
    quorvellan::GamepadControlState state;
    // Buttons go out sorted, whatever order the gamepad view reports them in.
    state.buttons = {"y", "a", "lb"};
    overlay->gamepadView()->onStateChanged(state);
    ASSERT_EQ(client->gamepadButtons.size(), 1u);
    EXPECT_EQ(client->gamepadButtons[0], (std::vector<std::string>{"a", "lb", "y"}));
}

// The second screen's nine bodies, by direct calls (its overlay arrives separately).
TEST_F(InputModeFixture, SecondScreenBodies) {
    startInput();
    // The second screen's view is shown, so its delegate bodies act as when it is on screen.
    secondScreen->view()->setHidden(false);
    // The delegate bodies are handed a real overlay, as the second screen's own overlay calls them.
    auto secondOverlay = platform::View::make<quorvellan::SecondScreenOverlayView>();
    auto& s = *secondOverlay;
    // Speed index 0 on the trackpad overlay's settings gives the second screen a pointer speed of
    // 0.7.
    overlay->settings().inputSpeedIndex = 0;
    EXPECT_DOUBLE_EQ(controller->secondScreenOverlayPointerSpeed(s), 0.7);
    controller->secondScreenOverlayDidSelectTrackpadMode(s, true);
    controller->secondScreenOverlayDidChangeContactActive(s, true, 1, {});
    controller->secondScreenOverlayDidMovePointerBy(s, {2, 0});
    controller->secondScreenOverlayDidScrollBy(s, {0, 3});
    frame();
    controller->flushTrackpadDeltas();
    // Across the frame and the direct flush, one move and one scroll go out in all.
    EXPECT_EQ(client->moves.size(), 1u);
    EXPECT_EQ(client->scrolls.size(), 1u);
    // A lift on the second screen sends the last frame's movement before the contact change.
    controller->secondScreenOverlayDidMovePointerBy(s, {5, 0});
    controller->secondScreenOverlayDidChangeContactActive(s, false, 1, {10, 0});
    EXPECT_EQ(client->moves.size(), 2u);
    // The lift's velocity of 10 at speed 0.7 goes out as 7.
    EXPECT_NEAR(client->contacts.back()[2], 7, 1e-9);
    controller->secondScreenOverlayDidClickButton(s, "right");
    controller->secondScreenOverlayDidChangeDragButtonDown(s, true);
    controller->secondScreenOverlayDidPressKey(s, "system_space_right", {});
    EXPECT_EQ(client->systemGestures.back(), "space_right");
    const auto mark = log->size();
    controller->secondScreenOverlayDidSelectTrackpadMode(s, false);
    // The pending frame is flushed (announcing the mode, whose clock the lift cleared), then the
    // pencil turns the mode off.
    EXPECT_EQ(entries("client.trackpadMode", mark),
              (std::vector<std::string>{"client.trackpadMode(true)", "client.trackpadMode(false)"}));
    const auto afterPencil = log->size();
    // Touch mode index 1 with trackpad mode off sends no heartbeats over a full second.
    secondScreen->touchModeIndex = 1;
    advance(1);
    EXPECT_TRUE(entries("client.trackpadMode", afterPencil).empty()) << "no heartbeats in the pencil mode";
    controller->secondScreenOverlayDidRequestClose(s);
    // A close request from the second screen marks it as explicitly exited.
    EXPECT_TRUE(controller->secondScreenWasExplicitlyExited());
}

} // namespace
} // namespace qvtest
