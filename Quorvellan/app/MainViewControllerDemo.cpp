// Demo mode: the dashboard without a desktop. The session is held closed, a built-in document is
// shown, and the simulation (DemoSimulation) ticks it on. Every input is dropped at the input gate
// while it runs.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/dashboard/PreviewDocuments.hpp"
#include "platform/foundation/DateFormat.hpp"

#include <algorithm>

namespace quorvellan {

void MainViewController::holdSession(bool held) {
    sessionStatus_.hold(held, isDemoMode_);
}

QuorvellanState MainViewController::makeDemoState() const {
    return quorvellan::makeDemoState(
        PreviewOptions{.denseDeck = false, .longText = isLongTextPreview(), .updatedAt = platform::iso8601Utc(loop().clock().wallMicros())});
}

MusicState MainViewController::demoMusicState(bool isPlaying, std::int64_t positionMs, std::int64_t volumePercent) const {
    return demo_.musicState(isPlaying, positionMs, volumePercent);
}

void MainViewController::enterDemoMode() {
    view()->endEditing(true);
    isDemoMode_ = true;
    // Held before anything else: no access check, socket, reconnect or message from here on.
    holdSession(true);
    sessionStatus_.show("DEMO");
    demo_.reset();
    auto& dashboard = env_.surfaces.dashboard;
    if (dashboard) {
        dashboard->invalidateDeckRender();
        dashboard->resetPlaybackClock();
        dashboard->resetArtworkLoading(false);
    }
    currentState_ = makeDemoState();
    if (dashboard) dashboard->showArtwork(previewAlbumArt(std::max(1.0, traitCollection().displayScale)));
    updatePairedState();
    if (dashboard) {
        dashboard->renderState(*currentState_);
        dashboard->renderMusic(currentState_->music);
        if (currentState_->system) dashboard->renderSystem(*currentState_->system);
    }
    demo_.start(loop(), [weak = weakSelf()] {
        if (auto s = weak.lock()) s->updateDemoSimulation();
    });
}

void MainViewController::updateDemoSimulation() {
    if (!isDemoMode_ || !currentState_) return;
    demo_.advance(*currentState_, platform::iso8601Utc(loop().clock().wallMicros()));
    if (env_.surfaces.dashboard) env_.surfaces.dashboard->renderState(*currentState_);
}

void MainViewController::exitDemoMode() {
    demo_.stop();
    isDemoMode_ = false;
    // Released without connecting: the session opens when something asks it to (pairing, a chosen
    // desktop, recovery, becoming active). A preview keeps it held.
    holdSession(isPreviewMode());
    sessionStatus_.show("OFFLINE");
    currentState_.reset();
    auto& dashboard = env_.surfaces.dashboard;
    if (dashboard) {
        dashboard->resetPlaybackClock();
        dashboard->invalidateDeckRender();
        dashboard->resetArtworkLoading(true);
    }
    if (pager_) pager_->setContentOffset({0, 0}, false);
    // As a launch does: the listener reopened with the hold, discovery restarted by the paired
    // state, and the first automatic update check made up when it fell into the demo.
    updatePairedState();
    updateCheck_->sessionReleased();
    if (onExitDemoMode) onExitDemoMode();
}

} // namespace quorvellan
