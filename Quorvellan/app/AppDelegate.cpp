/*
 * Launches the application once: it runs the analytics configuration, builds the window with its
 * root controller, places it and makes it key and visible. The orientation settings live in one
 * function-local static that the static accessors read and write. They are shared by every caller
 * in the process and go back to their launch values through resetOrientationState().
 */
#include "Quorvellan/app/AppDelegate.hpp"

#include "platform/ui/Screen.hpp"

namespace quorvellan {

using namespace platform;

namespace {
// Launch values: landscape only, with no legacy turn in progress and the newer rotation rules in
// use.
struct OrientationState {
    InterfaceOrientationMask supported = InterfaceOrientationMask::landscape;
    bool legacyTransitionActive = false;
    bool legacyRules = false;
};
OrientationState& orientationState() {
    static OrientationState state;
    return state;
}
} // namespace

AppDelegate::AppDelegate(Services services) : services_(std::move(services)) {
    // Without injected haptics, the window uses the shared haptics instance.
    if (!services_.haptics) services_.haptics = Haptics::shared();
}

bool AppDelegate::didFinishLaunching() {
    // A non-null window_ marks launch as done, so a repeat call skips analytics and window
    // creation.
    if (window_) return true;
    // Analytics is configured before any window exists, so its start event goes out before the
    // interface appears.
    if (services_.configureAnalytics) services_.configureAnalytics();
    window_ = View::make<TactileWindow>(services_.haptics);
    root_ = std::make_shared<AppRootViewController>(services_.makeMainController);
    // A host-provided placement takes the place of the main screen's bounds; it is not applied on
    // top of them.
    if (services_.placeWindow) services_.placeWindow(window_);
    else window_->setFrame(Screen::main().bounds());
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    return true;
}

InterfaceOrientationMask AppDelegate::supportedOrientations() { return orientationState().supported; }
void AppDelegate::setSupportedOrientations(InterfaceOrientationMask mask) { orientationState().supported = mask; }
bool AppDelegate::isLegacyOrientationTransitionActive() { return orientationState().legacyTransitionActive; }
void AppDelegate::setLegacyOrientationTransitionActive(bool active) { orientationState().legacyTransitionActive = active; }
bool AppDelegate::usesLegacyOrientationRules() { return orientationState().legacyRules; }
void AppDelegate::setUsesLegacyOrientationRules(bool legacy) { orientationState().legacyRules = legacy; }
void AppDelegate::resetOrientationState() { orientationState() = OrientationState{}; }

} // namespace quorvellan
