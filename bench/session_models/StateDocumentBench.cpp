// Typed decoding and merging of a realistic state document next to a bare Boost.JSON parse of the
// same text. The typed path is parse + all-or-nothing decode + merge into the kept document; the
// ratio against the bare parse is printed at the end (measured interleaved, best of several rounds).
#include "Quorvellan/session/Models.hpp"
#include "bench/support/BenchRun.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <vector>
#include <cstdio>

using namespace quorvellan;

namespace {

// Builds the same fixed document on every call: 2 profiles of 2 pages each, with 24 buttons on
// profile-0's page-0 and 8 on each other page (24 + 8 + 8 + 8 = 48 buttons), plus music, 60 lyric
// lines, system figures and two devices. Because of this, the snapshot and the patch texts carry
// identical state.
QuorvellanState realisticState() {
    QuorvellanState s;
    s.desktopPlatform = "macOS";
    // Two profiles; the active one has a 24-button page and a second page.
    for (int p = 0; p < 2; ++p) {
        Profile profile{"profile-" + std::to_string(p), "Profile " + std::to_string(p), "page-0", {}};
        for (int g = 0; g < 2; ++g) {
            DeckPage page{"page-" + std::to_string(g), "Page " + std::to_string(g), 6, {}};
            const int buttons = (p == 0 && g == 0) ? 24 : 8;
            for (int b = 0; b < buttons; ++b) {
                DeckButton button{"button-" + std::to_string(p) + "-" + std::to_string(g) + "-" + std::to_string(b),
                                  "Action " + std::to_string(b), std::nullopt, std::nullopt};
                // Optional fields vary with the index, so the decoder meets them both present and
                // absent. b % 3 == 0 gets an app icon, 1 a builtin icon and 2 none; even buttons
                // get a colour. For example, b = 3 has an app icon and no colour, and b = 4 has
                // the builtin icon and a colour.
                if (b % 3 == 0) button.iconAssetId = "app-icon-com.example.app" + std::to_string(b);
                else if (b % 3 == 1) button.iconAssetId = "builtin:copy";
                if (b % 2 == 0) button.color = "#2a6df4";
                page.buttons.push_back(std::move(button));
            }
            profile.pages.push_back(std::move(page));
        }
        s.profiles.push_back(std::move(profile));
    }
    s.activeProfileId = "profile-0";
    s.music = MusicState{true, true, "A Longer Song Title (Extended Mix)", "Some Artist feat. Another",
                         "The Album Name", "artwork-8f3a9c2e", 245000, 61234, 65, "Music"};
    LyricsState lyrics{true, "ready", "LyricService", {}};
    for (int i = 0; i < 60; ++i)
        lyrics.lines.push_back(LyricLine{i * 4000, i * 4000 + 3800,
                                         "This is lyric line number " + std::to_string(i) + ", sung with feeling"});
    s.lyrics = std::move(lyrics);
    s.system = SystemState{23.7, 12884901888ull, 34359738368ull, 37.5, 1250000, 48000, 61.5, 55.0, 82.0,
                           true, "AC Power", "2024-05-01T10:00:00Z"};
    s.devices = std::vector<Device>{{"d1", "Studio Desktop", "macos"}, {"d2", "Tablet", "ios"}};
    return s;
}

// The whole state is wrapped as a state.snapshot message, and the result of serializeJson is
// unwrapped with value().
std::string snapshotText() {
    boost::json::object o;
    o["type"] = "state.snapshot";
    o["state"] = realisticState().toJson();
    return platform::serializeJson(o).value();
}

// This is the same state as the snapshot under the type state.patch, so the merge benchmark
// applies a patch that carries every field.
std::string patchText() {
    boost::json::object o;
    o["type"] = "state.patch";
    o["state"] = realisticState().toJson();
    return platform::serializeJson(o).value();
}

// The text is built on the first call and kept for the life of the process. Every benchmark after
// that reads the same string.
const std::string& snapshot() {
    static const std::string text = snapshotText();
    return text;
}
const std::string& patch() {
    static const std::string text = patchText();
    return text;
}

// This is the baseline: Boost.JSON with its default allocation. Bytes processed are iterations
// times the text size, so throughput compares across the benchmarks.
void BM_BareParse(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(boost::json::parse(snapshot()));
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * snapshot().size()));
}
BENCHMARK(BM_BareParse);

void BM_BareParseArena(benchmark::State& st) {
    for (auto _ : st) {
        // A fresh arena is made for each iteration, so all of a parse's memory is released
        // together when the arena goes out of scope.
        boost::json::monotonic_resource arena;
        benchmark::DoNotOptimize(boost::json::parse(snapshot(), &arena));
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * snapshot().size()));
}
BENCHMARK(BM_BareParseArena);

// The parser every link uses: the arena parse, with reals read again to the nearest double.
void BM_NearestNumberParse(benchmark::State& st) {
    for (auto _ : st) benchmark::DoNotOptimize(platform::parseJson(snapshot()));
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * snapshot().size()));
}
BENCHMARK(BM_NearestNumberParse);

void BM_TypedSnapshot(benchmark::State& st) {
    // kept starts empty and is passed to every call with the same snapshot text.
    std::optional<QuorvellanState> kept;
    for (auto _ : st) {
        auto outcome = applyStateMessage(kept, snapshot());
        benchmark::DoNotOptimize(outcome);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * snapshot().size()));
}
BENCHMARK(BM_TypedSnapshot);

void BM_TypedPatchMerge(benchmark::State& st) {
    // kept starts out holding the same state the patch carries.
    std::optional<QuorvellanState> kept = realisticState();
    for (auto _ : st) {
        auto outcome = applyStateMessage(kept, patch());
        benchmark::DoNotOptimize(outcome);
    }
    st.SetBytesProcessed(static_cast<std::int64_t>(st.iterations() * patch().size()));
}
BENCHMARK(BM_TypedPatchMerge);

// This thread's CPU time: on a shared machine, time spent waiting for a core is not the code's.
double threadCpuNs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    // Seconds and nanoseconds are combined into nanoseconds; for example, 1 s and 500 ns give 1e9
    // + 500.
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Best time per operation of each candidate, measured in interleaved rounds so that a slow spell of
// the machine falls on all of them alike.
std::vector<double> bestNsPerOp(const std::vector<std::function<void()>>& candidates, int iterations) {
    // Starting at 1e300 makes the first round's figure always replace the start value.
    std::vector<double> best(candidates.size(), 1e300);
    // Each of the 15 rounds runs every candidate `iterations` times in turn and keeps the lowest
    // CPU time per operation. For example, 2 ms of CPU over 200 runs gives 10000 ns.
    for (int round = 0; round < 15; ++round)
        for (std::size_t c = 0; c < candidates.size(); ++c) {
            const double t0 = threadCpuNs();
            for (int i = 0; i < iterations; ++i) candidates[c]();
            best[c] = std::min(best[c], (threadCpuNs() - t0) / iterations);
        }
    return best;
}

// Six candidates are measured at 200 runs per round: bare parse, arena parse, parseJson, parseJson
// into a local arena, typed snapshot and typed patch. The last two share kept by reference, so
// each one sees whatever the other left in it.
void printRatios() {
    std::optional<QuorvellanState> kept = realisticState();
    const auto t = bestNsPerOp(
        {[] { benchmark::DoNotOptimize(boost::json::parse(snapshot())); },
         [] {
             boost::json::monotonic_resource r;
             benchmark::DoNotOptimize(boost::json::parse(snapshot(), &r));
         },
         [] { benchmark::DoNotOptimize(platform::parseJson(snapshot())); },
         [] {
             boost::json::monotonic_resource r;
             benchmark::DoNotOptimize(platform::parseJson(snapshot(), &r));
         },
         [&] { benchmark::DoNotOptimize(applyStateMessage(kept, snapshot())); },
         [&] { benchmark::DoNotOptimize(applyStateMessage(kept, patch())); }},
        200);
    // These names follow the order of the candidates above.
    const double bare = t[0], arena = t[1], nearest = t[2], nearestLocal = t[3], snap = t[4], merge = t[5];
    std::printf("state document: %zu bytes of JSON (CPU time per operation, best of 15 rounds)\n", snapshot().size());
    std::printf("bare Boost.JSON parse           %9.0f ns\n", bare);
    std::printf("bare parse into an arena        %9.0f ns\n", arena);
    std::printf("parseJson, value owns its arena %9.0f ns  %.2fx of the arena parse (freed node by node)\n", nearest,
                nearest / arena);
    std::printf("parseJson into a local arena    %9.0f ns  %.2fx of the arena parse\n", nearestLocal,
                nearestLocal / arena);
    std::printf("typed snapshot (parse+decode)   %9.0f ns  ratio %.2fx\n", snap, snap / bare);
    std::printf("typed patch (parse+decode+merge)%9.0f ns  ratio %.2fx (%.2fx of the arena parse); goal <= 1.5x\n",
                merge, merge / bare, merge / arena);
}

} // namespace

// The registered benchmarks run first. The ratios are printed whatever the result, and run's
// status alone decides the exit code.
int main(int argc, char** argv) {
    const int status = qvbench::run(argc, argv);
    printRatios();
    return status;
}
