// The update check's wiring: the flow (UpdateCheckFlow) reaches the screen, the preferences page's
// version button, analytics and the link opener only through the host built here.
#include "Quorvellan/app/MainViewController.hpp"

#include "platform/device/UrlOpener.hpp"

namespace quorvellan {

std::shared_ptr<UpdateCheckFlow> MainViewController::makeUpdateCheck() {
    // Built in the constructor: the host reaches the controller through a raw pointer, which the
    // flow never outlives (the controller owns it, and its callbacks hold it weakly).
    UpdateCheckFlow::Host host;
    host.shouldAutomaticallyCheck = env_.shouldAutomaticallyCheckForAppStoreUpdate;
    host.checkOverride = env_.checkForAppStoreUpdate;
    host.sessionHeld = [this] { return sessionHeld(); };
    host.canPresent = [this] { return !presentedViewController() && isViewLoaded() && view()->window(); };
    host.present = [this](std::shared_ptr<platform::AlertController> alert) { present(alert, true); };
    host.showAlert = [this](const std::string& title, const std::string& message) { showAlert(title, message); };
    host.logAnalytics = [this](std::string_view name, const boost::json::object& p) { logAnalytics(name, p); };
    host.openUrl = [this](const std::string& url) { urlOpener().open(url); };
    host.showChecking = [this](bool checking) {
        if (!checkForUpdatesButton_) return;
        checkForUpdatesButton_->setTitle(versionDescription() + (checking ? " | Checking..." : " | Check update"));
        checkForUpdatesButton_->setEnabled(!checking);
    };
    return std::make_shared<UpdateCheckFlow>(env_.updateChecker, std::move(host), env_.loop);
}

} // namespace quorvellan
