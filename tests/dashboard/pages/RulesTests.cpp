/*
 * Table-driven checks of the dashboard's pure rules, each calling a free function or a small type
 * and comparing exact results. The playback clock predicts the track position between reports,
 * steering its rate for small gaps and jumping for large ones. Other groups cover music and system
 * text formats, bounded sample history, lyric line choice with hysteresis and slot plans, the demo
 * transport table, and date formatting. Cases at the int64 and uint64 limits pin saturation
 * instead of wraparound.
 */
#include "Quorvellan/dashboard/DashboardRules.hpp"

#include "platform/foundation/DateFormat.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace quorvellan;

namespace {

// Limits used to probe overflow in the clock, text and lyric rules.
constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
constexpr auto kMin = std::numeric_limits<std::int64_t>::min();

// A clock synchronized once under key "A" as playing, anchored at pos ms at time at (in seconds);
// the duration defaults to 200,000 ms.
SynchronizedPlaybackClock playing(std::int64_t pos, double at, std::optional<std::int64_t> dur = 200000) {
    SynchronizedPlaybackClock c;
    c.synchronize("A", pos, dur, true, at);
    return c;
}

TEST(PlaybackClock, WorkedExamples) {
    SynchronizedPlaybackClock fresh;
    // A clock that was never synchronized reports 0 however late it is read.
    EXPECT_EQ(fresh.position(1e9), 0);

    auto c = playing(10000, 100);
    // 1.5 s at rate 1 adds 1,500 ms to the anchor of 10,000.
    EXPECT_EQ(c.position(101.5), 11500);
    EXPECT_EQ(c.position(99), 10000); // no negative elapsed time

    // report is the position sent at t = 102, rate is the steering the clock picks, and at103 is
    // its prediction one second later.
    struct Case {
        const char* name;
        std::optional<std::int64_t> report;
        double rate;
        std::int64_t at103;
    };
    // At t = 102 the clock predicts 12,000.
    const Case cases[] = {
        {"steer capped at 1.1", 12600, 1.1, 13100},
        {"2,749 steers", 14749, 1.1, 13100},
        {"2,750 jumps", 14750, 1.0, 15750},
        {"3,000 jumps", 15000, 1.0, 16000},
        {"behind steers down", 11750, 0.95, 12950},
        {"missing position keeps the prediction", std::nullopt, 1.0, 13000},
    };
    // Measured against the predicted 12,000: a gap below 2,750 ms keeps the prediction as the
    // anchor and changes only the rate, to 1.1 when ahead and 0.95 when behind. A gap of 2,750 or
    // more jumps to the report. So 12,600 gives 12,000 + 1.1 × 1,000 = 13,100, while 14,750 gives
    // 14,750 + 1,000 = 15,750.
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        auto clock = playing(10000, 100);
        clock.synchronize("A", k.report, 200000, true, 102);
        EXPECT_DOUBLE_EQ(clock.playbackRate, k.rate);
        EXPECT_EQ(clock.position(103), k.at103);
    }
}

TEST(PlaybackClock, PauseResumeKeyAndClamps) {
    auto c = playing(10000, 100);
    // A paused report freezes the position at 42,000 no matter how late it is read.
    c.synchronize("A", 42000, 200000, false, 101);
    EXPECT_EQ(c.position(500), 42000);
    c.synchronize("A", 42000, 200000, true, 600); // resume restarts at the report
    // Resuming drops any earlier steering back to rate 1.
    EXPECT_EQ(c.playbackRate, 1);
    EXPECT_EQ(c.position(601), 43000);

    auto k = playing(10000, 100);
    k.synchronize("B", 11000, 200000, true, 101); // a new key restarts however close
    EXPECT_EQ(k.position(101), 11000);

    auto d = playing(250000, 0, 200000); // anchored at the duration
    EXPECT_EQ(d.position(0), 200000);
    // The position never passes the duration, even 50 s later.
    EXPECT_EQ(d.position(50), 200000);
    auto open = playing(250000, 0, 0); // no duration: no upper bound
    // A zero duration counts as none: 250,000 + 10,000 = 260,000.
    EXPECT_EQ(open.position(10), 260000);
    auto negative = playing(-5, 0, -1);
    // A negative position and a negative duration are both clamped to 0.
    EXPECT_EQ(negative.position(0), 0);
    EXPECT_EQ(negative.durationMs, 0);
}

TEST(PlaybackClock, ExtremesNeitherOverflowNorWrap) {
    auto c = playing(kMax, 0, std::nullopt);
    EXPECT_EQ(c.position(1e12), kMax); // saturates instead of wrapping
    c.synchronize("A", kMin, kMax, true, 1);
    // Even from an anchor saturated at kMax, a kMin report must not read back as negative.
    EXPECT_GE(c.position(2), 0);
    auto d = playing(kMax - 10, 0, kMax);
    // A report of 0 against a prediction near kMax is far beyond the steering range, so the clock
    // jumps to it at rate 1.
    d.synchronize("A", 0, kMax, true, 1);
    EXPECT_EQ(d.playbackRate, 1);
    EXPECT_EQ(d.position(1), 0);
}

TEST(MusicTexts, KeyTimeAndArtistLine) {
    MusicState m;
    m.title = "Song";
    m.album = " Album ";
    m.durationMs = 180000;
    // Title, artist, album and duration are joined by "|" after trimming; a missing artist leaves
    // out its field, but a blank one keeps an empty field.
    EXPECT_EQ(trackKey(m), "Song|Album|180000");
    m.artist = "  \n";
    EXPECT_EQ(trackKey(m), "Song||Album|180000"); // empty after trimming stays

    struct T {
        std::int64_t ms;
        const char* text;
    };
    // Minutes never roll into hours (75:03), seconds are truncated (59,999 ms reads 0:59), a
    // negative time reads 0:00, and kMax divides out without overflow.
    for (const auto& t : {T{0, "0:00"}, T{59999, "0:59"}, T{75 * 60000 + 3000, "75:03"}, T{-1, "0:00"},
                          T{kMax, "153722867280912:55"}})
        EXPECT_EQ(timeText(t.ms), t.text) << t.ms;

    MusicState none;
    EXPECT_EQ(artistLine(none, "Unknown artist"), "Unknown artist");
    none.source = "Radio";
    EXPECT_EQ(artistLine(none, "x"), "Radio");
    none.album = "Album";
    // With no artist, the album wins over the source, and the placeholder comes last.
    EXPECT_EQ(artistLine(none, "x"), "Album");

    // The fraction is clamped to 0..1, a zero or missing duration gives 0, and kMax over kMax
    // stays exactly 1.
    EXPECT_EQ(progressFraction(50, 0), 0);
    EXPECT_EQ(progressFraction(50, std::nullopt), 0);
    EXPECT_EQ(progressFraction(300, 200), 1);
    EXPECT_EQ(progressFraction(-5, 200), 0);
    EXPECT_EQ(progressFraction(kMax, kMax), 1);
}

TEST(SystemFormats, BytesRatesAndNumbers) {
    struct B {
        std::uint64_t v;
        const char* text;
    };
    // The byte units are powers of 1024: 2^33 shows "8.0 GB", 2^34 shows "16 GB", and
    // 10,200,547,328 is 9.5. The uint64 maximum divides down to 17179869184.
    for (const auto& b : {B{0, "0 GB"}, B{8589934592ull, "8.0 GB"}, B{17179869184ull, "16 GB"}, B{10200547328ull, "9.5 GB"},
                          B{std::numeric_limits<std::uint64_t>::max(), "17179869184 GB"}})
        EXPECT_EQ(formatBytes(b.v), b.text) << b.v;
    // Rates use powers of 1000. KB/s shows whole numbers rounded half to even (2500 gives 2, 3500
    // gives 4), and 999,999 stays at "1000 KB/s". From 1,000,000 upward the unit is MB/s with one
    // decimal.
    for (const auto& r : {B{999, "999 B/s"}, B{1000, "1 KB/s"}, B{999999, "1000 KB/s"}, B{1000000, "1.0 MB/s"},
                          B{12345678, "12.3 MB/s"}, B{2500, "2 KB/s"}, B{3500, "4 KB/s"}})
        EXPECT_EQ(formatRate(r.v), r.text) << r.v;
    EXPECT_EQ(formatPercent(37.4), "37%");
    EXPECT_EQ(formatPercent(150), "150%");
    EXPECT_EQ(formatPercent(-5), "-5%");
    EXPECT_EQ(formatPercent(0.5), "0%"); // ties to even, like printf
    EXPECT_EQ(formatTemperature(56.2), "56 C");
    // The percent is mapped to 0..1 with clamping at both ends.
    EXPECT_EQ(percentProgress(150), 1);
    EXPECT_EQ(percentProgress(-5), 0);
}

TEST(SystemFormats, FixedIgnoresTheProcessLocale) {
    // setlocale's returned text can be overwritten by the next call, so it is copied before
    // switching. The comma-decimal locale is tried only if it is installed, and the saved name is
    // restored afterwards.
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = old ? old : "C";
    if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        EXPECT_EQ(platform::formatFixed(9.5, 1), "9.5");
        std::setlocale(LC_NUMERIC, saved.c_str());
    }
    // Ties round to even: 2.5 gives 2 and 3.5 gives 4.
    EXPECT_EQ(platform::formatFixed(2.5, 0), "2");
    EXPECT_EQ(platform::formatFixed(3.5, 0), "4");
}

TEST(Formats, Iso8601InUtcWholeSeconds) {
    EXPECT_EQ(platform::iso8601Utc(0), "1970-01-01T00:00:00Z");
    // The input is microseconds since the epoch; the trailing 999,999 µs are truncated, not
    // rounded up into the next second.
    EXPECT_EQ(platform::iso8601Utc(1'797'098'400'999'999), "2026-12-12T18:00:00Z"); // fraction dropped
}

TEST(SystemHistory, SamplesAndPower) {
    std::vector<double> h;
    // The history keeps at most 48 values; values are clamped to 0..1, and NaN becomes 0.
    for (int i = 0; i < 48; ++i) h = appendSample(i / 100.0, std::move(h));
    EXPECT_EQ(h.size(), 48u);
    h = appendSample(0.99, std::move(h));
    EXPECT_EQ(h.size(), 48u);
    EXPECT_DOUBLE_EQ(h.front(), 0.01); // the 49th drops the first
    EXPECT_DOUBLE_EQ(h.back(), 0.99);
    EXPECT_EQ(appendSample(std::nan(""), {}).back(), 0);
    EXPECT_EQ(appendSample(7, {}).back(), 1);

    EXPECT_EQ(networkSample(0), 0);
    // The bytes per second map to 0..1; 4/7 matches log10(10,000) / 7, and 100,000,000 is capped
    // at 1.
    EXPECT_DOUBLE_EQ(networkSample(10000), 4.0 / 7);
    EXPECT_EQ(networkSample(100000000), 1);
    const auto max = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(saturatingAdd(max, max), max); // rx + tx never wraps to a small rate
    EXPECT_EQ(networkSample(saturatingAdd(max, std::uint64_t(1))), 1);

    // Each row holds the battery inputs and the expected value text, subtitle and bar fraction.
    struct P {
        std::optional<double> percent;
        std::optional<bool> charging;
        std::optional<std::string> source;
        PowerCardTexts expected;
    };
    const P cases[] = {
        {std::nullopt, std::nullopt, std::nullopt, {"N/A", "Not applicable", 0}},
        {87, true, "AC Power", {"87%", "Charging", 0.87}},
        {40, false, std::nullopt, {"40%", "Battery", 0.4}},
        {40, false, "UPS", {"40%", "UPS", 0.4}},
        {120, std::nullopt, "AC Power", {"120%", "AC Power", 1}},
    };
    // With no percent the card reads "N/A". Charging wins over the source text, a discharging
    // battery with no source reads "Battery", and a reading of 120% fills the bar only to 1.
    for (const auto& c : cases) {
        SystemState s;
        s.batteryPercent = c.percent;
        s.batteryIsCharging = c.charging;
        s.powerSource = c.source;
        EXPECT_EQ(powerCardTexts(s), c.expected) << c.expected.subtitle;
    }
}

std::vector<LyricLine> lines(std::initializer_list<std::int64_t> starts) {
    std::vector<LyricLine> out;
    int i = 0;
    for (auto s : starts) out.push_back({s, std::nullopt, "line " + std::to_string(i++)});
    return out;
}

// Once a line is active, the next one takes over only 180 ms after its start (5,180, not 5,100).
// The line before it returns only when the position is more than 650 ms before the current line's
// start (4,349, not 4,350). With no previous index, or one out of range such as 7, the plain start
// times decide; positions before the first line give 0.
TEST(Lyrics, LineChoiceWithHysteresis) {
    const auto l = lines({0, 5000, 9000});
    struct Case {
        std::int64_t p;
        std::optional<int> prev;
        int expected;
    };
    const Case cases[] = {
        {4000, std::nullopt, 0}, {5100, 0, 0},  {5180, 0, 1},  {4500, 1, 1},  {4350, 1, 1},
        {4349, 1, 0},            {-50, std::nullopt, 0}, {99999, std::nullopt, 2}, {7000, 7, 1},
        {9179, 1, 1},            {9180, 1, 2},  {kMin, 2, 0},  {kMax, 0, 2},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stableActiveLineIndex(l, c.p, c.prev), c.expected) << c.p << " prev " << c.prev.value_or(-1);
    // A single line starting later than the position is still chosen.
    EXPECT_EQ(stableActiveLineIndex(lines({5000}), 0, std::nullopt), 0);
    // Start times at the int64 edges saturate instead of wrapping.
    const auto edges = lines({kMin, kMax});
    EXPECT_EQ(stableActiveLineIndex(edges, kMax, 0), 1);
    EXPECT_EQ(stableActiveLineIndex(edges, 0, 1), 0);
}

// There are five slots, and the int is each slot's distance from the highlighted one. Around the
// active line in slot 2, blank slots fill in before the first line.
TEST(Lyrics, SlotPlans) {
    const auto l = lines({0, 5000, 9000});
    const auto plan = lyricSlotPlan(l, 0);
    EXPECT_EQ(plan[0], (LyricSlot{"", false, 2}));
    EXPECT_EQ(plan[1], (LyricSlot{"", false, 1}));
    EXPECT_EQ(plan[2], (LyricSlot{"line 0", true, 0}));
    EXPECT_EQ(plan[3], (LyricSlot{"line 1", false, 1}));
    EXPECT_EQ(plan[4], (LyricSlot{"line 2", false, 2}));
    const auto u = unavailableSlotPlan();
    // In the unavailable plan the message sits in the top slot, and the distances count down from
    // it.
    EXPECT_EQ(u[0], (LyricSlot{"Lyrics unavailable", true, 0}));
    EXPECT_EQ(u[2], (LyricSlot{"Tolvaren will animate them here", false, 2}));
    EXPECT_EQ(u[4], (LyricSlot{"", false, 4}));
}

// Changing track wraps the index (0 back to 2, and 2 on to 0) and sets the third field to 0.
// Play/pause flips the playing flag, and volume moves in steps of 5, with a missing volume read as
// 62. Mute goes to 0 from any volume other than 0, and from 0 it restores 62.
TEST(DemoTransport, Table) {
    MusicState m;
    m.isPlaying = true;
    struct Case {
        TransportAction action;
        int index;
        std::optional<std::int64_t> volume;
        DemoMusicChange expected;
    };
    const Case cases[] = {
        {TransportAction::previousTrack, 0, 50, {2, std::nullopt, 0, std::nullopt}},
        {TransportAction::nextTrack, 2, 50, {0, std::nullopt, 0, std::nullopt}},
        {TransportAction::playPause, 1, 50, {1, false, std::nullopt, std::nullopt}},
        {TransportAction::volumeDown, 0, std::nullopt, {0, std::nullopt, std::nullopt, 57}},
        {TransportAction::volumeUp, 0, 98, {0, std::nullopt, std::nullopt, 103}},
        {TransportAction::volumeMute, 0, 0, {0, std::nullopt, std::nullopt, 62}},
        {TransportAction::volumeMute, 0, std::nullopt, {0, std::nullopt, std::nullopt, 0}},
        {TransportAction::volumeMute, 0, 30, {0, std::nullopt, std::nullopt, 0}},
    };
    for (const auto& c : cases) {
        m.volumePercent = c.volume;
        EXPECT_EQ(demoTransport(c.action, c.index, m), c.expected) << mediaCommand(c.action);
    }
}

TEST(DateFormat, PatternLocaleZoneAndRootUpperCase) {
    platform::DateFormatter f;
    f.setLocale("en_GB");
    f.setTimeZone("Europe/Berlin");
    const std::int64_t thursday = 1796910600LL * 1000000; // 2026-12-10 13:50 UTC
    f.setDateFormat("EEEE  d MMM yyyy");
    EXPECT_EQ(platform::upperCasedRoot(f.string(thursday)), "THURSDAY  10 DEC 2026");
    f.setDateFormat("EEE  d MMM yyyy");
    EXPECT_EQ(platform::upperCasedRoot(f.string(thursday)), "THU  10 DEC 2026");
    const auto hm = f.hourMinute(thursday);
    // Berlin's one-hour winter offset turns 13:50 UTC into 14:50.
    EXPECT_EQ(hm.hour, 14);
    EXPECT_EQ(hm.minute, 50);
    f.setLocale("tr_TR");
    f.setDateFormat("EEEE");
    // Root-locale upper case: the Turkish dotted i is not applied to the Latin letters.
    EXPECT_EQ(platform::upperCasedRoot("istanbul"), "ISTANBUL");
    // "ß" upper-cases to "SS", so the result can be longer than its input.
    EXPECT_EQ(platform::upperCasedRoot("straße"), "STRASSE");
}

} // namespace
