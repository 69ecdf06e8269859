// The real services behind the main controller, as the program wires them.
#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/CameraOverlaySurface.hpp"
#include "Quorvellan/app/InterimSurfaces.hpp"
#include "Quorvellan/dashboard/Dashboard.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/links/NearbyDesktopBrowser.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Defaults.hpp"

namespace quorvellan {

MainEnvironment MainEnvironment::production(platform::LaunchEnvironment launch) {
    MainEnvironment env;
    env.makeSessionClient = [](const platform::Url& url, std::optional<std::string> token) -> std::shared_ptr<SessionClient> {
        return CompanionClient::create(url, std::move(token));
    };
    env.browser = std::make_shared<NearbyDesktopBrowserAdapter>(NearbyDesktopBrowser::create());
    env.keychain = &KeychainStore::shared();
    env.trustedDesktops = &TrustedDesktopStore::shared();
    env.defaults = std::shared_ptr<platform::Defaults>(std::shared_ptr<platform::Defaults>{}, &platform::Defaults::standard());
    env.analytics = AnalyticsManager::sharedPointer();
    env.haptics = platform::Haptics::shared();
    env.pasteboard = platform::Pasteboard::general();
    env.application = &platform::Application::shared();
    env.mediaPermissions = platform::MediaPermissions::shared();
    env.launch = std::move(launch);
    env.supportedOrientations = [] { return AppDelegate::supportedOrientations(); };
    env.surfaces = makeInterimSurfaces();
    // The dashboard pages; the interim set still provides the preferences page.
    env.surfaces.dashboard = Dashboard::make(env.surfaces.dashboard);
    installCameraSurfaces(env.surfaces, env.mediaPermissions);
    return env;
}

} // namespace quorvellan
