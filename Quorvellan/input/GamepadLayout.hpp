#pragma once
// The gamepad's pure rules: where every control sits in each of the three layouts, the switcher's
// place, the d-pad's direction rule, the stick's vector and the trigger's value.
#include "Quorvellan/input/GamepadControlState.hpp"

#include "platform/graphics/Geometry.hpp"

#include <optional>
#include <set>
#include <string>

namespace quorvellan {

std::optional<ControllerLayoutMode> controllerLayoutModeFromRaw(int raw);

struct ControllerFrames {
    platform::Rect leftTrigger, rightTrigger, leftBumper, rightBumper, y, x, b, a, guide, back, start;
    // Only the landscape and vertical layouts place these; racing places the wheel.
    std::optional<platform::Rect> leftStick, rightStick, dpad, wheel;
};

// The area the controls use: the view less a 38 pt strip for the switcher.
platform::Rect controllerArea(platform::Size view);
platform::Rect layoutSwitcherFrame(platform::Size view);
// A tablet whose shorter side is at least 600 pt keeps the controls within reach of the thumbs.
bool usesLargeReachLayout(bool tablet, platform::Size view);
ControllerFrames controllerLayoutFrames(ControllerLayoutMode mode, platform::Rect area, bool largeReach);

// The d-pad's directions for a touch at (nx, ny), each -1...1 from the pad's centre.
std::set<std::string> dpadDirections(double nx, double ny);
// The stick's report for a finger (dx, dy) from where it landed on a stick of that width: x right
// positive, y up positive, inside the unit circle, each axis zeroed under 0.06.
platform::Point stickVector(double dx, double dy, double width);
// The trigger's value for a touch at p (left to right; a pedal bottom to top).
double triggerValue(platform::Point p, platform::Size size, bool racing);

} // namespace quorvellan
