/*
 * Builds the app's main screen for benchmarks, with every dependency it reads held in memory. The
 * members chain storage: the in-memory secret store backs the keychain, and the trusted-desktop
 * store sits on that keychain. The constructor installs a virtual-clock main loop and in-memory
 * defaults, so they can be prepared before `show`. `show` then builds the environment, creates the
 * offscreen host, attaches the controller as root and renders a first frame. The `log` field
 * collects calls from every recording fake.
 */
#pragma once
// The main controller on recording fakes and label dashboard pages (or the program's own surfaces: the
// real dashboard, overlays and mode operations), shown in a tablet-sized offscreen window (1180 x 820 at
// scale 2) on a virtual clock: the screen the app benchmarks measure.
#include "Quorvellan/app/MainModeOperations.hpp"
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
    // `keychain` keeps a pointer to `secrets`, and `trusted` takes `keychain`. Members are built
    // top to bottom, so these three must stay in this order.
    quorvellan::KeychainStore keychain{"bench.quorvellan", &secrets};
    quorvellan::TrustedDesktopStore trusted{"trusted", keychain};
    platform::Application application;
    // Held as a shared pointer because `env.defaults` takes the same object. Values written here
    // before `show` are what the controller reads when it starts.
    std::shared_ptr<platform::Defaults> defaults;
    std::unique_ptr<platform::OffscreenHost> host;
    std::shared_ptr<quorvellan::MainViewController> controller;

    TabletScreen() {
        // Installed first, before anything can reach the main loop. On a virtual clock, time moves
        // only when the loop is driven.
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        defaults = platform::Defaults::inMemory();
    }

    // Builds the controller and shows it; what it reads as it starts (keychain, defaults) is set first.
    void show(bool programSurfaces = false, platform::OffscreenHostConfig config = {{1180, 820}, 2.0, {24, 0, 20, 0},
                                                                              platform::UserInterfaceIdiom::pad, 120,
                                                                              platform::Color::black()}) {
        using namespace platform;
        quorvellan::MainEnvironment env;
        // Each session client the controller creates is a recording fake on the shared log. It
        // receives the URL and token the controller passes.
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
        // `true` uses the program's own surfaces, with recording media permissions. `false` makes
        // every surface a fake that logs to `log`, with label pages as the dashboard.
        if (programSurfaces) {
            env.surfaces = quorvellan::makeMainSurfaces(std::make_shared<platform::RecordingMediaPermissions>());
        } else {
            env.surfaces.dashboard = std::make_shared<qvtest::LabelDashboardPages>();
            env.surfaces.trackpad = std::make_shared<qvtest::RecordingTrackpadOverlay>(log);
            env.surfaces.secondScreen = std::make_shared<qvtest::RecordingSecondScreen>(log);
            env.surfaces.camera = std::make_shared<qvtest::RecordingCamera>(log);
            env.surfaces.watch = std::make_shared<qvtest::RecordingWatchBridge>(log);
            env.surfaces.modes = std::make_shared<qvtest::RecordingModeOperations>(log);
        }
        // The host and controller are replaced on each call, so a second `show` drops the earlier
        // ones.
        host = std::make_unique<OffscreenHost>(config);
        controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        // One frame is drawn here, so the screen is laid out before a benchmark starts timing.
        host->renderFrame();
    }
};

} // namespace qvbench
