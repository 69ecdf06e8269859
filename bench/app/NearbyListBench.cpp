// Re-rendering a 60-desktop nearby list in which one name changed (rows reused and restyled),
// against rebuilding every row for the same list; each render is followed by the layout pass that
// shows it. Reuse should cost well under a rebuild (aim: 0.3x or less).
#include "bench/app/TabletScreen.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace platform;

struct PairingScreen : qvbench::TabletScreen {
    std::vector<quorvellan::NearbyDesktop> list[2];

    PairingScreen() {
        defaults->setBool(quorvellan::MainViewController::installPairingMarkerKey, true);
        show();
        for (int i = 0; i < 60; ++i) {
            const auto address = *Url::parse("http://192.168.1." + std::to_string(i + 2) + ":4177");
            list[0].push_back({"desk-" + std::to_string(i), "Desk " + std::to_string(100 + i), address, {address}});
        }
        list[1] = list[0];
        list[1][30].name = "Desk 130 (renamed)";
        for (int i = 0; i < 20; ++i) render(i % 2, false);
    }
    void render(int which, bool rebuild) {
        controller->renderNearbyDesktops(list[which], rebuild);
        MainLoop::main().runPending();
        host->window()->layoutIfNeeded();
    }
};

PairingScreen& sharedScreen() {
    static PairingScreen screen;
    return screen;
}

void BM_NearbyListRenderReusingRows(benchmark::State& state) {
    auto& screen = sharedScreen();
    int which = 0;
    for (auto _ : state) screen.render(which ^= 1, false);
}
BENCHMARK(BM_NearbyListRenderReusingRows)->Unit(benchmark::kMicrosecond);

// The peer: the same lists with every row made anew.
void BM_NearbyListForceRebuild(benchmark::State& state) {
    auto& screen = sharedScreen();
    int which = 0;
    for (auto _ : state) screen.render(which ^= 1, true);
}
BENCHMARK(BM_NearbyListForceRebuild)->Unit(benchmark::kMicrosecond);

} // namespace
