#pragma once
// Decides when a gamepad state needs a reliable JSON copy beside its datagram: when the set of
// pressed buttons changed, or when an axis came back to rest. Everything else (sticks moving with
// the same buttons held) relies on the datagram, since the next state supersedes it anyway.
#include <set>
#include <string>

namespace quorvellan {

struct GamepadDeliveryPolicy {
    // A magnitude at or below this counts as at rest.
    static constexpr double kRestThreshold = 0.0001;

    std::set<std::string> buttons;
    double leftX = 0, leftY = 0;
    double rightX = 0, rightY = 0;
    double leftTrigger = 0, rightTrigger = 0;

    // Compares with the stored state, stores the new one, and says whether it must go reliably.
    bool shouldSendReliably(const std::set<std::string>& buttons, double leftX, double leftY, double rightX,
                            double rightY, double leftTrigger, double rightTrigger);

    bool operator==(const GamepadDeliveryPolicy&) const = default;
};

} // namespace quorvellan
