// The full-screen input modes: opening and closing the input overlay, the per-frame flush of the
// pointer and scroll deltas with the trackpad-mode heartbeat, the overlays' delegate bodies, and
// turning the interface for the numpad and the vertical gamepad.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/app/AppText.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/GestureRecognizer.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorvellan {

namespace {

// Time allowed for a geometry answer before the transition is finished anyway.
constexpr double kOrientationFallback = 0.75;
// Delay of the last pager snap after a restore; only the newest restore performs it.
constexpr double kPagerRestoreDelay = 0.75;

// The four-finger hold works alongside every other recogniser of the main screen.
class HoldRecognizerDelegate final : public platform::GestureRecognizerDelegate {
public:
    // Holds the recogniser weakly, so the delegate never keeps it alive.
    explicit HoldRecognizerDelegate(std::weak_ptr<platform::GestureRecognizer> hold) : hold_(std::move(hold)) {}
    // True for any pair that includes the hold; false once the hold is gone.
    bool gestureRecognizerShouldRecognizeSimultaneously(platform::GestureRecognizer& a,
                                                        platform::GestureRecognizer& b) override {
        auto hold = hold_.lock();
        return hold && (&a == hold.get() || &b == hold.get());
    }

private:
    std::weak_ptr<platform::GestureRecognizer> hold_;
};

} // namespace

// ---- installation and activation ----

void MainViewController::installTrackpadActivation() {
    auto hold = std::make_shared<platform::LongPressGestureRecognizer>([weak = weakSelf()](platform::GestureRecognizer& r) {
        if (auto s = weak.lock()) s->trackpadHoldRecognized(r);
    });
    // The press must last three seconds with four fingers and may drift up to 72 points. Touches
    // are neither cancelled nor delayed, so the views underneath keep working during the hold.
    hold->minimumPressDuration = 3.0;
    hold->numberOfTouchesRequired = 4;
    hold->allowableMovement = 72;
    hold->setCancelsTouchesInView(false);
    hold->setDelaysTouchesBegan(false);
    hold->setDelaysTouchesEnded(false);
    // The delegate is also kept in a member, alongside what setDelegate receives.
    trackpadHoldDelegate_ = std::make_shared<HoldRecognizerDelegate>(hold);
    hold->setDelegate(trackpadHoldDelegate_);

    // Scrolls take at most two fingers, so four fingers are never a scroll.
    auto limit = [](const std::shared_ptr<platform::ScrollView>& scroll) {
        if (scroll) scroll->panGestureRecognizer()->maximumNumberOfTouches = 2;
    };
    limit(pager_);
    limit(pairScrollView_);
    // deckGrid is held weakly. If it is gone or is not a scroll view, the cast yields null and
    // limit does nothing.
    limit(std::dynamic_pointer_cast<platform::ScrollView>(constraints_.deckGrid.lock()));

    view()->addGestureRecognizer(hold);
    trackpadHoldRecognizer_ = hold;

    // The controller becomes the overlay's delegate, so every overlay report arrives in the
    // methods below.
    if (auto& trackpad = env_.surfaces.trackpad) {
        trackpad->setDelegate(std::static_pointer_cast<TrackpadOverlayViewDelegate>(self()));
        trackpad->setRelaysDeckText(true);
    }
}

void MainViewController::trackpadHoldRecognized(platform::GestureRecognizer& recognizer) {
    // Only the began state opens the mode. Later states of the same hold are ignored.
    if (recognizer.state() != platform::GestureRecognizerState::began) return;
    activateInputMode(TrackpadInputMode::trackpad);
}

void MainViewController::trackpadLaunchTapped() { activateInputMode(TrackpadInputMode::trackpad); }
void MainViewController::gamepadLaunchTapped() { activateInputMode(TrackpadInputMode::controller); }

void MainViewController::activateInputMode(TrackpadInputMode mode) {
    auto& trackpad = env_.surfaces.trackpad;
    // Does nothing without an overlay or when one is already showing.
    if (!trackpad || trackpadOverlayVisible()) return;
    const bool controller = mode == TrackpadInputMode::controller;
    // Outside demo mode, either the cable or the web socket must be up. For example, the
    // controller mode gives "Gamepad unavailable" and "...before opening gamepad mode." A
    // reconnect is started, but the mode does not open.
    if (!isDemoMode_ && !(client()->isCableConnected() || client()->isWebSocketUp())) {
        const std::string word = controller ? "Gamepad" : "Trackpad";
        showAlert(word + " unavailable", "Reconnect Tolvaren before opening " + apptext::lowercased(word) + " mode.");
        client()->ensureConnected(true);
        return;
    }
    if (env_.haptics) env_.haptics->impactOccurred(platform::ImpactStyle::medium);
    view()->endEditing(true);
    // The pager page is held and scrolling locked. The clock timer stops here and restarts on
    // either close path.
    preservePagerPageForFullScreenMode();
    if (pager_) pager_->setScrollEnabled(false);
    if (clockTimer_) clockTimer_->invalidate();
    clockTimer_.reset();
    resetTrackpadRelay();
    // The mode change goes to the desktop only outside demo mode. The heartbeat is marked in both
    // cases.
    if (!isDemoMode_) {
        if (controller) client()->gamepadMode(true);
        else client()->trackpadMode(true);
    }
    relay_->markTrackpadModeHeartbeat();
    // The controller mode runs no per-frame flush; only the trackpad mode starts the display link.
    if (!controller) startTrackpadDisplayLink();

    auto overlay = trackpad->view();
    overlay->setHidden(false);
    trackpad->reset();
    view()->bringSubviewToFront(overlay.get());
    trackpad->setRelaysDeckText(!isDemoMode_);
    // Falls back to "macos" unless the current state names a non-empty platform.
    std::string platformName = "macos";
    if (currentState_ && currentState_->desktopPlatform && !currentState_->desktopPlatform->empty())
        platformName = *currentState_->desktopPlatform;
    if (isDemoMode_) trackpad->beginPresentation(platformName, std::string("Demo Mac"), false, mode);
    else trackpad->beginPresentation(platformName, activeDesktopName(), true, mode);
    platform::AnimationOptions options{platform::AnimationCurve::easeOut, true, false};
    // The view is already unhidden and in front, so the 0.18 s fade-in is visible.
    platform::Animator::shared().animate(0.18, 0, options, [overlay] { overlay->setAlpha(1); });
}

void MainViewController::deactivateTrackpadMode() {
    auto& trackpad = env_.surfaces.trackpad;
    if (!trackpad || !trackpadOverlayVisible()) return;
    // Gathered deltas go out before the mode-off messages.
    flushTrackpadDeltas();
    // Gamepad off, a keyboard reset and trackpad off are all sent, whichever mode was open.
    if (!isDemoMode_) {
        client()->gamepadMode(false);
        client()->send(boost::json::object{{"type", "keyboard.event"}, {"event", "reset"}});
        client()->trackpadMode(false);
    }
    applyInputOrientation(platform::InterfaceOrientationMask::landscape);
    stopTrackpadDisplayLink();
    if (pager_) pager_->setScrollEnabled(true);
    startClockTimer();
    auto overlay = trackpad->view();
    platform::AnimationOptions options{platform::AnimationCurve::easeOut, true, false};
    // The overlay is hidden and reset only when the 0.16 s fade-out completes. The controller must
    // still exist at that point.
    platform::Animator::shared().animate(0.16, 0, options, [overlay] { overlay->setAlpha(0); },
                                         [weak = weakSelf()](bool) {
                                             auto s = weak.lock();
                                             if (!s) return;
                                             auto& t = s->env_.surfaces.trackpad;
                                             t->endPresentation();
                                             t->view()->setHidden(true);
                                             t->reset();
                                             s->restorePagerAfterFullScreenMode();
                                             s->trackpadOverlayDidClose();
                                         });
}

// Unlike deactivateTrackpadMode, this sends nothing to the desktop, flushes no deltas and leaves
// orientation alone. Running animations are removed so a pending fade cannot show the overlay
// again.
void MainViewController::closeInputModeImmediately() {
    auto& trackpad = env_.surfaces.trackpad;
    if (!trackpad || !trackpadOverlayVisible()) return;
    stopTrackpadDisplayLink();
    if (pager_) pager_->setScrollEnabled(true);
    startClockTimer();
    auto overlay = trackpad->view();
    platform::Animator::shared().removeAllAnimations(overlay.get());
    trackpad->endPresentation();
    overlay->setAlpha(0);
    overlay->setHidden(true);
    trackpad->reset();
    restorePagerAfterFullScreenMode();
    trackpadOverlayDidClose();
}

void MainViewController::preservePagerPageForFullScreenMode() {
    // Without page dots, kPageCount pages and page 0 are assumed.
    const int count = pageDotsView_ ? pageDotsView_->pageCount() : kPageCount;
    const int current = pageDotsView_ ? pageDotsView_->currentPage() : 0;
    if (!pagerPosition_.holdForFullScreen(current, count)) return;
    // Snapping waits for a pager with a real width; with zero width only the hold is kept.
    if (pager_ && pager_->bounds().size.width > 0) snapPager(*pagerPosition_.heldPage());
}

void MainViewController::restorePagerAfterFullScreenMode() {
    if (!pagerPosition_.heldPage()) return;
    // Each restore takes a new generation, so a delayed snap from an earlier restore sees a
    // mismatch and does nothing.
    const int generation = pagerPosition_.beginRestore();
    // Layout is forced first so the snap uses the current pager width.
    view()->setNeedsLayout();
    view()->layoutIfNeeded();
    auto snap = [](MainViewController& s) {
        const auto& held = s.pagerPosition_.heldPage();
        if (held && s.pager_ && s.pager_->bounds().size.width > 0) s.snapPager(*held);
    };
    // The page is snapped now, again on the next loop turn, and once more after
    // kPagerRestoreDelay. Only the last snap finishes the restore.
    snap(*this);
    loop().post([weak = weakSelf(), snap] {
        if (auto s = weak.lock()) snap(*s);
    });
    loop().postDelayed(platform::Seconds(kPagerRestoreDelay), [weak = weakSelf(), snap, generation] {
        auto s = weak.lock();
        if (!s || s->pagerPosition_.generation() != generation) return;
        snap(*s);
        s->pagerPosition_.finishRestore(generation);
    });
}

// ---- the per-frame flush (the relay's) ----

void MainViewController::resetTrackpadRelay() { relay_->resetTrackpadRelay(); }
void MainViewController::markTrackpadModeHeartbeat() { relay_->markTrackpadModeHeartbeat(); }
void MainViewController::startTrackpadDisplayLink() { relay_->startTrackpadDisplayLink(); }
void MainViewController::stopTrackpadDisplayLink() { relay_->stopTrackpadDisplayLink(); }
void MainViewController::flushTrackpadDeltas() { relay_->flushTrackpadDeltas(); }
double MainViewController::trackpadSpeedFactor() const { return relay_->trackpadSpeedFactor(); }

std::shared_ptr<TrackpadRelay> MainViewController::makeRelay() {
    // Built in the constructor; the relay never outlives the controller that owns it.
    TrackpadRelay::Host host;
    host.client = [this] { return client(); };
    host.isDemoMode = [this] { return isDemoMode_; };
    // The relay feeds pointer data while the trackpad overlay is up, or while the second screen is
    // in touch mode index 0.
    host.feedingSurfaceUp = [this] {
        return trackpadOverlayVisible() ||
               (secondScreenOverlayVisible() && env_.surfaces.secondScreen->currentTouchModeIndex() == 0);
    };
    // Without an overlay, natural scrolling counts as on, speed index 1 is used, and clipboard
    // sharing is off unless the defaults store says otherwise.
    host.naturalScrolling = [this] {
        return env_.surfaces.trackpad ? env_.surfaces.trackpad->naturalScrollingEnabled() : true;
    };
    host.speedIndex = [this] { return env_.surfaces.trackpad ? env_.surfaces.trackpad->inputSpeedIndex() : 1; };
    host.clipboardSharing = [this] { return env_.defaults && env_.defaults->getBool(clipboardSharingKey); };
    host.pasteboardText = [this] {
        // An injected pasteboard is used first; otherwise the general one.
        auto pasteboard = env_.pasteboard ? env_.pasteboard : platform::Pasteboard::general();
        return pasteboard->string();
    };
    return std::make_shared<TrackpadRelay>(std::move(host), env_.loop);
}

void MainViewController::secondScreenLaunchTapped() {
    if (env_.surfaces.modes) env_.surfaces.modes->beginSecondScreenFromLaunch();
}

void MainViewController::cameraLaunchTapped() {
    if (env_.surfaces.modes) env_.surfaces.modes->cameraLaunchTapped();
}

// ---- trackpad overlay: each report goes to the relay ----

void MainViewController::trackpadOverlayDidChangeContactActive(TrackpadOverlayView&, bool active, int fingers,
                                                               platform::Point v) {
    // A new contact drops any stale deltas. A lift first sends the gathered ones. The contact is
    // sent after either step.
    if (active) relay_->resetTrackpadRelay();
    else relay_->flushTrackpadDeltas();
    relay_->sendContact(active, fingers, v);
}

void MainViewController::trackpadOverlayDidMovePointerBy(TrackpadOverlayView&, platform::Point d) { relay_->addMove(d); }
void MainViewController::trackpadOverlayDidScrollBy(TrackpadOverlayView&, platform::Point d) { relay_->addScroll(d); }
void MainViewController::trackpadOverlayDidClickButton(TrackpadOverlayView&, const std::string& button) {
    relay_->sendClick(button);
}
void MainViewController::trackpadOverlayDidChangeDragButtonDown(TrackpadOverlayView&, bool down) {
    relay_->sendDragButton(down);
}
void MainViewController::trackpadOverlayDidPressKey(TrackpadOverlayView&, const std::string& key,
                                                    const std::vector<std::string>& modifiers) {
    relay_->sendOneShotKey(key, modifiers);
}
void MainViewController::trackpadOverlayDidChangeKey(TrackpadOverlayView&, const std::string& key, bool down,
                                                     bool isRepeat) {
    relay_->sendKeyChange(key, down, isRepeat);
}
void MainViewController::trackpadOverlayDidResetKeyboard(TrackpadOverlayView&) { relay_->resetKeyboard(); }
void MainViewController::trackpadOverlayDidEnterText(TrackpadOverlayView&, const std::string& text) {
    relay_->sendText(text);
}
void MainViewController::trackpadOverlayDidChangeGamepadState(TrackpadOverlayView&, const GamepadControlState& g) {
    relay_->sendGamepadState(g);
}

void MainViewController::trackpadOverlayDidChangeInputMode(TrackpadOverlayView&, TrackpadInputMode mode) {
    relay_->sendGamepadMode(mode == TrackpadInputMode::controller);
    // The numpad mode turns the interface to portrait, and every other mode to landscape. The
    // gamepad flag is true only for the controller mode.
    applyInputOrientation(mode == TrackpadInputMode::numpad ? platform::InterfaceOrientationMask::portrait
                                                            : platform::InterfaceOrientationMask::landscape);
}

void MainViewController::trackpadOverlayDidRequestOrientation(TrackpadOverlayView&, platform::InterfaceOrientationMask mask) {
    applyInputOrientation(mask);
}

void MainViewController::trackpadOverlayDidRequestClose(TrackpadOverlayView&) {
    // The close goes through the mode control when there is one; otherwise the controller closes
    // the overlay itself.
    if (env_.surfaces.modes) env_.surfaces.modes->deactivateTrackpadMode();
    else deactivateTrackpadMode();
}

void MainViewController::trackpadOverlayDidRequestComputerSwitch(TrackpadOverlayView&) {
    presentTrackpadComputerSwitcher();
}

// ---- second-screen overlay: its trackpad reports go to the same relay ----

void MainViewController::secondScreenOverlayDidChangeContactActive(SecondScreenOverlayView&, bool active, int fingers,
                                                                   platform::Point v) {
    // The movement gathered since the last frame goes out before the contact change clears it, so
    // a lift never loses the finger's last step.
    relay_->flushTrackpadDeltas();
    // Unlike the trackpad overlay, the second screen flushes and then resets on both touch-down
    // and lift.
    relay_->resetTrackpadRelay();
    relay_->sendContact(active, fingers, v);
}

void MainViewController::secondScreenOverlayDidSelectTrackpadMode(SecondScreenOverlayView&, bool trackpadMode) {
    relay_->flushTrackpadDeltas();
    relay_->resetTrackpadRelay();
    relay_->sendTrackpadMode(trackpadMode);
    // The heartbeat is marked only when trackpad mode is turned on.
    if (trackpadMode) relay_->markTrackpadModeHeartbeat();
}

void MainViewController::secondScreenOverlayDidPressKey(SecondScreenOverlayView&, const std::string& key,
                                                        const std::vector<std::string>& modifiers) {
    relay_->sendOneShotKey(key, modifiers);
}
void MainViewController::secondScreenOverlayDidMovePointerBy(SecondScreenOverlayView&, platform::Point d) {
    relay_->addMove(d);
}
void MainViewController::secondScreenOverlayDidScrollBy(SecondScreenOverlayView&, platform::Point d) {
    relay_->addScroll(d);
}
void MainViewController::secondScreenOverlayDidClickButton(SecondScreenOverlayView&, const std::string& button) {
    relay_->sendClick(button);
}
void MainViewController::secondScreenOverlayDidChangeDragButtonDown(SecondScreenOverlayView&, bool down) {
    relay_->sendDragButton(down);
}
double MainViewController::secondScreenOverlayPointerSpeed(SecondScreenOverlayView&) { return trackpadSpeedFactor(); }

void MainViewController::secondScreenOverlayDidRequestClose(SecondScreenOverlayView&) {
    // The flag is set even when there is no mode control to dismiss through.
    secondScreenWasExplicitlyExited_ = true;
    if (env_.surfaces.modes) env_.surfaces.modes->dismissSecondScreenMode(true);
}

// ---- orientation ----

void MainViewController::applyInputOrientation(platform::InterfaceOrientationMask mask) {
    if (env_.setSupportedOrientations) env_.setSupportedOrientations(mask);
    // A fallback left over from an earlier request is cancelled so it cannot finish this one.
    if (inputOrientationFallbackWorkItem_) inputOrientationFallbackWorkItem_->cancel();
    const auto size = view()->bounds().size;
    const bool portrait = mask == platform::InterfaceOrientationMask::portrait;
    // If the view already has the requested shape, the transition finishes on the next turn with
    // no geometry request. For example, a 390×844 view asked for portrait is already there. Asked
    // for landscape, it goes the long way below.
    if ((portrait && size.width < size.height) || (!portrait && size.width >= size.height)) {
        loop().post([weak = weakSelf()] {
            if (auto s = weak.lock()) s->finishInputOrientationTransition();
        });
        return;
    }
    // Both the fallback and the geometry reply call finishInputOrientationTransition. If the
    // fallback fires first, the later reply finishes a second time, so the count can rise twice
    // for one request.
    inputOrientationFallbackWorkItem_ =
        loop().postDelayed(platform::Seconds(kOrientationFallback), [weak = weakSelf()] {
            if (auto s = weak.lock()) s->finishInputOrientationTransition();
        });
    if (env_.orientationHost) {
        env_.orientationHost->requestGeometryUpdate(mask, [weak = weakSelf()](std::string) {
            if (auto s = weak.lock()) s->loop().post([weak] {
                    if (auto s2 = weak.lock()) s2->finishInputOrientationTransition();
                });
        });
    }
    setNeedsStatusBarAppearanceUpdate();
}

void MainViewController::finishInputOrientationTransition() {
    if (inputOrientationFallbackWorkItem_) inputOrientationFallbackWorkItem_->cancel();
    inputOrientationFallbackWorkItem_.reset();
    // The counter rises on every finish, whichever path triggered it.
    ++inputOrientationFinishCount_;
    if (env_.surfaces.trackpad) env_.surfaces.trackpad->finishInputModeTransition();
    setNeedsUpdateOfHomeIndicatorAutoHidden();
    setNeedsUpdateOfScreenEdgesDeferringSystemGestures();
}

} // namespace quorvellan
