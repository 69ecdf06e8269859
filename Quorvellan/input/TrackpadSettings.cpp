/*
 * Persists the three trackpad preferences and builds the controls that edit them. Loading reads
 * each key only if it is present, so missing keys keep the struct's defaults, and every setter
 * updates its field before writing it back. TrackpadSettingsControls holds a reference to one
 * settings value plus the shared defaults. Each control's valueChanged target goes through a
 * setter, and syncFromSettings pushes stored values back into the controls. The two segmented
 * controls also fade toward kTouchedAlpha on touch down and back to kRestingAlpha when the touch
 * ends.
 */
#include "Quorvellan/input/TrackpadSettings.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/ui/Animation.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {
using namespace platform;

// NaN and infinities fall back to index 1; other values are truncated toward zero and clamped, so
// 1.9 gives 1, -0.5 gives 0 and 7 gives 2.
int TrackpadSettings::clampedSpeedIndex(double raw) {
    if (!std::isfinite(raw)) return 1;
    return int(std::clamp(std::trunc(raw), 0.0, 2.0));
}

// Out-of-range indices are clamped rather than rejected, so 5 maps to 1.4; the order matches the
// segment titles below.
double TrackpadSettings::speedFactor(int index) {
    static constexpr double kFactors[3] = {0.7, 1.0, 1.4};
    return kFactors[std::clamp(index, 0, 2)];
}

TrackpadSettings TrackpadSettings::load(const Defaults& defaults) {
    TrackpadSettings s;
    // Read as a number, so any nonzero stored value counts as on.
    if (auto v = defaults.getNumber(kCombinedTrackpadKey)) s.combinedTrackpadEnabled = *v != 0;
    if (auto v = defaults.getNumber(kNaturalScrollingKey)) s.naturalScrollingEnabled = *v != 0;
    // Clamped on load, so a bad stored speed can never index past the three factors.
    if (auto v = defaults.getNumber(kSpeedIndexKey)) s.inputSpeedIndex = clampedSpeedIndex(*v);
    return s;
}

void TrackpadSettings::setCombinedTrackpadEnabled(bool on, Defaults& defaults) {
    combinedTrackpadEnabled = on;
    defaults.setBool(kCombinedTrackpadKey, on);
}

void TrackpadSettings::setNaturalScrollingEnabled(bool on, Defaults& defaults) {
    naturalScrollingEnabled = on;
    defaults.setBool(kNaturalScrollingKey, on);
}

void TrackpadSettings::setInputSpeedIndex(int index, Defaults& defaults) {
    // The clamped value is both kept and stored, so setting -3 persists 0.
    inputSpeedIndex = std::clamp(index, 0, 2);
    defaults.setInteger(kSpeedIndexKey, inputSpeedIndex);
}

// MARK: controls

TrackpadSettingsControls::TrackpadSettingsControls(TrackpadSettings& settings, std::shared_ptr<Defaults> defaults)
    : settings_(settings), defaults_(std::move(defaults)) {
    // Segment index equals speed index: 0 is 0.7x, 1 is 1x, 2 is 1.4x.
    inputSpeedControl_ = View::make<SegmentedControl>(std::vector<std::string>{"0.7x", "1x", "1.4x"});
    inputSpeedControl_->setAccessibilityLabel("Pointer and scroll speed");
    styleSegmented(*inputSpeedControl_);
    scrollDirectionControl_ = View::make<SegmentedControl>(std::vector<std::string>{"Natural", "Inverted"});
    scrollDirectionControl_->setAccessibilityLabel("Scroll direction");
    styleSegmented(*scrollDirectionControl_);

    keyboardToggleContainer_ = View::make();
    keyboardToggleContainer_->setBackgroundColor(Color::fromHex("#171719"));
    keyboardToggleContainer_->layer().cornerRadius = 10;
    keyboardToggleContainer_->layer().borderWidth = 1;
    keyboardToggleContainer_->layer().borderColor = Color::fromHex("#3a3a3d");
    keyboardToggleLabel_ = View::make<Label>();
    keyboardToggleLabel_->setText("Keyboard");
    keyboardToggleLabel_->setTextColor(Color::fromHex("#d8d5d6"));
    keyboardToggleLabel_->setFont(Font::system(11, FontWeight::semibold));
    keyboardToggle_ = View::make<Switch>();
    keyboardToggle_->setOnTintColor(Color::fromHex("#a7191f"));
    keyboardToggle_->setAccessibilityLabel("Show keyboard with trackpad");
    keyboardToggleContainer_->addSubview(keyboardToggleLabel_);
    keyboardToggleContainer_->addSubview(keyboardToggle_);
    // Inside the container: label leading + 10, switch trailing - 7, both centred vertically.
    for (auto& v : std::vector<std::shared_ptr<View>>{keyboardToggleLabel_, keyboardToggle_})
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
    LayoutConstraint::activate({
        keyboardToggleLabel_->leadingAnchor().constraintEqualTo(keyboardToggleContainer_->leadingAnchor(), 10),
        keyboardToggleLabel_->centerYAnchor().constraintEqualTo(keyboardToggleContainer_->centerYAnchor()),
        keyboardToggle_->trailingAnchor().constraintEqualTo(keyboardToggleContainer_->trailingAnchor(), -7),
        keyboardToggle_->centerYAnchor().constraintEqualTo(keyboardToggleContainer_->centerYAnchor()),
    });

    // These targets capture a raw this; the destructor removes all targets from the three
    // controls, ending the callbacks together with the object.
    inputSpeedControl_->addTarget(ControlEvent::valueChanged, [this] { inputSpeedChanged(); });
    scrollDirectionControl_->addTarget(ControlEvent::valueChanged, [this] { scrollDirectionChanged(); });
    keyboardToggle_->addTarget(ControlEvent::valueChanged, [this] { keyboardToggleChanged(); });
    // Weak captures keep each control from holding a strong reference to itself through its own
    // target. The handlers touch no member, since interactionBegan and interactionEnded are called
    // without an object.
    for (auto& c : {inputSpeedControl_, scrollDirectionControl_}) {
        std::weak_ptr<SegmentedControl> weak = c;
        c->addTarget(ControlEvent::touchDown, [weak] {
            if (auto v = weak.lock()) interactionBegan(*v);
        });
        // Every way a touch can end restores the resting alpha.
        c->addTarget(ControlEvent::touchUpInside | ControlEvent::touchUpOutside | ControlEvent::touchCancel, [weak] {
            if (auto v = weak.lock()) interactionEnded(*v);
        });
    }
    // Initial selection comes from the settings as loaded, before any user change.
    syncFromSettings();
}

TrackpadSettingsControls::~TrackpadSettingsControls() {
    inputSpeedControl_->removeAllTargets();
    scrollDirectionControl_->removeAllTargets();
    keyboardToggle_->removeAllTargets();
}

void TrackpadSettingsControls::styleSegmented(SegmentedControl& c) {
    c.setBackgroundColor(Color::fromHex("#0c0c0d"));
    c.setTintColor(Color::fromHex("#454347"));
    c.setTitleTextAttributes(Font::system(10, FontWeight::medium), Color::fromHex("#777478"), ControlState::normal);
    c.setTitleTextAttributes(Font::system(10, FontWeight::semibold), Color::fromHex("#c0bdbf"), ControlState::selected);
    c.setSelectedSegmentTintColor(Color::fromHex("#303033"));
    // Resting alpha is the starting state, and interactionEnded returns the control to it.
    c.setAlpha(kRestingAlpha);
}

void TrackpadSettingsControls::syncFromSettings() {
    inputSpeedControl_->setSelectedSegmentIndex(settings_.inputSpeedIndex);
    // Segment 0 is natural and 1 is inverted; scrollDirectionChanged reads them back the same way.
    scrollDirectionControl_->setSelectedSegmentIndex(settings_.naturalScrollingEnabled ? 0 : 1);
    keyboardToggle_->setOn(settings_.combinedTrackpadEnabled);
}

void TrackpadSettingsControls::inputSpeedChanged() {
    // The index is passed through unchecked; setInputSpeedIndex clamps it into 0...2.
    settings_.setInputSpeedIndex(inputSpeedControl_->selectedSegmentIndex(), *defaults_);
    Haptics::shared()->selectionChanged();
}

void TrackpadSettingsControls::scrollDirectionChanged() {
    settings_.setNaturalScrollingEnabled(scrollDirectionControl_->selectedSegmentIndex() == 0, *defaults_);
    Haptics::shared()->selectionChanged();
}

void TrackpadSettingsControls::keyboardToggleChanged() {
    settings_.setCombinedTrackpadEnabled(keyboardToggle_->isOn(), *defaults_);
    // Fires after the new state has been persisted; the callback is optional.
    if (onKeyboardToggleChanged) onKeyboardToggleChanged(keyboardToggle_->isOn());
}

void TrackpadSettingsControls::interactionBegan(View& control) {
    auto& animator = Animator::shared();
    // Cancels any pending fade back, such as the delayed one from interactionEnded, so a quick
    // second touch dims at once.
    animator.removeAllAnimations(&control);
    AnimationOptions o;
    o.allowUserInteraction = true;
    o.beginFromCurrentState = true;
    std::weak_ptr<View> weak = control.shared();
    // 0.12 s fade with no delay, starting from whatever alpha is current.
    animator.animate(0.12, 0, o, [weak] {
        if (auto v = weak.lock()) v->setAlpha(kTouchedAlpha);
    });
}

void TrackpadSettingsControls::interactionEnded(View& control) {
    AnimationOptions o;
    o.allowUserInteraction = true;
    o.beginFromCurrentState = true;
    o.curve = AnimationCurve::easeOut;
    std::weak_ptr<View> weak = control.shared();
    // 0.35 s ease-out fade that starts 0.8 s after release; a touch down within that delay cancels
    // it through interactionBegan.
    Animator::shared().animate(0.35, 0.8, o, [weak] {
        if (auto v = weak.lock()) v->setAlpha(kRestingAlpha);
    });
}

} // namespace quorvellan
