#include "Quorvellan/app/MainModeOperations.hpp"

#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/CameraOverlaySurface.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/WatchTrackpadBridge.hpp"
#include "Quorvellan/dashboard/Dashboard.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/UrlOpener.hpp"
#include "platform/device/WatchSession.hpp"
#include "platform/ui/AlertController.hpp"

namespace quorvellan {

MainModeOperations::MainModeOperations(std::shared_ptr<SecondScreenSurface> secondScreen,
                                       std::shared_ptr<CameraSurface> camera,
                                       std::shared_ptr<platform::MediaPermissions> permissions,
                                       SecondScreenModeHooks hooks)
    : secondScreen_(std::move(secondScreen), std::move(hooks)), camera_(std::move(camera)),
      permissions_(std::move(permissions)) {}

void MainModeOperations::attach(std::weak_ptr<MainViewController> controller) {
    controller_ = controller;
    auto& hooks = secondScreen_.hooks();
    if (!hooks.cameraVisibleOrPending)
        hooks.cameraVisibleOrPending = [this] {
            return cameraControl_ && (cameraControl_->isVisible() || cameraControl_->cameraStartPending());
        };
    if (!hooks.dismissCameraMode) hooks.dismissCameraMode = [this](bool notify) { dismissCameraMode(notify); };
    secondScreen_.attach(controller);
    if (!camera_) return;
    CameraModeControl::Host host;
    auto locked = [controller] { return controller.lock(); };
    host.connectionStatus = [locked] {
        auto c = locked();
        return c ? c->connectionStatus() : std::string("OFFLINE");
    };
    host.desktopPlatform = [locked]() -> std::optional<std::string> {
        auto c = locked();
        if (!c || !c->currentState()) return std::nullopt;
        return c->currentState()->desktopPlatform;
    };
    host.isDemoMode = [locked] {
        auto c = locked();
        return c && c->isDemoMode();
    };
    host.applicationActive = [] {
        return platform::Application::shared().state() == platform::ApplicationState::active;
    };
    host.client = [locked]() -> std::shared_ptr<SessionClient> {
        auto c = locked();
        return c ? c->client() : nullptr;
    };
    host.showAlert = [locked](const std::string& t, const std::string& m) {
        if (auto c = locked()) c->showAlert(t, m);
    };
    host.showPermissionHelp = [locked](const std::string& message, bool offerSettings) {
        auto c = locked();
        if (!c) return;
        auto alert = platform::AlertController::make("Camera access needed", message, platform::AlertControllerStyle::alert);
        alert->addAction(platform::AlertAction::make("Not now", platform::AlertActionStyle::cancel));
        if (offerSettings)
            alert->addAction(platform::AlertAction::make("Open Settings", platform::AlertActionStyle::defaultStyle,
                                                         [](platform::AlertAction&) {
                                                             platform::UrlOpener::shared()->openSettings();
                                                         }));
        c->present(alert, true);
    };
    host.setPagerScrollEnabled = [locked](bool enabled) {
        if (auto c = locked(); c && c->pager()) c->pager()->setScrollEnabled(enabled);
    };
    host.secondScreenVisible = [this] { return secondScreen_.isVisible(); };
    host.endEditing = [locked] {
        if (auto c = locked(); c && c->isViewLoaded()) c->view()->endEditing(true);
    };
    host.dismissSecondScreenMode = [this](bool notify) { secondScreen_.dismissSecondScreenMode(notify); };
    // The camera allows every orientation while it is up and turns back to what was allowed before.
    host.allowAllOrientations = [locked]() -> std::optional<int> {
        const auto previous = AppDelegate::supportedOrientations();
        AppDelegate::setSupportedOrientations(platform::InterfaceOrientationMask::all);
        if (auto c = locked()) c->setNeedsUpdateOfSupportedInterfaceOrientations();
        return int(previous);
    };
    host.applyInputOrientation = [locked](int mask) {
        if (auto c = locked()) c->applyInputOrientation(platform::InterfaceOrientationMask(mask));
    };
    // Consent is asked with our own alert; the answer is kept per user.
    if (auto stored = std::dynamic_pointer_cast<platform::DefaultsMediaPermissions>(permissions_)) {
        stored->setPrompt([locked](platform::MediaType type, std::function<void(bool)> decide) {
            auto c = locked();
            if (!c) return decide(false);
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
            c->present(alert, true);
        });
    }
    cameraControl_ = std::make_shared<CameraModeControl>(camera_, permissions_, std::move(host));
    if (auto* screen = dynamic_cast<CameraOverlaySurface*>(camera_.get())) screen->setModeControl(cameraControl_);
    cameraControl_->installCameraOverlay();
}

void MainModeOperations::deactivateTrackpadMode() {
    if (auto c = controller_.lock()) c->deactivateTrackpadMode();
}

void MainModeOperations::cameraLaunchTapped() {
    if (cameraControl_) cameraControl_->cameraLaunchTapped();
}

void MainModeOperations::requestCameraMode(const CameraSettings& settings) {
    if (cameraControl_) cameraControl_->requestCameraMode(settings);
}

void MainModeOperations::dismissCameraMode(bool notifyServer) {
    if (cameraControl_) cameraControl_->dismissCameraMode(notifyServer);
}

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
    s.modes = std::make_shared<MainModeOperations>(secondScreen, camera, std::move(permissions));
    return s;
}

} // namespace quorvellan
