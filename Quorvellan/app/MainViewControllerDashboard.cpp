// What the dashboard pages act through: haptics for demo taps and the simulated player.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/dashboard/PreviewDocuments.hpp"

namespace quorvellan {

void MainViewController::playLightImpact() {
    if (env_.haptics) env_.haptics->impactOccurred(platform::ImpactStyle::light);
}

void MainViewController::updateDemoMusic(std::optional<bool> isPlaying, std::optional<std::int64_t> positionMs,
                                         std::optional<std::int64_t> volumePercent) {
    if (!isDemoMode_ || !currentState_) return;
    const auto& music = currentState_->music;
    currentState_->music = quorvellan::demoMusicState(demoTrackIndex_, isPlaying.value_or(music.isPlaying),
                                          positionMs ? positionMs : std::optional<std::int64_t>(music.positionMs.value_or(0)),
                                          volumePercent.value_or(music.volumePercent.value_or(62)));
    if (env_.surfaces.dashboard) env_.surfaces.dashboard->renderMusic(currentState_->music);
}

} // namespace quorvellan
