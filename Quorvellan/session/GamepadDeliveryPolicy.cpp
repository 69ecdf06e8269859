/*
 * Decides whether a gamepad state must go reliably by comparing it with the previous state it
 * stored, then keeping the new one.
 */
#include "Quorvellan/session/GamepadDeliveryPolicy.hpp"

#include <cmath>

namespace quorvellan {

bool GamepadDeliveryPolicy::shouldSendReliably(const std::set<std::string>& newButtons, double lx, double ly,
                                               double rx, double ry, double lt, double rt) {
    const bool changed = newButtons != buttons;
    auto returnedToRest = [](double before, double after) {
        // Example: leftX 0.5 then 0.0 is a release, so true; 0.5 then 0.3 is false, and so is 0.0
        // then 0.0.
        return std::fabs(before) > kRestThreshold && !(std::fabs(after) > kRestThreshold);
    };
    const bool released = returnedToRest(leftX, lx) || returnedToRest(leftY, ly) || returnedToRest(rightX, rx) ||
                          returnedToRest(rightY, ry) || returnedToRest(leftTrigger, lt) ||
                          returnedToRest(rightTrigger, rt);
    buttons = newButtons;
    leftX = lx, leftY = ly, rightX = rx, rightY = ry, leftTrigger = lt, rightTrigger = rt;
    return changed || released;
}

} // namespace quorvellan
