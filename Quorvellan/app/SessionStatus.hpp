#pragma once
// The session's status as the screen shows it: the status word the client last reported (or the
// one the app put in its place while it switches computers, runs a demo or waits for a pairing),
// whether the cable asks for a USB pairing, and what the status pill and the "CONNECTION LOST"
// button show for it. It knows no view: the controller reads the pill and draws it. Main thread.
#include <string>
#include <string_view>

namespace quorvellan {

class SessionStatus {
public:
    static constexpr std::string_view kConnected = "CONNECTED";
    static constexpr std::string_view kReconnecting = "RECONNECTING";
    static constexpr std::string_view kUsbPairingRequired = "USB PAIRING REQUIRED";

    const std::string& status() const { return status_; }
    bool connected() const { return status_ == kConnected; }
    bool usbPairingRequired() const { return usbPairingRequired_; }

    // What a client's status report changed.
    struct Change {
        bool connected = false;
        // The connection was made or lost: the status moved into or out of "CONNECTED". A move
        // between two other words (CONNECTING to RECONNECTING) is neither.
        bool connectionChanged = false;
    };
    Change report(std::string_view status);

    // The cable's pairing arrived: no pairing is owed any more. The connection it brings is shown
    // with show(kConnected) once the new credentials are in place.
    void usbPairingDone() { usbPairingRequired_ = false; }

    // A word the app shows in the client's place (DEMO, OFFLINE, CONNECTING, a picker's status).
    // It leaves the USB pairing flag as the last report set it.
    void show(std::string status) { status_ = std::move(status); }

    struct Pill {
        std::string text;
        std::string backgroundHex; // the accent while connected, the dark grey otherwise
        bool recoveryButtonHidden = true; // shown only while the client reconnects
    };
    Pill pill() const;

private:
    std::string status_ = "OFFLINE";
    bool usbPairingRequired_ = false;
};

} // namespace quorvellan
