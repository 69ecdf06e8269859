// The dashboard following the desktop at 60 Hz: each frame a "state.patch" with new metrics and a
// new music position goes through the session's state decoder, renderState() and a render of the
// visible page (music, then system) in an 844 x 390 window at scale 2. The yardstick in the same
// run is a bare render of the same page. Aim: within 1.5x of the bare render (a deck rebuild or a
// full relayout per patch would show here).
#include "Quorvellan/dashboard/Dashboard.hpp"
#include "Quorvellan/dashboard/PreviewDocuments.hpp"

#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"

#include <benchmark/benchmark.h>

#include <boost/json.hpp>

#include <cstdlib>

namespace {

using namespace platform;
using namespace quorvellan;

// Answers the dashboard's queries straight from plain fields; `page` is overwritten with the
// measured page in the Scene constructor, and the connection status stays "CONNECTED" for the
// whole run.
class BenchHost final : public DashboardHost {
public:
    // Empty until the Scene constructor applies the snapshot; stateFrame() dereferences it after
    // every applyStateMessage, so the snapshot has to decode before any timed frame.
    std::optional<QuorvellanState> state;
    int page = 1;
    std::string status = "CONNECTED";
    int visibleModeIndex() const override { return page; }
    const std::string& connectionStatus() const override { return status; }
    const std::optional<QuorvellanState>& currentState() const override { return state; }
    bool usesTabletLayout() const override { return false; }
};

// The constructor brings one page to a steady state before timing. It installs the virtual clock,
// builds the window, pins the page view to the window edges, applies a full snapshot and renders
// once. That way the first timed frame does not pay for the initial layout.
struct Scene {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    std::unique_ptr<OffscreenHost> host;
    BenchHost dashboardHost;
    std::shared_ptr<Dashboard> pages = Dashboard::make();
    // Counts the patches sent so far; it is 0 during construction and drives every changing value
    // in patch().
    int frame = 0;

    explicit Scene(DashboardPage page) {
        // The scene keeps the same clock, so the advance() calls in each frame move the time this
        // loop sees.
        MainLoop::installForTesting(clock);
        host = std::make_unique<OffscreenHost>(
            OffscreenHostConfig{{844, 390}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
        // visibleModeIndex() reports the page enum's integer value, so the host and the view built
        // below name the same page.
        dashboardHost.page = int(page);
        pages->attach(dashboardHost);
        MainScreenConstraints constraints;
        auto view = pages->pageView(page, constraints);
        auto& window = *host->window();
        window.addSubview(view);
        LayoutConstraint::activate({
            view->leadingAnchor().constraintEqualTo(window.leadingAnchor()),
            view->trailingAnchor().constraintEqualTo(window.trailingAnchor()),
            view->topAnchor().constraintEqualTo(window.topAnchor()),
            view->bottomAnchor().constraintEqualTo(window.bottomAnchor()),
        });
        // Only the variable's presence is checked, so any value turns the artwork off.
        if (!std::getenv("QV_BENCH_NO_ART")) pages->artworkView()->setImage(previewAlbumArt(2));
        // The snapshot takes the same applyStateMessage path as the later patches, wrapped as a
        // "state.snapshot" message around the preview state's JSON.
        const auto snapshot = boost::json::serialize(
            boost::json::object{{"type", "state.snapshot"}, {"state", makeDeckPreviewState().toJson()}});
        applyStateMessage(dashboardHost.state, snapshot);
        pages->renderState(*dashboardHost.state);
        // This untimed render absorbs the first layout and draw of the freshly attached page.
        host->renderFrame();
    }

    std::string patch() const {
        // Seconds since the first patch at 60 frames per second; frame 60 gives t = 1, so the CPU
        // temperature reads 51.
        const double t = frame / 60.0;
        boost::json::object music{{"isAvailable", true},  {"isPlaying", true},       {"title", "Glasswater Hours"},
                                  {"artist", "Oskarin Vale"}, {"album", "Northbound Signals"}, {"durationMs", 244000},
                                  {"positionMs", 78000 + frame * 16}, {"volumePercent", 62}};
        // cpuPercent cycles through 20..59 (frame 45 sends 25) and the receive rate grows by 100
        // per frame, so each patch changes numbers the system page shows.
        boost::json::object system{{"cpuPercent", 20 + (frame % 40)},
                                   {"memoryUsedBytes", 8600000000ull},
                                   {"memoryTotalBytes", 16000000000ull},
                                   {"memoryPercent", 54.0},
                                   {"networkRxBytesPerSec", 420000 + frame * 100},
                                   {"networkTxBytesPerSec", 82000},
                                   {"cpuTemperatureCelsius", 50 + t},
                                   {"gpuTemperatureCelsius", 48.0},
                                   {"updatedAt", "2026-12-10T13:50:00Z"}};
        return boost::json::serialize(
            boost::json::object{{"type", "state.patch"}, {"patch", {{"music", music}, {"system", system}}}});
    }

    // Order per frame: decode the patch into the state, hand it to renderState(), advance the
    // clock one frame, run the loop's due work, then render. Anything renderState() schedules for
    // this frame therefore lands in the image.
    const Image& stateFrame() {
        ++frame;
        const auto text = patch();
        applyStateMessage(dashboardHost.state, text);
        pages->renderState(*dashboardHost.state);
        clock->advance(Seconds(1.0 / 60));
        MainLoop::main().runPending();
        return host->renderFrame();
    }
    // Same clock and loop steps with no patch, so the gap to stateFrame() is the cost of decoding
    // the patch and of renderState().
    const Image& bareFrame() {
        clock->advance(Seconds(1.0 / 60));
        MainLoop::main().runPending();
        return host->renderFrame();
    }
};

void BM_StatePatchToMusicFrame(benchmark::State& state) {
    Scene scene(DashboardPage::music);
    // Passing the rendered surface to DoNotOptimize keeps the render from being dropped as unused.
    for (auto _ : state) benchmark::DoNotOptimize(scene.stateFrame().surface());
    // Read after the loop, so the count covers both setup and every timed patch.
    state.counters["deckReloads"] = scene.pages->deckReloads();
}
BENCHMARK(BM_StatePatchToMusicFrame)->Unit(benchmark::kMillisecond);

// Baseline for the music page: the constructor is identical, so it starts from the same snapshot
// and artwork.
void BM_BareMusicFrame(benchmark::State& state) {
    Scene scene(DashboardPage::music);
    for (auto _ : state) benchmark::DoNotOptimize(scene.bareFrame().surface());
}
BENCHMARK(BM_BareMusicFrame)->Unit(benchmark::kMillisecond);

void BM_StatePatchToSystemFrame(benchmark::State& state) {
    Scene scene(DashboardPage::system);
    for (auto _ : state) benchmark::DoNotOptimize(scene.stateFrame().surface());
    state.counters["deckReloads"] = scene.pages->deckReloads();
}
BENCHMARK(BM_StatePatchToSystemFrame)->Unit(benchmark::kMillisecond);

void BM_BareSystemFrame(benchmark::State& state) {
    Scene scene(DashboardPage::system);
    for (auto _ : state) benchmark::DoNotOptimize(scene.bareFrame().surface());
}
BENCHMARK(BM_BareSystemFrame)->Unit(benchmark::kMillisecond);

} // namespace
