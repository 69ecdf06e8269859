// One layout pass of the main screen at 1180 x 820 (tablet, dashboard shown), re-applying every
// device-dependent constant, against the same pass touching none. Constants that keep their value
// must not make the solver work again, so the two should cost about the same (aim: within 1.2x).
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

struct MainScreen {
    qvtest::CallLog log = qvtest::makeCallLog();
    MemorySecretStore secrets;
    quorvellan::KeychainStore keychain{"bench.quorvellan", &secrets};
    quorvellan::TrustedDesktopStore trusted{"trusted", keychain};
    Application application;
    std::unique_ptr<OffscreenHost> host;
    std::shared_ptr<quorvellan::MainViewController> controller;

    MainScreen() {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        keychain.set("bench-token", quorvellan::MainViewController::tokenKey);
        quorvellan::MainEnvironment env;
        env.makeSessionClient = [this](const Url& url, std::optional<std::string> token) {
            return std::static_pointer_cast<quorvellan::SessionClient>(
                std::make_shared<qvtest::RecordingSessionClient>(log, url, token));
        };
        env.browser = std::make_shared<qvtest::RecordingBrowser>(log);
        env.keychain = &keychain;
        env.trustedDesktops = &trusted;
        env.defaults = Defaults::inMemory();
        env.application = &application;
        env.pasteboard = std::make_shared<MemoryPasteboard>();
        env.surfaces = quorvellan::makeInterimSurfaces();
        host = std::make_unique<OffscreenHost>(
            OffscreenHostConfig{{1180, 820}, 2.0, {24, 0, 20, 0}, UserInterfaceIdiom::pad, 120, Color::black()});
        controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
        pass();
    }
    void pass() {
        controller->view()->setNeedsLayout();
        host->window()->layoutIfNeeded();
    }
};

void BM_MainScreenLayoutReapplyingConstants(benchmark::State& state) {
    MainScreen screen;
    screen.controller->setAppliesLayoutConstants(true);
    for (auto _ : state) screen.pass();
}
BENCHMARK(BM_MainScreenLayoutReapplyingConstants)->Unit(benchmark::kMicrosecond);

// The peer: the same pass with the constants left alone.
void BM_MainScreenLayoutTouchingNoConstant(benchmark::State& state) {
    MainScreen screen;
    screen.controller->setAppliesLayoutConstants(false);
    for (auto _ : state) screen.pass();
}
BENCHMARK(BM_MainScreenLayoutTouchingNoConstant)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
