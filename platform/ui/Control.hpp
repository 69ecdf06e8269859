#pragma once
// Controls: views that follow one finger each and report what it does as control events to
// target actions. A control keeps the touch that began on it for the touch's whole life; the
// finger counts as inside while it stays within the bounds grown by dragExitMargin.
#include "platform/ui/Touch.hpp"
#include "platform/ui/View.hpp"

#include <cstdint>
#include <functional>
#include <vector>

namespace platform {

enum class ControlEvent : std::uint32_t {
    touchDown = 1u << 0,
    touchDownRepeat = 1u << 1,
    touchDragInside = 1u << 2,
    touchDragOutside = 1u << 3,
    touchDragEnter = 1u << 4,
    touchDragExit = 1u << 5,
    touchUpInside = 1u << 6,
    touchUpOutside = 1u << 7,
    touchCancel = 1u << 8,
    valueChanged = 1u << 12,
    primaryActionTriggered = 1u << 13,
    editingDidBegin = 1u << 16,
    editingChanged = 1u << 17,
    editingDidEnd = 1u << 18,
    editingDidEndOnExit = 1u << 19,
    allTouchEvents = 0x0FFFu,
    allEditingEvents = 0xF0000u,
    allEvents = 0xFFFFFFFFu,
};
constexpr ControlEvent operator|(ControlEvent a, ControlEvent b) { return ControlEvent(std::uint32_t(a) | std::uint32_t(b)); }
constexpr bool any(ControlEvent mask, ControlEvent e) { return (std::uint32_t(mask) & std::uint32_t(e)) != 0; }

// Bit set of a control's state; looks (titles, colours) are kept per state.
enum class ControlState : std::uint32_t { normal = 0, highlighted = 1, disabled = 2, selected = 4 };
constexpr ControlState operator|(ControlState a, ControlState b) { return ControlState(std::uint32_t(a) | std::uint32_t(b)); }

class Control : public View {
public:
    using Action = std::function<void(Control&, ControlEvent)>;
    using TargetId = std::uint64_t;

    Control();

    bool isEnabled() const { return enabled_; }
    virtual void setEnabled(bool e);
    bool isHighlighted() const { return highlighted_; }
    virtual void setHighlighted(bool h);
    bool isSelected() const { return selected_; }
    virtual void setSelected(bool s);
    ControlState state() const;
    // Called after enabled, highlighted or selected changed.
    std::function<void(Control&)> onStateChanged;

    TargetId addTarget(ControlEvent events, Action action);
    TargetId addTarget(ControlEvent events, std::function<void()> action);
    void removeTarget(TargetId id);
    void removeAllTargets() { targets_.clear(); }
    // Runs the actions registered for the event (in the order they were added).
    void sendActions(ControlEvent event);

    bool isTracking() const { return tracking_; }
    bool isTouchInside() const { return touchInside_; }
    // Where the tracked finger is, in this control's coordinates.
    Point trackedLocation() const { return trackedLocation_; }
    // How far outside the bounds a finger may stray and still count as inside.
    double dragExitMargin() const { return dragExitMargin_; }
    void setDragExitMargin(double m) { dragExitMargin_ = m; }

    void touchesBegan(const TouchSet& touches, const TouchEvent& event) override;
    void touchesMoved(const TouchSet& touches, const TouchEvent& event) override;
    void touchesEnded(const TouchSet& touches, const TouchEvent& event) override;
    void touchesCancelled(const TouchSet& touches, const TouchEvent& event) override;

protected:
    // Tracking hooks: return false from begin/continue to stop following the finger.
    virtual bool beginTracking(const Touch&, const TouchEvent&) { return true; }
    virtual bool continueTracking(const Touch&, const TouchEvent&) { return true; }
    virtual void endTracking(const Touch*, const TouchEvent*) {}
    virtual void cancelTracking(const TouchEvent*) {}
    virtual void stateDidChange() { setNeedsDisplay(); }
    bool isInsideWithMargin(Point p) const;

private:
    void stopTracking();
    bool enabled_ = true;
    bool highlighted_ = false;
    bool selected_ = false;
    bool tracking_ = false;
    bool touchInside_ = false;
    Point trackedLocation_;
    double dragExitMargin_ = 70;
    std::weak_ptr<Touch> touch_;
    struct Target {
        TargetId id;
        ControlEvent events;
        Action action;
    };
    std::vector<Target> targets_;
    TargetId nextId_ = 1;
};

} // namespace platform
