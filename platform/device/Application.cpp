/*
 * Keeps the process's application state and idle-timer flag. A state change posts its leaving
 * notification before the new state is stored and its arriving one after; the flag is kept even
 * with no timer set and applied to each timer set later.
 */
#include "platform/device/Application.hpp"

#include "platform/foundation/NotificationCenter.hpp"

namespace platform {

Application& Application::shared() {
    static Application a;
    return a;
}

void Application::setState(ApplicationState s) {
    // Setting the current state again posts nothing.
    if (s == state_) return;
    ApplicationState old = state_;
    auto& nc = NotificationCenter::defaultCenter();
    if (old == ApplicationState::active) nc.post(kApplicationWillResignActive, this);
    if (old == ApplicationState::background) nc.post(kApplicationWillEnterForeground, this);
    // Stored between the two posts, so an observer of a will-notification still reads the old
    // state.
    state_ = s;
    if (s == ApplicationState::background) nc.post(kApplicationDidEnterBackground, this);
    if (s == ApplicationState::active) nc.post(kApplicationDidBecomeActive, this);
}

void Application::setIdleTimerDisabled(bool d) {
    idleTimerDisabled_ = d;
    if (idleTimer_) idleTimer_->setDisabled(d);
}

void Application::setIdleTimer(std::shared_ptr<IdleTimer> t) {
    idleTimer_ = std::move(t);
    if (idleTimer_) idleTimer_->setDisabled(idleTimerDisabled_);
}

} // namespace platform
