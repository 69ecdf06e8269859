#pragma once
// Demo mode's simulated desktop: the track that plays on, the system metrics moving along smooth
// curves once a second, and the music transport acting on the simulated player. It changes the
// document the screen shows (handed in on each call) and owns its tick, track and timer. Main thread.
#include "Quorvellan/session/Models.hpp"

#include "platform/loop/MainLoop.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace quorvellan {

class DemoSimulation {
public:
    static constexpr double kDemoInterval = 1.0;

    DemoSimulation() = default;
    ~DemoSimulation() { stop(); }
    DemoSimulation(const DemoSimulation&) = delete;
    DemoSimulation& operator=(const DemoSimulation&) = delete;

    // From the first tick and track again.
    void reset() { tick_ = 0, trackIndex_ = 0; }
    // The 1.0 s tick in the default run-loop mode: it pauses while a scroll view is dragged.
    void start(platform::MainLoop& loop, std::function<void()> onTick);
    void stop();

    // One tick: the playing track one second on (round at its end), new metrics stamped `updatedAt`.
    void advance(QuorvellanState& state, const std::string& updatedAt);
    // The transport: each given value replaces the player's, the rest stays.
    void applyTransport(QuorvellanState& state, std::optional<bool> isPlaying, std::optional<std::int64_t> positionMs,
                        std::optional<std::int64_t> volumePercent) const;
    MusicState musicState(bool isPlaying, std::int64_t positionMs, std::int64_t volumePercent) const;

    int tick() const { return tick_; }
    int trackIndex() const { return trackIndex_; }
    void setTrackIndex(int index) { trackIndex_ = index; }
    const platform::TimerPtr& timer() const { return timer_; }

private:
    int tick_ = 0;
    int trackIndex_ = 0;
    platform::TimerPtr timer_;
};

} // namespace quorvellan
