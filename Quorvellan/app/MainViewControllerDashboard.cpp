// What the dashboard pages act through: haptics for demo taps and the simulated player.
#include "Quorvellan/app/MainViewController.hpp"

namespace quorvellan {

void MainViewController::playLightImpact() {
    if (env_.haptics) env_.haptics->impactOccurred(platform::ImpactStyle::light);
}

void MainViewController::updateDemoMusic(std::optional<bool> isPlaying, std::optional<std::int64_t> positionMs,
                                         std::optional<std::int64_t> volumePercent) {
    if (!isDemoMode_ || !currentState_) return;
    demo_.applyTransport(*currentState_, isPlaying, positionMs, volumePercent);
    if (env_.surfaces.dashboard) env_.surfaces.dashboard->renderMusic(currentState_->music);
}

} // namespace quorvellan
