// The prompts' wiring: PrivacyPrompts reaches the screen, the session client, the analytics choice
// and the link opener only through the host built here.
#include "Quorvellan/app/MainViewController.hpp"

#include "platform/device/UrlOpener.hpp"
#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Defaults.hpp"

namespace quorvellan {

platform::UrlOpener& MainViewController::urlOpener() const {
    if (env_.urlOpener) return *env_.urlOpener;
    return *platform::UrlOpener::shared();
}

std::shared_ptr<PrivacyPrompts> MainViewController::makePrompts() {
    // Built in the constructor; the prompts never outlive the controller that owns them (their
    // alerts' actions hold them weakly).
    PrivacyPrompts::Host host;
    host.present = [this](std::shared_ptr<platform::AlertController> alert) { present(alert, true); };
    host.openUrl = [this](const std::string& url) { urlOpener().open(url); };
    host.infoString = [this](std::string_view key) { return appInfo().string(key); };
    host.client = [this] { return client(); };
    host.analyticsEnabled = [this] { return env_.defaults && env_.defaults->getBool(AnalyticsManager::enabledKey); };
    host.setAnalyticsEnabled = [this](bool on) {
        if (env_.defaults) env_.defaults->setBool(AnalyticsManager::enabledKey, on);
        if (env_.analytics) env_.analytics->applyConsent(on);
    };
    host.logAnalytics = [this](std::string_view name, const boost::json::object& p) { logAnalytics(name, p); };
    // The overview's "Clipboard" and analytics rows.
    host.choicesChanged = [this] { renderPreferences(); };
    return std::make_shared<PrivacyPrompts>(std::move(host));
}

} // namespace quorvellan
