/*
 * Shows the controlled computer's name, an icon and a connection dot in one tappable control. The
 * subviews are made in didMake, once the control is owned, and placed by constraints; setComputer
 * then fills in the text, dot colour and spoken value. While highlighted, the control is dimmed.
 */
#include "Quorvellan/input/TrackpadComputerButton.hpp"

#include "platform/foundation/Unicode.hpp"
#include "platform/ui/LayoutConstraint.hpp"

namespace quorvellan {
using namespace platform;


TrackpadComputerButton::TrackpadComputerButton() {
    setBackgroundColor(Color::fromHex("#1d1d1f"));
    layer().cornerRadius = 12;
    layer().borderWidth = 1;
    layer().borderColor = Color::fromHex("#3a3a3d");
    // Keeps subviews inside the control's bounds.
    setClipsToBounds(true);
    setAccessibilityLabel("Switch computer");
    setIsAccessibilityElement(true);
    setAccessibilityTraits(AccessibilityTraits::button);
}

void TrackpadComputerButton::didMake() {
    Control::didMake();
    iconView_ = View::make<MusicIconButton>(MusicIcon::computer, MusicIconButtonStyle::mini);
    iconView_->setUserInteractionEnabled(false); // the whole control takes the touches
    nameLabel_ = View::make<Label>();
    nameLabel_->setTextColor(Color::whiteColor());
    nameLabel_->setFont(Font::system(12, FontWeight::semibold));
    nameLabel_->setLineBreakMode(LineBreakMode::truncateTail);
    statusDot_ = View::make();
    statusDot_->layer().cornerRadius = 3;
    statusDot_->setUserInteractionEnabled(false);
    // The label and dot, like the icon, leave every touch to the control itself.
    nameLabel_->setUserInteractionEnabled(false);
    for (auto& v : std::vector<std::shared_ptr<View>>{iconView_, nameLabel_, statusDot_}) {
        // Turns off autoresizing-mask constraints so the anchors below alone place each subview.
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        addSubview(v);
    }
    // The name gives way before the dot does: a long name is cut, the dot stays at the right.
    nameLabel_->setContentCompressionResistancePriority(250, LayoutAxis::horizontal);
    // The icon is a 28-point square 5 points from the leading edge, and the label starts 3 points
    // after it and ends 7 before the dot. The dot is a 6-point circle 10 points from the trailing
    // edge. All three are centred vertically.
    LayoutConstraint::activate({
        iconView_->leadingAnchor().constraintEqualTo(leadingAnchor(), 5),
        iconView_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        iconView_->widthAnchor().constraintEqualToConstant(28),
        iconView_->heightAnchor().constraintEqualToConstant(28),
        nameLabel_->leadingAnchor().constraintEqualTo(iconView_->trailingAnchor(), 3),
        nameLabel_->trailingAnchor().constraintEqualTo(statusDot_->leadingAnchor(), -7),
        nameLabel_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        statusDot_->trailingAnchor().constraintEqualTo(trailingAnchor(), -10),
        statusDot_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        statusDot_->widthAnchor().constraintEqualToConstant(6),
        statusDot_->heightAnchor().constraintEqualToConstant(6),
    });
    // The control starts with the placeholder name and the connecting colour until a computer is
    // set.
    setComputer(std::nullopt, false);
}

void TrackpadComputerButton::setComputer(const std::optional<std::string>& name, bool connected) {
    // A missing name and a name of only white space both end up as the placeholder: "  \n" trims
    // to empty and then shows "Switch computer".
    std::string shown = name ? platform::unicode::trimmingWhitespaceAndNewlines(*name) : std::string();
    if (shown.empty()) shown = "Switch computer";
    nameLabel_->setText(shown);
    statusDot_->setBackgroundColor(connected ? connectedColor() : connectingColor());
    // The spoken value is built from the label's text, for example "Switch computer, connecting".
    const std::string& labelText = nameLabel_->text();
    setAccessibilityValue((labelText.empty() ? std::string("Computer") : labelText) + ", " +
                          (connected ? "connected" : "connecting"));
}

void TrackpadComputerButton::setHighlighted(bool highlighted) {
    Control::setHighlighted(highlighted);
    setAlpha(highlighted ? 0.48 : 1.0);
}

} // namespace quorvellan
