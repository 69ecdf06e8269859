/*
 * Declares each control as a Control or View subclass. Wherever endTracking is overridden,
 * cancelTracking takes the same path, so a lifted touch and a cancelled touch leave the same state
 * and send the same reports. Besides the touch path, the types offer public entry points through
 * which the gamepad sets or clears their state: setPressed with a notify flag,
 * restWithoutReporting, reset, resetValue, setDirections, setSteeringValue and setSelectedMode.
 * The drawn controls return true from drawsContent and call setNeedsDisplay whenever their value,
 * title or layout flag changes.
 */
#pragma once
// The on-screen gamepad's controls: buttons, the directional pad, analog sticks with a click,
// analog triggers (pedals in the racing layout), the steering wheel and the layout switcher. Each
// follows one finger through control tracking and reports through its closures; none knows the
// gamepad state. Main thread only.
#include "Quorvellan/input/GamepadControlState.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Control.hpp"
#include "platform/ui/Label.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace quorvellan {

class GamepadButton final : public platform::Control {
public:
    // Style picks the resting colour and the corner rounding; face buttons are also round and get
    // a scaled font.
    enum class Style { face, shoulder, system, guide };
    GamepadButton(std::string title, Style style);
    // Receives true on a press and false on a release, only for changes made with notify set.
    std::function<void(bool)> onPressed;
    void setPressed(bool pressed, bool notify);
    bool isActivelyPressed() const { return activelyPressed_; }
    // The resting look, without reporting (the gamepad's reset).
    void restWithoutReporting();
    Style style() const { return style_; }
    platform::Label& label() { return *label_; }
    void didMake() override;

protected:
    bool beginTracking(const platform::Touch&, const platform::TouchEvent&) override;
    // Lift and cancel both release with a report, so a touch press is always followed by its
    // false.
    void endTracking(const platform::Touch*, const platform::TouchEvent*) override { setPressed(false, true); }
    void cancelTracking(const platform::TouchEvent*) override { setPressed(false, true); }
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    void applyRestingLook();
    std::string title_;
    Style style_;
    std::shared_ptr<platform::Label> label_;
    // Set by a press and cleared by either release path; it stops duplicate releases and repeated
    // touch presses.
    bool activelyPressed_ = false;
};

class XboxDPadView final : public platform::Control {
public:
    XboxDPadView();
    // Gets the whole set of active direction names on every change, and an empty set once the
    // finger lifts.
    std::function<void(const std::set<std::string>&)> onDirectionsChanged;
    // location is in this view's coordinates.
    void update(platform::Point location);
    void setDirections(const std::set<std::string>& directions);
    const std::set<std::string>& activeDirections() const { return active_; }
    void draw(platform::GraphicsContext& ctx, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }

protected:
    bool beginTracking(const platform::Touch& t, const platform::TouchEvent&) override;
    bool continueTracking(const platform::Touch& t, const platform::TouchEvent&) override;
    void endTracking(const platform::Touch*, const platform::TouchEvent*) override { setDirections({}); }
    void cancelTracking(const platform::TouchEvent*) override { setDirections({}); }

private:
    // Compared as a whole in setDirections to skip unchanged updates; draw reads it to light the
    // arrows.
    std::set<std::string> active_;
};

class AnalogStickView final : public platform::Control {
public:
    // Seconds a still finger must stay down before the click turns into a hold.
    static constexpr double kHoldDelay = 0.28;
    // Seconds a tap's click stays pressed before its release is sent.
    static constexpr double kTapRelease = 0.09;
    AnalogStickView();
    // Gets the stick vector on every move, and (0, 0) on touch-down, lift, cancel and reset.
    std::function<void(platform::Point)> onChange;
    // true when a click starts, by tap or by hold, and false when it ends.
    std::function<void(bool)> onClick;
    void reset();
    const platform::ViewPtr& knob() const { return knob_; }
    bool isClickActive() const { return clickActive_; }
    void didMake() override;

protected:
    bool beginTracking(const platform::Touch& t, const platform::TouchEvent&) override;
    bool continueTracking(const platform::Touch& t, const platform::TouchEvent&) override;
    void endTracking(const platform::Touch*, const platform::TouchEvent*) override { finish(); }
    void cancelTracking(const platform::TouchEvent*) override { finish(); }
    void layoutSubviews() override;

private:
    void finish();
    void restingLook();
    void cancelHold();
    void sendPendingTapRelease();
    platform::ViewPtr knob_;
    // Where the finger landed; both the knob offset and the reported vector are measured from it.
    platform::Point origin_;
    // Set once the finger passes the move threshold, and kept until the next touch or a reset; a
    // touch that moved sends no click.
    bool moved_ = false;
    // True while a hold click is pressed; finish and reset send its release.
    bool clickActive_ = false;
    // The pending hold timer, cancelled on move, lift, cancel and reset.
    platform::WorkItemPtr holdWorkItem_;
    // The delayed release of the last tap's click, until it is sent. It is sent exactly once,
    // whatever touch follows: at its time, or early (just before a newer click or a reset) so
    // that it can never cancel a newer press.
    platform::WorkItemPtr tapReleaseWorkItem_;
};

class AnalogTriggerView final : public platform::Control {
public:
    explicit AnalogTriggerView(std::string title);
    // Gets the value on touch-down and every move, and 0 on lift, cancel and reset.
    std::function<void(double)> onChange;
    void updateValue(platform::Point location);
    double value() const { return value_; }
    const std::string& title() const { return title_; }
    void setTitle(std::string t) { title_ = std::move(t), setNeedsDisplay(); }
    bool isRacing() const { return racing_; }
    // Racing moves the title under the body and the meter to the body's bottom; the flag is also
    // passed to triggerValue.
    void setRacing(bool r) { racing_ = r, setNeedsDisplay(); }
    // The gamepad's reset: 0, redrawn, resting alpha, reported.
    void resetValue();
    void draw(platform::GraphicsContext& ctx, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }

protected:
    bool beginTracking(const platform::Touch& t, const platform::TouchEvent&) override;
    bool continueTracking(const platform::Touch& t, const platform::TouchEvent&) override;
    void endTracking(const platform::Touch*, const platform::TouchEvent*) override { resetValue(); }
    void cancelTracking(const platform::TouchEvent*) override { resetValue(); }

private:
    std::string title_;
    double value_ = 0;
    bool racing_ = false;
};

class GyroSteeringView final : public platform::Control {
public:
    GyroSteeringView();
    // Called after the selection haptic when the wheel is tapped.
    std::function<void()> onCenter;
    double steeringValue() const { return steeringValue_; }
    // Not clamped: 1 turns the drawn wheel by 0.42 pi, and larger values turn it further.
    void setSteeringValue(double v) { steeringValue_ = v, setNeedsDisplay(); }
    void centerTapped();
    void draw(platform::GraphicsContext& ctx, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }
    void didMake() override;

private:
    double steeringValue_ = 0;
};

class ControllerLayoutSwitcher final : public platform::View {
public:
    ControllerLayoutSwitcher();
    // Fires only for a tap that changes the mode, never from setSelectedMode.
    std::function<void(ControllerLayoutMode)> onSelectionChanged;
    ControllerLayoutMode selectedMode() const { return selectedMode_; }
    // From the gamepad: recolours and lays out again, without reporting.
    void setSelectedMode(ControllerLayoutMode mode);
    // The button handler; tag is the index of the tapped button.
    void selected(int tag);
    const std::vector<std::shared_ptr<platform::Button>>& buttons() const { return buttons_; }
    const platform::ViewPtr& underline() const { return underline_; }
    void didMake() override;

protected:
    void layoutSubviews() override;

private:
    void updateColors();
    platform::ViewPtr underline_;
    std::vector<std::shared_ptr<platform::Button>> buttons_;
    // The raw value is also the index of the highlighted button and the underline's column.
    ControllerLayoutMode selectedMode_ = ControllerLayoutMode::landscape;
};

} // namespace quorvellan
