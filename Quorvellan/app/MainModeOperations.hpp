#pragma once
// The program's full-screen modes: the second screen (SecondScreenModeControl) and the camera
// (CameraModeControl) behind the controller's ModeOperations seam, each wired to the other where the
// modes exclude each other: opening the second screen closes a camera that is up or still starting,
// opening the camera closes the second screen. The trackpad's close is the controller's own. Main
// thread.
#include "Quorvellan/app/CameraModeControl.hpp"
#include "Quorvellan/app/ModeOperations.hpp"
#include "Quorvellan/app/SecondScreenModeControl.hpp"

#include "platform/device/MediaPermissions.hpp"

#include <memory>

namespace quorvellan {

class CameraOverlaySurface;

class MainModeOperations final : public ModeOperations {
public:
    MainModeOperations(std::shared_ptr<SecondScreenSurface> secondScreen, std::shared_ptr<CameraSurface> camera,
                       std::shared_ptr<platform::MediaPermissions> permissions, SecondScreenModeHooks hooks = {});

    void attach(ModeHost host) override;
    void deactivateTrackpadMode() override;
    void beginSecondScreenFromLaunch() override { secondScreen_.beginSecondScreenFromLaunch(); }
    void activateSecondScreenMode(bool notifyServer, bool waitForUSB) override {
        secondScreen_.activateSecondScreenMode(notifyServer, waitForUSB);
    }
    void dismissSecondScreenMode(bool notifyServer) override { secondScreen_.dismissSecondScreenMode(notifyServer); }
    void requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>& descriptor) override {
        secondScreen_.requestSecondScreenStart(descriptor);
    }
    void cameraLaunchTapped() override;
    void requestCameraMode(const CameraSettings& settings) override;
    void dismissCameraMode(bool notifyServer) override;
    void sessionClientChanged() override;

    SecondScreenModeControl& secondScreen() { return secondScreen_; }
    // Null until attached.
    const std::shared_ptr<CameraModeControl>& camera() const { return cameraControl_; }

private:
    ModeHost host_;
    SecondScreenModeControl secondScreen_;
    std::shared_ptr<CameraSurface> camera_;
    std::shared_ptr<platform::MediaPermissions> permissions_;
    std::shared_ptr<CameraModeControl> cameraControl_;
};

// The program's surfaces: the dashboard pages, the trackpad overlay, the second screen and camera
// screens with their mode operations, and the watch bridge (its watch end in process).
MainSurfaces makeMainSurfaces(std::shared_ptr<platform::MediaPermissions> permissions,
                              std::function<int()> deviceOrientation = {});

} // namespace quorvellan
