#include "Quorvellan/app/SecondScreenModeControl.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/input/DesktopPlatform.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/ui/Animation.hpp"

namespace quorvellan {

using namespace platform;

SecondScreenOverlaySurface::SecondScreenOverlaySurface(std::shared_ptr<VideoSink> sink)
    : overlay_(View::make<SecondScreenOverlayView>(std::move(sink))) {}

SecondScreenModeControl::SecondScreenModeControl(std::shared_ptr<SecondScreenSurface> overlay, SecondScreenModeHooks hooks)
    : overlay_(std::move(overlay)), hooks_(std::move(hooks)) {}

void SecondScreenModeControl::attach(std::weak_ptr<MainViewController> controller) {
    controller_ = controller;
    if (!overlay_) return;
    // The controller answers the overlay's trackpad touches, mode choice and close button when it
    // implements the overlay's delegate.
    if (auto d = std::dynamic_pointer_cast<SecondScreenOverlayViewDelegate>(controller.lock())) overlay_->setDelegate(d);
    // The controller's per-frame flush and its display link, unless the owner gave others.
    auto weak = controller;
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
    // Opening sends "trackpad.mode" itself, so the relay starts with a fresh heartbeat (else the
    // first frame would send it again).
    if (!hooks_.resetTrackpadAccumulators)
        hooks_.resetTrackpadAccumulators = [weak] {
            if (auto c = weak.lock()) {
                c->resetTrackpadRelay();
                c->markTrackpadModeHeartbeat();
            }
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

bool SecondScreenModeControl::overlayVisible() const {
    return overlay_ && overlay_->view() && !overlay_->view()->isHidden();
}

NativeDisplayDescriptor SecondScreenModeControl::descriptorForRootView(MainViewController& c) const {
    return overlay_->currentNativeDisplayDescriptor(c.view()->bounds().size);
}

void SecondScreenModeControl::cancelUsbNotice() {
    if (secondScreenUsbWaitWorkItem_) secondScreenUsbWaitWorkItem_->cancel();
    secondScreenUsbWaitWorkItem_.reset();
}

void SecondScreenModeControl::beginSecondScreenFromLaunch() {
    auto c = controller_.lock();
    if (!c) return;
    c->setSecondScreenWasExplicitlyExited(false);
    const bool connected = c->client() && c->client()->isCableConnected();
    activateSecondScreenMode(connected, !connected);
}

void SecondScreenModeControl::activateSecondScreenMode(bool notifyServer, bool waitForUSB) {
    auto c = controller_.lock();
    if (!c || !overlay_) return;
    // The user's exit and the cable are checked first: the camera closes only when the second
    // screen really opens.
    if (c->secondScreenWasExplicitlyExited()) return;
    const bool cable = c->client() && c->client()->isCableConnected();
    if (!cable && !waitForUSB) {
        if (notifyServer)
            c->showAlert("USB Required", "Second Screen is available only while this device is connected by USB.");
        return;
    }
    if (overlayVisible()) return;
    // A camera that is up or still starting (its consent asked) closes, and tells the desktop.
    if (hooks_.cameraVisibleOrPending && hooks_.cameraVisibleOrPending() && hooks_.dismissCameraMode)
        hooks_.dismissCameraMode(true);

    Haptics::shared()->impactOccurred(ImpactStyle::medium);
    previousSecondScreenOrientationMask_ = AppDelegate::supportedOrientations();
    c->holdPagerPage(c->visibleModeIndex());
    AppDelegate::setSupportedOrientations(InterfaceOrientationMask::allButUpsideDown);
    c->setNeedsUpdateOfSupportedInterfaceOrientations();
    c->view()->endEditing(true);
    if (c->pager()) c->pager()->setScrollEnabled(false);

    auto view = overlay_->view();
    view->setHidden(false);
    view->setAlpha(0);
    if (auto* parent = view->superview()) parent->bringSubviewToFront(view.get());
    const auto& state = c->currentState();
    overlay_->setConfiguredDesktopPlatform(
        DesktopPlatform::lowercased(state && state->desktopPlatform ? *state->desktopPlatform : std::string("macos")));
    overlay_->beginPresentation();

    if (hooks_.resetTrackpadAccumulators) hooks_.resetTrackpadAccumulators();
    if (!c->isDemoMode() && c->client()) c->client()->trackpadMode(true);
    if (hooks_.startTrackpadDisplayLink) hooks_.startTrackpadDisplayLink();
    Animator::shared().animate(0.25, [view] { view->setAlpha(1); });

    if (notifyServer) {
        requestSecondScreenStart(descriptorForRootView(*c));
    } else if (waitForUSB) {
        c->setSecondScreenStartPending(true);
        overlay_->updateConnectionState(false, std::string("Connecting by USB…"));
        // A preview shows the waiting look as it stands: it has no cable to ask for or miss.
        if (c->isPreviewMode()) return;
        if (c->client()) c->client()->refreshCableLink();
        scheduleSecondScreenUsbNotice();
    }
}

void SecondScreenModeControl::requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>& descriptor) {
    auto c = controller_.lock();
    if (!c || !overlayVisible() || c->secondScreenWasExplicitlyExited()) return;
    cancelUsbNotice();
    c->setSecondScreenStartPending(true);
    const NativeDisplayDescriptor d = descriptor ? *descriptor : descriptorForRootView(*c);
    const bool ok = c->client() && c->client()->sendDisplayControl("start", d);
    overlay_->updateConnectionState(false, std::string(ok ? "Starting the USB display…" : "Waiting for the USB connection…"));
}

void SecondScreenModeControl::scheduleSecondScreenUsbNotice() {
    cancelUsbNotice();
    auto item = std::make_shared<WorkItem>([this, weak = controller_] {
        auto c = weak.lock();
        if (!c) return;
        secondScreenUsbWaitWorkItem_.reset();
        const bool cable = c->client() && c->client()->isCableConnected();
        if (cable || !overlayVisible()) return;
        overlay_->updateConnectionState(false, std::string(kUsbNotice));
        if (auto* o = dynamic_cast<SecondScreenOverlaySurface*>(overlay_.get()))
            o->overlay()->streamLoadingIndicator->stopAnimating();
    });
    secondScreenUsbWaitWorkItem_ = item;
    MainLoop::main().postDelayed(Seconds(kUsbNoticeDelay), item);
}

void SecondScreenModeControl::dismissSecondScreenMode(bool notifyServer) {
    auto c = controller_.lock();
    if (!c || !overlay_) return;
    cancelUsbNotice();
    const bool wasPending = c->secondScreenStartPending();
    c->setSecondScreenStartPending(false);
    if (overlayVisible()) {
        if (hooks_.flushTrackpadDeltas) hooks_.flushTrackpadDeltas();
        overlay_->endPresentation();
        if (!c->isDemoMode() && c->client()) c->client()->trackpadMode(false);
        if (hooks_.stopTrackpadDisplayLink) hooks_.stopTrackpadDisplayLink();
        AppDelegate::setSupportedOrientations(previousSecondScreenOrientationMask_);
        c->setNeedsUpdateOfSupportedInterfaceOrientations();
        auto view = overlay_->view();
        Animator::shared().removeAllAnimations(view.get());
        view->setAlpha(0);
        view->setHidden(true);
        if (c->pager()) c->pager()->setScrollEnabled(true);
        if (auto page = c->preservedPagerPage()) c->snapPager(*page);
        c->holdPagerPage(std::nullopt);
        if (!notifyServer) return;
    } else if (!(notifyServer && wasPending)) {
        return;
    }
    if (c->client()) c->client()->sendDisplayControl("stop", std::nullopt);
}

} // namespace quorvellan
