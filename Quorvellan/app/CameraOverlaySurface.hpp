/*
 * CameraOverlaySurface adapts a CameraOverlayView to the CameraSurface seam. Nearly every override
 * forwards to the view, to its capture engine or to its audio engine, and the view's delegate
 * reports come back to a CameraModeControl. CameraModeOperations decorates another ModeOperations:
 * trackpad and second-screen calls pass through to the wrapped one, while camera requests go to a
 * control that it creates in attach.
 */
#pragma once
// The real camera screen behind the controller's camera seam, and the mode operations that open and
// close it (the other modes stay with the operations they wrap).
#include "Quorvellan/app/CameraModeControl.hpp"
#include "Quorvellan/app/Surfaces.hpp"
#include "Quorvellan/camera/CameraOverlayView.hpp"

namespace quorvellan {

class CameraOverlaySurface final : public CameraSurface, public CameraOverlayViewDelegate {
public:
    // The default environment lets installCameraSurfaces build the surface with no arguments.
    explicit CameraOverlaySurface(CameraOverlayView::Environment environment = {});
    platform::ViewPtr view() override { return overlay_; }
    const std::shared_ptr<CameraOverlayView>& overlay() const { return overlay_; }
    boost::json::object captureSettings() const override { return overlay_->captureSettings(); }
    bool desktopAudioSupported() const override { return overlay_->desktopAudioSupported(); }
    void setDesktopAudioSupported(bool s) override { overlay_->setDesktopAudioSupported(s); }
    void setDesktopAudioAvailable(bool a) override { overlay_->setDesktopAudioAvailable(a); }
    void updateAudioStatus(bool m, bool s, const std::optional<std::string>& e) override {
        overlay_->updateAudioStatus(m, s, e);
    }
    void configureAudio(std::uint32_t sessionId, bool microphone, bool speaker) override {
        overlay_->audio().configure(sessionId, microphone, speaker);
    }
    void receiveAudio(const MediaPacket& packet) override { overlay_->audio().receive(packet); }
    std::shared_ptr<MediaIntake> speakerIntake() override { return speakerIntake_; }
    void requestKeyframe() override { overlay_->engine().requestKeyframe(); }
    void setStabilizationPolicy(const std::string& p) override { overlay_->engine().setStabilizationPolicy(p, nullptr); }
    void applySettings(const CameraSettings& s) override;
    bool desktopAudioAvailable() const override { return overlay_->desktopAudioAvailable(); }
    void beginPresentation(const CameraSettings& s, std::function<void(bool)> completion) override;
    // The intake shuts before the overlay ends, so speaker audio stops reaching the audio engine
    // before the presentation is torn down.
    void endPresentation() override {
        speakerIntake_->setOpen(false);
        overlay_->endPresentation();
    }
    void setScreenSaver(bool on, bool notify) override { overlay_->setScreenSaver(on, notify); }
    CameraPosition currentPosition() const override;
    void setOnVideoPacket(std::function<bool(const MediaPacket&)> f) override {
        overlay_->engine().setOnVideoPacket(std::move(f));
    }
    void setOnError(std::function<void(const std::string&)> f) override { overlay_->engine().setOnError(std::move(f)); }
    void setOnAudioPacket(std::function<bool(const MediaPacket&)> f) override {
        // An empty closure makes every audio packet answer false instead of calling nothing. The
        // engine's packet is taken by value and handed on by reference.
        overlay_->audio().onPacket = [f = std::move(f)](MediaPacket p) { return f ? f(p) : false; };
    }
    void setOnAudioStatus(std::function<void(std::uint32_t, bool, bool, const std::optional<std::string>&)> f) override {
        // Likewise, an empty status closure is simply skipped.
        overlay_->audio().onStatus = [f = std::move(f)](std::uint32_t id, bool m, bool s, std::optional<std::string> e) {
            if (f) f(id, m, s, e);
        };
    }
    void setRequestAudio(std::function<void(bool, bool)> f) override { overlay_->requestAudio = std::move(f); }

    // The screen's reports go to the mode control.
    void setModeControl(std::weak_ptr<CameraModeControl> control) { control_ = std::move(control); }
    // Both reports are relayed to the control only while it still lives.
    void cameraOverlayDidChangeSettings(CameraOverlayView&) override;
    void cameraOverlayDidRequestClose(CameraOverlayView&) override;

private:
    std::shared_ptr<CameraOverlayView> overlay_;
    // Weak because the control holds this surface strongly through its camera pointer; a strong
    // link back would form a cycle.
    std::weak_ptr<CameraModeControl> control_;
    // Open while a presentation runs; holds the audio engine only (it may be let go on any thread).
    std::shared_ptr<SwitchedMediaIntake> speakerIntake_;
};

// Takes over only the camera requests and the second-screen activation; every other call goes
// straight to the wrapped operations.
class CameraModeOperations final : public ModeOperations {
public:
    CameraModeOperations(std::shared_ptr<ModeOperations> others, std::shared_ptr<CameraOverlaySurface> camera,
                         std::shared_ptr<platform::MediaPermissions> permissions,
                         std::weak_ptr<SecondScreenSurface> secondScreen = {});
    void attach(std::weak_ptr<MainViewController> controller) override;
    void deactivateTrackpadMode() override { others_->deactivateTrackpadMode(); }
    void activateSecondScreenMode(bool notifyServer, bool waitForUSB) override;
    void dismissSecondScreenMode(bool notifyServer) override { others_->dismissSecondScreenMode(notifyServer); }
    void requestSecondScreenStart(const std::optional<NativeDisplayDescriptor>& d) override {
        others_->requestSecondScreenStart(d);
    }
    void requestCameraMode(const CameraSettings& settings) override;
    void dismissCameraMode(bool notifyServer) override;
    // Null until attach has run.
    const std::shared_ptr<CameraModeControl>& control() const { return control_; }

private:
    // The wrapped operations: either the modes installed before, or interim ones.
    std::shared_ptr<ModeOperations> others_;
    std::shared_ptr<CameraOverlaySurface> camera_;
    std::shared_ptr<platform::MediaPermissions> permissions_;
    std::shared_ptr<CameraModeControl> control_;
    // May be empty; it is read only to tell whether the second screen is showing.
    std::weak_ptr<SecondScreenSurface> secondScreen_;
};

// Replaces the interim camera screen and its mode operations with the real ones.
void installCameraSurfaces(MainSurfaces& surfaces, std::shared_ptr<platform::MediaPermissions> permissions);

} // namespace quorvellan
