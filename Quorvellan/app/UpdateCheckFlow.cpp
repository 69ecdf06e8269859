/*
 * Runs the store update check from three triggers: a delayed first check, later activations, and
 * the user's version button. A held session defers the first check until sessionReleased. Results
 * are logged; only a user's check gets an alert, while an available update always goes to the
 * prompt. The prompt retries on a timer until the host can present it. Posted tasks and alert
 * actions capture a weak reference, so a destroyed flow ignores them.
 */
#include "Quorvellan/app/UpdateCheckFlow.hpp"

namespace quorvellan {

using platform::AlertAction;
using platform::AlertActionStyle;
using platform::AlertController;
using Kind = AppStoreUpdateCheckResult::Kind;

UpdateCheckFlow::UpdateCheckFlow(std::shared_ptr<AppStoreUpdateChecker> checker, Host host, platform::MainLoop* loop)
    : checker_(std::move(checker)), host_(std::move(host)), loop_(loop) {}

void UpdateCheckFlow::scheduleInitialUpdateCheck() {
    // didScheduleInitial_ makes repeated calls no-ops until the held branch below clears it.
    if (didScheduleInitial_ || !mayCheckAutomatically()) return;
    didScheduleInitial_ = true;
    initialPending_ = true;
    loop().postDelayed(platform::Seconds(kInitialUpdateCheckDelay), [weak = weak_from_this()] {
        auto s = weak.lock();
        if (!s) return;
        s->initialPending_ = false;
        // Demo and preview ask no lookup service; leaving the demo makes up the check a launch makes.
        if (s->held()) {
            s->didScheduleInitial_ = false;
            s->initialOwed_ = true;
            return;
        }
        s->checkForAppStoreUpdate(false);
    });
}

void UpdateCheckFlow::applicationDidBecomeActive() {
    // Activations before the first check has fired are skipped, so the launch's own activation
    // does not check twice.
    if (!held() && didScheduleInitial_ && !initialPending_ && mayCheckAutomatically()) checkForAppStoreUpdate(false);
}

void UpdateCheckFlow::sessionReleased() {
    // Runs only when a first check is owed and the session is no longer held.
    if (!initialOwed_ || held()) return;
    initialOwed_ = false;
    scheduleInitialUpdateCheck();
}

void UpdateCheckFlow::checkForAppStoreUpdate(bool userInitiated) {
    if (host_.checkOverride) {
        host_.checkOverride(userInitiated);
        return;
    }
    if (userInitiated && host_.showChecking) host_.showChecking(true);
    auto completion = [weak = weak_from_this(), userInitiated](AppStoreUpdateCheckResult result) {
        auto s = weak.lock();
        if (!s) return;
        // Cleared on every outcome, including automatic checks, which never set it.
        if (s->host_.showChecking) s->host_.showChecking(false);
        // Automatic checks stay silent; only user-initiated ones get the title and message.
        auto alert = [&](const std::string& title, const std::string& message) {
            if (userInitiated && s->host_.showAlert) s->host_.showAlert(title, message);
        };
        switch (result.kind) {
        case Kind::updateAvailable:
            s->log("tolvaren_update_check", {{"result", "available"}, {"store", "app_store"}});
            // The prompt follows an automatic check too, not only a user's.
            s->presentAppStoreUpdate(*result.release, kUpdatePromptAttempts);
            break;
        // A skipped result is neither logged nor alerted.
        case Kind::skipped: break;
        case Kind::unavailable:
            s->log("tolvaren_update_check", {{"result", "unavailable"}, {"store", "app_store"}});
            alert("Unable to check",
                  "The App Store could not be reached right now. Your current Tolvaren version will keep working.");
            break;
        case Kind::current:
            s->log("tolvaren_update_check", {{"result", "current"}, {"store", "app_store"}});
            alert("Tolvaren is up to date", "You already have the latest version available from the App Store.");
            break;
        }
    };
    // No storefront is known on this system.
    if (checker_) checker_->check(userInitiated, std::nullopt, std::move(completion));
    else completion(AppStoreUpdateCheckResult::unavailable());
}

void UpdateCheckFlow::presentAppStoreUpdate(const AppStoreRelease& release, int remainingAttempts) {
    // alertVisible_ blocks a second prompt; either action clears it.
    if (alertVisible_) return;
    if (host_.canPresent && host_.canPresent() && host_.present) {
        alertVisible_ = true;
        auto alert = AlertController::make("Tolvaren " + release.version + " is available",
                                           "Update through the App Store for the latest fixes, compatibility, and "
                                           "security improvements.");
        alert->addAction(AlertAction::make("Later", AlertActionStyle::cancel, [weak = weak_from_this()](AlertAction&) {
            if (auto s = weak.lock()) s->alertVisible_ = false;
        }));
        alert->addAction(AlertAction::make("Update", AlertActionStyle::defaultStyle,
                                           [weak = weak_from_this(), url = release.storeURL](AlertAction&) {
                                               auto s = weak.lock();
                                               if (!s) return;
                                               s->alertVisible_ = false;
                                               s->log("tolvaren_update_flow",
                                                      {{"result", "accepted"}, {"store", "app_store"}});
                                               // The checker let only an https link on a store host through.
                                               if (s->host_.openUrl) s->host_.openUrl(url);
                                           }));
        host_.present(alert);
        return;
    }
    // Example: starting at 30, the retry with 0 attempts left fails and stops. That is one first
    // try plus 30 retries at 2 s spacing, about 60 s in all. The release is copied into each
    // retry.
    if (remainingAttempts < 1) return;
    loop().postDelayed(platform::Seconds(kUpdatePromptRetryDelay), [weak = weak_from_this(), release, remainingAttempts] {
        if (auto s = weak.lock()) s->presentAppStoreUpdate(release, remainingAttempts - 1);
    });
}

} // namespace quorvellan
