/*
 * Pure functions that turn dashboard state into numbers and display texts: saturating 64-bit
 * helpers, a playback clock that extrapolates position between reports and steers its rate toward
 * them, time, byte and rate formats, bounded sample histories, lyric line choice with hysteresis
 * and its five-slot layout, and the demo transport's effect. Only SynchronizedPlaybackClock keeps
 * state between calls, and its position stays 0 until synchronize has run once. The lyric timing
 * and the demo volume steps use the saturating helpers so that extreme int64 inputs clamp instead
 * of wrapping.
 */
#include "Quorvellan/dashboard/DashboardRules.hpp"

#include "platform/foundation/DateFormat.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace quorvellan {

namespace {
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// Strips the six C whitespace characters from both ends; an all-space string becomes empty.
std::string trimmed(const std::string& s) {
    auto isSpace = [](unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    std::size_t b = 0, e = s.size();
    while (b < e && isSpace(s[b])) ++b;
    while (e > b && isSpace(s[e - 1])) --e;
    return s.substr(b, e - b);
}

// The NaN test is needed because std::clamp returns NaN unchanged, since every comparison with it
// is false.
double clampUnit(double v) { return std::isnan(v) ? 0 : std::clamp(v, 0.0, 1.0); }
} // namespace

std::int64_t saturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Signed addition can only overflow in the direction of b's sign, so kMax + 1 gives kMax.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? kMax : kMin;
    return r;
}
std::int64_t saturatingSub(std::int64_t a, std::int64_t b) {
    std::int64_t r;
    // Subtraction overflows upward only when b is negative, so 0 - kMin gives kMax.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? kMax : kMin;
    return r;
}
std::uint64_t saturatingAdd(std::uint64_t a, std::uint64_t b) {
    std::uint64_t r;
    if (__builtin_add_overflow(a, b, &r)) return std::numeric_limits<std::uint64_t>::max();
    return r;
}

std::int64_t roundToInt64(double v) {
    if (std::isnan(v)) return 0;
    // 2^63 is exactly representable; anything at or beyond it saturates.
    if (v >= 9223372036854775808.0) return kMax;
    // These bounds keep the cast below within range, because casting an out-of-range double to an
    // integer is undefined.
    if (v <= -9223372036854775808.0) return kMin;
    return std::int64_t(std::round(v));
}

// ---- position clock ----

std::int64_t SynchronizedPlaybackClock::position(double at) const {
    if (!isInitialized) return 0;
    // A time earlier than the last sample never runs the position backwards. Example: base 10000
    // at rate 1.1, two seconds later gives 12200.
    const double elapsed = std::max(0.0, at - sampledAt);
    double p = basePositionMs + playbackRate * elapsed * 1000;
    if (std::isnan(p)) p = 0;
    // A duration of 0 means it is unknown, so only the floor at 0 applies.
    if (durationMs > 0) p = std::clamp(p, 0.0, durationMs);
    else p = std::max(p, 0.0);
    return roundToInt64(p);
}

void SynchronizedPlaybackClock::synchronize(const std::string& key, std::optional<std::int64_t> positionMs,
                                            std::optional<std::int64_t> reportedDuration, bool playing, double at) {
    // Computed before any field is overwritten, so it reflects the previous report's
    // extrapolation.
    const std::int64_t predicted = position(at);
    const double newDuration = reportedDuration && *reportedDuration > 0 ? double(*reportedDuration) : 0;
    const std::int64_t reported = positionMs && *positionMs > 0 ? *positionMs : 0;
    // Smooth tracking only continues when the same track was playing before and still is;
    // otherwise the clock snaps to the report.
    const bool tracking = isInitialized && key == trackKey && isPlaying && playing;
    double rate, candidate;
    if (!tracking) {
        rate = playing ? 1 : 0;
        candidate = double(reported);
    } else if (!positionMs) {
        rate = 1;
        candidate = double(predicted);
    } else {
        // Both are at least 0, so the difference cannot overflow.
        const std::int64_t difference = reported - predicted;
        // Example: predicted 10000, reported 13000, difference 3000 reaches the 2750 threshold, so
        // the clock jumps to 13000.
        if (std::abs(double(difference)) >= kJumpThresholdMs) {
            rate = 1;
            candidate = double(reported);
        } else {
            // The gap is closed by speed, not by a jump. A difference of 1000 gives 1.2, clamped
            // to 1.1; a difference of -250 gives 0.95.
            rate = std::clamp(1 + double(difference) / kSteeringWindowMs, kMinRate, kMaxRate);
            candidate = double(predicted);
        }
    }
    durationMs = newDuration;
    playbackRate = rate;
    basePositionMs = std::max(candidate, 0.0);
    if (newDuration > 0) basePositionMs = std::min(basePositionMs, newDuration);
    sampledAt = at;
    trackKey = key;
    isPlaying = playing;
    isInitialized = true;
}

// ---- music texts ----

std::string trackKey(const MusicState& music) {
    std::vector<std::string> parts;
    for (const auto* field : {&music.title, &music.artist, &music.album})
        if (*field) parts.push_back(trimmed(**field));
    // Unlike the text fields, the duration is added as a plain number, without trimming.
    if (music.durationMs) parts.push_back(std::to_string(*music.durationMs));
    std::string key;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) key += '|';
        key += parts[i];
    }
    return key;
}

std::string timeText(std::int64_t ms) {
    if (ms < 0) ms = 0;
    // Example: 125999 ms gives 2 minutes and 5 seconds, so "2:05". Minutes never roll over into
    // hours.
    const std::int64_t minutes = ms / 60000;
    const std::int64_t seconds = (ms / 1000) % 60;
    std::string s = std::to_string(minutes) + ":";
    if (seconds < 10) s += '0';
    return s + std::to_string(seconds);
}

double progressFraction(std::int64_t positionMs, std::optional<std::int64_t> durationMs) {
    // A duration below 1 returns 0, so the division never uses zero.
    if (!durationMs || *durationMs < 1) return 0;
    const double p = double(std::max<std::int64_t>(0, std::min(positionMs, *durationMs)));
    return clampUnit(p / double(*durationMs));
}

// A field that is present but empty still wins over the later ones.
std::string artistLine(const MusicState& music, const std::string& fallback) {
    if (music.artist) return *music.artist;
    if (music.album) return *music.album;
    if (music.source) return *music.source;
    return fallback;
}

// ---- system ----

std::string formatBytes(std::uint64_t bytes) {
    // Example: 5 × 2^30 bytes gives "5.0 GB"; from 10 upward, no decimal is shown.
    if (bytes == 0) return "0 GB";
    const double x = double(bytes) / 1073741824.0;
    return platform::formatFixed(x, x < 10 ? 1 : 0) + " GB";
}

std::string formatRate(std::uint64_t b) {
    // Steps are decimal (1000), so 2500000 gives "2.5 MB/s".
    if (b < 1000) return std::to_string(b) + " B/s";
    if (b < 1000000) return platform::formatFixed(double(b) / 1000, 0) + " KB/s";
    return platform::formatFixed(double(b) / 1000000, 1) + " MB/s";
}

std::string formatPercent(double value) { return platform::formatFixed(value, 0) + "%"; }
std::string formatTemperature(double value) { return platform::formatFixed(value, 0) + " C"; }

std::vector<double> appendSample(double value, std::vector<double> history) {
    history.push_back(clampUnit(value));
    // Keeps only the newest kHistoryLength entries.
    if (history.size() > kHistoryLength) history.erase(history.begin(), history.end() - kHistoryLength);
    return history;
}

double networkSample(std::uint64_t total) {
    // Total is floored at 1 so log10 gives 0, not -infinity. Example: 10000 B/s gives 4/7 ≈ 0.57.
    return std::min(std::log10(double(std::max<std::uint64_t>(total, 1))) / 7, 1.0);
}

double percentProgress(double percent) {
    if (std::isnan(percent)) return 0;
    return std::clamp(percent, 0.0, 100.0) / 100;
}

PowerCardTexts powerCardTexts(const SystemState& s) {
    PowerCardTexts t;
    t.value = s.batteryPercent ? formatPercent(*s.batteryPercent) : "N/A";
    // No charging state means not applicable unless a source is known; false falls back to the
    // source or "Battery".
    if (!s.batteryIsCharging) t.subtitle = s.powerSource.value_or("Not applicable");
    else if (*s.batteryIsCharging) t.subtitle = "Charging";
    else t.subtitle = s.powerSource.value_or("Battery");
    t.progress = s.batteryPercent ? percentProgress(*s.batteryPercent) : 0;
    return t;
}

// ---- lyrics ----

int stableActiveLineIndex(const std::vector<LyricLine>& lines, std::int64_t p, std::optional<int> previous) {
    const int n = int(lines.size());
    // With one line or none, the answer is 0.
    if (n <= 1) return 0;
    int raw = n - 1;
    for (int i = 0; i < n; ++i) {
        if (lines[i].startMs > p) {
            raw = std::max(0, i - 1);
            break;
        }
    }
    // A missing or out-of-range previous index disables the hold.
    if (!previous || *previous < 0 || *previous >= n) return raw;
    const int prev = *previous;
    if (raw == prev) return raw;
    // Moving forward waits until kForwardHoldMs past the new line's start. Example: new line at
    // 10000 stays on previous until 10180.
    if (raw > prev) return p >= saturatingAdd(lines[raw].startMs, kForwardHoldMs) ? raw : prev;
    // Moving back needs p earlier than the shown line by more than 650. Example: shown line at
    // 20000, p 19500 holds, p 19300 goes back.
    return p < saturatingSub(lines[prev].startMs, kBackwardToleranceMs) ? raw : prev;
}

LyricSlotPlan lyricSlotPlan(const std::vector<LyricLine>& lines, int index) {
    LyricSlotPlan plan;
    for (int i = 0; i < 5; ++i) {
        // Slots 0..4 map to lines index-2..index+2; slots beyond either end keep empty text but
        // still get their distance.
        const long line = long(index) + i - 2;
        plan[i].distance = std::abs(i - 2);
        if (line >= 0 && line < long(lines.size())) {
            plan[i].text = lines[std::size_t(line)].text;
            plan[i].active = i == 2;
        }
    }
    return plan;
}

LyricSlotPlan unavailableSlotPlan() {
    LyricSlotPlan plan;
    for (int i = 0; i < 5; ++i) {
        // The three message lines fill the top slots, the first one active; distance counts down
        // from the top.
        plan[i].text = i <= 2 ? kUnavailableTexts[i] : "";
        plan[i].active = i == 0;
        plan[i].distance = i;
    }
    return plan;
}

// ---- demo transport ----

const char* mediaCommand(TransportAction action) {
    switch (action) {
    case TransportAction::previousTrack: return "previous";
    case TransportAction::playPause: return "play_pause";
    case TransportAction::nextTrack: return "next";
    case TransportAction::volumeDown: return "volume_down";
    case TransportAction::volumeMute: return "mute";
    case TransportAction::volumeUp: return "volume_up";
    }
    return "";
}

DemoMusicChange demoTransport(TransportAction action, int index, const MusicState& music) {
    DemoMusicChange c;
    c.demoTrackIndex = index;
    const std::int64_t volume = music.volumePercent.value_or(kDemoDefaultVolume);
    switch (action) {
    case TransportAction::previousTrack:
        // The index is first brought into 0..2, so negatives work; adding 2 mod 3 steps back.
        // Example: index 0 gives 2, and -1 gives 1.
        c.demoTrackIndex = ((index % 3 + 3) % 3 + 2) % 3;
        c.positionMs = 0;
        break;
    case TransportAction::nextTrack:
        c.demoTrackIndex = ((index % 3 + 3) % 3 + 1) % 3;
        c.positionMs = 0;
        break;
    // Only the fields set in a case are engaged; the rest stay empty.
    case TransportAction::playPause: c.isPlaying = !music.isPlaying; break;
    // Steps from the current volume, or from 62 when none is present; 62 gives 57.
    case TransportAction::volumeDown: c.volumePercent = saturatingSub(volume, 5); break;
    case TransportAction::volumeUp: c.volumePercent = saturatingAdd(volume, 5); break;
    case TransportAction::volumeMute:
        // Exactly 0 restores the default volume; any other value, including none, mutes to 0.
        c.volumePercent = music.volumePercent && *music.volumePercent == 0 ? kDemoDefaultVolume : 0;
        break;
    }
    return c;
}

} // namespace quorvellan
