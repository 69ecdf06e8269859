#pragma once
// The full-screen modes the main controller opens and closes: the second screen and the camera (and
// the trackpad's close, which the controller runs itself). One seam so that controller tests record
// the calls; the program's one implementation is MainModeOperations. Main thread.
#include "Quorvellan/seams/Surfaces.hpp"

#include "platform/ui/Screen.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/ui/AlertController.hpp"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace quorvellan {

class SecondScreenOverlayViewDelegate;
class SessionClient;

// What the full-screen modes need of the screen that owns them, as callbacks the main controller
// wires (the modes never see the controller itself). Every member is set by the controller; a
// mode's own tests set the ones they use.
struct ModeHost {
    // The session client (the input-gated one) and what the screen knows of the session.
    std::function<std::shared_ptr<SessionClient>()> client;
    std::function<std::string()> connectionStatus;
    std::function<std::optional<std::string>()> desktopPlatform; // the state's, as sent
    std::function<bool()> isDemoMode;
    std::function<bool()> isPreviewMode;
    // Alerts on the screen: the plain "OK" one, and any other alert as it is (false: the screen is
    // gone and nothing was shown).
    std::function<void(const std::string& title, const std::string& message)> showAlert;
    std::function<bool(std::shared_ptr<platform::AlertController>)> present;
    // The root view's size (the second screen describes the display from it).
    std::function<platform::Size()> rootSize;
    std::function<void()> endEditing;
    std::function<void(bool enabled)> setPagerScrollEnabled;
    // Keeps the pager on the page it shows while a mode is up; release snaps back to it.
    std::function<void()> holdPagerPage;
    std::function<void()> releasePagerPage;
    // The allowed orientations changed: the window follows.
    std::function<void()> orientationsChanged;
    // Turns the interface toward the orientations (the input modes' transition).
    std::function<void(platform::InterfaceOrientationMask)> applyInputOrientation;
    // The second screen's request state, which the session's display reports also read: whether a
    // start is waiting for the desktop, and whether the user closed the mode (arriving video and
    // start requests do not reopen it until the launch button is used again).
    std::function<bool()> secondScreenStartPending;
    std::function<void(bool)> setSecondScreenStartPending;
    std::function<bool()> secondScreenExplicitlyExited;
    std::function<void(bool)> setSecondScreenExplicitlyExited;
    // The trackpad relay the second screen's trackpad feeds.
    std::function<void()> flushTrackpadDeltas;
    // The relay to rest with a fresh heartbeat: the opening sends "trackpad.mode" itself.
    std::function<void()> resetTrackpadRelayWithHeartbeat;
    std::function<void()> startTrackpadDisplayLink;
    std::function<void()> stopTrackpadDisplayLink;
    // The trackpad overlay's close, which the controller runs itself.
    std::function<void()> deactivateTrackpadMode;
    // Who answers the second-screen overlay's touches, mode choice and close button.
    std::weak_ptr<SecondScreenOverlayViewDelegate> secondScreenDelegate;
};

class ModeOperations {
public:
    virtual ~ModeOperations() = default;
    // The screen that owns the overlays, once it has loaded.
    virtual void attach(ModeHost host) = 0;
    virtual void deactivateTrackpadMode() = 0;
    // The deck's "Open Second Screen": clears the user's earlier close and opens the mode, waiting
    // for the cable when there is none.
    virtual void beginSecondScreenFromLaunch() = 0;
    virtual void activateSecondScreenMode(bool notifyServer, bool waitForUSB) = 0;
    virtual void dismissSecondScreenMode(bool notifyServer) = 0;
    virtual void requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>& descriptor) = 0;
    // The deck's "Open Camera": opens it when connected outside demo mode, else says why not.
    virtual void cameraLaunchTapped() = 0;
    virtual void requestCameraMode(const CameraSettings& settings) = 0;
    virtual void dismissCameraMode(bool notifyServer) = 0;
    // The session client now talks to another computer: the modes' media leave through its sender.
    virtual void sessionClientChanged() = 0;
};

// Everything the controller drives, as it receives it.
struct MainSurfaces {
    std::shared_ptr<DashboardPages> dashboard;
    std::shared_ptr<TrackpadOverlaySurface> trackpad;
    std::shared_ptr<SecondScreenSurface> secondScreen;
    std::shared_ptr<CameraSurface> camera;
    std::shared_ptr<WatchBridge> watch;
    std::shared_ptr<ModeOperations> modes;
};

} // namespace quorvellan
