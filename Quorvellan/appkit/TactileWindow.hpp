#pragma once
// The app's window: a light tap on the haptic engine whenever a finger comes down on a tappable
// control, before the touch is delivered, so that every button, switch and deck tile feels the
// same without code in the controls themselves.
#include "platform/device/Haptics.hpp"
#include "platform/ui/Window.hpp"

#include <memory>

namespace quorvellan {

// Deck tiles derive from this so the window can recognise them without knowing the dashboard.
class TactileTile {
public:
    virtual ~TactileTile() = default;
};

class TactileWindow : public platform::Window {
public:
    explicit TactileWindow(std::shared_ptr<platform::Haptics> haptics = platform::Haptics::shared());

    void sendEvent(platform::TouchEvent& event) override;
    // The haptic control that the view is or lies inside, or nullptr. The walk stops at the first
    // button, switch or tile on the way up: a disabled button inside an enabled one gives nothing.
    static platform::View* tactileControl(platform::View* view);

    platform::ImpactFeedbackGenerator& buttonFeedback() { return buttonFeedback_; }

private:
    platform::ImpactFeedbackGenerator buttonFeedback_;
};

} // namespace quorvellan
