/*
 * Turns one finger's touches into control events for registered target actions, and keeps the
 * enabled, highlighted and selected flags that state() folds into a bit set. touchesBegan claims a
 * touch only while none is followed; moved, ended and cancelled then act on that same touch alone,
 * judging inside or outside against the bounds grown by the drag exit margin. Subclass tracking
 * hooks may stop following the finger, and each flag change runs stateDidChange before
 * onStateChanged.
 */
#include "platform/ui/Control.hpp"

#include <algorithm>

namespace platform {

Control::Control() = default;

ControlState Control::state() const {
    // Example: enabled, highlighted and selected gives 1 | 4 = 5; a plain disabled control gives
    // 2.
    std::uint32_t s = 0;
    if (highlighted_) s |= std::uint32_t(ControlState::highlighted);
    if (!enabled_) s |= std::uint32_t(ControlState::disabled);
    if (selected_) s |= std::uint32_t(ControlState::selected);
    return ControlState(s);
}

void Control::setEnabled(bool e) {
    // Setting the current value again returns early, so onStateChanged only reports real changes;
    // the same holds for the highlighted and selected setters.
    if (e == enabled_) return;
    enabled_ = e;
    if (!e && tracking_) {
        // A control switched off under a finger lets go of it.
        setHighlighted(false);
        // No touch event caused this, so cancelTracking gets none; stopTracking then frees the
        // control to claim a new touch.
        cancelTracking(nullptr);
        stopTracking();
    }
    stateDidChange();
    if (onStateChanged) onStateChanged(*this);
}

void Control::setHighlighted(bool h) {
    if (h == highlighted_) return;
    highlighted_ = h;
    stateDidChange();
    if (onStateChanged) onStateChanged(*this);
}

void Control::setSelected(bool s) {
    if (s == selected_) return;
    selected_ = s;
    stateDidChange();
    if (onStateChanged) onStateChanged(*this);
}

Control::TargetId Control::addTarget(ControlEvent events, Action action) {
    // Ids count up from 1, and removeTarget does not hand an id back out.
    TargetId id = nextId_++;
    targets_.push_back({id, events, std::move(action)});
    return id;
}

Control::TargetId Control::addTarget(ControlEvent events, std::function<void()> action) {
    return addTarget(events, [a = std::move(action)](Control&, ControlEvent) {
        if (a) a();
    });
}

void Control::removeTarget(TargetId id) {
    // Every target with this id goes; an unknown id changes nothing.
    targets_.erase(std::remove_if(targets_.begin(), targets_.end(), [&](auto& t) { return t.id == id; }), targets_.end());
}

void Control::sendActions(ControlEvent event) {
    auto keep = shared(); // an action may remove this control from its superview
    // Iterating a copy lets an action add or remove targets without disturbing this pass. A target
    // runs if any bit of its mask matches.
    for (auto& t : std::vector<Target>(targets_))
        if (any(t.events, event) && t.action) t.action(*this, event);
}

bool Control::isInsideWithMargin(Point p) const {
    // Negative insets grow the rect: with the default margin 70, a 100 by 40 control accepts x
    // from -70 to 170 and y from -70 to 110.
    return bounds().insetBy(-dragExitMargin_, -dragExitMargin_).contains(p);
}

void Control::stopTracking() {
    tracking_ = false;
    touch_.reset();
}

void Control::touchesBegan(const TouchSet& touches, const TouchEvent& event) {
    // A disabled control swallows its touches: they reach neither it nor what lies behind.
    if (!enabled_ || touches.empty()) return;
    if (!touch_.expired()) return; // already following a finger
    const TouchPtr& t = touches.front();
    touch_ = t;
    trackedLocation_ = t->locationIn(this);
    touchInside_ = true;
    tracking_ = true;
    setHighlighted(true);
    // For a repeated tap both bits go out in one call, so a target listening to either runs once.
    sendActions(t->tapCount() > 1 ? ControlEvent::touchDown | ControlEvent::touchDownRepeat : ControlEvent::touchDown);
    // An action may already have stopped tracking, for example by disabling the control, so
    // beginTracking is asked only if tracking still holds.
    if (tracking_ && !beginTracking(*t, event)) stopTracking();
}

void Control::touchesMoved(const TouchSet& touches, const TouchEvent& event) {
    auto t = touch_.lock();
    if (!t || std::find(touches.begin(), touches.end(), t) == touches.end()) return;
    trackedLocation_ = t->locationIn(this);
    bool inside = isInsideWithMargin(trackedLocation_);
    // Crossing the margin edge sends enter or exit and flips the highlight; staying on one side
    // sends drag inside or outside on every move.
    if (inside != touchInside_) {
        touchInside_ = inside;
        setHighlighted(inside);
        sendActions(inside ? ControlEvent::touchDragEnter : ControlEvent::touchDragExit);
    } else {
        sendActions(inside ? ControlEvent::touchDragInside : ControlEvent::touchDragOutside);
    }
    // After continueTracking refuses, the touch is still kept, so later moves and the lift still
    // send actions but no more tracking hooks run.
    if (tracking_ && !continueTracking(*t, event)) {
        endTracking(t.get(), &event);
        tracking_ = false;
    }
}

void Control::touchesEnded(const TouchSet& touches, const TouchEvent& event) {
    auto t = touch_.lock();
    if (!t || std::find(touches.begin(), touches.end(), t) == touches.end()) return;
    trackedLocation_ = t->locationIn(this);
    bool inside = isInsideWithMargin(trackedLocation_);
    touchInside_ = inside;
    setHighlighted(false);
    if (tracking_) endTracking(t.get(), &event);
    // The touch is released before the up event, so targets see isTracking false.
    stopTracking();
    sendActions(inside ? ControlEvent::touchUpInside : ControlEvent::touchUpOutside);
}

void Control::touchesCancelled(const TouchSet& touches, const TouchEvent& event) {
    auto t = touch_.lock();
    if (!t || std::find(touches.begin(), touches.end(), t) == touches.end()) return;
    setHighlighted(false);
    if (tracking_) cancelTracking(&event);
    stopTracking();
    touchInside_ = false;
    sendActions(ControlEvent::touchCancel);
}

} // namespace platform
