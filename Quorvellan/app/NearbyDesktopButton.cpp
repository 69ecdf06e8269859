/*
 * Builds one row of a desktop list as a custom button: a non-interactive icon, two tail-truncating
 * labels stacked vertically, and a small bordered mark at the trailing edge, all created and
 * constrained once in didMake. configure sets the labels' text and sizes from a name, a paired
 * flag and a tablet flag. setSelected restyles through applyAppearance, and setHighlighted dims
 * and slightly shrinks the row. hitTest answers with the row itself for any point inside it, so
 * the children never take a touch. didMake has to run before configure, because configure uses the
 * labels without checking them.
 */
#include "Quorvellan/app/NearbyDesktopButton.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/ui/LayoutConstraint.hpp"
#include "platform/ui/StackView.hpp"

namespace quorvellan {

using platform::Color;
using platform::Font;
using platform::FontWeight;

NearbyDesktopButton::NearbyDesktopButton() : platform::Button(platform::ButtonType::custom) {}

void NearbyDesktopButton::didMake() {
    Button::didMake();
    layer().cornerRadius = 9;
    layer().borderWidth = 1;
    // Clipping keeps the background and the children inside the 9-point rounded corners.
    setClipsToBounds(true);

    // The icon is drawn by a MusicIconButton in its mini style and used only as a picture; with
    // interaction off, the row handles every touch.
    iconView_ = platform::View::make<MusicIconButton>(MusicIcon::computer, MusicIconButtonStyle::mini);
    iconView_->setUserInteractionEnabled(false);
    iconView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    nameLabel_ = platform::View::make<platform::Label>();
    nameLabel_->setTextColor(Color::whiteColor());
    nameLabel_->setFont(Font::system(14, FontWeight::bold));
    nameLabel_->setLineBreakMode(platform::LineBreakMode::truncateTail);
    detailLabel_ = platform::View::make<platform::Label>();
    // This is the unselected detail colour; applyAppearance at the end of didMake sets the colour
    // again to match the current selection.
    detailLabel_->setTextColor(Color::fromHex("#8d8d92"));
    detailLabel_->setFont(Font::system(10, FontWeight::semibold));
    detailLabel_->setLineBreakMode(platform::LineBreakMode::truncateTail);
    auto texts = platform::View::make<platform::StackView>();
    texts->addArrangedSubview(nameLabel_);
    texts->addArrangedSubview(detailLabel_);
    texts->setAxis(platform::LayoutAxis::vertical);
    texts->setSpacing(1);
    texts->setUserInteractionEnabled(false);
    texts->setTranslatesAutoresizingMaskIntoConstraints(false);
    // A plain view whose fill and border colour come only from applyAppearance.
    selectionMark_ = platform::View::make();
    selectionMark_->layer().cornerRadius = 5;
    selectionMark_->layer().borderWidth = 1.5;
    selectionMark_->setUserInteractionEnabled(false);
    selectionMark_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(iconView_);
    addSubview(texts);
    addSubview(selectionMark_);
    // The row is one horizontal chain: 8 pt inset, a 30×30 icon, a 7 pt gap, the texts, an 8 pt
    // gap, a 10×10 mark and 12 pt to the edge, all centred vertically. For example, a 320 pt row
    // leaves the texts 320 − 8 − 30 − 7 − 8 − 10 − 12 = 245 pt, and a longer name is cut at the
    // tail.
    platform::LayoutConstraint::activate({
        iconView_->leadingAnchor().constraintEqualTo(leadingAnchor(), 8),
        iconView_->centerYAnchor().constraintEqualTo(centerYAnchor()),
        iconView_->widthAnchor().constraintEqualToConstant(30),
        iconView_->heightAnchor().constraintEqualToConstant(30),
        texts->leadingAnchor().constraintEqualTo(iconView_->trailingAnchor(), 7),
        texts->trailingAnchor().constraintEqualTo(selectionMark_->leadingAnchor(), -8),
        texts->centerYAnchor().constraintEqualTo(centerYAnchor()),
        selectionMark_->widthAnchor().constraintEqualToConstant(10),
        selectionMark_->heightAnchor().constraintEqualToConstant(10),
        selectionMark_->trailingAnchor().constraintEqualTo(trailingAnchor(), -12),
        selectionMark_->centerYAnchor().constraintEqualTo(centerYAnchor()),
    });
    // The mark and the detail label exist only from here on; an earlier applyAppearance call skips
    // them through its null checks.
    applyAppearance();
}

// Sizes are chosen on every call, so one row can switch layouts: 16/11 pt on a tablet, 13/9 pt
// otherwise. The spoken label joins the name and the state, as in "Studio, Paired".
void NearbyDesktopButton::configure(const std::string& name, bool trusted, bool tablet) {
    nameLabel_->setText(name);
    nameLabel_->setFont(Font::system(tablet ? 16 : 13, FontWeight::bold));
    detailLabel_->setText(trusted ? "PAIRED  /  READY TO CONNECT" : "AVAILABLE  /  CODE REQUIRED");
    detailLabel_->setFont(Font::system(tablet ? 11 : 9, FontWeight::semibold));
    setAccessibilityLabel(name + ", " + (trusted ? "Paired" : "Code required"));
}

void NearbyDesktopButton::setSelected(bool selected) {
    // The base records the state first, because applyAppearance reads it back through
    // isSelected().
    Button::setSelected(selected);
    applyAppearance();
}

void NearbyDesktopButton::setHighlighted(bool highlighted) {
    Button::setHighlighted(highlighted);
    // Alpha 0.55 and a 99% scale while pressed, then 1 and the identity transform again; 0.55
    // stays above hitTest's 0.01 cut-off, so a pressed row still takes touches.
    setAlpha(highlighted ? 0.55 : 1.0);
    setTransform(highlighted ? platform::AffineTransform::scale(0.99, 0.99) : platform::AffineTransform::identity());
}

platform::View* NearbyDesktopButton::hitTest(platform::Point point) {
    // The icon and the labels never take the touch: the whole row is one target.
    if (!isUserInteractionEnabled() || isHidden() || alpha() < 0.01 || !bounds().contains(point)) return nullptr;
    return this;
}

// The background and border are always restyled; the mark and the detail label only once didMake
// has created them.
void NearbyDesktopButton::applyAppearance() {
    const bool selected = isSelected();
    setBackgroundColor(Color::fromHex(selected ? "#2a1517" : "#171719"));
    layer().borderColor = Color::fromHex(selected ? "#b3272b" : "#343438");
    if (selectionMark_) {
        selectionMark_->setBackgroundColor(selected ? Color::fromHex("#c92d32") : Color::clear());
        selectionMark_->layer().borderColor = Color::fromHex(selected ? "#c92d32" : "#626267");
    }
    if (detailLabel_) detailLabel_->setTextColor(Color::fromHex(selected ? "#d7a7a9" : "#8d8d92"));
    setNeedsDisplay();
}

} // namespace quorvellan
