// The privacy row alone: which addresses open, and what each data-sharing choice changes and in
// which order (the analytics event only once the user's yes is stored).
#include "tests/support/app/AppFakes.hpp"

#include "Quorvellan/app/PrivacyPrompts.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace {

using quorvellan::PrivacyPrompts;

// The fixture records every host effect. Presented alerts are kept in order, opened URLs are
// listed, and analytics changes, events and choice notices go into the log shared with the
// recording client.
class PrivacyPromptsTests : public ::testing::Test {
protected:
    void SetUp() override {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        PrivacyPrompts::Host host;
        host.present = [this](std::shared_ptr<platform::AlertController> a) { alerts.push_back(std::move(a)); };
        host.openUrl = [this](const std::string& url) { opened.push_back(url); };
        // Lookups read the info map; an absent key gives nullopt, the same as an unset bundle
        // entry.
        host.infoString = [this](std::string_view key) -> std::optional<std::string> {
            auto it = info.find(std::string(key));
            return it == info.end() ? std::nullopt : std::optional(it->second);
        };
        host.client = [this] { return std::static_pointer_cast<quorvellan::SessionClient>(client); };
        host.analyticsEnabled = [this] { return analytics; };
        host.setAnalyticsEnabled = [this](bool on) {
            analytics = on;
            log->push_back(std::string("analytics=") + (on ? "on" : "off"));
        };
        // The event is tagged allowed or dropped from the analytics flag at the moment it is
        // logged. That is how the test proves the yes was stored before the event.
        host.logAnalytics = [this](std::string_view name, const boost::json::object&) {
            log->push_back("event " + std::string(name) + (analytics ? " (allowed)" : " (dropped)"));
        };
        host.choicesChanged = [this] { log->push_back("choicesChanged"); };
        prompts = std::make_shared<PrivacyPrompts>(std::move(host));
    }
    // Triggers the action with the given title on the newest alert. If there is none, the test
    // fails.
    void tap(const std::string& title) {
        ASSERT_FALSE(alerts.empty());
        auto alert = alerts.back();
        for (auto& a : alert->actions())
            if (a->title() == title) {
                a->trigger();
                return;
            }
        FAIL() << "no action " << title;
    }
    std::vector<std::string> titles() const {
        std::vector<std::string> out;
        for (auto& a : alerts.back()->actions()) out.push_back(a->title());
        return out;
    }

    // The session client writes into the same log as the host callbacks, so client calls and host
    // notices appear in one interleaved order.
    qvtest::CallLog log = qvtest::makeCallLog();
    std::shared_ptr<qvtest::RecordingSessionClient> client =
        std::make_shared<qvtest::RecordingSessionClient>(log, *platform::Url::parse("http://10.0.0.5:4177"), "tok");
    std::map<std::string, std::string> info;
    bool analytics = false;
    std::vector<std::shared_ptr<platform::AlertController>> alerts;
    std::vector<std::string> opened;
    std::shared_ptr<PrivacyPrompts> prompts;
};

TEST_F(PrivacyPromptsTests, OnlyHttpsLinksWithAHostOpen) {
    struct Case {
        std::optional<std::string> address;
        bool opens;
    };
    const std::vector<Case> cases{{"https://policy.example/privacy", true},
                                  {"HTTPS://policy.example/privacy", true},
                                  {"http://policy.example/privacy", false},
                                  {"https:///no-host", false},
                                  {"javascript:alert(1)", false},
                                  {std::nullopt, false}};
    for (const auto& c : cases) {
        info.clear();
        // Both keys get the same address, so one case checks the policy and the terms together.
        if (c.address) info["QuorvellanPrivacyPolicyURL"] = *c.address, info["QuorvellanTermsOfUseURL"] = *c.address;
        opened.clear(), alerts.clear();
        prompts->privacyPolicyTapped();
        prompts->termsOfUseTapped();
        // A valid address opens twice, once per tap. An invalid or missing one opens nothing.
        EXPECT_EQ(opened.size(), c.opens ? 2u : 0u) << c.address.value_or("none");
        // The policy explains itself when it cannot open; the terms stay quiet.
        ASSERT_EQ(alerts.size(), c.opens ? 0u : 1u) << c.address.value_or("none");
        if (!c.opens) EXPECT_EQ(alerts.back()->title(), "Privacy Policy");
    }
}

TEST_F(PrivacyPromptsTests, TheAnalyticsYesIsStoredBeforeItsEventIsLogged) {
    prompts->analyticsChoicesTapped();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Clipboard Sharing", "Anonymous Analytics", "Cancel"}));
    // Choosing the analytics row presents a second alert on top of the first, which is why two
    // alerts are then held.
    tap("Anonymous Analytics");
    ASSERT_EQ(alerts.size(), 2u);
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cancel", "Keep Off", "Enable"}));
    tap("Enable");
    EXPECT_EQ(*log, (std::vector<std::string>{"analytics=on", "event tolvaren_analytics_enabled (allowed)", "choicesChanged"}));
    log->clear();
    // Presented again with analytics on, the buttons read Disable and Keep On. Turning it off logs
    // no event.
    prompts->presentAnalyticsPrivacy();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cancel", "Disable", "Keep On"}));
    tap("Disable");
    EXPECT_EQ(*log, (std::vector<std::string>{"analytics=off", "choicesChanged"}));
}

TEST_F(PrivacyPromptsTests, ClipboardSharingTurnsOnlyWhenChosen) {
    prompts->presentClipboardPrivacy();
    EXPECT_EQ(titles(), (std::vector<std::string>{"Cancel", "Enable Sharing"}));
    tap("Cancel");
    // Cancel leaves the client untouched; only Enable Sharing calls it, once, and the choices
    // notice follows that call.
    EXPECT_EQ(std::count(log->begin(), log->end(), "client.setClipboardSharingEnabled"), 0);
    prompts->presentClipboardPrivacy();
    tap("Enable Sharing");
    EXPECT_EQ(std::count(log->begin(), log->end(), "client.setClipboardSharingEnabled"), 1);
    EXPECT_EQ(log->back(), "choicesChanged");
}

} // namespace
