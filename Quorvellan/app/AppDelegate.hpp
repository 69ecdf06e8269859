#pragma once
// Start-up of the application: configures the analytics gate, then builds the one window (a
// TactileWindow whose root is AppRootViewController, which shows the main screen) and makes it key
// and visible. It also holds the process-wide orientation settings that the full-screen modes change
// and every orientation query reads. Main thread.
#include "Quorvellan/app/AppRootViewController.hpp"
#include "Quorvellan/appkit/TactileWindow.hpp"

#include <functional>
#include <memory>

namespace quorvellan {

class AppDelegate {
public:
    struct Services {
        // The analytics gate's configuration, the only launch work before the window.
        std::function<void()> configureAnalytics;
        // The main screen the root shows.
        AppRootViewController::ControllerFactory makeMainController;
        // Places the new window in its host (size, safe area, traits) before it is shown; without
        // one the window takes the main screen's bounds.
        std::function<void(const std::shared_ptr<TactileWindow>&)> placeWindow;
        std::shared_ptr<platform::Haptics> haptics;
    };

    explicit AppDelegate(Services services);

    // Configures analytics, then builds and shows the window. Builds one window only: a second call
    // returns true and changes nothing.
    bool didFinishLaunching();

    const std::shared_ptr<TactileWindow>& window() const { return window_; }
    const std::shared_ptr<AppRootViewController>& rootViewController() const { return root_; }
    // Every window allows what the process allows right now.
    platform::InterfaceOrientationMask supportedInterfaceOrientations(const platform::Window*) const {
        return supportedOrientations();
    }

    // The orientations the application allows right now: landscape (raw 24) until a full-screen
    // mode changes them.
    static platform::InterfaceOrientationMask supportedOrientations();
    static void setSupportedOrientations(platform::InterfaceOrientationMask mask);
    // Set while a mode turns the interface under the older rotation rules (see below).
    static bool isLegacyOrientationTransitionActive();
    static void setLegacyOrientationTransitionActive(bool active);
    // Which rotation rules the root answers with. The window hosts here rotate on request, like the
    // later phone systems, so this is off; the older rules (rotate only during a requested turn or
    // back into plain landscape) stay available for modes that were written against them.
    static bool usesLegacyOrientationRules();
    static void setUsesLegacyOrientationRules(bool legacy);
    // Back to the launch values (tests).
    static void resetOrientationState();

private:
    Services services_;
    std::shared_ptr<TactileWindow> window_;
    std::shared_ptr<AppRootViewController> root_;
};

} // namespace quorvellan
