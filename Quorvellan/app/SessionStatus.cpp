/*
 * Wraps the session client in the input gate, drives the gate's hold and open flags, and turns
 * status words into a change record and the pill's text, colour and button visibility.
 */
#include "Quorvellan/app/SessionStatus.hpp"

namespace quorvellan {

void SessionStatus::attachClient(std::shared_ptr<SessionClient> inner) {
    gate_ = std::make_shared<InputGatedClient>(std::move(inner));
    client_ = gate_;
}

void SessionStatus::hold(bool held, bool demo) {
    if (!gate_) return;
    gate_->setConnectionsHeld(held);
    gate_->setOpen(!demo);
}

SessionStatus::Change SessionStatus::report(std::string_view status) {
    const bool wasConnected = connected();
    const bool differs = status_ != status;
    status_ = std::string(status);
    usbPairingRequired_ = status == kUsbPairingRequired;
    const bool now = connected();
    // Example: CONNECTING to RECONNECTING differs but neither side is CONNECTED, so
    // connectionChanged is false.
    return Change{now, differs && (now || wasConnected)};
}

SessionStatus::Pill SessionStatus::pill() const {
    return Pill{status_, connected() ? "#8a1a1d" : "#1d1d1e", status_ != kReconnecting};
}

} // namespace quorvellan
