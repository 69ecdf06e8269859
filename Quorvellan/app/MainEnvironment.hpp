#pragma once
// Everything the main controller depends on, in one struct: tests fill it with recording fakes and a
// virtual clock, the program with the real services (production()).
#include "Quorvellan/app/AnalyticsManager.hpp"
#include "Quorvellan/app/AppStoreUpdateChecker.hpp"
#include "Quorvellan/app/DesktopBrowser.hpp"
#include "Quorvellan/app/ModeOperations.hpp"
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/device/MediaPermissions.hpp"
#include "platform/device/Pasteboard.hpp"
#include "platform/foundation/LaunchEnvironment.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/OrientationHost.hpp"
#include "platform/ui/Screen.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class AppInfo;
class Defaults;
class UrlOpener;
}

namespace quorvellan {

class KeychainStore;
class TrustedDesktopStore;

struct MainEnvironment {
    // A private-network address on the companion's port, used until a desktop is paired.
    static constexpr std::string_view kDefaultServerAddress = "http://192.168.1.2:4177";

    // Creates the one session client (the real one starts the cable listener and path monitor).
    std::function<std::shared_ptr<SessionClient>(const platform::Url& serverUrl, std::optional<std::string> token)>
        makeSessionClient;
    std::shared_ptr<DesktopBrowser> browser;
    const KeychainStore* keychain = nullptr;
    TrustedDesktopStore* trustedDesktops = nullptr;
    std::shared_ptr<platform::Defaults> defaults;
    std::shared_ptr<AnalyticsManager> analytics;
    std::shared_ptr<platform::Haptics> haptics;
    std::shared_ptr<platform::Pasteboard> pasteboard;
    platform::Application* application = nullptr;
    // Camera and microphone consent (read only here; asking is the camera mode's).
    std::shared_ptr<platform::MediaPermissions> mediaPermissions;
    // The program's launch arguments and environment (preview switches are read from them).
    platform::LaunchEnvironment launch;
    // The orientations the application allows now (the full-screen modes change them).
    std::function<platform::InterfaceOrientationMask()> supportedOrientations;
    // Changes the allowed set (the application delegate's), and turns the window toward it.
    std::function<void(platform::InterfaceOrientationMask)> setSupportedOrientations;
    std::shared_ptr<platform::OrientationHost> orientationHost;
    // The device's raw orientation (1-4) from a real sensor, 0 when unknown: then the window's aspect
    // decides. Empty: no sensor.
    std::function<int()> deviceOrientation;
    // The automatic update check: whether one may run now (a store installation), and, when set, what
    // runs in place of the controller's own check (tests of the triggers alone).
    std::function<bool()> shouldAutomaticallyCheckForAppStoreUpdate;
    std::function<void(bool userInitiated)> checkForAppStoreUpdate;
    // The store lookup (null: a check reports "unavailable").
    std::shared_ptr<AppStoreUpdateChecker> updateChecker;
    // The info file's values (null: AppInfo::main()) and the link opener (null: UrlOpener::shared()).
    std::shared_ptr<platform::AppInfo> appInfo;
    std::shared_ptr<platform::UrlOpener> urlOpener;
    std::string defaultServerAddress = std::string(kDefaultServerAddress);
    // The port a desktop paired with a certificate fingerprint is reached on over TLS.
    std::uint16_t securePort = 4180;
    MainSurfaces surfaces;
    // nullptr: MainLoop::main() at the time of each use.
    platform::MainLoop* loop = nullptr;

    // The program's services: the real session client (cable listener on the preferred port), the
    // nearby browser over Avahi and the broadcast probe, the shared secret store, preferences,
    // analytics gate, haptics, pasteboard, application and permissions, and the real surfaces
    // (makeMainSurfaces: dashboard, trackpad overlay, second screen, camera, watch bridge, modes).
    static MainEnvironment production(platform::LaunchEnvironment launch, std::function<int()> deviceOrientation = {});
    // Where the application came from: "store", "sandbox" or "none" (a preference; anything else and
    // absent read as "none"). Only a store installation checks for updates by itself.
    static constexpr std::string_view installSourceKey = "quor-vellan-install-source";
    static std::string installSource(const platform::Defaults& defaults);
};

} // namespace quorvellan
