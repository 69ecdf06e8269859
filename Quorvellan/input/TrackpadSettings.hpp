#pragma once
// The trackpad overlay's three settings that survive restarts (speed, scroll direction and, on
// tablets, the keyboard shown with the trackpad), and their three controls with looks and feedback.
// The settings belong to the installation, not to a desktop. Main thread only.
#include "platform/foundation/Defaults.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/SegmentedControl.hpp"
#include "platform/ui/Switch.hpp"
#include "platform/ui/View.hpp"

#include <functional>
#include <memory>

namespace quorvellan {

struct TrackpadSettings {
    static constexpr const char* kCombinedTrackpadKey = "tolvaren-combined-trackpad-enabled";
    static constexpr const char* kNaturalScrollingKey = "tolvaren-natural-scrolling-enabled";
    static constexpr const char* kSpeedIndexKey = "tolvaren-trackpad-speed-index";

    bool combinedTrackpadEnabled = true;
    bool naturalScrollingEnabled = true;
    int inputSpeedIndex = 1;

    // Absent keys, and values that are not numbers or flags, give the defaults; the speed index is
    // clamped to 0...2.
    static TrackpadSettings load(const platform::Defaults& defaults);
    // Each writes the field and its key at once.
    void setCombinedTrackpadEnabled(bool on, platform::Defaults& defaults);
    void setNaturalScrollingEnabled(bool on, platform::Defaults& defaults);
    void setInputSpeedIndex(int index, platform::Defaults& defaults);

    static int clampedSpeedIndex(double raw);
    // 0.7, 1.0 or 1.4 (the index clamped).
    static double speedFactor(int index);
    double speedFactor() const { return speedFactor(inputSpeedIndex); }
};

// The three controls. The overlay places them (sizes below) and shows them in its trackpad mode;
// the speed and scroll-direction actions are complete here, the keyboard switch's value change goes
// to onKeyboardToggleChanged (the overlay's keyboardToggleChanged).
class TrackpadSettingsControls {
public:
    static constexpr double kRestingAlpha = 0.58;
    static constexpr double kTouchedAlpha = 0.9;
    static constexpr platform::Size kSpeedControlSize{124, 28};
    static constexpr platform::Size kScrollControlSize{140, 28};
    static constexpr platform::Size kKeyboardToggleSize{132, 36};

    // settings must outlive the controls (the overlay owns both).
    TrackpadSettingsControls(TrackpadSettings& settings, std::shared_ptr<platform::Defaults> defaults);
    // The controls' actions refer to this object: it stays put, and its end disconnects them.
    ~TrackpadSettingsControls();
    TrackpadSettingsControls(const TrackpadSettingsControls&) = delete;
    TrackpadSettingsControls& operator=(const TrackpadSettingsControls&) = delete;

    const std::shared_ptr<platform::SegmentedControl>& inputSpeedControl() const { return inputSpeedControl_; }
    const std::shared_ptr<platform::SegmentedControl>& scrollDirectionControl() const { return scrollDirectionControl_; }
    const std::shared_ptr<platform::View>& keyboardToggleContainer() const { return keyboardToggleContainer_; }
    const std::shared_ptr<platform::Label>& keyboardToggleLabel() const { return keyboardToggleLabel_; }
    const std::shared_ptr<platform::Switch>& keyboardToggle() const { return keyboardToggle_; }

    // Sets the three controls from the settings (at each presentation).
    void syncFromSettings();

    // Actions.
    void inputSpeedChanged();
    void scrollDirectionChanged();
    // The switch's value written to the setting; the overlay then resets the gestures, ensures or
    // resets the deck, plays a selection haptic and re-lays itself out.
    std::function<void(bool on)> onKeyboardToggleChanged;
    void keyboardToggleChanged();

    // Touching a segmented control brightens it; it dims back 0.8 s after the finger lifts.
    static void interactionBegan(platform::View& control);
    static void interactionEnded(platform::View& control);

private:
    static void styleSegmented(platform::SegmentedControl& control);
    TrackpadSettings& settings_;
    std::shared_ptr<platform::Defaults> defaults_;
    std::shared_ptr<platform::SegmentedControl> inputSpeedControl_;
    std::shared_ptr<platform::SegmentedControl> scrollDirectionControl_;
    std::shared_ptr<platform::View> keyboardToggleContainer_;
    std::shared_ptr<platform::Label> keyboardToggleLabel_;
    std::shared_ptr<platform::Switch> keyboardToggle_;
};

} // namespace quorvellan
