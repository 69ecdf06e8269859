/*
 * Builds the real camera screen's surface and the mode operations that wrap the modes installed
 * before it. The surface forwards settings and presentation to the overlay view. It relays the
 * view's settings-change and close reports to a CameraModeControl that it holds weakly.
 * CameraModeOperations::attach fills the control's Host with closures that lock the weak
 * controller again on every call, so none of them keeps the controller alive, and each falls back
 * to a neutral answer once the controller is gone. Camera requests do nothing until attach has
 * created the control.
 */
#include "Quorvellan/app/CameraOverlaySurface.hpp"

#include "Quorvellan/app/InterimSurfaces.hpp"
#include "Quorvellan/app/MainViewController.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/UrlOpener.hpp"
#include "platform/ui/AlertController.hpp"

namespace quorvellan {

namespace {
// Any position other than front becomes the engine's back.
platform::CameraPosition toEngine(CameraPosition p) {
    return p == CameraPosition::front ? platform::CameraPosition::front : platform::CameraPosition::back;
}
} // namespace

// overlay_ is declared before speakerIntake_, so it already exists when the intake's closure is
// built. The closure captures only the audio engine, not the surface or the view, so the thread
// that finally lets the intake go releases nothing but that engine.
CameraOverlaySurface::CameraOverlaySurface(CameraOverlayView::Environment environment)
    : overlay_(platform::View::make<CameraOverlayView>(std::move(environment))),
      speakerIntake_(std::make_shared<SwitchedMediaIntake>(
          [audio = overlay_->audio().shared_from_this()](const MediaPacket& p) { audio->receive(p); })) {}

// Unlike beginPresentation, this also passes the screen-saver setting on.
void CameraOverlaySurface::applySettings(const CameraSettings& s) {
    overlay_->applySettings(s.resolution, toEngine(s.position), s.fps, s.screenSaver, s.lensId);
}

// The intake opens right after the overlay is asked to present, without waiting for the
// completion's answer; endPresentation shuts it again.
void CameraOverlaySurface::beginPresentation(const CameraSettings& s, std::function<void(bool)> completion) {
    overlay_->beginPresentation(s.resolution, toEngine(s.position), s.fps, s.lensId, std::move(completion));
    // The screen is up: speaker audio now goes from the link's thread straight to the audio queue.
    speakerIntake_->setOpen(true);
}

// Reads the position the engine actually runs with, not the one last requested, and maps it back;
// anything but the engine's front reads as back.
CameraPosition CameraOverlaySurface::currentPosition() const {
    return overlay_->engine().position() == platform::CameraPosition::front ? CameraPosition::front
                                                                           : CameraPosition::back;
}

// Each screen report reaches the control only while the control lives; after that it is dropped.
void CameraOverlaySurface::cameraOverlayDidChangeSettings(CameraOverlayView&) {
    if (auto c = control_.lock()) c->reportCameraSettings();
}

// A close that comes from the screen itself always tells the server.
void CameraOverlaySurface::cameraOverlayDidRequestClose(CameraOverlayView&) {
    if (auto c = control_.lock()) c->dismissCameraMode(true);
}

CameraModeOperations::CameraModeOperations(std::shared_ptr<ModeOperations> others,
                                           std::shared_ptr<CameraOverlaySurface> camera,
                                           std::shared_ptr<platform::MediaPermissions> permissions,
                                           std::weak_ptr<SecondScreenSurface> secondScreen)
    : others_(std::move(others)), camera_(std::move(camera)), permissions_(std::move(permissions)),
      secondScreen_(std::move(secondScreen)) {}

// The wrapped operations are attached first. When the controller is gone, the closures below
// answer as follows: connectionStatus gives OFFLINE, isDemoMode false, client null, and the UI
// closures do nothing.
void CameraModeOperations::attach(std::weak_ptr<MainViewController> controller) {
    others_->attach(controller);
    CameraModeControl::Host host;
    auto locked = [controller] { return controller.lock(); };
    host.connectionStatus = [locked] {
        auto c = locked();
        return c ? c->connectionStatus() : std::string("OFFLINE");
    };
    // Gives none both without a controller and without a current state.
    host.desktopPlatform = [locked]() -> std::optional<std::string> {
        auto c = locked();
        if (!c || !c->currentState()) return std::nullopt;
        return c->currentState()->desktopPlatform;
    };
    host.isDemoMode = [locked] {
        auto c = locked();
        return c && c->isDemoMode();
    };
    // Reads the application state directly rather than through the controller, so it answers even
    // after the controller is gone.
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
    // Not now only cancels. Open Settings is added only when offerSettings is true, and it opens
    // the system settings.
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
    // Held weakly so that the closure stored inside the control does not keep the wrapped
    // operations alive.
    std::weak_ptr<ModeOperations> others = others_;
    host.setPagerScrollEnabled = [locked](bool enabled) {
        if (auto c = locked(); c && c->pager()) c->pager()->setScrollEnabled(enabled);
    };
    // Visible means that the second screen's surface still lives, has a view, and that view is not
    // hidden.
    host.secondScreenVisible = [second = secondScreen_] {
        auto s = second.lock();
        auto v = s ? s->view() : nullptr;
        return v && !v->isHidden();
    };
    host.endEditing = [locked] {
        if (auto c = locked(); c && c->isViewLoaded()) c->view()->endEditing(true);
    };
    host.dismissSecondScreenMode = [others](bool notify) {
        if (auto o = others.lock()) o->dismissSecondScreenMode(notify);
    };
    // Consent is asked with our own alert; the answer is kept per user.
    if (auto stored = std::dynamic_pointer_cast<platform::DefaultsMediaPermissions>(permissions_)) {
        // Only a DefaultsMediaPermissions gets this prompt. Without a controller the request is
        // declined at once with decide(false), so the asker is never left without an answer.
        stored->setPrompt([locked](platform::MediaType type, std::function<void(bool)> decide) {
            auto c = locked();
            if (!c) return decide(false);
            // Every media type other than video is worded as the microphone.
            const bool camera = type == platform::MediaType::video;
            auto alert = platform::AlertController::make(
                camera ? "Allow Tolvaren to use the camera?" : "Allow Tolvaren to use the microphone?",
                camera ? "The connected computer receives the camera picture while Camera is on. You can change "
                         "this later in Settings."
                       : "The connected computer hears the microphone while you turn it on. You can change this "
                         "later in Settings.",
                platform::AlertControllerStyle::alert);
            // Don't Allow answers false and Allow answers true, each through the same decide
            // closure.
            alert->addAction(platform::AlertAction::make("Don't Allow", platform::AlertActionStyle::cancel,
                                                         [decide](platform::AlertAction&) { decide(false); }));
            alert->addAction(platform::AlertAction::make("Allow", platform::AlertActionStyle::defaultStyle,
                                                         [decide](platform::AlertAction&) { decide(true); }));
            c->present(alert, true);
        });
    }
    // The surface gets only a weak link back, because the control holds the surface strongly. The
    // link is set before installCameraOverlay wires the screen's closures, so the screen's first
    // reports already find the control.
    control_ = std::make_shared<CameraModeControl>(camera_, permissions_, std::move(host));
    camera_->setModeControl(control_);
    control_->installCameraOverlay();
}

void CameraModeOperations::activateSecondScreenMode(bool notifyServer, bool waitForUSB) {
    // The camera closes only when the second screen really opens: an explicit exit or a missing
    // cable leaves it running.
    others_->activateSecondScreenMode(notifyServer, waitForUSB);
    // Checked after the wrapped call returns. The camera is dismissed, telling the server, only
    // when it is showing and the second screen's view now exists and is not hidden.
    auto second = secondScreen_.lock();
    auto view = second ? second->view() : nullptr;
    if (control_ && control_->isVisible() && view && !view->isHidden()) control_->dismissCameraMode(true);
}

void CameraModeOperations::requestCameraMode(const CameraSettings& settings) {
    if (control_) control_->requestCameraMode(settings);
}

void CameraModeOperations::dismissCameraMode(bool notifyServer) {
    if (control_) control_->dismissCameraMode(notifyServer);
}

// The copy of the surfaces is taken after the new camera is stored, so interim operations built
// from it work on the new screen.
void installCameraSurfaces(MainSurfaces& surfaces, std::shared_ptr<platform::MediaPermissions> permissions) {
    auto camera = std::make_shared<CameraOverlaySurface>();
    camera->overlay()->delegate = camera; // the surface relays the screen's reports to the mode control
    surfaces.camera = camera;
    // The other modes keep their operations; they see the new camera screen.
    // The modes installed before (the second screen) stay inside; without any, the interim ones.
    MainSurfaces others = surfaces;
    std::shared_ptr<ModeOperations> inner = surfaces.modes;
    if (!inner) inner = std::make_shared<InterimModeOperations>(others);
    // If no second screen is installed, the weak pointer is empty and the second screen always
    // reads as hidden.
    surfaces.modes = std::make_shared<CameraModeOperations>(inner, camera, std::move(permissions), surfaces.secondScreen);
}

} // namespace quorvellan
