#pragma once
// The on-screen gamepad: two sticks, two triggers, a d-pad, face, shoulder and system buttons and a
// row of three layouts; in the racing layout the sticks and pad give way to a wheel steered by
// device motion. Every change ends in one GamepadControlState handed whole to onStateChanged, and
// only while the controller mode is the shown input mode. Main thread only.
#include "Quorvellan/input/GamepadControls.hpp"
#include "Quorvellan/input/GamepadLayout.hpp"
#include "Quorvellan/input/GyroSteering.hpp"
#include "Quorvellan/input/TrackpadOverlayView.hpp"

#include "platform/device/MotionSource.hpp"
#include "platform/ui/GestureRecognizer.hpp"

#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace quorvellan {

class XboxControllerView final : public GamepadHostView {
public:
    // motion: the device's motion (nullptr: MotionSource::shared(); none there: steering stays at 0).
    explicit XboxControllerView(std::shared_ptr<platform::MotionSource> motion = nullptr);
    ~XboxControllerView() override;

    const GamepadControlState& state() const { return state_; }
    ControllerLayoutMode layoutMode() const { return layoutMode_; }
    void setLayoutMode(ControllerLayoutMode mode, bool notify);
    void reset() override;
    void setControllerActive(bool active) override;
    // Shows the tablet's large-reach layouts when the view is large enough (the window's idiom).
    std::optional<bool> tabletOverride;

    void startGyro();
    void stopGyro();
    void centerGyro();
    void applyGyroSteering(double value, bool force);

    // Parts, for the layout, the tests and the pictures.
    const std::shared_ptr<AnalogStickView>& leftStick() const { return leftStick_; }
    const std::shared_ptr<AnalogStickView>& rightStick() const { return rightStick_; }
    const std::shared_ptr<AnalogTriggerView>& leftTrigger() const { return leftTrigger_; }
    const std::shared_ptr<AnalogTriggerView>& rightTrigger() const { return rightTrigger_; }
    const std::shared_ptr<XboxDPadView>& dpad() const { return dpad_; }
    const std::shared_ptr<GyroSteeringView>& steeringWheel() const { return steeringWheel_; }
    const std::shared_ptr<ControllerLayoutSwitcher>& layoutSwitcher() const { return layoutSwitcher_; }
    std::shared_ptr<GamepadButton> button(const std::string& name) const;
    const std::map<std::string, std::shared_ptr<platform::Label>>& controlCaptions() const { return captions_; }
    void layoutSwiped(bool left);
    void didMake() override;

protected:
    void layoutSubviews() override;
    void didMoveToWindow() override;

private:
    void addButton(const std::string& title, const std::string& name, GamepadButton::Style style);
    void setButton(const std::string& name, bool pressed);
    void setDPad(const std::set<std::string>& directions);
    void updateControlVisibility();
    void report();
    void handleSample(const platform::MotionSample& s);
    void handleMotionEnded();
    bool isTabletView() const;

    std::shared_ptr<platform::MotionSource> motion_;
    GamepadControlState state_;
    std::shared_ptr<AnalogStickView> leftStick_, rightStick_;
    std::shared_ptr<AnalogTriggerView> leftTrigger_, rightTrigger_;
    std::shared_ptr<XboxDPadView> dpad_;
    std::shared_ptr<GyroSteeringView> steeringWheel_;
    std::shared_ptr<ControllerLayoutSwitcher> layoutSwitcher_;
    std::vector<std::pair<std::shared_ptr<GamepadButton>, std::string>> controls_;
    std::map<std::string, std::shared_ptr<platform::Label>> captions_;
    std::vector<std::shared_ptr<platform::SwipeGestureRecognizer>> swipes_;
    ControllerLayoutMode layoutMode_ = ControllerLayoutMode::landscape;
    GyroSteering steering_;
    int reportHold_ = 0; // while above 0 (a reset) the parts' reports are held back
};

} // namespace quorvellan
