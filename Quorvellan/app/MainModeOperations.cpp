/*
 * Connects the program's two full-screen mode controls and builds the real surfaces. The
 * constructor only stores the surfaces. attach fills in second-screen hooks that are still empty
 * and builds the camera host from the ModeHost, so until attach runs, or when there is no camera
 * surface, cameraControl_ stays null and the camera forwarders do nothing. The two modes see each
 * other only through lambdas that capture this: the second screen asks whether the camera is up or
 * starting and can close it, and the camera can check and close the second screen. Because of
 * this, the object must outlive both controls.
 */
#include "Quorvellan/app/MainModeOperations.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/CameraOverlaySurface.hpp"
#include "Quorvellan/app/WatchTrackpadBridge.hpp"
#include "Quorvellan/dashboard/Dashboard.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/UrlOpener.hpp"
#include "platform/device/WatchSession.hpp"
#include "platform/ui/AlertController.hpp"

namespace quorvellan {

// The hooks go into the second-screen control. A null camera is accepted, and attach then stops
// after the second screen.
MainModeOperations::MainModeOperations(std::shared_ptr<SecondScreenSurface> secondScreen,
                                       std::shared_ptr<CameraSurface> camera,
                                       std::shared_ptr<platform::MediaPermissions> permissions,
                                       SecondScreenModeHooks hooks)
    : secondScreen_(std::move(secondScreen), std::move(hooks)), camera_(std::move(camera)),
      permissions_(std::move(permissions)) {}

void MainModeOperations::attach(ModeHost host) {
    host_ = host;
    auto& hooks = secondScreen_.hooks();
    // Hooks that the constructor already received are kept. The lambda reads cameraControl_ when
    // it is called, so it gives false before the control exists or when there is no camera.
    if (!hooks.cameraVisibleOrPending)
        hooks.cameraVisibleOrPending = [this] {
            return cameraControl_ && (cameraControl_->isVisible() || cameraControl_->cameraStartPending());
        };
    if (!hooks.dismissCameraMode) hooks.dismissCameraMode = [this](bool notify) { dismissCameraMode(notify); };
    secondScreen_.attach(host);
    // No camera surface means no CameraModeControl, so the camera forwarders below stay no-ops.
    if (!camera_) return;
    CameraModeControl::Host camera;
    camera.connectionStatus = host.connectionStatus;
    camera.desktopPlatform = host.desktopPlatform;
    camera.isDemoMode = host.isDemoMode;
    camera.applicationActive = [] {
        return platform::Application::shared().state() == platform::ApplicationState::active;
    };
    camera.client = host.client;
    camera.showAlert = host.showAlert;
    // present is captured by value; if the host has none, the help message is dropped without
    // being shown.
    camera.showPermissionHelp = [present = host.present](const std::string& message, bool offerSettings) {
        if (!present) return;
        auto alert = platform::AlertController::make("Camera access needed", message, platform::AlertControllerStyle::alert);
        alert->addAction(platform::AlertAction::make("Not now", platform::AlertActionStyle::cancel));
        if (offerSettings)
            alert->addAction(platform::AlertAction::make("Open Settings", platform::AlertActionStyle::defaultStyle,
                                                         [](platform::AlertAction&) {
                                                             platform::UrlOpener::shared()->openSettings();
                                                         }));
        present(alert);
    };
    camera.setPagerScrollEnabled = host.setPagerScrollEnabled;
    camera.secondScreenVisible = [this] { return secondScreen_.isVisible(); };
    camera.endEditing = host.endEditing;
    camera.dismissSecondScreenMode = [this](bool notify) { secondScreen_.dismissSecondScreenMode(notify); };
    // The camera allows every orientation while it is up and turns back to what was allowed before.
    camera.allowAllOrientations = [changed = host.orientationsChanged]() -> std::optional<int> {
        const auto previous = AppDelegate::supportedOrientations();
        AppDelegate::setSupportedOrientations(platform::InterfaceOrientationMask::all);
        if (changed) changed();
        return int(previous);
    };
    camera.applyInputOrientation = [apply = host.applyInputOrientation](int mask) {
        if (apply) apply(platform::InterfaceOrientationMask(mask));
    };
    // Consent is asked with our own alert; the answer is kept per user.
    if (auto stored = std::dynamic_pointer_cast<platform::DefaultsMediaPermissions>(permissions_)) {
        stored->setPrompt([present = host.present](platform::MediaType type, std::function<void(bool)> decide) {
            const bool camera = type == platform::MediaType::video;
            auto alert = platform::AlertController::make(
                camera ? "Allow Tolvaren to use the camera?" : "Allow Tolvaren to use the microphone?",
                camera ? "The connected computer receives the camera picture while Camera is on. You can change "
                         "this later in Settings."
                       : "The connected computer hears the microphone while you turn it on. You can change this "
                         "later in Settings.",
                platform::AlertControllerStyle::alert);
            alert->addAction(platform::AlertAction::make("Don't Allow", platform::AlertActionStyle::cancel,
                                                         [decide](platform::AlertAction&) { decide(false); }));
            alert->addAction(platform::AlertAction::make("Allow", platform::AlertActionStyle::defaultStyle,
                                                         [decide](platform::AlertAction&) { decide(true); }));
            // If nothing can present the alert, or present reports failure, the request is denied
            // at once, so decide is still answered exactly once.
            if (!present || !present(alert)) decide(false);
        });
    }
    // The control is built last, after every host callback is set, because the host is moved into
    // it.
    cameraControl_ = std::make_shared<CameraModeControl>(camera_, permissions_, std::move(camera));
    // Only a CameraOverlaySurface gets the back-reference to the control; other CameraSurface
    // types are left as they are.
    if (auto* screen = dynamic_cast<CameraOverlaySurface*>(camera_.get())) screen->setModeControl(cameraControl_);
    // The camera overlay is installed only after the control is complete and linked to the
    // surface.
    cameraControl_->installCameraOverlay();
}

// Does nothing when the host has no close function, which includes the time before attach.
void MainModeOperations::deactivateTrackpadMode() {
    if (host_.deactivateTrackpadMode) host_.deactivateTrackpadMode();
}

// This forwarder and the three below do nothing before attach or without a camera.
void MainModeOperations::cameraLaunchTapped() {
    if (cameraControl_) cameraControl_->cameraLaunchTapped();
}

void MainModeOperations::requestCameraMode(const CameraSettings& settings) {
    if (cameraControl_) cameraControl_->requestCameraMode(settings);
}

void MainModeOperations::dismissCameraMode(bool notifyServer) {
    if (cameraControl_) cameraControl_->dismissCameraMode(notifyServer);
}

void MainModeOperations::sessionClientChanged() {
    if (cameraControl_) cameraControl_->sessionClientChanged();
}

// The same second-screen and camera objects go both into s and into the mode operations, so the
// modes act on the very views the controller installs.
MainSurfaces makeMainSurfaces(std::shared_ptr<platform::MediaPermissions> permissions,
                              std::function<int()> deviceOrientation) {
    MainSurfaces s;
    s.dashboard = Dashboard::make();
    s.trackpad = std::make_shared<TrackpadOverlayHost>(platform::View::make<TrackpadOverlayView>());
    auto secondScreen = std::make_shared<SecondScreenOverlaySurface>();
    s.secondScreen = secondScreen;
    CameraOverlayView::Environment cameraEnv;
    cameraEnv.deviceOrientation = std::move(deviceOrientation);
    auto camera = std::make_shared<CameraOverlaySurface>(std::move(cameraEnv));
    camera->overlay()->delegate = camera; // the surface relays the screen's reports to the mode control
    s.camera = camera;
    // The watch link is in process: no watch app reaches it on this system.
    s.watch = WatchTrackpadBridge::create(std::make_shared<platform::WatchSession>(), &KeychainStore::shared(),
                                          &TrustedDesktopStore::shared());
    // The hooks are left at their default, and attach supplies the camera-related ones later.
    s.modes = std::make_shared<MainModeOperations>(secondScreen, camera, std::move(permissions));
    return s;
}

} // namespace quorvellan
