// The deck grid as the dashboard shows it: a 1180 x 820 window at scale 2 filled by the paged
// grid at 8 columns, one full page of 40 tiles (glyph, gradient face, shadow, shadowed title).
// Each frame moves the grid by a point and invalidates its layout, then the window is drawn. The landed 150-view deck page runs in the same binary as the
// yardstick (aim: within 2x of it).
#include "Quorvellan/dashboard/DeckButtonCell.hpp"
#include "Quorvellan/dashboard/PagedDeckLayout.hpp"
#include "bench/ui/DeckPageScene.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/host/ViewRenderer.hpp"
#include "platform/loop/MainLoop.hpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace {

using namespace platform;
using namespace quorvellan;

const char* const kLabels[] = {"Play/Pause", "Next", "Previous", "Mute Mic", "Volume Up", "Volume Down", "Copy",
                               "Paste", "Undo", "Redo", "Save", "Find", "Blade", "Text", "Crop", "Brush",
                               "Eraser", "Stamp", "Palette", "Magic", "Layers", "Group", "Zoom", "Comment",
                               "Browser", "Record", "Stream", "Full Screen", "Scene 1", "Scene 2", "Camera",
                               "Lights", "Desk", "Intro", "Outro", "BRB", "Chat", "Alert", "Clip", "Marker"};
const char* const kColors[] = {"#315642", "#8a1a1d", "#1d3b6a", "#5b3a8c", "#2b5f66", "#7a5a1d", "#444448", "#6a1d4f"};

struct DeckSource : CollectionViewDataSource {
    std::vector<DeckButton> buttons;
    int numberOfItemsInSection(CollectionView&, int) override { return int(buttons.size()); }
    CollectionViewCellPtr cellForItemAt(CollectionView& cv, IndexPath p) override {
        auto cell = cv.dequeueReusableCell(DeckButtonCell::reuseIdentifier, p);
        static_cast<DeckButtonCell&>(*cell).configure(buttons[std::size_t(p.item)]);
        return cell;
    }
};

struct DeckGrid {
    std::unique_ptr<OffscreenHost> host;
    std::shared_ptr<CollectionView> grid;
    std::shared_ptr<DeckSource> source;
    std::shared_ptr<PagedDeckLayout> layout;

    DeckGrid() {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        host = std::make_unique<OffscreenHost>(
            OffscreenHostConfig{{1180, 820}, 2.0, {24, 0, 20, 0}, UserInterfaceIdiom::pad, 120, Color::fromHex("#070102")});
        layout = std::make_shared<PagedDeckLayout>();
        layout->columns = 8;
        grid = View::make<CollectionView>(layout);
        grid->registerClass<DeckButtonCell>(DeckButtonCell::reuseIdentifier);
        source = std::make_shared<DeckSource>();
        for (int i = 0; i < 40; ++i)
            source->buttons.push_back({std::to_string(i), kLabels[i], std::nullopt, kColors[i % 8]});
        grid->setDataSource(source);
        grid->setFrame({0, 0, 1180, 820});
        host->window()->addSubview(grid);
        host->renderFrame();
    }
    // As the landed page moves its tiles a point, the grid moves a point, and its layout is
    // invalidated as after a deck change: the grid arithmetic runs again, every cell takes its
    // attributes, and the solver places every tile and title anew.
    const Image& layoutAndRender(int frame) {
        grid->setFrame({0, (frame & 1) ? -1.0 : 0.0, 1180, 820});
        layout->invalidateLayout();
        return host->renderFrame();
    }
};

void BM_DeckGridLayoutAndRender(benchmark::State& state) {
    DeckGrid deck;
    if (deck.grid->visibleCells().size() != 40) state.SkipWithError("the page does not show 40 tiles");
    if (const char* out = std::getenv("QV_BENCH_PNG")) (void)deck.host->writePng(out);
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(deck.layoutAndRender(++frame).surface());
    state.counters["tiles"] = double(deck.grid->visibleCells().size());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeckGridLayoutAndRender)->Unit(benchmark::kMillisecond);

void BM_DeckGridRenderOnly(benchmark::State& state) {
    DeckGrid deck;
    for (auto _ : state) benchmark::DoNotOptimize(deck.host->renderFrame().surface());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeckGridRenderOnly)->Unit(benchmark::kMillisecond);

// The yardstick: the landed 150-view deck page, layout plus render, as bench/ui measures it.
void BM_PeerDeckPageLayoutAndRender(benchmark::State& state) {
    qvbench::DeckPage page;
    int frame = 0;
    for (auto _ : state) benchmark::DoNotOptimize(page.layoutAndRender(frame++).surface());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PeerDeckPageLayoutAndRender)->Unit(benchmark::kMillisecond);

} // namespace
