#include "Quorvellan/app/SessionStatus.hpp"

namespace quorvellan {

SessionStatus::Change SessionStatus::report(std::string_view status) {
    const bool wasConnected = connected();
    const bool differs = status_ != status;
    status_ = std::string(status);
    usbPairingRequired_ = status == kUsbPairingRequired;
    const bool now = connected();
    return Change{now, differs && (now || wasConnected)};
}

SessionStatus::Pill SessionStatus::pill() const {
    return Pill{status_, connected() ? "#8a1a1d" : "#1d1d1e", status_ != kReconnecting};
}

} // namespace quorvellan
