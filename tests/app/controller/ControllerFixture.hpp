/*
 * Builds the main controller on recording fakes inside an offscreen window driven by a virtual
 * clock, with every fake writing to one shared call log. SetUp installs the clock and turns
 * analytics on. environment() wires the fakes into a MainEnvironment and records each session
 * client it is asked to make. start() builds the controller from that environment, makes it the
 * root of a window of the given device and renders a first frame. Tests read the log through
 * entries() and count(), and TearDown drops the window before the controller.
 */
#pragma once
// The main controller on recording fakes, a virtual clock and an offscreen window.
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/app/AppFakes.hpp"

#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/security/SecretStore.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace qvtest {

// The default is a 926 x 428 phone with no safe-area insets.
struct DeviceConfig {
    platform::Size size{926, 428};
    platform::EdgeInsets insets{};
    platform::UserInterfaceIdiom idiom = platform::UserInterfaceIdiom::phone;
};

class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        analyticsClient->configure({"test-app"});
        // Analytics is on in every test unless a test sets the key off itself before start().
        defaults->setBool(quorvellan::AnalyticsManager::enabledKey, true);
    }
    void TearDown() override {
        // The window holds the controller as its root, so it is released first and the controller
        // last.
        host.reset();
        controller.reset();
    }

    platform::MainLoop& loop() { return platform::MainLoop::main(); }
    void advance(double s) { loop().advance(platform::Seconds(s)); }

    void storeToken(const std::string& token = "tok-1", const std::string& server = "http://10.0.0.5:4177") {
        // Stored under the controller's own key names, so a controller built after this call finds
        // a saved pairing at launch.
        keychain.set(token, quorvellan::MainViewController::tokenKey);
        keychain.set(server, quorvellan::MainViewController::serverKey);
    }

    quorvellan::MainEnvironment environment() {
        quorvellan::MainEnvironment env;
        // Each call logs "makeSessionClient(url,token)", with "nil" for no token, and replaces
        // client, so client points at the most recently made one.
        env.makeSessionClient = [this](const platform::Url& url, std::optional<std::string> token) {
            log->push_back("makeSessionClient(" + url.string() + "," + token.value_or("nil") + ")");
            client = std::make_shared<RecordingSessionClient>(log, url, token);
            return std::static_pointer_cast<quorvellan::SessionClient>(client);
        };
        env.browser = browser;
        env.keychain = &keychain;
        env.trustedDesktops = &trusted;
        env.defaults = defaults;
        env.analytics = analytics;
        env.haptics = std::make_shared<platform::RecordingHaptics>();
        env.pasteboard = pasteboard;
        env.application = &application;
        env.mediaPermissions = permissions;
        env.shouldAutomaticallyCheckForAppStoreUpdate = [] { return true; };
        // Automatic checks are always allowed here and are only recorded in updateChecks, never
        // run.
        env.checkForAppStoreUpdate = [this](bool user) { updateChecks.push_back(user); };
        env.surfaces.dashboard = dashboard;
        env.surfaces.trackpad = trackpad;
        env.surfaces.secondScreen = secondScreen;
        env.surfaces.camera = camera;
        env.surfaces.watch = watch;
        env.surfaces.modes = modes;
        return env;
    }

    // Builds the controller in a window of that device and shows it.
    void start(DeviceConfig device = {}) {
        platform::OffscreenHostConfig config;
        config.size = device.size;
        config.safeAreaInsets = device.insets;
        config.idiom = device.idiom;
        host = std::make_unique<platform::OffscreenHost>(config);
        controller = std::make_shared<quorvellan::MainViewController>(environment());
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        // The first frame runs layout, so views and their frames are in place before the test
        // asserts on them.
        host->renderFrame();
    }

    // The log entries from `from` on that start with the prefix.
    std::vector<std::string> entries(const std::string& prefix, std::size_t from = 0) const {
        std::vector<std::string> out;
        for (std::size_t i = from; i < log->size(); ++i)
            if ((*log)[i].rfind(prefix, 0) == 0) out.push_back((*log)[i]);
        return out;
    }
    std::size_t count(const std::string& entry) const { return std::count(log->begin(), log->end(), entry); }

    // Dereferences client, so it needs start() or another makeSessionClient call first.
    quorvellan::SessionClient& sessionClient() { return *client; }

    CallLog log = makeCallLog();
    platform::MemorySecretStore secrets;
    // The declaration order is needed: secrets comes before keychain and keychain before trusted,
    // because each one is handed to the next when it is built.
    quorvellan::KeychainStore keychain{"test.quorvellan", &secrets};
    quorvellan::TrustedDesktopStore trusted{"quor-vellan-trusted-desktops-v1", keychain};
    std::shared_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    std::shared_ptr<platform::RecordingAnalyticsClient> analyticsClient =
        std::make_shared<platform::RecordingAnalyticsClient>();
    std::shared_ptr<quorvellan::AnalyticsManager> analytics =
        std::make_shared<quorvellan::AnalyticsManager>(analyticsClient, defaults, std::nullopt);
    std::shared_ptr<platform::MemoryPasteboard> pasteboard = std::make_shared<platform::MemoryPasteboard>();
    std::shared_ptr<platform::RecordingMediaPermissions> permissions =
        std::make_shared<platform::RecordingMediaPermissions>();
    platform::Application application;
    std::vector<bool> updateChecks;

    std::shared_ptr<RecordingBrowser> browser = std::make_shared<RecordingBrowser>(log);
    std::shared_ptr<RecordingDashboard> dashboard = std::make_shared<RecordingDashboard>(log);
    std::shared_ptr<RecordingTrackpadOverlay> trackpad = std::make_shared<RecordingTrackpadOverlay>(log);
    std::shared_ptr<RecordingSecondScreen> secondScreen = std::make_shared<RecordingSecondScreen>(log);
    std::shared_ptr<RecordingCamera> camera = std::make_shared<RecordingCamera>(log);
    std::shared_ptr<RecordingWatchBridge> watch = std::make_shared<RecordingWatchBridge>(log);
    std::shared_ptr<RecordingModeOperations> modes = std::make_shared<RecordingModeOperations>(log);

    // Empty until the controller asks the environment for a session client.
    std::shared_ptr<RecordingSessionClient> client;
    std::unique_ptr<platform::OffscreenHost> host;
    std::shared_ptr<quorvellan::MainViewController> controller;
};

} // namespace qvtest
