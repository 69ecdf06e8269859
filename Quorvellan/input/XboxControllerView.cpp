/*
 * Builds the on-screen gamepad and routes each part's callback, through a weak pointer, into one
 * GamepadControlState. report() is the single way out to onStateChanged, and it stays silent while
 * reportHold_ is above zero or the controller is inactive. reset() relies on this to quiet the
 * parts' own reports and send at most one. A layout change from the switcher, a two-finger swipe
 * or a caller resets the state, swaps the shown parts and starts or stops device motion. In the
 * gyro layout, motion samples pass through GyroSteering and become the left stick's x.
 */
#include "Quorvellan/input/XboxControllerView.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/graphics/Color.hpp"
#include "platform/graphics/Font.hpp"
#include "platform/ui/Window.hpp"

#include <cmath>

namespace quorvellan {

using platform::Color;

// A null argument falls back to the shared source; the later null checks on motion_ cover the case
// where that is null too.
XboxControllerView::XboxControllerView(std::shared_ptr<platform::MotionSource> motion)
    : motion_(motion ? std::move(motion) : platform::MotionSource::shared()) {}

// The motion callbacks capture only weak pointers, so a sample that arrives after this finds no
// view and does nothing.
XboxControllerView::~XboxControllerView() {
    if (motion_) motion_->stopDeviceMotionUpdates();
}

// shared_from_this needs the view to be owned by a shared_ptr already, so all wiring happens here
// and not in the constructor.
void XboxControllerView::didMake() {
    // Each callback captures this weak pointer, so the parts the view owns never hold the view
    // itself alive.
    std::weak_ptr<XboxControllerView> weak = std::static_pointer_cast<XboxControllerView>(shared_from_this());
    leftStick_ = View::make<AnalogStickView>();
    rightStick_ = View::make<AnalogStickView>();
    leftTrigger_ = View::make<AnalogTriggerView>("LT");
    rightTrigger_ = View::make<AnalogTriggerView>("RT");
    leftTrigger_->setBackgroundColor(Color::clear());
    rightTrigger_->setBackgroundColor(Color::clear());
    dpad_ = View::make<XboxDPadView>();
    steeringWheel_ = View::make<GyroSteeringView>();
    layoutSwitcher_ = View::make<ControllerLayoutSwitcher>();

    setBackgroundColor(Color::black());
    setMultipleTouchEnabled(true);
    layoutSwitcher_->onSelectionChanged = [weak](ControllerLayoutMode mode) {
        if (auto s = weak.lock()) {
            platform::Haptics::shared()->selectionChanged();
            s->setLayoutMode(mode, true);
        }
    };
    addSubview(layoutSwitcher_);
    for (bool left : {true, false}) {
        // One recognizer per direction; layoutSwiped turns the direction into the next or previous
        // layout.
        auto swipe = std::make_shared<platform::SwipeGestureRecognizer>([weak, left](platform::GestureRecognizer& r) {
            if (r.state() != platform::kGestureRecognized) return;
            if (auto s = weak.lock()) s->layoutSwiped(left);
        });
        swipe->direction = left ? platform::SwipeGestureRecognizer::left : platform::SwipeGestureRecognizer::right;
        swipe->numberOfTouchesRequired = 2;
        // Touches are not cancelled, so a two-finger swipe that starts on a stick or button still
        // reaches that control.
        swipe->setCancelsTouchesInView(false);
        addGestureRecognizer(swipe);
        swipes_.push_back(swipe);
    }
    for (auto v : std::vector<platform::ViewPtr>{leftStick_, rightStick_, leftTrigger_, rightTrigger_, dpad_, steeringWheel_})
        addSubview(v);

    leftStick_->onChange = [weak](platform::Point p) {
        // The comma operator sets both axes before the single report, so no half-updated position
        // is sent.
        if (auto s = weak.lock()) s->state_.leftX = p.x, s->state_.leftY = p.y, s->report();
    };
    rightStick_->onChange = [weak](platform::Point p) {
        if (auto s = weak.lock()) s->state_.rightX = p.x, s->state_.rightY = p.y, s->report();
    };
    leftStick_->onClick = [weak](bool pressed) {
        if (auto s = weak.lock()) s->setButton("left_stick", pressed);
    };
    rightStick_->onClick = [weak](bool pressed) {
        if (auto s = weak.lock()) s->setButton("right_stick", pressed);
    };
    leftTrigger_->onChange = [weak](double v) {
        if (auto s = weak.lock()) s->state_.leftTrigger = v, s->report();
    };
    rightTrigger_->onChange = [weak](double v) {
        if (auto s = weak.lock()) s->state_.rightTrigger = v, s->report();
    };
    dpad_->onDirectionsChanged = [weak](const std::set<std::string>& d) {
        if (auto s = weak.lock()) s->setDPad(d);
    };

    using S = GamepadButton::Style;
    addButton("LB", "left_bumper", S::shoulder);
    addButton("RB", "right_bumper", S::shoulder);
    addButton("Y", "y", S::face);
    addButton("X", "x", S::face);
    addButton("B", "b", S::face);
    addButton("A", "a", S::face);
    // Back and start have empty titles; the captions made below name them.
    addButton("", "back", S::system);
    addButton("\u25C9", "guide", S::guide);
    addButton("", "start", S::system);
    for (auto [name, text] : {std::pair{"back", "Select"}, std::pair{"guide", "System"}, std::pair{"start", "Start"}}) {
        auto label = View::make<platform::Label>();
        label->setText(text);
        label->setFont(platform::Font::system(9));
        label->setTextColor(Color::white(0.94, 0.92));
        label->setTextAlignment(platform::TextAlignment::center);
        label->setUserInteractionEnabled(false);
        addSubview(label);
        captions_[name] = label;
    }
    steeringWheel_->onCenter = [weak] {
        if (auto s = weak.lock()) s->centerGyro();
    };
    // Applies the starting landscape layout, which shows the sticks and d-pad and hides the wheel.
    updateControlVisibility();
}

void XboxControllerView::addButton(const std::string& title, const std::string& name, GamepadButton::Style style) {
    std::weak_ptr<XboxControllerView> weak = std::static_pointer_cast<XboxControllerView>(shared_from_this());
    auto button = View::make<GamepadButton>(title, style);
    // The name is captured by value, so each button reports under its own name.
    button->onPressed = [weak, name](bool pressed) {
        if (auto s = weak.lock()) s->setButton(name, pressed);
    };
    addSubview(button);
    // button() searches this list in order and gives nullptr for an unknown name.
    controls_.emplace_back(button, name);
}

std::shared_ptr<GamepadButton> XboxControllerView::button(const std::string& name) const {
    for (auto& [b, n] : controls_)
        if (n == name) return b;
    return nullptr;
}

void XboxControllerView::report() {
    if (reportHold_ > 0 || !controllerActive_) return;
    if (onStateChanged) onStateChanged(state_);
}

void XboxControllerView::setButton(const std::string& name, bool pressed) {
    // buttons is a set, so a repeated press or release leaves it unchanged but still reports.
    if (pressed) state_.buttons.insert(name);
    else state_.buttons.erase(name);
    report();
}

void XboxControllerView::setDPad(const std::set<std::string>& directions) {
    // One report per change: a move to a diagonal never shows a state without the first direction.
    for (const char* d : {"dpad_up", "dpad_down", "dpad_left", "dpad_right"}) state_.buttons.erase(d);
    state_.buttons.insert(directions.begin(), directions.end());
    report();
}

void XboxControllerView::reset() {
    const auto before = state_;
    // While the hold is up, any onChange calls the parts make as they rest write into state_ but
    // are not reported.
    ++reportHold_;
    state_ = {};
    for (auto& [b, n] : controls_) b->restWithoutReporting();
    leftStick_->reset();
    rightStick_->reset();
    dpad_->setDirections({});
    leftTrigger_->resetValue();
    rightTrigger_->resetValue();
    steering_.recenter(std::nullopt);
    steeringWheel_->setSteeringValue(0);
    --reportHold_;
    // Cleared again because the parts' resets may have written values back into state_ during the
    // hold.
    state_ = {};
    // One report, and only when something was held or deflected.
    if (!(before == state_)) report();
}

void XboxControllerView::setControllerActive(bool active) {
    if (active == controllerActive_) return;
    if (!active) {
        // Runs while controllerActive_ is still true, so the release report from reset is not
        // swallowed by report()'s inactive check.
        reset();
        controllerActive_ = false;
        stopGyro();
        return;
    }
    controllerActive_ = true;
    if (layoutMode_ == ControllerLayoutMode::gyro) startGyro();
}

void XboxControllerView::setLayoutMode(ControllerLayoutMode mode, bool notify) {
    // The switcher's selection is checked too, so a call with the current mode still corrects a
    // switcher that is out of step.
    if (layoutMode_ == mode && layoutSwitcher_->selectedMode() == mode) return;
    // Held input is released before the parts change, so nothing stays pressed on a control that
    // may become hidden.
    reset();
    layoutMode_ = mode;
    layoutSwitcher_->setSelectedMode(mode);
    updateControlVisibility();
    if (mode == ControllerLayoutMode::gyro && controllerActive_) startGyro();
    else stopGyro();
    setNeedsLayout();
    if (notify && onLayoutModeChanged) onLayoutModeChanged(mode);
}

void XboxControllerView::layoutSwiped(bool left) {
    const int current = int(layoutMode_);
    // A left swipe adds 1 and a right swipe subtracts 1, clamped to 0..2. From 2, a left swipe
    // gives 2 again and returns without a haptic.
    const int next = std::clamp(current + (left ? 1 : -1), 0, 2);
    if (next == current) return;
    platform::Haptics::shared()->selectionChanged();
    setLayoutMode(ControllerLayoutMode(next), true);
}

void XboxControllerView::updateControlVisibility() {
    const bool racing = layoutMode_ == ControllerLayoutMode::gyro;
    leftStick_->setHidden(racing);
    rightStick_->setHidden(racing);
    dpad_->setHidden(racing);
    steeringWheel_->setHidden(!racing);
    leftTrigger_->setTitle(racing ? "BRAKE" : "LT");
    rightTrigger_->setTitle(racing ? "ACCELERATE" : "RT");
    leftTrigger_->setRacing(racing);
    rightTrigger_->setRacing(racing);
    // Buttons are shown in every layout; only the sticks and d-pad trade places with the wheel.
    for (auto& [b, n] : controls_) b->setHidden(false);
}

bool XboxControllerView::isTabletView() const {
    if (tabletOverride) return *tabletOverride;
    auto* w = window();
    // With no override and no window, this is false.
    return w && w->traitCollection().userInterfaceIdiom == platform::UserInterfaceIdiom::pad;
}

void XboxControllerView::layoutSubviews() {
    GamepadHostView::layoutSubviews();
    const auto size = bounds().size;
    layoutSwitcher_->setFrame(layoutSwitcherFrame(size));
    const auto f = controllerLayoutFrames(layoutMode_, controllerArea(size), usesLargeReachLayout(isTabletView(), size));
    leftTrigger_->setFrame(f.leftTrigger);
    rightTrigger_->setFrame(f.rightTrigger);
    const std::map<std::string, platform::Rect> frames{{"left_bumper", f.leftBumper}, {"right_bumper", f.rightBumper},
                                                       {"y", f.y}, {"x", f.x}, {"b", f.b}, {"a", f.a},
                                                       {"back", f.back}, {"guide", f.guide}, {"start", f.start}};
    // Every name passed to addButton has an entry here; map::at throws for any name without one.
    for (auto& [b, n] : controls_) b->setFrame(frames.at(n));
    // Parts with no frame in the current layout keep their previous frame; they are hidden in that
    // layout.
    if (f.leftStick) leftStick_->setFrame(*f.leftStick);
    if (f.rightStick) rightStick_->setFrame(*f.rightStick);
    if (f.dpad) dpad_->setFrame(*f.dpad);
    if (f.wheel) steeringWheel_->setFrame(*f.wheel);
    for (auto& [b, n] : controls_) {
        auto it = captions_.find(n);
        if (it == captions_.end()) continue;
        const auto r = b->frame();
        // The caption is 28 points wider than its button, centred and 2 below it. A button at x
        // 100, width 40 and bottom 300 gives {86, 302, 68, 14}.
        it->second->setFrame({r.minX() - 14, r.maxY() + 2, r.width() + 28, 14});
    }
    setNeedsDisplay();
}

void XboxControllerView::didMoveToWindow() {
    if (window()) {
        if (controllerActive_ && layoutMode_ == ControllerLayoutMode::gyro) startGyro();
        return;
    }
    // Leaving the window releases held input and stops motion; returning restarts the gyro if it
    // is still wanted.
    reset();
    if (motion_) motion_->stopDeviceMotionUpdates();
}

// ---- gyro steering ----

void XboxControllerView::startGyro() {
    // Does nothing off-window or without motion; didMoveToWindow and setControllerActive call this
    // again later.
    if (!window() || !motion_ || !motion_->isDeviceMotionAvailable()) return;
    steering_.reset();
    // Stopping first replaces any running update stream before a new one is started.
    motion_->stopDeviceMotionUpdates();
    std::weak_ptr<XboxControllerView> weak = std::static_pointer_cast<XboxControllerView>(shared_from_this());
    motion_->startDeviceMotionUpdates(
        1.0 / 60,
        [weak](const platform::MotionSample& s) {
            if (auto v = weak.lock()) v->handleSample(s);
        },
        [weak] {
            if (auto v = weak.lock()) v->handleMotionEnded();
        });
}

void XboxControllerView::handleSample(const platform::MotionSample& s) {
    // A sample that arrives after leaving the gyro layout is ignored.
    if (layoutMode_ != ControllerLayoutMode::gyro) return;
    const auto step = steering_.sample(s);
    switch (step.kind) {
    case GyroSteering::Step::Kind::none: break;
    case GyroSteering::Step::Kind::recentred:
        steeringWheel_->setSteeringValue(0);
        state_.leftX = 0;
        report();
        break;
    case GyroSteering::Step::Kind::steer: applyGyroSteering(step.value, false); break;
    }
}

// The sensor went away: a wheel left mid-turn would keep the car steering, so the pad steers as
// one without motion.
void XboxControllerView::handleMotionEnded() {
    if (layoutMode_ != ControllerLayoutMode::gyro) return;
    steering_.reset();
    steeringWheel_->setSteeringValue(0);
    if (state_.leftX == 0) return;
    state_.leftX = 0;
    report();
}

void XboxControllerView::applyGyroSteering(double value, bool force) {
    steeringWheel_->setSteeringValue(value);
    // A change below 0.004 redraws the wheel but is not reported. From 0.300, a value of 0.303 is
    // held back and 0.305 is sent; force skips this check.
    if (!force && std::abs(state_.leftX - value) < 0.004) return;
    state_.leftX = value;
    report();
}

void XboxControllerView::centerGyro() {
    // Takes the current device attitude as the new zero, or nullopt when there is no motion
    // source.
    steering_.recenter(motion_ ? motion_->deviceMotion() : std::nullopt);
    steeringWheel_->setSteeringValue(0);
    state_.leftX = 0;
    report();
}

void XboxControllerView::stopGyro() {
    if (motion_) motion_->stopDeviceMotionUpdates();
    steering_.reset();
    // Reports only when the left stick's x was off centre, so stopping at rest sends nothing.
    if (state_.leftX != 0) {
        state_.leftX = 0;
        report();
    }
    steeringWheel_->setSteeringValue(0);
}

} // namespace quorvellan
