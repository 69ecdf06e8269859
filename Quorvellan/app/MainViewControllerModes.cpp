// The mode host: what the second screen and the camera reach of the main screen, wired here from
// the controller's own parts so that neither mode sees the controller.
#include "Quorvellan/app/MainViewController.hpp"

#include "platform/ui/AlertController.hpp"

namespace quorvellan {

ModeHost MainViewController::modeHost() {
    ModeHost h;
    auto weak = weakSelf();
    // Every closure captures the controller weakly and falls back to a neutral value once it is
    // gone: a null client, "OFFLINE", nullopt, false, or a zero size.
    h.client = [weak]() -> std::shared_ptr<SessionClient> {
        auto s = weak.lock();
        return s ? s->client() : nullptr;
    };
    h.connectionStatus = [weak] {
        auto s = weak.lock();
        return s ? s->sessionStatus_.status() : std::string("OFFLINE");
    };
    h.desktopPlatform = [weak]() -> std::optional<std::string> {
        auto s = weak.lock();
        if (!s || !s->currentState_) return std::nullopt;
        return s->currentState_->desktopPlatform;
    };
    h.isDemoMode = [weak] {
        auto s = weak.lock();
        return s && s->isDemoMode_;
    };
    h.isPreviewMode = [weak] {
        auto s = weak.lock();
        return s && s->isPreviewMode();
    };
    h.showAlert = [weak](const std::string& title, const std::string& message) {
        if (auto s = weak.lock()) s->showAlert(title, message);
    };
    // Reports whether the alert was presented; presentation is animated, and false means the
    // controller no longer exists.
    h.present = [weak](std::shared_ptr<platform::AlertController> alert) {
        auto s = weak.lock();
        if (!s) return false;
        s->present(alert, true);
        return true;
    };
    h.rootSize = [weak] {
        auto s = weak.lock();
        return s && s->isViewLoaded() ? s->view()->bounds().size : platform::Size{};
    };
    h.endEditing = [weak] {
        if (auto s = weak.lock(); s && s->isViewLoaded()) s->view()->endEditing(true);
    };
    h.setPagerScrollEnabled = [weak](bool enabled) {
        if (auto s = weak.lock(); s && s->pager_) s->pager_->setScrollEnabled(enabled);
    };
    // Holds the pager on whichever mode page is visible at the moment of the call.
    h.holdPagerPage = [weak] {
        if (auto s = weak.lock()) s->holdPagerPage(s->visibleModeIndex());
    };
    h.releasePagerPage = [weak] {
        auto s = weak.lock();
        if (!s) return;
        // Snaps to the held page before clearing the hold. Clearing first would leave heldPage
        // empty and nothing to snap to.
        if (const auto& held = s->pagerPosition_.heldPage()) s->snapPager(*held);
        s->holdPagerPage(std::nullopt);
    };
    h.orientationsChanged = [weak] {
        if (auto s = weak.lock()) s->setNeedsUpdateOfSupportedInterfaceOrientations();
    };
    h.applyInputOrientation = [weak](platform::InterfaceOrientationMask mask) {
        if (auto s = weak.lock()) s->applyInputOrientation(mask);
    };
    h.secondScreenStartPending = [weak] {
        auto s = weak.lock();
        return s && s->secondScreenStartPending_;
    };
    h.setSecondScreenStartPending = [weak](bool pending) {
        if (auto s = weak.lock()) s->secondScreenStartPending_ = pending;
    };
    h.secondScreenExplicitlyExited = [weak] {
        auto s = weak.lock();
        return s && s->secondScreenWasExplicitlyExited_;
    };
    h.setSecondScreenExplicitlyExited = [weak](bool exited) {
        if (auto s = weak.lock()) s->secondScreenWasExplicitlyExited_ = exited;
    };
    // The relay is the controller's for as long as it lives; the modes hold it weakly.
    std::weak_ptr<TrackpadRelay> relay = relay_;
    h.flushTrackpadDeltas = [relay] {
        if (auto r = relay.lock()) r->flushTrackpadDeltas();
    };
    // Resets the relay first and then marks a heartbeat, both on the same locked relay.
    h.resetTrackpadRelayWithHeartbeat = [relay] {
        if (auto r = relay.lock()) {
            r->resetTrackpadRelay();
            r->markTrackpadModeHeartbeat();
        }
    };
    h.startTrackpadDisplayLink = [relay] {
        if (auto r = relay.lock()) r->startTrackpadDisplayLink();
    };
    h.stopTrackpadDisplayLink = [relay] {
        if (auto r = relay.lock()) r->stopTrackpadDisplayLink();
    };
    h.deactivateTrackpadMode = [weak] {
        if (auto s = weak.lock()) s->deactivateTrackpadMode();
    };
    // Unlike the closures, this field holds a shared_ptr to the controller itself, cast to the
    // delegate interface.
    h.secondScreenDelegate = std::static_pointer_cast<SecondScreenOverlayViewDelegate>(self());
    return h;
}

} // namespace quorvellan
