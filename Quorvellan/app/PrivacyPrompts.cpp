/*
 * Shows the privacy and support prompts of the preferences page through the Host callbacks, so
 * each step is skipped when its callback is unset. The policy and terms taps read an address from
 * the info file and pass it to openIfSecure, which opens only a parsed https address with a host.
 * The "Privacy" menu leads to the clipboard-sharing and analytics choices, each shown in its own
 * alert. Every action handler holds the prompts weakly, so a tap that lands after the object is
 * gone does nothing.
 */
#include "Quorvellan/app/PrivacyPrompts.hpp"

#include "Quorvellan/app/AppText.hpp"

#include "platform/foundation/Url.hpp"

namespace quorvellan {

using platform::AlertAction;
using platform::AlertActionStyle;
using platform::AlertController;

void PrivacyPrompts::openIfSecure(std::optional<std::string> address, bool fallbackAlert) {
    std::optional<platform::Url> url;
    // With no address, or an address that fails to parse, url stays empty and the call falls
    // through to the alert or to nothing.
    if (address) url = platform::Url::parse(*address);
    if (url && apptext::lowercased(url->scheme()) == "https" && !url->host().empty()) {
        if (host_.openUrl) host_.openUrl(url->string());
        return;
    }
    // Only the policy tap passes true, so an absent or insecure terms address shows nothing at
    // all.
    if (!fallbackAlert) return;
    auto alert = AlertController::make(
        "Privacy Policy",
        std::string("Tolvaren stores pairing credentials on this device and communicates with the selected desktop on "
                    "your local network.") +
            " A public policy link will be included in the store release.");
    alert->addAction(AlertAction::make("Done", AlertActionStyle::defaultStyle));
    present(alert);
}

void PrivacyPrompts::privacyPolicyTapped() {
    // A missing infoString hook counts the same as a missing key.
    openIfSecure(host_.infoString ? host_.infoString("QuorvellanPrivacyPolicyURL") : std::nullopt, true);
}

void PrivacyPrompts::termsOfUseTapped() {
    openIfSecure(host_.infoString ? host_.infoString("QuorvellanTermsOfUseURL") : std::nullopt, false);
}

void PrivacyPrompts::analyticsChoicesTapped() {
    auto alert = AlertController::make("Privacy", std::nullopt);
    // Held weakly so that the handlers stored in this alert's own actions keep no strong reference
    // back to it.
    std::weak_ptr<AlertController> weakAlert = alert;
    // The follow-up dialog opens only once this one is gone.
    auto followUp = [weak = weak_from_this(), weakAlert](void (PrivacyPrompts::*next)()) {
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
                                       followUp(&PrivacyPrompts::presentClipboardPrivacy)));
    alert->addAction(AlertAction::make("Anonymous Analytics", AlertActionStyle::defaultStyle,
                                       followUp(&PrivacyPrompts::presentAnalyticsPrivacy)));
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    present(alert);
}

void PrivacyPrompts::presentClipboardPrivacy() {
    // Without a client, or without the hook that supplies one, no prompt opens.
    auto client = host_.client ? host_.client() : nullptr;
    if (!client) return;
    // The state is read once, when the alert opens. The button title and the value it sets both
    // come from this snapshot: if it is true, the button reads "Disable Sharing" and the tap calls
    // setClipboardSharingEnabled(false).
    const bool enabled = client->clipboardSharingEnabled();
    auto alert = AlertController::make(
        "Clipboard Sharing",
        "When enabled, copied text can be shared with paired computers and devices. It may contain passwords or "
        "other private information. Local network traffic is not encrypted; enable only on a trusted network. Also "
        "enable Clipboard Sharing in the desktop companion.");
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    alert->addAction(AlertAction::make(enabled ? "Disable Sharing" : "Enable Sharing", AlertActionStyle::defaultStyle,
                                       [weak = weak_from_this(), enabled](AlertAction&) {
                                           auto s = weak.lock();
                                           // The client is fetched again at tap time, because it
                                           // may have changed or gone while the alert was up.
                                           auto c = s && s->host_.client ? s->host_.client() : nullptr;
                                           if (!c) return;
                                           c->setClipboardSharingEnabled(!enabled);
                                           if (s->host_.choicesChanged) s->host_.choicesChanged();
                                       }));
    present(alert);
}

void PrivacyPrompts::presentAnalyticsPrivacy() {
    // A missing hook reads as off, which gives the "Keep Off"/"Enable" titles.
    const bool enabled = host_.analyticsEnabled && host_.analyticsEnabled();
    auto alert = AlertController::make(
        "Anonymous Analytics",
        "Share broad feature usage and reliability events to help improve Tolvaren. Typed keys, pointer movement, "
        "clipboard text, media details, computer names, pairing credentials, and Deck content are never included.");
    // choose(on) builds a handler that stores a fixed value. Only the titles depend on the current
    // state: the second button always sets false and the third always sets true.
    auto choose = [weak = weak_from_this()](bool on) {
        return [weak, on](AlertAction&) {
            auto s = weak.lock();
            if (!s) return;
            if (s->host_.setAnalyticsEnabled) s->host_.setAnalyticsEnabled(on);
            // Logged after the flag is set, so the gate lets it through.
            if (on && s->host_.logAnalytics) s->host_.logAnalytics("tolvaren_analytics_enabled", {{"source", "ios_preferences"}});
            // Called whichever value was chosen, so the overview refreshes even when "Keep On" or
            // "Keep Off" leaves the flag as it was.
            if (s->host_.choicesChanged) s->host_.choicesChanged();
        };
    };
    alert->addAction(AlertAction::make("Cancel", AlertActionStyle::cancel));
    alert->addAction(AlertAction::make(enabled ? "Disable" : "Keep Off", AlertActionStyle::defaultStyle, choose(false)));
    alert->addAction(AlertAction::make(enabled ? "Keep On" : "Enable", AlertActionStyle::defaultStyle, choose(true)));
    present(alert);
}

} // namespace quorvellan
