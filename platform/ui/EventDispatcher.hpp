#pragma once
// Routes a window's touch events: hit testing when a touch begins, the gesture recognisers of the
// touched views and their ancestors first, then the touched views (held back or cancelled as the
// recognisers ask). One per window; reached through Window::eventDispatcher().
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Touch.hpp"

#include <memory>
#include <vector>

namespace platform {

class Window;

class EventDispatcher {
public:
    explicit EventDispatcher(Window& window) : window_(window) {}

    void dispatch(TouchEvent& event);
    // Touches that have begun and not yet ended or been cancelled.
    const TouchSet& liveTouches() const { return live_; }
    // Recognisers that have seen touches since their last reset.
    std::vector<GestureRecognizerPtr> engagedRecognizers() const;

private:
    friend class GestureRecognizer;
    // A recogniser asks to begin or to be recognized; returns whether the transition was made.
    void requestRecognition(GestureRecognizer& g, GestureRecognizerState s);
    void recognizerDidFail(GestureRecognizer& g);
    void cancelTouchesInViews(GestureRecognizer& g);

    bool isHeld(const Touch& t, TouchPhase phase) const;
    void deliverToView(const TouchPtr& t, TouchPhase phase, const TouchEvent& event);
    void flushHeld();
    void cleanUp();

    Window& window_;
    TouchSet live_;
    std::vector<std::weak_ptr<GestureRecognizer>> engaged_;
    struct Held {
        TouchPtr touch;
        TouchPhase phase;
    };
    std::vector<Held> held_;
    std::shared_ptr<TouchEvent> lastEvent_;
};

} // namespace platform
