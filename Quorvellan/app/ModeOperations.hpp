#pragma once
// The full-screen modes the main controller opens and closes: the second screen and the camera (and
// the trackpad's close, which the controller runs itself). One seam so that controller tests record
// the calls; the program's one implementation is MainModeOperations. Main thread.
#include "Quorvellan/seams/Surfaces.hpp"

#include <memory>
#include <optional>

namespace quorvellan {

class MainViewController;

class ModeOperations {
public:
    virtual ~ModeOperations() = default;
    // The controller that owns the overlays (held weakly).
    virtual void attach(std::weak_ptr<MainViewController> controller) = 0;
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
