/*
 * Declares the remote-input overlay, the delegate it reports to, and the pure layout planner it
 * uses. Each layout pass fills a TrackpadLayoutInput from the bounds, the safe frame, the device
 * kind and the mode, and planTrackpadLayout turns it into a TrackpadLayoutPlan. applyPlan writes
 * that plan into the stored constraint handles and hidden flags, and the result is kept in
 * lastPlan_ so it can be read back. The overlay is both host and sink of its gesture engine: it
 * answers the speed index, the desktop platform and the surface view, and it relays each report to
 * whatever target() locks from the weak delegate.
 */
#pragma once
// The full-screen remote-input screen: the trackpad surface with its gesture engine, the mode
// control (trackpad, keys, numpad), the keyboard deck, the numpad, the gamepad container, the
// trackpad settings, the guide, the close button and the computer button. It sends nothing itself:
// every input leaves through its weak delegate (the main controller).
//
// The layout pass is a pure plan (planTrackpadLayout) applied to the named constraints, so the
// device/mode table can be tested without a window. Main thread only.
#include "Quorvellan/appkit/MusicIconButton.hpp"
#include "Quorvellan/input/GamepadControlState.hpp"
#include "Quorvellan/input/RemoteKeyboardDeckView.hpp"
#include "Quorvellan/input/RemoteNumpadView.hpp"
#include "Quorvellan/input/TrackpadComputerButton.hpp"
#include "Quorvellan/input/TrackpadGestureEngine.hpp"
#include "Quorvellan/input/TrackpadSettings.hpp"

#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/Screen.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

// The raw values are fixed so a mode can be passed around as an int; the converter returns an
// optional so a raw value can map to no mode.
enum class TrackpadInputMode { trackpad = 0, keyboard = 1, numpad = 2, controller = 3 };
std::optional<TrackpadInputMode> trackpadInputModeFromRaw(int raw);

class TrackpadOverlayView;

// The overlay's reports. Deltas are already speed-scaled; the release velocity is not.
class TrackpadOverlayViewDelegate {
public:
    virtual ~TrackpadOverlayViewDelegate() = default;
    // fingers is the touch count behind the contact change, and releaseVelocity goes out unscaled,
    // unlike the deltas.
    virtual void trackpadOverlayDidChangeContactActive(TrackpadOverlayView& overlay, bool active, int fingers,
                                                       platform::Point releaseVelocity) = 0;
    virtual void trackpadOverlayDidMovePointerBy(TrackpadOverlayView& overlay, platform::Point delta) = 0;
    virtual void trackpadOverlayDidScrollBy(TrackpadOverlayView& overlay, platform::Point delta) = 0;
    virtual void trackpadOverlayDidClickButton(TrackpadOverlayView& overlay, const std::string& button) = 0;
    virtual void trackpadOverlayDidChangeDragButtonDown(TrackpadOverlayView& overlay, bool down) = 0;
    // A whole key chord with its modifiers, as opposed to trackpadOverlayDidChangeKey below, which
    // reports one key going down or up and whether that event is a repeat.
    virtual void trackpadOverlayDidPressKey(TrackpadOverlayView& overlay, const std::string& key,
                                            const std::vector<std::string>& modifiers) = 0;
    virtual void trackpadOverlayDidChangeKey(TrackpadOverlayView& overlay, const std::string& key, bool down,
                                             bool isRepeat) = 0;
    virtual void trackpadOverlayDidResetKeyboard(TrackpadOverlayView& overlay) = 0;
    virtual void trackpadOverlayDidEnterText(TrackpadOverlayView& overlay, const std::string& text) = 0;
    virtual void trackpadOverlayDidChangeGamepadState(TrackpadOverlayView& overlay,
                                                      const GamepadControlState& state) = 0;
    virtual void trackpadOverlayDidChangeInputMode(TrackpadOverlayView& overlay, TrackpadInputMode mode) = 0;
    // Asks the delegate to apply an orientation mask; the overlay cannot rotate itself.
    virtual void trackpadOverlayDidRequestOrientation(TrackpadOverlayView& overlay,
                                                      platform::InterfaceOrientationMask mask) = 0;
    virtual void trackpadOverlayDidRequestClose(TrackpadOverlayView& overlay) = 0;
    virtual void trackpadOverlayDidRequestComputerSwitch(TrackpadOverlayView& overlay) = 0;
};

// What one layout pass decides, from the size, the safe area, the device kind and the mode.
struct TrackpadLayoutInput {
    // Full overlay size; together with safe, this lets the plan place views inside the safe area
    // without reading the window.
    platform::Size bounds;
    platform::Rect safe; // the safe-area frame in the overlay's coordinates
    bool tablet = false;
    TrackpadInputMode mode = TrackpadInputMode::trackpad;
    // Mirrors TrackpadSettings::combinedTrackpadEnabled, the keyboard-with-trackpad switch.
    bool combinedTrackpadEnabled = true;
};

struct TrackpadLayoutPlan {
    // The three layout outcomes the planner picks between; which fields matter for each kind is
    // decided by planTrackpadLayout.
    enum class Kind { combined, hidden, standard };
    Kind kind = Kind::standard;
    bool combined = false; // tablet surface set and palm rests active
    bool modeControlHidden = false;
    double closeAlpha = 1;
    // Constants for the gamepad container's four edge constraints; trailing and bottom are
    // negative because they offset inward from the trailing and bottom anchors.
    double gamepadTop = 54, gamepadLeading = 12, gamepadTrailing = -12, gamepadBottom = -12;
    bool keyboardToggleHidden = true;
    bool settingsHidden = true; // speed, scroll direction and the guide button
    double modeWidth = 300;
    bool computerHidden = false;
    bool numpadHidden = true, gamepadHidden = true, gamepadActive = false;
    bool keyboardHidden = true, surfaceHidden = true, palmsHidden = true;
    // Tells applyPlan to build the keyboard deck (ensureKeyboardDeck) before showing it.
    bool ensureDeck = false;
    // Empty means this plan sets no value for that constraint.
    std::optional<double> keyboardTop, keyboardHeight, computerWidth;
    // Member-wise equality lets two plans be compared whole, for example a new plan against
    // lastPlan_.
    friend bool operator==(const TrackpadLayoutPlan&, const TrackpadLayoutPlan&) = default;
};

// Pure: it reads only its argument, so the same input always yields the same plan.
TrackpadLayoutPlan planTrackpadLayout(const TrackpadLayoutInput& in);

// The gamepad's place in the overlay. The overlay only needs these of it; the gamepad view itself
// sets them (state out on every change while active, layout mode, reset).
class GamepadHostView : public platform::View {
public:
    // Set by the overlay; the gamepad view calls it with the new control state while active.
    std::function<void(const GamepadControlState&)> onStateChanged;
    std::function<void(ControllerLayoutMode)> onLayoutModeChanged;
    // No-op in the base; a gamepad view overrides it to clear its own state.
    virtual void reset() {}
    // The base only stores the flag; subclasses override it to react when the controller is
    // switched on or off.
    virtual void setControllerActive(bool active) { controllerActive_ = active; }
    bool isControllerActive() const { return controllerActive_; }

protected:
    bool controllerActive_ = false;
};

struct TrackpadGuideStep {
    std::string title;
    std::string body;
};

// The overlay serves as the gesture engine's host (queries) and as its sink (reports).
class TrackpadOverlayView : public platform::View, public TrackpadGestureHost, public TrackpadGestureSink {
public:
    // Key in defaults_ under which the guide's completion is recorded.
    static constexpr const char* kGuideCompletedKey = "tolvaren-trackpad-guide-v1-completed";

    // defaults: where the settings and the guide's completion live (nullptr: the standard defaults).
    explicit TrackpadOverlayView(std::shared_ptr<platform::Defaults> defaults = nullptr,
                                 std::shared_ptr<GamepadHostView> gamepad = nullptr);
    ~TrackpadOverlayView() override;

    // Weak, so the overlay never keeps its controller alive; every report goes through target().
    std::weak_ptr<TrackpadOverlayViewDelegate> delegate;
    // Off (the demo): the deck's typed text is not relayed.
    bool relaysDeckText = true;
    // The device kind; empty: the window's idiom.
    std::optional<platform::UserInterfaceIdiom> idiomOverride;
    // idiomOverride wins when set; otherwise the window's idiom decides.
    bool isTablet() const;

    // Presentation.
    void beginPresentation(const std::string& desktopPlatform, const std::optional<std::string>& computerName,
                           bool canSwitchComputer, TrackpadInputMode initialMode);
    void endPresentation();
    void updateDesktopPlatform(const std::string& platform);
    void reset();

    // Mode host and layout.
    void modeChanged();
    std::vector<platform::ViewPtr> activeContentViews(TrackpadInputMode mode) const;
    // Skips the pass when the size, safe-area insets and mode all match the last pass, unless
    // force is true.
    void updateDeviceLayout(bool force);
    void finishInputModeTransition();
    void keyboardToggleChanged(bool on);

    // Deck hosting.
    void ensureKeyboardDeck();
    void releaseKeyboardDeck();

    // Guide.
    std::vector<TrackpadGuideStep> guideSteps() const;
    void presentGuideIfNeeded();
    void showGuide();
    void updateGuideContent();
    void nextGuideStep();
    void previousGuideStep();
    void dismissGuide();
    int guideStepIndex() const { return guideStepIndex_; }
    // Dereferences guideOverlay_, so it needs the guide views built first.
    bool isGuideShowing() const { return !guideOverlay_->isHidden(); }

    // Reads.
    TrackpadInputMode activeInputMode() const { return activeInputMode_; }
    bool isInputModeTransitioning() const { return isInputModeTransitioning_; }
    // Part of the gesture host interface the engine queries.
    int inputSpeedIndex() const override { return settings_.inputSpeedIndex; }
    bool naturalScrollingEnabled() const { return settings_.naturalScrollingEnabled; }
    bool combinedTrackpadEnabled() const { return settings_.combinedTrackpadEnabled; }
    const std::string& configuredDesktopPlatform() const override { return configuredDesktopPlatform_; }
    const platform::View* trackpadSurfaceView() const override { return surfaceView_.get(); }
    // Dereferences engine_; valid only once the engine has been created.
    TrackpadGestureEngine& engine() { return *engine_; }
    TrackpadSettings& settings() { return settings_; }
    TrackpadSettingsControls& settingsControls() { return *controls_; }
    // Empty until the first layout pass has applied a plan.
    const std::optional<TrackpadLayoutPlan>& lastPlan() const { return lastPlan_; }

    // Views.
    const std::shared_ptr<MusicIconButton>& closeButton() const { return closeButton_; }
    const std::shared_ptr<TrackpadComputerButton>& computerButton() const { return computerButton_; }
    const std::shared_ptr<platform::SegmentedControl>& modeControl() const { return modeControl_; }
    const platform::ViewPtr& surfaceView() const { return surfaceView_; }
    const platform::ViewPtr& keyboardContainer() const { return keyboardContainer_; }
    const std::shared_ptr<RemoteKeyboardDeckView>& keyboardDeck() const { return keyboardDeck_; }
    const std::shared_ptr<RemoteNumpadView>& numpadView() const { return numpadView_; }
    const std::shared_ptr<GamepadHostView>& gamepadView() const { return gamepadView_; }
    const platform::ViewPtr& palmRestLeft() const { return palmRestLeft_; }
    const platform::ViewPtr& palmRestRight() const { return palmRestRight_; }
    const std::shared_ptr<platform::Button>& guideHelpButton() const { return guideHelpButton_; }
    const platform::ViewPtr& guideOverlay() const { return guideOverlay_; }
    const std::shared_ptr<platform::Label>& guideStepLabel() const { return guideStepLabel_; }
    const std::shared_ptr<platform::Label>& guideTitleLabel() const { return guideTitleLabel_; }
    const std::shared_ptr<platform::Label>& guideBodyLabel() const { return guideBodyLabel_; }
    const std::shared_ptr<platform::Button>& guideSkipButton() const { return guideSkipButton_; }
    const std::shared_ptr<platform::Button>& guideBackButton() const { return guideBackButton_; }
    const std::shared_ptr<platform::Button>& guideNextButton() const { return guideNextButton_; }
    const std::vector<platform::ConstraintPtr>& palmConstraints() const { return palmConstraints_; }
    const platform::ConstraintPtr& keyboardHeightConstraint() const { return keyboardHeightConstraint_; }
    const platform::ConstraintPtr& modeWidthConstraint() const { return modeWidthConstraint_; }

    // The gesture sink (reports of the engine, relayed to the delegate).
    void trackpadContactChanged(bool active, int fingers, platform::Point releaseVelocity) override;
    void trackpadPointerMoved(platform::Point delta) override;
    void trackpadScrolled(platform::Point delta) override;
    void trackpadClicked(std::string_view button) override;
    void trackpadDragButtonChanged(bool down) override;
    void trackpadKeyChord(std::string_view key, const std::vector<std::string>& modifiers) override;

    void didMake() override;

protected:
    void layoutSubviews() override;
    void touchesBegan(const platform::TouchSet& touches, const platform::TouchEvent& event) override;
    void touchesMoved(const platform::TouchSet& touches, const platform::TouchEvent& event) override;
    void touchesEnded(const platform::TouchSet& touches, const platform::TouchEvent& event) override;
    void touchesCancelled(const platform::TouchSet& touches, const platform::TouchEvent& event) override;
    bool gestureRecognizerShouldBegin(platform::GestureRecognizer& recognizer) override;

private:
    // shared_from_this requires the overlay to be owned by a shared_ptr; calling this on a stack
    // or raw-owned overlay throws std::bad_weak_ptr.
    std::shared_ptr<TrackpadOverlayView> self() {
        return std::static_pointer_cast<TrackpadOverlayView>(shared_from_this());
    }
    // Locks the weak delegate on each call; null once the delegate is gone, so callers must check
    // it.
    std::shared_ptr<TrackpadOverlayViewDelegate> target() const { return delegate.lock(); }
    void buildViews();
    void buildConstraints();
    void configureGuideViews();
    void configureGuideButton(platform::Button& button, const std::string& title, bool primary);
    // Turns a plan into visible state: constraint constants and activation, hidden flags and
    // alphas.
    void applyPlan(const TrackpadLayoutPlan& plan);
    void releaseHeldNumpadKeys();
    void selectionHaptic();
    platform::Rect safeFrame() const;

    // Store for the settings and the guide's completion, shared with the settings controls.
    std::shared_ptr<platform::Defaults> defaults_;
    TrackpadSettings settings_;
    // TrackpadSettingsControls keeps a reference to the settings it edits; declared after
    // settings_, it is destroyed before them.
    std::unique_ptr<TrackpadSettingsControls> controls_;
    std::unique_ptr<TrackpadGestureEngine> engine_;

    std::shared_ptr<MusicIconButton> closeButton_;
    std::shared_ptr<TrackpadComputerButton> computerButton_;
    std::shared_ptr<platform::Button> guideHelpButton_;
    platform::ViewPtr guideOverlay_, guidePanel_;
    std::shared_ptr<platform::Label> guideStepLabel_, guideTitleLabel_, guideBodyLabel_;
    std::shared_ptr<platform::Button> guideSkipButton_, guideBackButton_, guideNextButton_;
    platform::ViewPtr keyboardContainer_;
    std::shared_ptr<RemoteKeyboardDeckView> keyboardDeck_;
    std::shared_ptr<RemoteNumpadView> numpadView_;
    std::shared_ptr<GamepadHostView> gamepadView_;
    platform::ViewPtr palmRestLeft_, palmRestRight_, surfaceView_;
    std::shared_ptr<platform::SegmentedControl> modeControl_;

    // Constraint handles kept after buildConstraints so that applyPlan can change constants or
    // activate and deactivate them on each pass.
    platform::ConstraintPtr modeWidthConstraint_, gamepadTopConstraint_, gamepadLeadingConstraint_,
        gamepadTrailingConstraint_, gamepadBottomConstraint_, keyboardTopConstraint_, keyboardHeightConstraint_,
        computerWidthConstraint_, surfaceTopToKeyboardConstraint_, surfaceTopToSafeConstraint_,
        surfaceCenterXConstraint_, surfaceTabletWidthConstraint_, surfacePhoneLeadingConstraint_,
        surfacePhoneTrailingConstraint_;
    // Palm-rest constraints, switched as a group with the plan's combined flag.
    std::vector<platform::ConstraintPtr> palmConstraints_;

    TrackpadInputMode activeInputMode_ = TrackpadInputMode::trackpad;
    std::string configuredDesktopPlatform_;
    // True between a mode change and finishInputModeTransition.
    bool isInputModeTransitioning_ = false;
    // Zero-based index into guideSteps().
    int guideStepIndex_ = 0;
    // Starts at {-1, -1}, a size no real layout has, so the first updateDeviceLayout never matches
    // the cache.
    platform::Size lastLayoutSize_{-1, -1};
    // Negative insets likewise guarantee the first comparison fails.
    platform::EdgeInsets lastLayoutSafeAreaInsets_{-1, -1, -1, -1};
    // Empty before the first pass, so any mode counts as a change then.
    std::optional<TrackpadInputMode> lastLayoutMode_;
    std::optional<TrackpadLayoutPlan> lastPlan_;
};

} // namespace quorvellan
