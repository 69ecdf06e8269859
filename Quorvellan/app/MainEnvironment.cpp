// The real services behind the main controller, as the program wires them.
#include "Quorvellan/app/MainEnvironment.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/MainModeOperations.hpp"
#include "Quorvellan/links/NearbyDesktopBrowser.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/device/UrlOpener.hpp"
#include "platform/foundation/Defaults.hpp"

namespace quorvellan {

// Fields are filled in dependency order: the update checker reads env.defaults, and the surfaces
// are built from env.mediaPermissions and env.deviceOrientation, so each of those must be set
// before the line that reads it.
MainEnvironment MainEnvironment::production(platform::LaunchEnvironment launch, std::function<int()> deviceOrientation) {
    MainEnvironment env;
    env.makeSessionClient = [](const platform::Url& url, std::optional<std::string> token) -> std::shared_ptr<SessionClient> {
        return CompanionClient::create(url, std::move(token));
    };
    env.browser = std::make_shared<NearbyDesktopBrowserAdapter>(NearbyDesktopBrowser::create());
    env.keychain = &KeychainStore::shared();
    env.trustedDesktops = &TrustedDesktopStore::shared();
    // The aliasing constructor with an empty owner points at the process-wide standard defaults
    // without owning them, so nothing is deleted when the last copy goes. The orientation host
    // below is wrapped the same way.
    env.defaults = std::shared_ptr<platform::Defaults>(std::shared_ptr<platform::Defaults>{}, &platform::Defaults::standard());
    env.analytics = AnalyticsManager::sharedPointer();
    env.haptics = platform::Haptics::shared();
    env.pasteboard = platform::Pasteboard::general();
    env.application = &platform::Application::shared();
    env.mediaPermissions = platform::MediaPermissions::shared();
    // The install source is read again at each call, so a later change to the preference affects
    // later checks.
    env.shouldAutomaticallyCheckForAppStoreUpdate = [] {
        return MainEnvironment::installSource(platform::Defaults::standard()) == "store";
    };
    // The region is worked out here from launch and captured by value, before launch is moved into
    // env further down.
    env.updateChecker = AppStoreUpdateChecker::make(AppStoreUpdateChecker::Services{
        .defaults = env.defaults,
        .info = nullptr,
        .transport = {},
        .localeRegion = [region = AppStoreUpdateChecker::localeRegion(launch)] { return region; },
        .loop = nullptr});
    env.urlOpener = std::make_shared<platform::XdgUrlOpener>();
    env.launch = std::move(launch);
    env.supportedOrientations = [] { return AppDelegate::supportedOrientations(); };
    env.setSupportedOrientations = [](platform::InterfaceOrientationMask m) { AppDelegate::setSupportedOrientations(m); };
    env.deviceOrientation = std::move(deviceOrientation);
    env.surfaces = makeMainSurfaces(env.mediaPermissions, env.deviceOrientation);
    // With no current orientation host, orientationHost stays null.
    if (auto* host = platform::OrientationHost::current())
        env.orientationHost = std::shared_ptr<platform::OrientationHost>(std::shared_ptr<platform::OrientationHost>{}, host);
    return env;
}

std::string MainEnvironment::installSource(const platform::Defaults& defaults) {
    const auto value = defaults.getString(installSourceKey);
    // Only the two known values pass through; for example "beta" or a missing key both give
    // "none".
    return value && (*value == "store" || *value == "sandbox") ? *value : "none";
}

} // namespace quorvellan
