// What the main controller does with each report of the session client. Camera commands and display
// status are handled one main-loop turn later, and only while the controller still exists.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/AppText.hpp"
#include "Quorvellan/input/DesktopPlatform.hpp"

#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/graphics/Color.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>

namespace quorvellan {

using platform::Color;

namespace {

// Shown by the second-screen overlay when the session drops without a cable, and when the desktop
// reports the USB link gone.
constexpr const char* kUsbReconnectingMessage = "USB disconnected. Reconnecting…";

// Returns a copy of the string at key. Returns nothing when the key is missing or holds another
// JSON type; boolAt follows the same rule for booleans.
std::optional<std::string> stringAt(const boost::json::object& o, std::string_view key) {
    if (const auto* v = o.if_contains(key); v && v->is_string()) return std::string(v->get_string());
    return std::nullopt;
}

std::optional<bool> boolAt(const boost::json::object& o, std::string_view key) {
    if (const auto* v = o.if_contains(key); v && v->is_bool()) return v->get_bool();
    return std::nullopt;
}

// A JSON number as a whole number (a fraction is cut off); nothing for other types or NaN.
std::optional<double> numberAt(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return std::nullopt;
    // Both integer kinds become doubles. A uint64 above 2^53 loses precision in the conversion.
    if (v->is_int64()) return double(v->get_int64());
    if (v->is_uint64()) return double(v->get_uint64());
    // std::isfinite rejects infinities as well as NaN.
    if (v->is_double() && std::isfinite(v->get_double())) return v->get_double();
    return std::nullopt;
}

} // namespace

// Ignored while the session is held for preview. sessionStatus_.report turns the raw status into
// whether the session is connected and whether that changed. The rest updates the camera,
// analytics, watch, USB hint and preferences. After that, either the trackpad overlay or the pill
// and second-screen steps are handled.
void MainViewController::companionClientDidChangeStatus(SessionClient& client, std::string_view status) {
    if (sessionHeld()) return;
    const SessionStatus::Change change = sessionStatus_.report(status);
    const bool connected = change.connected;

    auto& modes = env_.surfaces.modes;
    if (connected) {
        // On connect, the capture settings go to the desktop only if the camera overlay is not
        // already shown and video access is authorized.
        if (!cameraOverlayVisible() && env_.mediaPermissions && env_.surfaces.camera &&
            env_.mediaPermissions->authorizationStatus(platform::MediaType::video) ==
                platform::AuthorizationStatus::authorized)
            client.sendCameraStatus(false, "back", env_.surfaces.camera->captureSettings());
    } else if (modes) {
        // Any report that is not connected closes camera mode.
        modes->dismissCameraMode(false);
    }

    // Logged only on transitions, so repeated reports of the same state give one event. The
    // transport is "usb" while the cable is connected, otherwise "lan".
    if (change.connectionChanged) {
        logAnalytics("tolvaren_connection_changed", {{"result", connected ? "connected" : "disconnected"},
                                                     {"transport", client.isCableConnected() ? "usb" : "lan"}});
    }

    if (env_.surfaces.watch) env_.surfaces.watch->updateConnection(sessionStatus_.status(), activeDesktopName(), false);

    // The hint is written only while the pairing screen is visible.
    if (sessionStatus_.usbPairingRequired() && pairScrollView_ && !pairScrollView_->isHidden() && nearbyStatusLabel_) {
        nearbyStatusLabel_->setText("USB connected. Open Add a device on the computer.");
        nearbyStatusLabel_->setHidden(false);
    }

    renderPreferences();

    // While the trackpad overlay is up, only its computer line changes. The pill and the
    // second-screen steps below wait for a report that arrives while the trackpad is closed.
    if (trackpadOverlayVisible()) {
        env_.surfaces.trackpad->setComputer(activeDesktopName(), connected);
        return;
    }
    showStatusPill();
    if (connected) {
        // Clearing the probe ids lets a later connection loss start recovery probes again.
        recoveryProbeIds_.clear();
        if (client.isCableConnected() && secondScreenOverlayVisible() && modes) modes->requestSecondScreenStart(std::nullopt);
    } else if (secondScreenOverlayVisible() && !client.isCableConnected()) {
        secondScreenStartPending_ = true;
        env_.surfaces.secondScreen->updateConnectionState(false, std::string(kUsbReconnectingMessage));
    }
}

void MainViewController::companionClientDidPairUsb(SessionClient& client, std::string_view token,
                                                   std::string_view desktopId, std::string_view desktopName) {
    sessionStatus_.usbPairingDone();
    // The cable carries this pairing, so the address and fingerprint the client held (often another
    // desktop's) say nothing about this desktop. Only an address discovery knows for its id is
    // stored; with none, the client is left without an address, so no network attempt can take the
    // new token to the old desktop (the cable serves until recovery finds this one by its id). The
    // pairing brings no fingerprint: any held one belonged to the earlier desktop and is dropped.
    std::optional<platform::Url> address;
    // Takes the URL of the first discovered desktop with the same id; with none, address stays
    // empty.
    for (const auto& d : nearby_->desktops())
        if (d.id == desktopId) {
            address = d.url;
            break;
        }
    // The keychain gets the new token and active id. The server entry is replaced or removed, and
    // any stored fingerprint is removed.
    keychain().set(token, tokenKey);
    keychain().set(desktopId, activeDesktopIdKey);
    if (address) keychain().set(address->string(), serverKey);
    else keychain().remove(serverKey);
    keychain().remove(KeychainStore::certificateSha256Account);
    if (env_.trustedDesktops) {
        // With no discovered address, the credential is saved with an empty URL and no
        // fingerprint.
        env_.trustedDesktops->save(TrustedDesktopCredential{std::string(desktopId), std::string(desktopName),
                                                            address ? address->string() : std::string(),
                                                            std::string(token), std::nullopt});
    }
    // The same token keeps the cable session; a network socket to the earlier desktop is dropped.
    client.update(address.value_or(noAddressUrl()), std::string(token), std::nullopt);
    updatePairedState();
    // The pill text is set to connected directly; no status report is awaited.
    sessionStatus_.show(std::string(SessionStatus::kConnected));
    renderPreferences();
    // The pairing is the connection: pill, recovery button and watch show it at once, as they do
    // for a status report, rather than waiting for the next one.
    if (env_.surfaces.watch) env_.surfaces.watch->updateConnection(sessionStatus_.status(), activeDesktopName(), false);
    if (trackpadOverlayVisible()) {
        env_.surfaces.trackpad->setComputer(activeDesktopName(), true);
        return;
    }
    showStatusPill();
}

// Text, background colour and recovery-button visibility all come from sessionStatus_.pill(). Each
// view is skipped when it is null.
void MainViewController::showStatusPill() {
    const SessionStatus::Pill pill = sessionStatus_.pill();
    if (statusLabel_) {
        statusLabel_->setText(pill.text);
        statusLabel_->setBackgroundColor(Color::fromHex(pill.backgroundHex));
    }
    if (connectionRecoveryButton_) connectionRecoveryButton_->setHidden(pill.recoveryButtonHidden);
}

// Ignored while the session is held. Each update replaces currentState_, so a deferred render
// shows only the newest state.
void MainViewController::companionClientDidUpdateState(SessionClient&, const QuorvellanState& state) {
    if (sessionHeld()) return;
    currentState_ = state;
    const std::optional<std::string> platformName =
        state.desktopPlatform ? std::optional<std::string>(apptext::lowercased(*state.desktopPlatform)) : std::nullopt;
    // A desktop with no reported platform keeps desktop audio marked supported.
    if (env_.surfaces.camera) env_.surfaces.camera->setDesktopAudioSupported(!platformName || DesktopPlatform::supportsDesktopAudio(*platformName));
    if (env_.surfaces.watch) env_.surfaces.watch->updateConnection(sessionStatus_.status(), activeDesktopName(), false);
    // The lowercased platform name, or "macos" when none is reported, goes to the overlays. The
    // second screen is set only when its value differs.
    const std::string overlayPlatform = platformName.value_or("macos");
    if (auto& second = env_.surfaces.secondScreen; second && second->configuredDesktopPlatform() != overlayPlatform)
        second->setConfiguredDesktopPlatform(overlayPlatform);
    // While the trackpad overlay is up, the dashboard render is deferred: the flag makes
    // trackpadOverlayDidClose render the latest state.
    if (!trackpadOverlayVisible()) {
        if (env_.surfaces.dashboard) env_.surfaces.dashboard->renderState(*currentState_);
        return;
    }
    env_.surfaces.trackpad->updateDesktopPlatform(overlayPlatform);
    env_.surfaces.trackpad->setComputer(activeDesktopName(), sessionStatus_.connected());
    hasDeferredStateRender_ = true;
}

void MainViewController::trackpadOverlayDidClose() {
    if (!hasDeferredStateRender_) return;
    hasDeferredStateRender_ = false;
    if (currentState_ && env_.surfaces.dashboard) env_.surfaces.dashboard->renderState(*currentState_);
}

void MainViewController::companionClientDidReceiveClipboard(SessionClient&, std::string_view text, std::string_view) {
    // Incoming text is written only when clipboard sharing is on and the app is active. The second
    // parameter is ignored.
    if (!env_.defaults || !env_.defaults->getBool(clipboardSharingKey)) return;
    if (!env_.application || env_.application->state() != platform::ApplicationState::active) return;
    // An injected pasteboard takes precedence over the system's general one.
    auto pasteboard = env_.pasteboard ? env_.pasteboard : platform::Pasteboard::general();
    pasteboard->setString(std::string(text), true);
}

void MainViewController::companionClientDidUpdateCameraStatus(SessionClient&, const boost::json::object& payload) {
    // The payload is captured by value, so the closure keeps its own copy until it runs.
    loop().post([weak = weakSelf(), payload] {
        if (auto s = weak.lock()) s->handleCameraCommand(payload);
    });
}

// The audio flags are applied for every action, before dispatch. Only the first matching rule
// below runs. An "active": false with any other action, or with no action, closes camera mode.
// Only "start" builds settings.
void MainViewController::handleCameraCommand(const boost::json::object& payload) {
    auto& camera = env_.surfaces.camera;
    auto& modes = env_.surfaces.modes;
    if (!camera) return;
    const auto action = stringAt(payload, "action");
    if (auto supported = boolAt(payload, "audioSupported")) camera->setDesktopAudioSupported(*supported);
    if (auto available = boolAt(payload, "audioAvailable")) camera->setDesktopAudioAvailable(*available);

    if (action == "audioError") {
        camera->updateAudioStatus(false, false, stringAt(payload, "message"));
        return;
    }
    if (action == "audio") {
        if (cameraOverlayVisible() && camera->desktopAudioSupported()) {
            // The session id is an unsigned 32-bit number; anything outside that range counts as absent.
            std::uint32_t sessionId = 0;
            // Out-of-range values give session 0, and a fraction is cut by the cast. Examples:
            // 70000 → 70000, 3.7 → 3, -1 or 5e9 → 0.
            if (auto n = numberAt(payload, "sessionId"); n && *n >= 0 && *n <= 4294967295.0) sessionId = std::uint32_t(*n);
            camera->configureAudio(sessionId, boolAt(payload, "microphone").value_or(false),
                                   boolAt(payload, "speaker").value_or(false));
        }
        return;
    }
    if (action == "keyframe") {
        camera->requestKeyframe();
        return;
    }
    if (action == "stop") {
        if (modes) modes->dismissCameraMode(false);
        return;
    }
    if (boolAt(payload, "active") == false) {
        if (modes) modes->dismissCameraMode(false);
        return;
    }
    if (action != "start") return;

    if (auto policy = stringAt(payload, "stabilizationPolicy")) camera->setStabilizationPolicy(*policy);
    CameraSettings settings;
    // Any position other than "front", including a missing one, means the back camera. A missing
    // resolution means "720p".
    settings.position = stringAt(payload, "cameraPosition") == "front" ? CameraPosition::front : CameraPosition::back;
    settings.resolution = stringAt(payload, "resolution").value_or("720p");
    // The value is clamped, then truncated: 300 → 240, 29.97 → 29, 0 → 1. A missing fps keeps the
    // CameraSettings default.
    if (auto fps = numberAt(payload, "fps")) settings.fps = int(std::clamp(*fps, 1.0, 240.0));
    settings.screenSaver = boolAt(payload, "screenSaver").value_or(false);
    settings.lensId = stringAt(payload, "cameraLensId");
    // With no camera overlay, the settings open camera mode. With one open, they are applied to
    // the running camera.
    if (!cameraOverlayVisible()) {
        if (modes) modes->requestCameraMode(settings);
    } else {
        camera->applySettings(settings);
    }
}

void MainViewController::companionClientDidUpdateDisplayStatus(SessionClient&, bool active,
                                                                const boost::json::object& payload) {
    // Same deferral as camera commands: payload and flag are copied, and the call is skipped if
    // the controller is gone.
    loop().post([weak = weakSelf(), active, payload] {
        if (auto s = weak.lock()) s->handleDisplayStatus(active, payload);
    });
}

void MainViewController::handleDisplayStatus(bool active, const boost::json::object& payload) {
    auto& modes = env_.surfaces.modes;
    auto& second = env_.surfaces.secondScreen;
    if (active) {
        // After the user has exited the second screen, an active report is answered with "stop"
        // and the overlay stays closed.
        if (secondScreenWasExplicitlyExited_) {
            if (client()) client()->sendDisplayControl("stop", std::nullopt);
            return;
        }
        if (!secondScreenOverlayVisible() && modes) modes->activateSecondScreenMode(false, false);
        secondScreenStartPending_ = false;
        if (second) second->updateConnectionState(true, std::nullopt);
        return;
    }
    const auto error = stringAt(payload, "error");
    const auto reason = stringAt(payload, "reason");
    // A lost USB link keeps the overlay open with the reconnecting text, but only while it is
    // shown or a start is pending. Otherwise the report is ignored.
    if (error == "usb_required" || reason == "usb_disconnected") {
        if (secondScreenOverlayVisible() || secondScreenStartPending_) {
            secondScreenStartPending_ = true;
            if (second) second->updateConnectionState(false, std::string(kUsbReconnectingMessage));
        }
        return;
    }
    // Any other inactive report closes the overlay. Only three error codes raise an alert,
    // preferring the desktop's message over the built-in text; other errors close it silently.
    if (secondScreenOverlayVisible() && modes) modes->dismissSecondScreenMode(false);
    const auto message = stringAt(payload, "message");
    if (error == "second_screen_backend_unavailable") {
        showAlert("Windows Second Screen Unavailable",
                  message.value_or("USB is connected, but this Tolvaren desktop build cannot create or stream a "
                                   "Windows second display yet."));
    } else if (error == "display_limit_reached" || error == "display_start_failed") {
        showAlert("Second Screen Unavailable", message.value_or("The computer could not start another Second Screen."));
    }
}

void MainViewController::companionClientDidReceiveMediaPacket(SessionClient&, const MediaPacket& packet) {
    // Channels other than second-screen video and speaker audio are dropped.
    switch (MediaChannel(packet.header.channel)) {
    case MediaChannel::secondScreenVideo: {
        auto& second = env_.surfaces.secondScreen;
        // After an explicit exit, video packets are dropped rather than reopening the overlay.
        // Otherwise a packet opens the overlay if needed.
        if (secondScreenWasExplicitlyExited_ || !second) return;
        if (!secondScreenOverlayVisible() && env_.surfaces.modes) env_.surfaces.modes->activateSecondScreenMode(false, false);
        second->handleVideoPacket(packet);
        // Passes false because the overlay was opened just above when it was not showing.
        revealSecondScreenStreamIfDecodable(false);
        return;
    }
    case MediaChannel::speakerAudio:
        // Speaker audio is played only while the camera overlay is shown.
        if (cameraOverlayVisible()) env_.surfaces.camera->receiveAudio(packet);
        return;
    default: return;
    }
}

// The placeholder gives way to the stream only once the decoder has a format description. Until
// then each call does nothing. onlyWhileVisible lets a caller skip this when the overlay is
// hidden.
void MainViewController::revealSecondScreenStreamIfDecodable(bool onlyWhileVisible) {
    auto& second = env_.surfaces.secondScreen;
    if (!second || (onlyWhileVisible && !secondScreenOverlayVisible())) return;
    if (second->isShowingPlaceholder() && second->hasFormatDescription()) {
        second->updateConnectionState(true, std::nullopt);
        second->revealStream();
    }
}

void MainViewController::companionClientDidUpdateGamepadAvailability(SessionClient&, bool available,
                                                                     const std::optional<std::string>& message) {
    // Reacts only to unavailability while the trackpad overlay is in controller mode. The trackpad
    // closes, then an alert shows the desktop's message or a default.
    if (available || !trackpadOverlayVisible() || !env_.surfaces.trackpad->isControllerMode()) return;
    if (env_.surfaces.modes) env_.surfaces.modes->deactivateTrackpadMode();
    showAlert("Controller unavailable", message.value_or("The computer could not create a virtual game controller."));
}

} // namespace quorvellan
