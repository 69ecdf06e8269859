#pragma once
// The session and its status as the screen shows them: the session client, held behind the one
// input gate from the moment it is made, whether it is held (no connection attempt) and the gate
// shut; the status word the client last reported (or the one the app put in its place while it
// switches computers, runs a demo or waits for a pairing), whether the cable asks for a USB
// pairing, and what the status pill and the "CONNECTION LOST" button show for it. It knows no
// view: the controller reads the pill and draws it. Main thread.
#include "Quorvellan/app/InputGatedClient.hpp"

#include <memory>
#include <string>
#include <string_view>

namespace quorvellan {

class SessionStatus {
public:
    static constexpr std::string_view kConnected = "CONNECTED";
    static constexpr std::string_view kReconnecting = "RECONNECTING";
    static constexpr std::string_view kUsbPairingRequired = "USB PAIRING REQUIRED";

    // The session client, put behind the input gate: the screen and everything it hands the client
    // to hold it only as client(), so every message passes the gate. Once, at start-up.
    void attachClient(std::shared_ptr<SessionClient> inner);
    const std::shared_ptr<SessionClient>& client() const { return client_; }
    const std::shared_ptr<InputGatedClient>& gate() const { return gate_; }

    // Held: the client makes no access check, socket or reconnect. The gate is shut only in a demo,
    // whose input must reach no desktop; a preview holds the session with the gate open.
    void hold(bool held, bool demo);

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
    std::shared_ptr<InputGatedClient> gate_;
    std::shared_ptr<SessionClient> client_; // the gate, as the screen holds it
    std::string status_ = "OFFLINE";
    bool usbPairingRequired_ = false;
};

} // namespace quorvellan
