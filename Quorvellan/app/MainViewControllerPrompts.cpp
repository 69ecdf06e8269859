// The privacy and support row: the policy and terms links, and the two data-sharing choices
// (clipboard sharing, anonymous analytics), both off until the user turns them on.
#include "Quorvellan/app/MainViewController.hpp"

#include "platform/device/UrlOpener.hpp"
#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/ui/AlertController.hpp"

#include <algorithm>
#include <cctype>

namespace quorvellan {

using platform::AlertAction;
using platform::AlertActionStyle;
using platform::AlertController;

platform::UrlOpener& MainViewController::urlOpener() const {
    if (env_.urlOpener) return *env_.urlOpener;
    return *platform::UrlOpener::shared();
}

void MainViewController::openIfSecure(std::optional<std::string> address, bool fallbackAlert) {
    std::optional<platform::Url> url;
    if (address) url = platform::Url::parse(*address);
    std::string scheme = url ? url->scheme() : "";
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (url && scheme == "https" && !url->host().empty()) {
        urlOpener().open(url->string());
        return;
    }
    if (!fallbackAlert) return;
    auto alert = AlertController::make(
        "Privacy Policy",
        std::string("Tolvaren stores pairing credentials on this device and communicates with the selected desktop on "
                    "your local network.") +
            " A public policy link will be included in the store release.");
    alert->addAction(AlertAction::make("Done", AlertActionStyle::defaultStyle));
    present(alert, true);
}

void MainViewController::privacyPolicyTapped() { openIfSecure(appInfo().string("QuorvellanPrivacyPolicyURL"), true); }

void MainViewController::termsOfUseTapped() { openIfSecure(appInfo().string("QuorvellanTermsOfUseURL"), false); }

void MainViewController::analyticsChoicesTapped() {
    auto alert = AlertController::make("Privacy", std::nullopt);
    std::weak_ptr<AlertController> weakAlert = alert;
    // The follow-up dialog opens only once this one is gone.
    auto followUp = [weak = weakSelf(), weakAlert](void (MainViewController::*next)()) {
        return [weak, weakAlert, next](AlertAction&) {
            auto a = weakAlert.lock();
            auto then = [weak, next] {
                if (auto s = weak.lock()) ((*s).*next)();
            };
            // A chosen action has already taken the alert off the screen (the presenting state
            // changes at once); otherwise it is dismissed here first.
            if (a && a->presentingViewController()) a->dismiss(true, then);
            else then();
        };
    };
    alert->addAction(AlertAction::make("Clipboard Sharing", AlertActionStyle::defaultStyle,
                                       followUp(&MainViewController::presentClipboardPrivacy)));
    alert->addAction(AlertAction::make("Anonymous Analytics", AlertActionStyle::defaultStyle,
                                       followUp(&MainViewController::presentAnalyticsPrivacy)));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    present(alert, true);
}

void MainViewController::presentClipboardPrivacy() {
    if (!client_) return;
    const bool enabled = client_->clipboardSharingEnabled();
    auto alert = AlertController::make(
        "Clipboard Sharing",
        "When enabled, copied text can be shared with paired computers and devices. It may contain passwords or "
        "other private information. Local network traffic is not encrypted; enable only on a trusted network. Also "
        "enable Clipboard Sharing in the desktop companion.");
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    alert->addAction(AlertAction::make(enabled ? "Disable Sharing" : "Enable Sharing", AlertActionStyle::defaultStyle,
                                       [weak = weakSelf(), enabled](AlertAction&) {
                                           auto s = weak.lock();
                                           if (!s || !s->client_) return;
                                           s->client_->setClipboardSharingEnabled(!enabled);
                                           s->renderPreferences(); // the overview's "Clipboard" row
                                       }));
    present(alert, true);
}

void MainViewController::presentAnalyticsPrivacy() {
    const bool enabled = env_.defaults && env_.defaults->getBool(AnalyticsManager::enabledKey);
    auto alert = AlertController::make(
        "Anonymous Analytics",
        "Share broad feature usage and reliability events to help improve Tolvaren. Typed keys, pointer movement, "
        "clipboard text, media details, computer names, pairing credentials, and Deck content are never included.");
    auto choose = [weak = weakSelf()](bool on) {
        return [weak, on](AlertAction&) {
            auto s = weak.lock();
            if (!s) return;
            if (s->env_.defaults) s->env_.defaults->setBool(AnalyticsManager::enabledKey, on);
            if (s->env_.analytics) s->env_.analytics->applyConsent(on);
            // Logged after the flag is set, so the gate lets it through.
            if (on) s->logAnalytics("tolvaren_analytics_enabled", {{"source", "ios_preferences"}});
            s->renderPreferences();
        };
    };
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    alert->addAction(AlertAction::make(enabled ? "Disable" : "Keep Off", AlertActionStyle::defaultStyle, choose(false)));
    alert->addAction(AlertAction::make(enabled ? "Keep On" : "Enable", AlertActionStyle::defaultStyle, choose(true)));
    present(alert, true);
}

} // namespace quorvellan
