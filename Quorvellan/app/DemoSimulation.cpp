/*
 * Drives demo mode's repeating timer and rewrites the music and system parts of the shown state.
 * The music state itself comes from demoMusicState, built from the current track index.
 */
#include "Quorvellan/app/DemoSimulation.hpp"

#include "Quorvellan/dashboard/PreviewDocuments.hpp"

#include <cmath>

namespace quorvellan {

// Any earlier timer is stopped first, so calling start twice never leaves two timers firing.
void DemoSimulation::start(platform::MainLoop& loop, std::function<void()> onTick) {
    stop();
    timer_ = loop.scheduleTimer(platform::Seconds(kDemoInterval), true, platform::RunLoopMode::Default,
                                [onTick = std::move(onTick)](platform::Timer&) { onTick(); });
}

// Without a timer, this only clears the already empty pointer.
void DemoSimulation::stop() {
    if (timer_) timer_->invalidate();
    timer_.reset();
}

MusicState DemoSimulation::musicState(bool isPlaying, std::int64_t positionMs, std::int64_t volumePercent) const {
    return quorvellan::demoMusicState(trackIndex_, isPlaying, positionMs, volumePercent);
}

void DemoSimulation::advance(QuorvellanState& state, const std::string& updatedAt) {
    ++tick_;
    // Dividing by 7 slows the curves down. For example, cpu is 30 + 13·sin(t): it is 30 at tick 0
    // and about 43 at tick 11, where t ≈ 1.57.
    const double t = tick_ / 7.0;

    const auto& music = state.music;
    std::int64_t position = music.positionMs.value_or(0);
    if (music.isPlaying) {
        // A missing or non-positive duration falls back to kDemoTrackDurationMs, which also keeps
        // the modulo below from dividing by zero. For example, at 179,500 ms of a 180,000 ms
        // track, the next tick gives 500.
        const std::int64_t duration = music.durationMs && *music.durationMs > 0 ? *music.durationMs : kDemoTrackDurationMs;
        position = (position + 1000) % duration;
    }
    // The volume defaults to 62 when the state has none.
    state.music = musicState(music.isPlaying, position, music.volumePercent.value_or(62));

    SystemState system;
    system.cpuPercent = 30 + 13 * std::sin(t);
    system.memoryUsedBytes = 8'600'000'000;
    system.memoryTotalBytes = 16'000'000'000;
    system.memoryPercent = 54 + 2 * std::sin(t / 2);
    // 1 + sin stays between 0 and 2, so rx ranges over 300,000..660,000 and tx over
    // 50,000..134,000 bytes/s, never negative before the unsigned cast.
    system.networkRxBytesPerSec = std::uint64_t(300'000 + 180'000 * (1 + std::sin(1.7 * t)));
    system.networkTxBytesPerSec = std::uint64_t(50'000 + 42'000 * (1 + std::cos(t)));
    system.cpuTemperatureCelsius = 52 + 4 * std::sin(t / 2);
    system.gpuTemperatureCelsius = 47 + 3 * std::cos(t / 2);
    system.batteryPercent = 87;
    system.batteryIsCharging = true;
    system.powerSource = "AC Power";
    system.updatedAt = updatedAt;
    state.system = system;
}

void DemoSimulation::applyTransport(QuorvellanState& state, std::optional<bool> isPlaying,
                                    std::optional<std::int64_t> positionMs, std::optional<std::int64_t> volumePercent) const {
    const auto& music = state.music;
    // A given position replaces the old one; otherwise the current position is kept, or 0 if there
    // is none. isPlaying and the volume fall back the same way.
    state.music = quorvellan::demoMusicState(trackIndex_, isPlaying.value_or(music.isPlaying),
                                             positionMs ? positionMs : std::optional<std::int64_t>(music.positionMs.value_or(0)),
                                             volumePercent.value_or(music.volumePercent.value_or(62)));
}

} // namespace quorvellan
