// Re-rendering a 60-desktop nearby list in which one name changed (rows reused and restyled),
// against rebuilding every row for the same list; each render is followed by the layout pass that
// shows it. Reuse should cost well under a rebuild (aim: 0.3x or less).
#include "Quorvellan/app/InterimSurfaces.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"
#include "tests/support/app/AppFakes.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/security/SecretStore.hpp"

#include <benchmark/benchmark.h>

namespace {

using namespace platform;

struct PairingScreen {
    qvtest::CallLog log = qvtest::makeCallLog();
    MemorySecretStore secrets;
    quorvellan::KeychainStore keychain{"bench.quorvellan", &secrets};
    quorvellan::TrustedDesktopStore trusted{"trusted", keychain};
    Application application;
    std::unique_ptr<OffscreenHost> host;
    std::shared_ptr<quorvellan::MainViewController> controller;
    std::vector<quorvellan::NearbyDesktop> list[2];

    PairingScreen() {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        auto defaults = Defaults::inMemory();
        defaults->setBool(quorvellan::MainViewController::installPairingMarkerKey, true);
        quorvellan::MainEnvironment env;
        env.makeSessionClient = [this](const Url& url, std::optional<std::string> token) {
            return std::static_pointer_cast<quorvellan::SessionClient>(
                std::make_shared<qvtest::RecordingSessionClient>(log, url, token));
        };
        env.browser = std::make_shared<qvtest::RecordingBrowser>(log);
        env.keychain = &keychain;
        env.trustedDesktops = &trusted;
        env.defaults = defaults;
        env.application = &application;
        env.pasteboard = std::make_shared<MemoryPasteboard>();
        env.surfaces = quorvellan::makeInterimSurfaces();
        host = std::make_unique<OffscreenHost>(
            OffscreenHostConfig{{1180, 820}, 2.0, {24, 0, 20, 0}, UserInterfaceIdiom::pad, 120, Color::black()});
        controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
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

BENCHMARK_MAIN();
