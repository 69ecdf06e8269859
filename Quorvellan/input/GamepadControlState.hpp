#pragma once
// What the on-screen gamepad reports on every change: the pressed buttons and six axes.
#include <set>
#include <string>
#include <vector>

namespace quorvellan {

struct GamepadControlState {
    std::set<std::string> buttons; // kept sorted: the wire wants ascending names
    double leftX = 0, leftY = 0, rightX = 0, rightY = 0;
    double leftTrigger = 0, rightTrigger = 0;

    std::vector<std::string> sortedButtons() const { return {buttons.begin(), buttons.end()}; }
    friend bool operator==(const GamepadControlState&, const GamepadControlState&) = default;
};

// "LANDSCAPE", "VERTICAL" and "RACING" on the switcher.
enum class ControllerLayoutMode { landscape = 0, vertical = 1, gyro = 2 };

} // namespace quorvellan
