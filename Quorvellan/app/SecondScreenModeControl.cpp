#include "Quorvellan/app/SecondScreenModeControl.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/input/DesktopPlatform.hpp"
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/ui/Animation.hpp"

namespace quorvellan {

using namespace platform;

SecondScreenOverlaySurface::SecondScreenOverlaySurface(std::shared_ptr<VideoSink> sink)
    : overlay_(View::make<SecondScreenOverlayView>(std::move(sink))) {}

SecondScreenModeControl::SecondScreenModeControl(std::shared_ptr<SecondScreenSurface> overlay, SecondScreenModeHooks hooks)
    : overlay_(std::move(overlay)), hooks_(std::move(hooks)) {}

void SecondScreenModeControl::attach(ModeHost host) {
    host_ = std::move(host);
    attached_ = true;
    if (!overlay_) return;
    // The host's delegate answers the overlay's trackpad touches, mode choice and close button.
    if (auto d = host_.secondScreenDelegate.lock()) overlay_->setDelegate(d);
    // The host's per-frame flush and its display link, unless the owner gave others.
    if (!hooks_.flushTrackpadDeltas) hooks_.flushTrackpadDeltas = host_.flushTrackpadDeltas;
    if (!hooks_.startTrackpadDisplayLink) hooks_.startTrackpadDisplayLink = host_.startTrackpadDisplayLink;
    if (!hooks_.stopTrackpadDisplayLink) hooks_.stopTrackpadDisplayLink = host_.stopTrackpadDisplayLink;
    // Opening sends "trackpad.mode" itself, so the relay starts with a fresh heartbeat (else the
    // first frame would send it again).
    if (!hooks_.resetTrackpadAccumulators) hooks_.resetTrackpadAccumulators = host_.resetTrackpadRelayWithHeartbeat;
    // Pencil touches go out as "touch.input" with their own timestamp (or now). Demo mode sends no
    // input to a desktop, pencil touches included: they pass the same gate as every other input.
    overlay_->setOnTouchInput([client = host_.client, demo = host_.isDemoMode](const TouchInputMessage& m) {
        auto c = client ? client() : nullptr;
        if (!c || (demo && demo())) return;
        const std::uint64_t stamp = touchInputTimestampUs(m, MainLoop::main().clock().wallMicros());
        c->sendTouchInput(m.type, m.touches, m.scrollDeltaX, m.scrollDeltaY, std::nullopt, stamp);
    });
}

bool SecondScreenModeControl::overlayVisible() const {
    return overlay_ && overlay_->view() && !overlay_->view()->isHidden();
}

bool SecondScreenModeControl::cableConnected() const {
    auto c = client();
    return c && c->isCableConnected();
}

NativeDisplayDescriptor SecondScreenModeControl::descriptorForRootView() const {
    return overlay_->currentNativeDisplayDescriptor(host_.rootSize ? host_.rootSize() : platform::Size{});
}

void SecondScreenModeControl::cancelUsbNotice() {
    if (secondScreenUsbWaitWorkItem_) secondScreenUsbWaitWorkItem_->cancel();
    secondScreenUsbWaitWorkItem_.reset();
}

void SecondScreenModeControl::beginSecondScreenFromLaunch() {
    if (!attached_) return;
    if (host_.setSecondScreenExplicitlyExited) host_.setSecondScreenExplicitlyExited(false);
    const bool connected = cableConnected();
    activateSecondScreenMode(connected, !connected);
}

void SecondScreenModeControl::activateSecondScreenMode(bool notifyServer, bool waitForUSB) {
    if (!attached_ || !overlay_) return;
    // The user's exit and the cable are checked first: the camera closes only when the second
    // screen really opens.
    if (explicitlyExited()) return;
    if (!cableConnected() && !waitForUSB) {
        if (notifyServer && host_.showAlert)
            host_.showAlert("USB Required", "Second Screen is available only while this device is connected by USB.");
        return;
    }
    if (overlayVisible()) return;
    // A camera that is up or still starting (its consent asked) closes, and tells the desktop.
    if (hooks_.cameraVisibleOrPending && hooks_.cameraVisibleOrPending() && hooks_.dismissCameraMode)
        hooks_.dismissCameraMode(true);

    Haptics::shared()->impactOccurred(ImpactStyle::medium);
    previousSecondScreenOrientationMask_ = AppDelegate::supportedOrientations();
    if (host_.holdPagerPage) host_.holdPagerPage();
    AppDelegate::setSupportedOrientations(InterfaceOrientationMask::allButUpsideDown);
    orientationsChanged();
    if (host_.endEditing) host_.endEditing();
    if (host_.setPagerScrollEnabled) host_.setPagerScrollEnabled(false);

    auto view = overlay_->view();
    view->setHidden(false);
    view->setAlpha(0);
    if (auto* parent = view->superview()) parent->bringSubviewToFront(view.get());
    const auto platformName = host_.desktopPlatform ? host_.desktopPlatform() : std::nullopt;
    overlay_->setConfiguredDesktopPlatform(DesktopPlatform::lowercased(platformName.value_or("macos")));
    overlay_->beginPresentation();

    if (hooks_.resetTrackpadAccumulators) hooks_.resetTrackpadAccumulators();
    if (auto c = client(); c && !demo()) c->trackpadMode(true);
    if (hooks_.startTrackpadDisplayLink) hooks_.startTrackpadDisplayLink();
    Animator::shared().animate(0.25, [view] { view->setAlpha(1); });

    if (notifyServer) {
        requestSecondScreenStart(descriptorForRootView());
    } else if (waitForUSB) {
        setStartPending(true);
        overlay_->updateConnectionState(false, std::string("Connecting by USB…"));
        // A preview shows the waiting look as it stands: it has no cable to ask for or miss.
        if (host_.isPreviewMode && host_.isPreviewMode()) return;
        if (auto c = client()) c->refreshCableLink();
        scheduleSecondScreenUsbNotice();
    }
}

void SecondScreenModeControl::requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>& descriptor) {
    if (!attached_ || !overlayVisible() || explicitlyExited()) return;
    cancelUsbNotice();
    setStartPending(true);
    const NativeDisplayDescriptor d = descriptor ? *descriptor : descriptorForRootView();
    auto c = client();
    const bool ok = c && c->sendDisplayControl("start", d);
    overlay_->updateConnectionState(false, std::string(ok ? "Starting the USB display…" : "Waiting for the USB connection…"));
}

void SecondScreenModeControl::scheduleSecondScreenUsbNotice() {
    cancelUsbNotice();
    // The item is cancelled when the control goes away.
    auto item = std::make_shared<WorkItem>([this] {
        secondScreenUsbWaitWorkItem_.reset();
        if (cableConnected() || !overlayVisible()) return;
        overlay_->updateConnectionState(false, std::string(kUsbNotice));
        if (auto* o = dynamic_cast<SecondScreenOverlaySurface*>(overlay_.get()))
            o->overlay()->streamLoadingIndicator->stopAnimating();
    });
    secondScreenUsbWaitWorkItem_ = item;
    MainLoop::main().postDelayed(Seconds(kUsbNoticeDelay), item);
}

void SecondScreenModeControl::dismissSecondScreenMode(bool notifyServer) {
    if (!attached_ || !overlay_) return;
    cancelUsbNotice();
    const bool wasPending = host_.secondScreenStartPending && host_.secondScreenStartPending();
    setStartPending(false);
    if (overlayVisible()) {
        if (hooks_.flushTrackpadDeltas) hooks_.flushTrackpadDeltas();
        overlay_->endPresentation();
        if (auto c = client(); c && !demo()) c->trackpadMode(false);
        if (hooks_.stopTrackpadDisplayLink) hooks_.stopTrackpadDisplayLink();
        AppDelegate::setSupportedOrientations(previousSecondScreenOrientationMask_);
        orientationsChanged();
        auto view = overlay_->view();
        Animator::shared().removeAllAnimations(view.get());
        view->setAlpha(0);
        view->setHidden(true);
        if (host_.setPagerScrollEnabled) host_.setPagerScrollEnabled(true);
        if (host_.releasePagerPage) host_.releasePagerPage();
        if (!notifyServer) return;
    } else if (!(notifyServer && wasPending)) {
        return;
    }
    if (auto c = client()) c->sendDisplayControl("stop", std::nullopt);
}

} // namespace quorvellan
