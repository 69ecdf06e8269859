// Demo mode: the dashboard without a desktop. The session is held closed, a built-in document is
// shown, and a 1.0 s tick plays the simulated track on and moves the system metrics along smooth
// curves. Every input is dropped at the input gate while it runs.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/dashboard/PreviewDocuments.hpp"
#include "platform/foundation/DateFormat.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

void MainViewController::holdSession(bool held) {
    if (client_) client_->setConnectionsHeld(held);
    if (inputGate_) inputGate_->setOpen(!isDemoMode_);
}

QuorvellanState MainViewController::makeDemoState() const {
    return quorvellan::makeDemoState(
        PreviewOptions{.denseDeck = false, .longText = isLongTextPreview(), .updatedAt = platform::iso8601Utc(loop().clock().wallMicros())});
}

MusicState MainViewController::demoMusicState(bool isPlaying, std::int64_t positionMs, std::int64_t volumePercent) const {
    return quorvellan::demoMusicState(demoTrackIndex_, isPlaying, positionMs, volumePercent);
}

void MainViewController::enterDemoMode() {
    view()->endEditing(true);
    isDemoMode_ = true;
    // Held before anything else: no access check, socket, reconnect or message from here on.
    holdSession(true);
    connectionStatus_ = "DEMO";
    demoTick_ = 0;
    demoTrackIndex_ = 0;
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
    if (demoTimer_) demoTimer_->invalidate();
    // The default mode: the tick pauses while a scroll view is dragged.
    demoTimer_ = loop().scheduleTimer(platform::Seconds(kDemoInterval), true, platform::RunLoopMode::Default,
                                      [weak = weakSelf()](platform::Timer&) {
                                          if (auto s = weak.lock()) s->updateDemoSimulation();
                                      });
}

void MainViewController::updateDemoSimulation() {
    if (!isDemoMode_ || !currentState_) return;
    ++demoTick_;
    const double t = demoTick_ / 7.0;
    auto& state = *currentState_;

    const auto& music = state.music;
    std::int64_t position = music.positionMs.value_or(0);
    if (music.isPlaying) {
        const std::int64_t duration = music.durationMs && *music.durationMs > 0 ? *music.durationMs : kDemoTrackDurationMs;
        position = (position + 1000) % duration;
    }
    state.music = demoMusicState(music.isPlaying, position, music.volumePercent.value_or(62));

    SystemState system;
    system.cpuPercent = 30 + 13 * std::sin(t);
    system.memoryUsedBytes = 8'600'000'000;
    system.memoryTotalBytes = 16'000'000'000;
    system.memoryPercent = 54 + 2 * std::sin(t / 2);
    system.networkRxBytesPerSec = std::uint64_t(300'000 + 180'000 * (1 + std::sin(1.7 * t)));
    system.networkTxBytesPerSec = std::uint64_t(50'000 + 42'000 * (1 + std::cos(t)));
    system.cpuTemperatureCelsius = 52 + 4 * std::sin(t / 2);
    system.gpuTemperatureCelsius = 47 + 3 * std::cos(t / 2);
    system.batteryPercent = 87;
    system.batteryIsCharging = true;
    system.powerSource = "AC Power";
    system.updatedAt = platform::iso8601Utc(loop().clock().wallMicros());
    state.system = system;

    if (env_.surfaces.dashboard) env_.surfaces.dashboard->renderState(state);
}

void MainViewController::exitDemoMode() {
    if (demoTimer_) demoTimer_->invalidate();
    demoTimer_.reset();
    isDemoMode_ = false;
    // Released without connecting: the session opens when something asks it to (pairing, a chosen
    // desktop, recovery, becoming active). A preview keeps it held.
    holdSession(isPreviewMode());
    connectionStatus_ = "OFFLINE";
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
