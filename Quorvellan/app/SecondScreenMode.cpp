/*
 * Adds the second-screen mode as a ModeOperations layer in front of the existing ones.
 * installSecondScreen creates the overlay surface and chains these operations ahead of the
 * previous surfaces.modes. attach must run first: it passes the controller down the chain, wires
 * the overlay's delegate and touch sending, and fills any unset trackpad hooks from the
 * controller. Opening runs activateSecondScreenMode, which either asks the desktop to start at
 * once through requestSecondScreenStart or waits for USB and posts a delayed notice.
 * dismissSecondScreenMode undoes the orientation, pager and trackpad changes and can send "stop".
 * The controller is held weakly, and every method returns early once it is gone.
 */
#include "Quorvellan/app/SecondScreenMode.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/input/DesktopPlatform.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/ui/Animation.hpp"

namespace quorvellan {

using namespace platform;

SecondScreenOverlaySurface::SecondScreenOverlaySurface(std::shared_ptr<VideoSink> sink)
    : overlay_(View::make<SecondScreenOverlayView>(std::move(sink))) {}

SecondScreenModeOperations::SecondScreenModeOperations(std::shared_ptr<SecondScreenSurface> overlay,
                                                       std::shared_ptr<ModeOperations> others,
                                                       SecondScreenModeHooks hooks)
    : overlay_(std::move(overlay)), others_(std::move(others)), hooks_(std::move(hooks)) {}

void SecondScreenModeOperations::attach(std::weak_ptr<MainViewController> controller) {
    controller_ = controller;
    // The wrapped operations get the same controller, so the modes behind this layer work as
    // before.
    if (others_) others_->attach(controller);
    if (!overlay_) return;
    // The controller answers the overlay's trackpad touches, mode choice and close button when it
    // implements the overlay's delegate.
    if (auto d = std::dynamic_pointer_cast<SecondScreenOverlayViewDelegate>(controller.lock())) overlay_->setDelegate(d);
    // The controller's per-frame flush and its display link, unless the owner gave others.
    auto weak = controller;
    // Each default hook captures the controller weakly and does nothing once it is gone.
    if (!hooks_.flushTrackpadDeltas)
        hooks_.flushTrackpadDeltas = [weak] {
            if (auto c = weak.lock()) c->flushTrackpadDeltas();
        };
    if (!hooks_.startTrackpadDisplayLink)
        hooks_.startTrackpadDisplayLink = [weak] {
            if (auto c = weak.lock()) c->startTrackpadDisplayLink();
        };
    if (!hooks_.stopTrackpadDisplayLink)
        hooks_.stopTrackpadDisplayLink = [weak] {
            if (auto c = weak.lock()) c->stopTrackpadDisplayLink();
        };
    // Pencil touches go out as "touch.input" with their own timestamp (or now). Demo mode sends no
    // input to a desktop, pencil touches included: they pass the same gate as every other input.
    overlay_->setOnTouchInput([controller](const TouchInputMessage& m) {
        auto c = controller.lock();
        if (!c || !c->client() || c->isDemoMode()) return;
        const std::uint64_t stamp = touchInputTimestampUs(m, MainLoop::main().clock().wallMicros());
        c->client()->sendTouchInput(m.type, m.touches, m.scrollDeltaX, m.scrollDeltaY, std::nullopt, stamp);
    });
}

bool SecondScreenModeOperations::overlayVisible() const {
    // An absent surface, an absent view or a hidden view all count as closed.
    return overlay_ && overlay_->view() && !overlay_->view()->isHidden();
}

NativeDisplayDescriptor SecondScreenModeOperations::descriptorForRootView(MainViewController& c) const {
    // The descriptor is sized from the controller's root-view bounds.
    return overlay_->currentNativeDisplayDescriptor(c.view()->bounds().size);
}

void SecondScreenModeOperations::cancelUsbNotice() {
    // Resetting the pointer, not only cancelling the item, is what marks that no notice is
    // pending.
    if (secondScreenUsbWaitWorkItem_) secondScreenUsbWaitWorkItem_->cancel();
    secondScreenUsbWaitWorkItem_.reset();
}

void SecondScreenModeOperations::beginSecondScreenFromLaunch() {
    auto c = controller_.lock();
    if (!c) return;
    // The launch button clears the user's earlier close, which otherwise makes
    // activateSecondScreenMode return at once.
    c->setSecondScreenWasExplicitlyExited(false);
    const bool connected = c->client() && c->client()->isCableConnected();
    // With a cable, the mode opens and sends "start" right away. Without one, it opens in the
    // waiting look and waits for USB.
    activateSecondScreenMode(connected, !connected);
}

void SecondScreenModeOperations::activateSecondScreenMode(bool notifyServer, bool waitForUSB) {
    auto c = controller_.lock();
    if (!c || !overlay_) return;
    // The user's exit and the cable are checked first: the camera closes only when the second
    // screen really opens.
    if (c->secondScreenWasExplicitlyExited()) return;
    const bool cable = c->client() && c->client()->isCableConnected();
    // With no cable and no wait, the alert appears only when notifyServer is set:
    // activateSecondScreenMode(false, false) without a cable returns silently.
    if (!cable && !waitForUSB) {
        if (notifyServer)
            c->showAlert("USB Required", "Second Screen is available only while this device is connected by USB.");
        return;
    }
    // An open overlay skips the setup, so the saved orientation mask is not replaced by the one
    // this method forces.
    if (overlayVisible()) return;
    if (hooks_.cameraVisibleOrPending && hooks_.cameraVisibleOrPending()) dismissCameraMode(true);

    Haptics::shared()->impactOccurred(ImpactStyle::medium);
    // Saved before the override below, so that dismissSecondScreenMode can restore it.
    previousSecondScreenOrientationMask_ = AppDelegate::supportedOrientations();
    // The current pager page is held here; dismissSecondScreenMode snaps back to it and then
    // releases it.
    c->holdPagerPage(c->visibleModeIndex());
    AppDelegate::setSupportedOrientations(InterfaceOrientationMask::allButUpsideDown);
    c->setNeedsUpdateOfSupportedInterfaceOrientations();
    c->view()->endEditing(true);
    if (c->pager()) c->pager()->setScrollEnabled(false);

    auto view = overlay_->view();
    view->setHidden(false);
    // The view starts transparent and fades to full opacity over 0.25 s below.
    view->setAlpha(0);
    if (auto* parent = view->superview()) parent->bringSubviewToFront(view.get());
    const auto& state = c->currentState();
    overlay_->setConfiguredDesktopPlatform(
        DesktopPlatform::lowercased(state && state->desktopPlatform ? *state->desktopPlatform : std::string("macos")));
    overlay_->beginPresentation();

    if (hooks_.resetTrackpadAccumulators) hooks_.resetTrackpadAccumulators();
    // Demo mode and a missing client never switch the desktop into trackpad mode.
    if (!c->isDemoMode() && c->client()) c->client()->trackpadMode(true);
    if (hooks_.startTrackpadDisplayLink) hooks_.startTrackpadDisplayLink();
    Animator::shared().animate(0.25, [view] { view->setAlpha(1); });

    if (notifyServer) {
        requestSecondScreenStart(descriptorForRootView(*c));
    } else if (waitForUSB) {
        // The pending flag is set while waiting, then the client is asked to recheck the cable,
        // and the notice is scheduled in case no cable appears.
        c->setSecondScreenStartPending(true);
        overlay_->updateConnectionState(false, std::string("Connecting by USB…"));
        if (c->client()) c->client()->refreshCableLink();
        scheduleSecondScreenUsbNotice();
    }
}

void SecondScreenModeOperations::requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>& descriptor) {
    auto c = controller_.lock();
    // A closed overlay or a user close drops the request, so late events cannot reopen the mode.
    if (!c || !overlayVisible() || c->secondScreenWasExplicitlyExited()) return;
    // A start is now being asked for, so the cable notice is no longer needed.
    cancelUsbNotice();
    c->setSecondScreenStartPending(true);
    const NativeDisplayDescriptor d = descriptor ? *descriptor : descriptorForRootView(*c);
    const bool ok = c->client() && c->client()->sendDisplayControl("start", d);
    // The text shows whether "start" could be sent; a failed send leaves the overlay waiting.
    overlay_->updateConnectionState(false, std::string(ok ? "Starting the USB display…" : "Waiting for the USB connection…"));
}

void SecondScreenModeOperations::scheduleSecondScreenUsbNotice() {
    cancelUsbNotice();
    auto item = std::make_shared<WorkItem>([this, weak = controller_] {
        auto c = weak.lock();
        if (!c) return;
        // The item clears its own slot before anything else, so hasPendingUsbNotice is false once
        // it has run.
        secondScreenUsbWaitWorkItem_.reset();
        const bool cable = c->client() && c->client()->isCableConnected();
        // If the cable arrived or the overlay closed in the meantime, no notice is shown.
        if (cable || !overlayVisible()) return;
        overlay_->updateConnectionState(false, std::string(kUsbNotice));
        // Only the real overlay has a loading indicator to stop; any other surface just gets the
        // text.
        if (auto* o = dynamic_cast<SecondScreenOverlaySurface*>(overlay_.get()))
            o->overlay()->streamLoadingIndicator->stopAnimating();
    });
    secondScreenUsbWaitWorkItem_ = item;
    // Runs after kUsbNoticeDelay seconds unless a newer schedule, a start request or a dismiss
    // cancels it first.
    MainLoop::main().postDelayed(Seconds(kUsbNoticeDelay), item);
}

void SecondScreenModeOperations::dismissSecondScreenMode(bool notifyServer) {
    auto c = controller_.lock();
    if (!c || !overlay_) return;
    cancelUsbNotice();
    // Read before it is cleared, so the hidden-overlay case below still knows whether a start was
    // outstanding.
    const bool wasPending = c->secondScreenStartPending();
    c->setSecondScreenStartPending(false);
    if (overlayVisible()) {
        // Flushed before presentation ends and trackpad mode turns off, so the deltas collected
        // last still go out.
        if (hooks_.flushTrackpadDeltas) hooks_.flushTrackpadDeltas();
        overlay_->endPresentation();
        if (!c->isDemoMode() && c->client()) c->client()->trackpadMode(false);
        if (hooks_.stopTrackpadDisplayLink) hooks_.stopTrackpadDisplayLink();
        AppDelegate::setSupportedOrientations(previousSecondScreenOrientationMask_);
        c->setNeedsUpdateOfSupportedInterfaceOrientations();
        auto view = overlay_->view();
        // Removing animations first keeps a running fade-in from raising the alpha again after it
        // is set to 0.
        Animator::shared().removeAllAnimations(view.get());
        view->setAlpha(0);
        view->setHidden(true);
        if (c->pager()) c->pager()->setScrollEnabled(true);
        // The page held at opening comes back before the hold is released.
        if (auto page = c->preservedPagerPage()) c->snapPager(*page);
        c->holdPagerPage(std::nullopt);
        // A local-only close stops here and sends no "stop".
        if (!notifyServer) return;
    } else if (!(notifyServer && wasPending)) {
        return;
    }
    if (c->client()) c->client()->sendDisplayControl("stop", std::nullopt);
}

void installSecondScreen(MainSurfaces& surfaces) {
    // Created with no video sink, which is the constructor's default.
    auto surface = std::make_shared<SecondScreenOverlaySurface>();
    surfaces.secondScreen = surface;
    // The new operations wrap whatever modes were installed before, so this must run after those
    // are in place.
    surfaces.modes = std::make_shared<SecondScreenModeOperations>(surface, surfaces.modes);
}

} // namespace quorvellan
