#pragma once
// The real camera screen behind the controller's camera seam; its close and settings reports go to
// the camera mode control.
#include "Quorvellan/app/CameraModeControl.hpp"
#include "Quorvellan/camera/CameraOverlayView.hpp"

namespace quorvellan {

class CameraOverlaySurface final : public CameraSurface, public CameraOverlayViewDelegate {
public:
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
        overlay_->audio().onPacket = [f = std::move(f)](MediaPacket p) { return f ? f(p) : false; };
    }
    void setOnAudioStatus(std::function<void(std::uint32_t, bool, bool, const std::optional<std::string>&)> f) override {
        overlay_->audio().onStatus = [f = std::move(f)](std::uint32_t id, bool m, bool s, std::optional<std::string> e) {
            if (f) f(id, m, s, e);
        };
    }
    void setRequestAudio(std::function<void(bool, bool)> f) override { overlay_->requestAudio = std::move(f); }

    // The screen's reports go to the mode control.
    void setModeControl(std::weak_ptr<CameraModeControl> control) { control_ = std::move(control); }
    void cameraOverlayDidChangeSettings(CameraOverlayView&) override;
    void cameraOverlayDidRequestClose(CameraOverlayView&) override;

private:
    std::shared_ptr<CameraOverlayView> overlay_;
    std::weak_ptr<CameraModeControl> control_;
    // Open while a presentation runs; holds the audio engine only (it may be let go on any thread).
    std::shared_ptr<SwitchedMediaIntake> speakerIntake_;
};

} // namespace quorvellan
