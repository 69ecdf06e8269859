// The full-sized keyboard deck at 1180 x 820, laid out and rendered offscreen, with a key highlight
// changing every frame (a different key pressed each frame, so the renderer redraws real changes).
// Measured in the same run: the same deck rendered without any change. Aim: at least 60 fps.
#include "Quorvellan/input/RemoteKeyboardDeckView.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"

#include <benchmark/benchmark.h>

namespace {
using namespace platform;

struct DeckScene {
    std::unique_ptr<OffscreenHost> host;
    std::shared_ptr<quorvellan::RemoteKeyboardDeckView> deck;
    std::vector<std::shared_ptr<quorvellan::RemoteKeyboardKeyButton>> keys;
    DeckScene() {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        OffscreenHostConfig config;
        config.size = {1180, 820};
        config.safeAreaInsets = {24, 0, 20, 0};
        config.idiom = UserInterfaceIdiom::pad;
        host = std::make_unique<OffscreenHost>(config);
        deck = View::make<quorvellan::RemoteKeyboardDeckView>();
        deck->setFrame({10, 60, 1160, 740});
        host->window()->addSubview(deck);
        deck->configure("macos", true);
        for (auto& row : deck->rows())
            for (auto& k : row) keys.push_back(k);
        host->renderFrame();
    }
};

void BM_DeckFrameWithChangingHighlight(benchmark::State& state) {
    DeckScene s;
    std::size_t i = 0;
    for (auto _ : state) {
        s.keys[i % s.keys.size()]->setHighlighted(false);
        ++i;
        s.keys[i % s.keys.size()]->setHighlighted(true);
        s.deck->setNeedsLayout();
        benchmark::DoNotOptimize(s.host->renderFrame().surface());
    }
    state.counters["keys"] = double(s.keys.size());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeckFrameWithChangingHighlight)->Unit(benchmark::kMillisecond);

void BM_DeckFrameUnchanged(benchmark::State& state) {
    DeckScene s;
    for (auto _ : state) benchmark::DoNotOptimize(s.host->renderFrame().surface());
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DeckFrameUnchanged)->Unit(benchmark::kMillisecond);

} // namespace
