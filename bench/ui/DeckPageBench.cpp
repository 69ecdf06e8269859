// Layout plus render of a full deck page: a 1180 x 820 window with about 150 views (a header, a
// grid of 6 x 4 tiles each holding two labels, a glyph button and a status dot, shadows on the
// tiles, a tab row and a row of page dots in stack views). Reports frames per second.
#include "bench/ui/DeckPageScene.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/host/ViewRenderer.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/StackView.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace platform;
using qvbench::DeckPage;

void BM_DeckPageLayoutAndRender(benchmark::State& state) {
    DeckPage page;
    std::size_t views = 0;
    std::function<void(View&)> count = [&](View& v) {
        ++views;
        for (auto& s : v.subviews()) count(*s);
    };
    count(*page.host->window());
    int frame = 0;
    for (auto _ : state) {
        // Every frame moves the grid a little, so the solver and every layout hook really run.
        for (auto& c : page.tileTops) c->setConstant(c->constant() + ((frame & 1) ? -1 : 1));
        ++frame;
        benchmark::DoNotOptimize(page.host->renderFrame().surface());
    }
    state.counters["views"] = double(views);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeckPageLayoutAndRender)->Unit(benchmark::kMillisecond);

void BM_DeckPageRenderOnly(benchmark::State& state) {
    DeckPage page;
    page.host->renderFrame();
    for (auto _ : state) benchmark::DoNotOptimize(page.host->renderFrame().surface());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeckPageRenderOnly)->Unit(benchmark::kMillisecond);

// The same frames drawn from scratch every time, for comparison within one run.
void BM_DeckPageRenderOnlyUncached(benchmark::State& state) {
    DeckPage page;
    ViewRenderer::setCachesEnabled(false);
    page.host->renderFrame();
    for (auto _ : state) benchmark::DoNotOptimize(page.host->renderFrame().surface());
    ViewRenderer::setCachesEnabled(true);
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeckPageRenderOnlyUncached)->Unit(benchmark::kMillisecond);

} // namespace
