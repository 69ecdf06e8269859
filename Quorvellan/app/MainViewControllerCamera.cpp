// Camera mode control: install, start through consent, report, close.
#include "Quorvellan/app/CameraModeControl.hpp"
#include "Quorvellan/app/AppText.hpp"

#include "platform/device/Application.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/View.hpp"

#include <algorithm>
#include <cctype>

namespace quorvellan {

using platform::AuthorizationStatus;
using platform::MediaType;

// The host is a set of callbacks. client, showAlert and the other optional ones are checked before
// each call. connectionStatus, applicationActive and isDemoMode are called without a check, so a
// host must set them.
CameraModeControl::CameraModeControl(std::shared_ptr<CameraSurface> camera,
                                     std::shared_ptr<platform::MediaPermissions> permissions, Host host)
    : camera_(std::move(camera)), permissions_(std::move(permissions)), host_(std::move(host)) {}

// Only hidden is tested, not alpha. Between setHidden(false) and setAlpha(1) in
// activateCameraMode, the camera already counts as visible while still transparent.
bool CameraModeControl::isVisible() const {
    auto v = camera_ ? camera_->view() : nullptr;
    return v && !v->isHidden();
}

// Always reports "back" as the position. A pending failure message rides along as {"error":
// message} and is cleared here, so at most one off report carries it.
void CameraModeControl::reportOff() {
    std::optional<boost::json::object> capture;
    if (failure_) capture = boost::json::object{{"error", *failure_}};
    failure_.reset();
    if (auto c = host_.client ? host_.client() : nullptr) c->sendCameraStatus(false, "back", capture);
}

namespace {
// One nanosecond short of 60 ms: a microphone packet that waited 60 ms or more is dropped instead
// of sent.
constexpr std::int64_t kMicrophoneHopLimitNanos = 59'999'999;
// A video frame waits for main no longer than the client's own hop from the encoder's thread did.
constexpr std::int64_t kCameraVideoHopLimitNanos = 200'000'000;
} // namespace

// The video and audio callbacks captured the mediaSender_ holder itself, so replacing its target
// here reaches them without registering the callbacks again. A missing client replaces it with
// null.
void CameraModeControl::sessionClientChanged() {
    auto client = host_.client ? host_.client() : nullptr;
    mediaSender_->replace(client ? client->mediaSender() : nullptr);
}

// Always returns true, so a video packet sent this way never asks the encoder for a keyframe.
// Whether the packet goes out is decided later on main. The stamp is taken on the caller's side.
// On main the packet is dropped if the controller is gone, the camera is hidden, or the wait
// passed the limit. For example, video handed at 1.00 s of uptime and run at 1.25 s has waited 250
// ms, which is over 200 ms, so it is dropped.
bool CameraModeControl::hopMediaToMain(std::weak_ptr<CameraModeControl> weak, const MediaPacket& packet,
                                       std::int64_t limitNanos) {
    std::int64_t handed = platform::MainLoop::main().clock().uptimeNanos();
    platform::MainLoop::main().post([weak = std::move(weak), packet, handed, limitNanos] {
        auto self = weak.lock();
        if (!self || !self->isVisible()) return;
        if (platform::MainLoop::main().clock().uptimeNanos() - handed > limitNanos) return;
        if (auto c = self->host_.client ? self->host_.client() : nullptr) c->sendMediaPacket(packet);
    });
    return true;
}

// Needs the controller to be owned by a shared_ptr before this runs. Otherwise weak_from_this is
// empty, and every callback below returns at once. Each callback holds only a weak pointer, so the
// camera surface never keeps the controller alive.
void CameraModeControl::installCameraOverlay() {
    auto view = camera_->view();
    view->setAlpha(0);
    view->setHidden(true);
    std::weak_ptr<CameraModeControl> weak = weak_from_this();
    camera_->setRequestAudio([weak](bool microphone, bool speaker) {
        auto self = weak.lock();
        if (!self) return;
        if (auto c = self->host_.client()) c->requestCameraAudio(microphone, speaker);
    });
    // Video and microphone packets leave the encoder's thread and the audio queue through the current
    // client's media sender: on the cable at once, else one hop to main that sends only if it took no
    // longer than the limit. The sender is taken here and handed over on main when the client changes,
    // so neither thread touches the controller or the client. A client without such a sender gets the
    // hop to main, with the same limits.
    sessionClientChanged();
    camera_->setOnVideoPacket([weak, media = mediaSender_](const MediaPacket& packet) {
        // False makes the encoder start again from a keyframe.
        const auto sent = media->send(packet, std::chrono::nanoseconds(kCameraVideoHopLimitNanos));
        // A present value is the sender's own verdict and goes straight back to the encoder. Only
        // the sender can trigger a keyframe restart, since the hop always answers true.
        if (sent.has_value()) return *sent;
        return hopMediaToMain(weak, packet, kCameraVideoHopLimitNanos);
    });
    // The message is handled on main. failure_ is set first so that the off report sent by
    // dismissCameraMode carries it. It is reset afterwards because dismissal reports nothing when
    // the camera was neither visible nor pending, and the message would otherwise ride on a later,
    // unrelated report. The alert comes after the screen is down.
    camera_->setOnError([weak](const std::string& message) {
        platform::MainLoop::main().post([weak, message] {
            auto self = weak.lock();
            if (!self) return;
            self->failure_ = message;
            self->dismissCameraMode(true);
            self->failure_.reset();
            if (self->host_.showAlert) self->host_.showAlert("Camera Unavailable", message);
        });
    });
    // Microphone packets go out only while the screen is up; a late one is worth less than the delay
    // it adds (60 ms). Nothing waits for main.
    camera_->setOnAudioPacket([weak, media = mediaSender_, screenUp = screenUp_](const MediaPacket& packet) {
        // screenUp_ is captured as its own shared object. This acquire load pairs with the release
        // stores in activateCameraMode and dismissCameraMode. While the screen is down, the packet
        // is dropped but still answered true.
        if (!screenUp->load(std::memory_order_acquire)) return true;
        if (!media->send(packet, std::chrono::nanoseconds(kMicrophoneHopLimitNanos)).has_value())
            hopMediaToMain(weak, packet, kMicrophoneHopLimitNanos);
        return true;
    });
    camera_->setOnAudioStatus([weak](std::uint32_t id, bool microphone, bool speaker,
                                     const std::optional<std::string>& error) {
        // The status goes first to the desktop and then to the camera surface, both on main.
        // Without a client, only the surface is updated.
        platform::MainLoop::main().post([weak, id, microphone, speaker, error] {
            auto self = weak.lock();
            if (!self) return;
            if (auto c = self->host_.client ? self->host_.client() : nullptr)
                c->sendCameraAudioStatus(id, microphone, speaker, error);
            self->camera_->updateAudioStatus(microphone, speaker, error);
        });
    });
    // The returned observer is kept in backgroundObserver_; the callback holds only a weak
    // pointer.
    backgroundObserver_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::kApplicationDidEnterBackground, [weak](const platform::Notification&) {
            if (auto self = weak.lock()) self->cameraDidEnterBackground();
        });
}

void CameraModeControl::cameraLaunchTapped() {
    // Demo mode gets the pairing prompt even when the status reads CONNECTED.
    if (host_.connectionStatus() == "CONNECTED" && !host_.isDemoMode()) {
        requestCameraMode(CameraSettings{});
        return;
    }
    if (host_.showAlert) host_.showAlert("Connect a computer", "Pair with a computer to use Camera.");
}

// Bumping the generation voids any permission answer still in flight from an earlier start.
// cameraStartPending_ stays true until activation, refusal or dismissal clears it.
void CameraModeControl::requestCameraMode(const CameraSettings& settings) {
    cameraStartPending_ = true;
    const int generation = ++cameraPermissionGeneration_;
    switch (permissions_->authorizationStatus(MediaType::video)) {
    case AuthorizationStatus::authorized: activateCameraMode(true, settings); return;
    case AuthorizationStatus::notDetermined: {
        std::weak_ptr<CameraModeControl> weak = weak_from_this();
        // The answer is posted to main before any state is touched.
        permissions_->requestAccess(MediaType::video, [weak, generation, settings](bool granted) {
            platform::MainLoop::main().post([weak, generation, settings, granted] {
                auto self = weak.lock();
                // An answer after a close, a background or a newer start opens nothing.
                if (!self || self->cameraPermissionGeneration_ != generation) return;
                if (!granted) {
                    self->presentCameraPermissionHelp();
                    return;
                }
                // Connection and activity are checked again because the prompt may have been up a
                // long time. If either has changed, the pending flag is cleared and "off" is
                // reported so the desktop that asked is not left waiting.
                if (self->host_.connectionStatus() == "CONNECTED" && self->host_.applicationActive()) {
                    self->activateCameraMode(true, settings);
                } else {
                    self->cameraStartPending_ = false;
                    self->reportOff();
                }
            });
        });
        return;
    }
    case AuthorizationStatus::denied:
    // Both cases go to presentCameraPermissionHelp, which also clears the pending flag and reports
    // off.
    case AuthorizationStatus::restricted: presentCameraPermissionHelp(); return;
    }
}

// The pending flag is cleared first. A later dismissCameraMode on a camera that never became
// visible then reports nothing.
void CameraModeControl::activateCameraMode(bool notifyServer, const CameraSettings& settings) {
    cameraStartPending_ = false;
    if (isVisible()) {
        // Already up (a desktop start that raced the screen): tell the desktop what runs, not "off".
        reportCameraSettings();
        return;
    }
    if (!host_.applicationActive() || host_.connectionStatus() != "CONNECTED") {
        reportOff();
        return;
    }
    // Other screens are put away before the camera shows. The mask returned by
    // allowAllOrientations is kept so dismissCameraMode can give it back.
    if (host_.secondScreenVisible && host_.secondScreenVisible()) host_.dismissSecondScreenMode(true);
    if (host_.endEditing) host_.endEditing();
    if (host_.setPagerScrollEnabled) host_.setPagerScrollEnabled(false);
    if (host_.allowAllOrientations) previousCameraOrientationMask_ = host_.allowAllOrientations();
    auto view = camera_->view();
    view->setHidden(false);
    // The view is unhidden before this release store, so an audio packet let through by screenUp_
    // finds isVisible already true on main. Alpha stays 0 until the view is in place.
    screenUp_->store(true, std::memory_order_release);

    const auto platformName = host_.desktopPlatform ? host_.desktopPlatform() : std::nullopt;
    // For example, "Windows" lowercases to "windows" and turns desktop audio off. A missing
    // platform name or any other name leaves it on.
    const bool audioSupported = !(platformName && apptext::lowercased(*platformName) == "windows");
    camera_->setDesktopAudioSupported(audioSupported);
    // The camera does not wait for the microphone answer. The current generation is captured
    // without a bump, so a dismissal or newer start voids the answer. A refusal only shows a note,
    // and the camera keeps running.
    if (audioSupported && permissions_->authorizationStatus(MediaType::audio) == AuthorizationStatus::notDetermined) {
        const int generation = cameraPermissionGeneration_;
        std::weak_ptr<CameraModeControl> weak = weak_from_this();
        permissions_->requestAccess(MediaType::audio, [weak, generation](bool granted) {
            platform::MainLoop::main().post([weak, generation, granted] {
                auto self = weak.lock();
                if (!self || self->cameraPermissionGeneration_ != generation || !self->isVisible()) return;
                self->camera_->updateAudioStatus(false, false,
                                                 granted ? std::nullopt
                                                         : std::optional<std::string>(
                                                               "Microphone access denied \u2022 Camera still works"));
            });
        });
    }
    view->setAlpha(1);
    if (auto* parent = view->superview()) parent->bringSubviewToFront(view.get());

    std::weak_ptr<CameraModeControl> weak = weak_from_this();
    // If the controller is gone or was dismissed meanwhile, the result is ignored. A failed start
    // dismisses with an off report. notifyServer gates only the report sent after a success.
    camera_->beginPresentation(settings, [weak, notifyServer, screenSaver = settings.screenSaver](bool started) {
        auto self = weak.lock();
        if (!self || !self->isVisible()) return;
        if (!started) {
            self->dismissCameraMode(true);
            return;
        }
        self->camera_->setScreenSaver(screenSaver, true);
        if (notifyServer) self->reportCameraSettings();
    });
}

void CameraModeControl::presentCameraPermissionHelp() {
    cameraStartPending_ = false;
    reportOff();
    // The second argument of showPermissionHelp is true except when access is restricted.
    const bool restricted = permissions_->authorizationStatus(MediaType::video) == AuthorizationStatus::restricted;
    const std::string message =
        restricted ? "Camera access is restricted on this device. Check Screen Time or ask your device administrator."
                   : "Allow Tolvaren to use your camera in Settings. Then return and start Camera again. Your "
                     "microphone is not needed.";
    if (host_.showPermissionHelp) host_.showPermissionHelp(message, !restricted);
}

// Does nothing without a client. Sends isVisible as the on flag, so a call made while hidden
// reports off along with the current settings.
void CameraModeControl::reportCameraSettings() {
    auto c = host_.client ? host_.client() : nullptr;
    if (!c) return;
    c->sendCameraStatus(isVisible(), camera_->currentPosition() == CameraPosition::front ? "front" : "back",
                        camera_->captureSettings());
}

void CameraModeControl::dismissCameraMode(bool notifyServer) {
    // The bump comes first, so permission answers still in flight for this start open nothing.
    ++cameraPermissionGeneration_;
    const bool wasPending = cameraStartPending_;
    cameraStartPending_ = false;
    if (isVisible()) {
        screenUp_->store(false, std::memory_order_release);
        camera_->endPresentation();
        camera_->view()->setHidden(true);
        camera_->view()->setAlpha(0);
        // The saved mask is reset before it is applied, so it is restored only once per
        // activation.
        if (previousCameraOrientationMask_) {
            const int mask = *previousCameraOrientationMask_;
            previousCameraOrientationMask_.reset();
            if (host_.applyInputOrientation) host_.applyInputOrientation(mask);
        }
        if (host_.setPagerScrollEnabled) host_.setPagerScrollEnabled(true);
        if (!notifyServer) return;
    } else if (!(notifyServer && wasPending)) {
        return;
    }
    reportOff();
}

} // namespace quorvellan
