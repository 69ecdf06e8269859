// One layout pass of the main screen at 1180 x 820 (tablet, the real dashboard shown for a paired
// desktop), re-applying every device-dependent constant, against the same pass touching none.
// Constants that keep their value must not make the solver work again, so the two should cost about
// the same (aim: within 1.2x).
#include "bench/app/TabletScreen.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <stdexcept>

namespace {

using namespace platform;

struct MainScreen : qvbench::TabletScreen {
    MainScreen() {
        keychain.set("bench-token", quorvellan::MainViewController::tokenKey);
        // This installation's own pairing: without the marker the fresh-install wipe clears the
        // token and the pairing panel is shown instead of the dashboard.
        defaults->setBool(quorvellan::MainViewController::installPairingMarkerKey, true);
        show(true);
        if (controller->pager()->isHidden())
            throw std::runtime_error("the dashboard is not shown");
        // Warm caches and allocator before any measurement, so the first one is not penalised.
        for (int i = 0; i < 2000; ++i) pass();
    }
    void pass() {
        controller->view()->setNeedsLayout();
        host->window()->layoutIfNeeded();
    }
};

// Both passes run on the same screen, so they differ only in what the controller's hook does.
MainScreen& sharedScreen() {
    static MainScreen screen;
    return screen;
}

void BM_MainScreenLayoutReapplyingConstants(benchmark::State& state) {
    MainScreen& screen = sharedScreen();
    screen.controller->setAppliesLayoutConstants(true);
    for (auto _ : state) screen.pass();
}
BENCHMARK(BM_MainScreenLayoutReapplyingConstants)->Unit(benchmark::kMicrosecond);

// The peer: the same pass with the constants left alone.
void BM_MainScreenLayoutTouchingNoConstant(benchmark::State& state) {
    MainScreen& screen = sharedScreen();
    screen.controller->setAppliesLayoutConstants(false);
    for (auto _ : state) screen.pass();
    screen.controller->setAppliesLayoutConstants(true);
}
BENCHMARK(BM_MainScreenLayoutTouchingNoConstant)->Unit(benchmark::kMicrosecond);

// The two interleaved pass by pass, so drift and load on the machine fall on both alike; the
// counters give each one's mean and their ratio (aim: at most 1.2).
void BM_MainScreenLayoutInterleaved(benchmark::State& state) {
    MainScreen& screen = sharedScreen();
    using Clock = std::chrono::steady_clock;
    double reapplying = 0, none = 0;
    std::int64_t n = 0;
    for (auto _ : state) {
        screen.controller->setAppliesLayoutConstants(true);
        auto t0 = Clock::now();
        screen.pass();
        auto t1 = Clock::now();
        screen.controller->setAppliesLayoutConstants(false);
        screen.pass();
        auto t2 = Clock::now();
        reapplying += std::chrono::duration<double, std::micro>(t1 - t0).count();
        none += std::chrono::duration<double, std::micro>(t2 - t1).count();
        ++n;
    }
    screen.controller->setAppliesLayoutConstants(true);
    if (n > 0) {
        state.counters["reapplying_us"] = reapplying / double(n);
        state.counters["touching_none_us"] = none / double(n);
        state.counters["ratio"] = none > 0 ? reapplying / none : 0;
    }
}
BENCHMARK(BM_MainScreenLayoutInterleaved)->Unit(benchmark::kMicrosecond);

// The controller's own share: its layout hook alone, without a pass around it.
void BM_MainScreenLayoutHookAlone(benchmark::State& state) {
    MainScreen& screen = sharedScreen();
    for (auto _ : state) screen.controller->viewDidLayoutSubviews();
}
BENCHMARK(BM_MainScreenLayoutHookAlone)->Unit(benchmark::kMicrosecond);

} // namespace
