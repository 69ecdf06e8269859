#pragma once
// The privacy and support row of the preferences page: the policy and terms links (opened only as
// https links with a host), and the two data-sharing choices (clipboard sharing, anonymous
// analytics), both off until the user turns them on. The screen, the session client and the stores
// come through Host, so the prompts are tested alone. Main thread.
#include "Quorvellan/session/SessionClient.hpp"

#include "platform/ui/AlertController.hpp"

#include <boost/json/object.hpp>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorvellan {

class PrivacyPrompts : public std::enable_shared_from_this<PrivacyPrompts> {
public:
    struct Host {
        std::function<void(std::shared_ptr<platform::AlertController>)> present;
        std::function<void(const std::string& url)> openUrl;
        // The info file's value of that key.
        std::function<std::optional<std::string>(std::string_view key)> infoString;
        std::function<std::shared_ptr<SessionClient>()> client;
        // The analytics choice: the stored flag, setting it (with the gate's consent), the log.
        std::function<bool()> analyticsEnabled;
        std::function<void(bool)> setAnalyticsEnabled;
        std::function<void(std::string_view name, const boost::json::object& parameters)> logAnalytics;
        // A choice changed what the preferences overview shows.
        std::function<void()> choicesChanged;
    };

    explicit PrivacyPrompts(Host host) : host_(std::move(host)) {}

    void privacyPolicyTapped();
    void termsOfUseTapped();
    // "Privacy": clipboard sharing or anonymous analytics, each opening its own choice once this
    // menu is gone.
    void analyticsChoicesTapped();
    void presentClipboardPrivacy();
    void presentAnalyticsPrivacy();

private:
    // Opens an https address with a host; anything else opens nothing (the policy explains itself
    // in an alert instead).
    void openIfSecure(std::optional<std::string> address, bool fallbackAlert);
    void present(std::shared_ptr<platform::AlertController> alert) {
        if (host_.present) host_.present(std::move(alert));
    }

    Host host_;
};

} // namespace quorvellan
