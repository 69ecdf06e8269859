#pragma once
// The application's state as the window system reports it (active while the window has focus,
// inactive without, background while minimised), the idle timer switch, and the notifications
// that go with them. The window host sets the state; tests set it by hand. Main thread.
#include "platform/graphics/Geometry.hpp"

#include <functional>
#include <memory>

namespace platform {

enum class ApplicationState { active, inactive, background };

// Notification names posted on the default centre.
inline constexpr const char* kApplicationDidBecomeActive = "application.didBecomeActive";
inline constexpr const char* kApplicationWillResignActive = "application.willResignActive";
inline constexpr const char* kApplicationDidEnterBackground = "application.didEnterBackground";
inline constexpr const char* kApplicationWillEnterForeground = "application.willEnterForeground";
// Keyboard notifications; userInfo is a KeyboardFrameInfo. Only tests post them: Linux has no
// on-screen keyboard that covers the window.
inline constexpr const char* kKeyboardWillChangeFrame = "keyboard.willChangeFrame";
inline constexpr const char* kKeyboardWillHide = "keyboard.willHide";

struct KeyboardFrameInfo {
    Rect endFrame; // in screen (= window) coordinates
    double animationDuration = 0.25;
};

// Turns the screen saver off and on (SDL in the window host).
class IdleTimer {
public:
    virtual ~IdleTimer() = default;
    virtual void setDisabled(bool disabled) = 0;
};

class Application {
public:
    static Application& shared();

    ApplicationState state() const { return state_; }
    // Posts the notifications of the change (resign before background, foreground before active).
    void setState(ApplicationState s);

    bool isIdleTimerDisabled() const { return idleTimerDisabled_; }
    void setIdleTimerDisabled(bool d);
    void setIdleTimer(std::shared_ptr<IdleTimer> t);

private:
    ApplicationState state_ = ApplicationState::active;
    bool idleTimerDisabled_ = false;
    std::shared_ptr<IdleTimer> idleTimer_;
};

} // namespace platform
