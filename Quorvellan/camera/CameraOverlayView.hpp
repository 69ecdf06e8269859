#pragma once
// The full-screen camera mode: the preview of what is streamed, a status pill, the control bar, the
// audio status line and a dark screen that dims the phone while the camera keeps streaming; its
// Audio, Lens and Video menus. It owns the camera engine and the camera audio engine (`audio`), which
// it stops when the presentation ends; it shows what audio reports (updateAudioStatus). Main thread only.
#include "Quorvellan/camera/CameraAudioEngine.hpp"
#include "Quorvellan/camera/CameraEngine.hpp"
#include "Quorvellan/camera/CameraSymbols.hpp"

#include "platform/ui/AlertController.hpp"
#include "platform/ui/View.hpp"

#include <functional>
#include <memory>
#include <optional>

namespace platform {
class BlurEffectView;
class Button;
class CapturePreviewView;
class Label;
class ScreenBrightness;
class StackView;
class Timer;
using TimerPtr = std::shared_ptr<Timer>;
} // namespace platform

namespace quorvellan {

class CameraOverlayView;

class CameraOverlayViewDelegate {
public:
    virtual ~CameraOverlayViewDelegate() = default;
    virtual void cameraOverlayDidChangeSettings(CameraOverlayView& overlay) = 0;
    virtual void cameraOverlayDidRequestClose(CameraOverlayView& overlay) = 0;
};

// Raw values as device orientations number them: 0 unknown, 1 portrait, 2 upside down, 3 landscape
// left, 4 landscape right, 5 face up, 6 face down.
using DeviceOrientationReader = std::function<int()>;

class CameraOverlayView : public platform::View {
public:
    struct Environment {
        CameraEngine::Environment engine;
        std::shared_ptr<platform::ScreenBrightness> brightness; // default: ScreenBrightness::shared()
        DeviceOrientationReader deviceOrientation;              // default: unknown (the window's aspect decides)
        CameraAudioEngine::Options audio;                       // default: the default voice device and consent
    };
    explicit CameraOverlayView(Environment environment = {});
    ~CameraOverlayView() override;

    std::weak_ptr<CameraOverlayViewDelegate> delegate;
    std::function<void(bool microphone, bool speaker)> requestAudio;
    std::function<void()> stopAudio;

    CameraEngine& engine() { return *engine_; }
    // The phone's microphone and speaker for the desktop; stopped when the presentation ends or
    // desktop audio becomes unsupported.
    CameraAudioEngine& audio() { return *audio_; }
    const platform::Label* darkMicrophoneLabel() const { return darkMicrophoneLabel_.get(); }
    const std::shared_ptr<CameraEngine>& enginePtr() const { return engine_; }

    void beginPresentation(std::string resolution, std::optional<platform::CameraPosition> position, int fps,
                           std::optional<std::string> lensId, std::function<void(bool)> completion);
    void endPresentation();
    void applySettings(std::optional<std::string> resolution, std::optional<platform::CameraPosition> position,
                       std::optional<int> fps, std::optional<bool> screenSaver, std::optional<std::string> lensId);
    void setScreenSaver(bool on, bool notify);
    void setDesktopAudioSupported(bool supported);
    void setDesktopAudioAvailable(bool available) { desktopAudioAvailable_ = available; }
    void updateAudioStatus(bool microphone, bool speaker, const std::optional<std::string>& error);
    boost::json::object captureSettings() const;

    // Actions (the buttons' and the dark screen's).
    void flipTapped();
    void torchTapped();
    void videoTapped();
    void closeTapped();
    void sleepTapped();
    void lensTapped();
    void audioTapped();
    void wakeTapped();
    void deviceOrientationDidChange();
    // At the display's pace while presenting: a new frame goes to the preview, and the status pill
    // says LIVE only while frames flow (none for kFrameStallSeconds: no longer live).
    void frameTick();
    static constexpr double kFrameStallSeconds = 2.0;

    // Reads for tests and the controller.
    bool screenSaver() const { return screenSaver_; }
    bool desktopAudioSupported() const { return desktopAudioSupported_; }
    bool desktopAudioAvailable() const { return desktopAudioAvailable_; }
    int presentationGeneration() const { return presentationGeneration_; }
    std::optional<VideoOrientation> lastCameraOrientation() const { return lastCameraOrientation_; }
    platform::Label& liveBadge() { return *liveBadge_; }
    platform::View& liveDot() { return *liveDot_; }
    platform::Label& resolutionLabel() { return *resolutionLabel_; }
    platform::Label& connectionLabel() { return *connectionLabel_; }
    platform::Button& flipButton() { return *flipButton_; }
    platform::Button& torchButton() { return *torchButton_; }
    platform::Button& videoButton() { return *videoButton_; }
    platform::Button& closeButton() { return *closeButton_; }
    platform::Button& sleepButton() { return *sleepButton_; }
    platform::Button& lensButton() { return *lensButton_; }
    platform::Button& audioButton() { return *audioButton_; }
    platform::View* darkScreen() { return darkScreen_.get(); }
    platform::CapturePreviewView* previewView() { return preview_.get(); }

    void layoutSubviews() override;

    // The settings-applied completion shared by the desktop's settings and the menus.
    std::function<void()> settingsAppliedCompletion(std::optional<bool> screenSaver);

    void presentMenu(const std::shared_ptr<platform::AlertController>& menu);

    void didMake() override;

private:
    void setupView();
    void configureButton(platform::Button& button, const std::string& title, std::optional<CameraSymbol> symbol,
                         std::function<void()> action);
    void updateCaptureLabel();
    void updateTorchUI();
    void updatePreviewOrientation();
    void updateFlipUI();
    void installDarkScreen();
    void present(const std::shared_ptr<platform::AlertController>& menu, platform::View& anchor);
    void presentStabilizationMenu();
    void presentFrameRateMenu(const CameraCaptureMode& mode);

    Environment env_;
    std::shared_ptr<CameraEngine> engine_;
    std::shared_ptr<CameraAudioEngine> audio_;
    std::shared_ptr<platform::Label> darkMicrophoneLabel_;
    bool audioMicrophone_ = false;
    bool audioSpeaker_ = false;
    bool desktopAudioAvailable_ = false;
    bool desktopAudioSupported_ = true;
    std::shared_ptr<platform::View> previewContainer_;
    std::shared_ptr<platform::CapturePreviewView> preview_;
    std::optional<VideoOrientation> lastCameraOrientation_;
    platform::TimerPtr previewTimer_;
    bool startCompleted_ = false;
    std::uint64_t seenSequence_ = 0;
    std::optional<double> lastFrameAt_;
    std::shared_ptr<platform::BlurEffectView> bottomBar_;
    std::shared_ptr<platform::Label> connectionLabel_;
    int presentationGeneration_ = 0;
    std::shared_ptr<platform::BlurEffectView> topHudPill_;
    std::shared_ptr<platform::StackView> hudStack_;
    std::shared_ptr<platform::View> liveDot_;
    std::shared_ptr<platform::Label> liveBadge_;
    std::shared_ptr<platform::Label> resolutionLabel_;
    std::shared_ptr<platform::Button> flipButton_, torchButton_, videoButton_, sleepButton_, lensButton_, audioButton_,
        closeButton_;
    std::shared_ptr<platform::View> darkScreen_;
    std::optional<double> savedBrightness_;
    std::optional<bool> savedIdleTimer_;
    bool screenSaver_ = false;
    std::size_t orientationObserver_ = 0;
};

} // namespace quorvellan
