#pragma once
// The main controller on recording fakes and the interim surfaces (or the program's own: the real
// dashboard, second-screen and camera overlays), shown in a tablet-sized offscreen window (1180 x 820
// at scale 2) on a virtual clock: the screen the app benchmarks measure.
#include "Quorvellan/app/CameraOverlaySurface.hpp"
#include "Quorvellan/app/InterimSurfaces.hpp"
#include "Quorvellan/app/SecondScreenMode.hpp"
#include "Quorvellan/dashboard/Dashboard.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"
#include "tests/support/app/AppFakes.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/security/SecretStore.hpp"

#include <memory>

namespace qvbench {

struct TabletScreen {
    qvtest::CallLog log = qvtest::makeCallLog();
    platform::MemorySecretStore secrets;
    quorvellan::KeychainStore keychain{"bench.quorvellan", &secrets};
    quorvellan::TrustedDesktopStore trusted{"trusted", keychain};
    platform::Application application;
    std::shared_ptr<platform::Defaults> defaults;
    std::unique_ptr<platform::OffscreenHost> host;
    std::shared_ptr<quorvellan::MainViewController> controller;

    TabletScreen() {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        defaults = platform::Defaults::inMemory();
    }

    // Builds the controller and shows it; what it reads as it starts (keychain, defaults) is set first.
    void show(bool programSurfaces = false, platform::OffscreenHostConfig config = {{1180, 820}, 2.0, {24, 0, 20, 0},
                                                                              platform::UserInterfaceIdiom::pad, 120,
                                                                              platform::Color::black()}) {
        using namespace platform;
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
        if (programSurfaces) {
            env.surfaces.dashboard = quorvellan::Dashboard::make(env.surfaces.dashboard);
            quorvellan::installSecondScreen(env.surfaces);
            quorvellan::installCameraSurfaces(env.surfaces, std::make_shared<platform::RecordingMediaPermissions>());
        }
        host = std::make_unique<OffscreenHost>(config);
        controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
    }
};

} // namespace qvbench
