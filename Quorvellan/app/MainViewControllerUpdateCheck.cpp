// The store update check as the main screen runs it: automatically in a store installation (1.5 s
// after the first appearance and on every activation after that), and from the version button on
// the preferences page, which shows the progress and answers every outcome with an alert. A newer
// version is offered in a prompt that waits until the screen is free.
#include "Quorvellan/app/MainViewController.hpp"

#include "platform/device/UrlOpener.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/ui/AlertController.hpp"

namespace quorvellan {

using platform::AlertAction;
using platform::AlertActionStyle;
using platform::AlertController;
using Kind = AppStoreUpdateCheckResult::Kind;

std::string MainEnvironment::installSource(const platform::Defaults& defaults) {
    const auto value = defaults.getString(installSourceKey);
    return value && (*value == "store" || *value == "sandbox") ? *value : "none";
}

void MainViewController::checkForAppStoreUpdate(bool userInitiated) {
    if (env_.checkForAppStoreUpdate) {
        env_.checkForAppStoreUpdate(userInitiated);
        return;
    }
    if (userInitiated && checkForUpdatesButton_) {
        checkForUpdatesButton_->setTitle(versionDescription() + " | Checking...");
        checkForUpdatesButton_->setEnabled(false);
    }
    auto completion = [weak = weakSelf(), userInitiated](AppStoreUpdateCheckResult result) {
        auto s = weak.lock();
        if (!s) return;
        if (s->checkForUpdatesButton_) {
            s->checkForUpdatesButton_->setTitle(s->versionDescription() + " | Check update");
            s->checkForUpdatesButton_->setEnabled(true);
        }
        switch (result.kind) {
        case Kind::updateAvailable:
            s->logAnalytics("tolvaren_update_check", {{"result", "available"}, {"store", "app_store"}});
            s->presentAppStoreUpdate(*result.release, kUpdatePromptAttempts);
            break;
        case Kind::skipped: break;
        case Kind::unavailable:
            s->logAnalytics("tolvaren_update_check", {{"result", "unavailable"}, {"store", "app_store"}});
            if (userInitiated)
                s->showAlert("Unable to check", "The App Store could not be reached right now. Your current Tolvaren "
                                                "version will keep working.");
            break;
        case Kind::current:
            s->logAnalytics("tolvaren_update_check", {{"result", "current"}, {"store", "app_store"}});
            if (userInitiated)
                s->showAlert("Tolvaren is up to date", "You already have the latest version available from the App Store.");
            break;
        }
    };
    // No storefront is known on this system.
    if (env_.updateChecker) env_.updateChecker->check(userInitiated, std::nullopt, std::move(completion));
    else completion(AppStoreUpdateCheckResult::unavailable());
}

void MainViewController::presentAppStoreUpdate(const AppStoreRelease& release, int remainingAttempts) {
    if (appStoreUpdateAlertVisible_) return;
    if (!presentedViewController() && isViewLoaded() && view()->window()) {
        appStoreUpdateAlertVisible_ = true;
        auto alert = AlertController::make("Tolvaren " + release.version + " is available",
                                           "Update through the App Store for the latest fixes, compatibility, and "
                                           "security improvements.");
        alert->addAction(AlertAction::make("Later", AlertActionStyle::cancel, [weak = weakSelf()](AlertAction&) {
            if (auto s = weak.lock()) s->appStoreUpdateAlertVisible_ = false;
        }));
        alert->addAction(AlertAction::make("Update", AlertActionStyle::defaultStyle,
                                           [weak = weakSelf(), url = release.storeURL](AlertAction&) {
                                               auto s = weak.lock();
                                               if (!s) return;
                                               s->appStoreUpdateAlertVisible_ = false;
                                               s->logAnalytics("tolvaren_update_flow",
                                                               {{"result", "accepted"}, {"store", "app_store"}});
                                               // The checker let only an https link on a store host through.
                                               s->urlOpener().open(url);
                                           }));
        present(alert, true);
        return;
    }
    if (remainingAttempts < 1) return;
    loop().postDelayed(platform::Seconds(kUpdatePromptRetryDelay), [weak = weakSelf(), release, remainingAttempts] {
        if (auto s = weak.lock()) s->presentAppStoreUpdate(release, remainingAttempts - 1);
    });
}

} // namespace quorvellan
