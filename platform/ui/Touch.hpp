#pragma once
// Touches and touch events. A Touch keeps its identity from the finger's first contact to its
// lift, so views and recognisers can follow it across events; each event carries every live touch
// (not only those that changed) plus, per moving touch, the samples gathered since the last event.
#include "platform/graphics/Geometry.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace platform {

class View;
class Window;
class GestureRecognizer;
class Touch;
using TouchSet = std::vector<std::shared_ptr<Touch>>;

enum class TouchPhase { began, moved, stationary, ended, cancelled };
enum class TouchType { direct, pencil };

// Keyboard commands sent to the first responder beside plain text.
enum class KeyCommand : int { backspace, deleteForward, returnKey, tab, escape, left, right, home, end };

class Touch {
public:
    using Id = std::uint64_t;
    Touch(Id id, Window* window) : id_(id), window_(window) {}

    Id id() const { return id_; }
    TouchPhase phase() const { return phase_; }
    TouchType type() const { return type_; }
    // Seconds on the main loop clock's media time.
    double timestamp() const { return timestamp_; }
    double force() const { return force_; }
    double maximumPossibleForce() const { return maximumForce_; }
    int tapCount() const { return tapCount_; }

    // The view the touch landed on (stays for the touch's life; nullptr once that view is gone).
    View* view() const;
    Window* window() const { return window_; }
    // Location in a view's coordinates (nullptr = the window's).
    Point locationIn(const View* view) const;
    Point previousLocationIn(const View* view) const;
    Point windowLocation() const { return location_; }
    Point previousWindowLocation() const { return previous_; }

    // The recognisers that see this touch (fixed when it begins).
    const std::vector<std::weak_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

    // Filled in by whoever makes the events (the window host, tests).
    void setPhase(TouchPhase p) { phase_ = p; }
    void setType(TouchType t) { type_ = t; }
    void setTimestamp(double t) { timestamp_ = t; }
    void setForce(double f, double maximum) { force_ = f, maximumForce_ = maximum; }
    void setTapCount(int n) { tapCount_ = n; }
    // Moves the touch: the old location becomes the previous one.
    void moveTo(Point windowPoint) { previous_ = location_, location_ = windowPoint; }
    void setLocation(Point windowPoint) { previous_ = location_ = windowPoint; }

private:
    friend class EventDispatcher;
    Id id_;
    Window* window_;
    TouchPhase phase_ = TouchPhase::began;
    TouchType type_ = TouchType::direct;
    double timestamp_ = 0;
    double force_ = 0;
    double maximumForce_ = 0;
    int tapCount_ = 1;
    Point location_;
    Point previous_;
    std::weak_ptr<View> view_;
    std::vector<std::weak_ptr<GestureRecognizer>> recognizers_;
    // Delivery bookkeeping of the dispatcher.
    bool beganDelivered_ = false;
    bool cancelledForView_ = false;
    bool finishedForView_ = false;
};
using TouchPtr = std::shared_ptr<Touch>;

class TouchEvent {
public:
    TouchEvent() = default;
    explicit TouchEvent(double timestamp) : timestamp_(timestamp) {}

    double timestamp() const { return timestamp_; }
    void setTimestamp(double t) { timestamp_ = t; }
    const TouchSet& allTouches() const { return touches_; }
    // Touches of this event whose view is v (or, for a recogniser's view, that it sees).
    TouchSet touchesFor(const View* v) const;
    TouchSet touchesFor(const GestureRecognizer* g) const;
    // The samples a moving touch went through since the previous event, oldest first, the last
    // equal to the touch itself. A touch without samples gives itself alone.
    std::vector<Touch> coalescedTouches(const Touch& touch) const;

    void addTouch(const TouchPtr& t);
    void setCoalesced(Touch::Id id, std::vector<Touch> samples) { coalesced_[id] = std::move(samples); }

private:
    double timestamp_ = 0;
    TouchSet touches_;
    std::map<Touch::Id, std::vector<Touch>> coalesced_;
};

} // namespace platform
