#pragma once
// The store update check as the main screen runs it: automatically in a store installation (1.5 s
// after the first appearance and on every activation after that), and from the version button on
// the preferences page, which shows the progress and answers every outcome with an alert. A newer
// version is offered in a prompt that waits until the screen is free. The screen itself is reached
// only through Host, so the flow is tested alone on a virtual clock. Main thread.
#include "Quorvellan/app/AppStoreUpdateChecker.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/AlertController.hpp"

#include <boost/json/object.hpp>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvellan {

class UpdateCheckFlow : public std::enable_shared_from_this<UpdateCheckFlow> {
public:
    static constexpr double kInitialUpdateCheckDelay = 1.5;
    static constexpr int kUpdatePromptAttempts = 30;
    static constexpr double kUpdatePromptRetryDelay = 2.0;

    struct Host {
        // Whether an automatic check may run (a store installation); empty: never.
        std::function<bool()> shouldAutomaticallyCheck;
        // When set, runs in place of the flow's own check (tests of the triggers alone).
        std::function<void(bool userInitiated)> checkOverride;
        // Demo and preview: no lookup service is asked.
        std::function<bool()> sessionHeld;
        // Whether a prompt can go up now (the screen is shown and nothing is presented on it).
        std::function<bool()> canPresent;
        std::function<void(std::shared_ptr<platform::AlertController>)> present;
        std::function<void(const std::string& title, const std::string& message)> showAlert;
        std::function<void(std::string_view name, const boost::json::object& parameters)> logAnalytics;
        std::function<void(const std::string& url)> openUrl;
        // The version button's progress: "Checking..." and disabled while a user's check runs.
        std::function<void(bool checking)> showChecking;
    };

    // The checker may be null: every check then reports "unavailable".
    UpdateCheckFlow(std::shared_ptr<AppStoreUpdateChecker> checker, Host host, platform::MainLoop* loop = nullptr);

    // The first automatic check, 1.5 s later, once per launch (again after a demo it fell into).
    void scheduleInitialUpdateCheck();
    // Every activation after the first check checks again (the launch's own leaves it to that one).
    void applicationDidBecomeActive();
    // Leaving demo mode makes up a first check that fell into it.
    void sessionReleased();
    void checkForAppStoreUpdate(bool userInitiated);
    void presentAppStoreUpdate(const AppStoreRelease& release, int remainingAttempts);

    bool appStoreUpdateAlertVisible() const { return alertVisible_; }
    bool didScheduleInitialAppStoreUpdateCheck() const { return didScheduleInitial_; }

private:
    platform::MainLoop& loop() const { return loop_ ? *loop_ : platform::MainLoop::main(); }
    bool mayCheckAutomatically() const { return host_.shouldAutomaticallyCheck && host_.shouldAutomaticallyCheck(); }
    bool held() const { return host_.sessionHeld && host_.sessionHeld(); }
    void log(std::string_view name, const boost::json::object& parameters) {
        if (host_.logAnalytics) host_.logAnalytics(name, parameters);
    }

    std::shared_ptr<AppStoreUpdateChecker> checker_;
    Host host_;
    platform::MainLoop* loop_;
    bool alertVisible_ = false;
    bool didScheduleInitial_ = false;
    // The first automatic check is scheduled and has not run: a becoming-active meanwhile (the
    // launch's own) leaves the checking to it.
    bool initialPending_ = false;
    bool initialOwed_ = false; // the first automatic check fell into the demo
};

} // namespace quorvellan
