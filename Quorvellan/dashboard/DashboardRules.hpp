#pragma once
// The dashboard's arithmetic and texts, apart from any view: the music position clock, the track
// key and time texts, the metric formats and sample histories, the power card's texts, the lyric
// line choice and its five slots, and the demo transport's effect. Nothing here draws.
#include "Quorvellan/session/Models.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

// Saturating 64-bit arithmetic for times that come from the desktop (any int64 may arrive).
std::int64_t saturatingAdd(std::int64_t a, std::int64_t b);
std::int64_t saturatingSub(std::int64_t a, std::int64_t b);
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b);
// Nearest whole number, halves away from zero, clamped into the int64 range (NaN -> 0).
std::int64_t roundToInt64(double v);

// Turns sparse position reports into a smoothly advancing position (a plain value).
struct SynchronizedPlaybackClock {
    std::string trackKey;
    double basePositionMs = 0;
    double sampledAt = 0;
    double durationMs = 0;
    double playbackRate = 0;
    bool isPlaying = false;
    bool isInitialized = false;

    static constexpr double kJumpThresholdMs = 2750;
    static constexpr double kSteeringWindowMs = 5000;
    static constexpr double kMinRate = 0.9;
    static constexpr double kMaxRate = 1.1;

    void synchronize(const std::string& key, std::optional<std::int64_t> positionMs,
                     std::optional<std::int64_t> durationMs, bool isPlaying, double at);
    std::int64_t position(double at) const;

    friend bool operator==(const SynchronizedPlaybackClock&, const SynchronizedPlaybackClock&) = default;
};

// Title, artist, album and duration (those present, each trimmed) joined with "|".
std::string trackKey(const MusicState& music);
// "%d:%02d" of whole minutes and seconds; negative times show as 0:00.
std::string timeText(std::int64_t ms);
// Progress of a position through a duration, in [0, 1] (0 without a positive duration).
double progressFraction(std::int64_t positionMs, std::optional<std::int64_t> durationMs);
// The first present of artist, album, source; else the fallback.
std::string artistLine(const MusicState& music, const std::string& fallback);

// ---- system page ----
std::string formatBytes(std::uint64_t bytes);
std::string formatRate(std::uint64_t bytesPerSecond);
std::string formatPercent(double value);     // "%.0f%%"
std::string formatTemperature(double value); // "%.0f C"
// value clamped to [0, 1] (NaN -> 0) appended; the oldest dropped past 48 entries.
inline constexpr std::size_t kHistoryLength = 48;
std::vector<double> appendSample(double value, std::vector<double> history);
// Network total on the log scale: 1 B/s is 0, 10 MB/s and up is 1.
double networkSample(std::uint64_t totalBytesPerSecond);
// Percent value clamped to [0, 100] / 100 (NaN -> 0).
double percentProgress(double percent);

struct PowerCardTexts {
    std::string value;
    std::string subtitle;
    double progress = 0;
    friend bool operator==(const PowerCardTexts&, const PowerCardTexts&) = default;
};
PowerCardTexts powerCardTexts(const SystemState& system);

// ---- lyrics ----
inline constexpr std::int64_t kForwardHoldMs = 180;
inline constexpr std::int64_t kBackwardToleranceMs = 650;
// The line to show at a position, holding the shown line (previous) against small corrections.
// lines must not be empty.
int stableActiveLineIndex(const std::vector<LyricLine>& lines, std::int64_t positionMs, std::optional<int> previous);

struct LyricSlot {
    std::string text;
    bool active = false;
    int distance = 0;
    friend bool operator==(const LyricSlot&, const LyricSlot&) = default;
};
using LyricSlotPlan = std::array<LyricSlot, 5>;
// The five slots around the active line (middle slot = active).
LyricSlotPlan lyricSlotPlan(const std::vector<LyricLine>& lines, int activeIndex);
// The unavailable message from the top slot down.
LyricSlotPlan unavailableSlotPlan();
inline constexpr const char* kUnavailableTexts[3] = {"Lyrics unavailable", "Add synced .lrc files on desktop",
                                                     "Tolvaren will animate them here"};

// ---- demo transport ----
enum class TransportAction { previousTrack, playPause, nextTrack, volumeDown, volumeMute, volumeUp };
const char* mediaCommand(TransportAction action);
struct DemoMusicChange {
    int demoTrackIndex = 0;
    std::optional<bool> isPlaying;
    std::optional<std::int64_t> positionMs;
    std::optional<std::int64_t> volumePercent;
    friend bool operator==(const DemoMusicChange&, const DemoMusicChange&) = default;
};
inline constexpr std::int64_t kDemoDefaultVolume = 62;
DemoMusicChange demoTransport(TransportAction action, int demoTrackIndex, const MusicState& music);

} // namespace quorvellan
