#pragma once
// The full-screen second screen: the desktop's virtual display (the engine's video view) under a
// floating edge handle that opens a blurred menu card (status, resolution, touch mode, exit), with
// a waiting picture while no video plays. Touches on the picture are a relative trackpad (the input
// surfaces' gesture engine with this screen's own numbers) or absolute pencil touches.
// Main thread only.
#include "Quorvellan/input/SecondScreenOverlayViewDelegate.hpp"
#include "Quorvellan/input/TrackpadGestureEngine.hpp"
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"
#include "Quorvellan/session/SecondScreenMessages.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/ActivityIndicator.hpp"
#include "platform/ui/BlurEffectView.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/GestureRecognizer.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/View.hpp"

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

// The touch modes; the titles are only labels.
enum class SecondScreenTouchMode { trackpad = 0, pencil = 1 };
const char* secondScreenTouchModeTitle(SecondScreenTouchMode mode);

// The second screen's numbers for the shared gesture rules.
TrackpadGestureTuning secondScreenGestureTuning();

class SecondScreenOverlayView : public platform::View, private TrackpadGestureHost, private TrackpadGestureSink {
public:
    // sink: the display layer for the engine (a real decoder when none).
    explicit SecondScreenOverlayView(std::shared_ptr<platform::VideoSink> sink = nullptr);
    ~SecondScreenOverlayView() override;

    void setDelegate(std::weak_ptr<SecondScreenOverlayViewDelegate> d) { delegate_ = std::move(d); }
    SecondScreenEngine& engine() { return engine_; }
    const SecondScreenEngine& engine() const { return engine_; }

    // Presentation (driven by the main controller).
    void beginPresentation();
    void updateConnectionState(bool active, const std::optional<std::string>& message);
    void updatePresentation(const NativeDisplayDescriptor& descriptor);
    void endPresentation();
    // After a packet: once the stream is decodable, the waiting picture goes away.
    bool isShowingPlaceholder() const { return !simulatedWindow->isHidden(); }
    void revealStream();

    // Chrome.
    void updateMenuCardPosition();
    void updateModeButtonsUI();
    void showMenuCard(bool animated);
    void hideMenuCard(bool animated);
    bool isMenuCardOpen() const;
    void applyFloatingHandleContrast(bool useDarkInk, bool animated);
    void startFloatingHandleContrastSampling();
    void sampleFloatingHandleContrast();
    void handleFloatingTap();
    void collapseTapped();
    void closeTapped();
    void setTouchMode(int index);
    void resetTrackpadGestureState();
    void endDragIfNeeded() { gestures_.endDragIfNeeded(); }

    int currentTouchModeIndex() const { return currentTouchModeIndex_; }
    SecondScreenTouchMode currentTouchMode() const { return SecondScreenTouchMode(currentTouchModeIndex_); }
    const std::string& configuredDesktopPlatform() const override { return configuredDesktopPlatform_; }
    void setConfiguredDesktopPlatform(std::string platform) { configuredDesktopPlatform_ = std::move(platform); }
    bool streamIsActive() const { return streamIsActive_; }
    std::optional<bool> floatingHandleUsesDarkInk() const { return floatingHandleUsesDarkInk_; }
    bool hasContrastTimer() const { return floatingHandleContrastTimer_ != nullptr; }
    const TrackpadGestureEngine& gestures() const { return gestures_; }

    // UIView overrides.
    void layoutSubviews() override;
    platform::View* hitTest(platform::Point p) override;
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& g) override;
    void touchesBegan(const platform::TouchSet& touches, const platform::TouchEvent& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::TouchEvent& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::TouchEvent& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::TouchEvent& event) override;

    // The view tree (public for the controller and tests, as on the platform).
    std::shared_ptr<platform::View> desktopBackground, videoContainerView, simulatedWindow, simulatedMenuBar;
    std::shared_ptr<platform::Label> simulatedTitleLabel, simulatedSubLabel;
    std::shared_ptr<platform::View> touchFeedbackDot;
    // A visual-effect view without an effect is a plain container: only the handle shows.
    std::shared_ptr<platform::View> floatingTriggerView;
    std::shared_ptr<platform::View> floatingEdgeHandle;
    std::shared_ptr<platform::TapGestureRecognizer> floatingTapRecognizer;
    std::shared_ptr<platform::BlurEffectView> floatingMenuCard;
    std::shared_ptr<platform::StackView> menuMainStack;
    std::shared_ptr<platform::View> hudStatusDot;
    std::shared_ptr<platform::Label> hudStatusBadge, hudResolutionLabel;
    std::shared_ptr<platform::View> modeSegmentContainer;
    std::shared_ptr<platform::Button> trackpadModeButton, pencilModeButton, hudCollapseButton, hudCloseButton;
    std::shared_ptr<platform::ActivityIndicator> streamLoadingIndicator;

    // Builds the tree (View::make calls it once the overlay is owned).
    void didMake() override;

private:
    void setupView();
    void parkDot();
    void placeDot(platform::Point c, int fingers);
    void placePencilDot(platform::Point p);
    void pencilTouch(const platform::Touch& touch, platform::TouchPhase phase);
    void stopContrastTimer();
    bool touchOnChrome(platform::Point p) const;
    std::shared_ptr<SecondScreenOverlayViewDelegate> delegate() const { return delegate_.lock(); }
    void updateDotAfterTrackpadEvent(const platform::TouchEvent& event, bool ended);

    // TrackpadGestureHost
    int inputSpeedIndex() const override { return 1; }
    const platform::View* trackpadSurfaceView() const override { return this; }
    std::optional<bool> tracksTouchAt(platform::Point p) const override { return !touchOnChrome(p); }
    std::optional<double> speedFactorOverride() const override;
    // TrackpadGestureSink
    void trackpadContactChanged(bool active, int fingers, platform::Point releaseVelocity) override;
    void trackpadPointerMoved(platform::Point delta) override;
    void trackpadScrolled(platform::Point delta) override;
    void trackpadClicked(std::string_view button) override;
    void trackpadDragButtonChanged(bool down) override;
    void trackpadKeyChord(std::string_view key, const std::vector<std::string>& modifiers) override;

    SecondScreenEngine engine_;
    TrackpadGestureEngine gestures_;
    std::weak_ptr<SecondScreenOverlayViewDelegate> delegate_;
    std::optional<bool> floatingHandleUsesDarkInk_;
    platform::TimerPtr floatingHandleContrastTimer_;
    bool streamIsActive_ = false;
    int currentTouchModeIndex_ = 0;
    const std::array<const char*, 2> touchModes_{"Trackpad", "Apple Pencil"};
    std::string configuredDesktopPlatform_ = "macos";
    // Pencil stroke.
    std::optional<platform::Point> lastGestureCentroid_;
    double gestureStartTime_ = 0;
    double gestureTotalTravel_ = 0;
    // The touch whose "down" was sent: a stroke belongs to it alone.
    const platform::Touch* pencilTouch_ = nullptr;
    // Touches that closed the card: every later phase of them is ignored.
    std::vector<const platform::Touch*> swallowedTouches_;
};

} // namespace quorvellan
