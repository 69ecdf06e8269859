#include "platform/ui/BlurEffectView.hpp"

namespace platform {

Color BlurEffectView::tintColor(BlurEffectStyle style) {
    // Dark keeps text on it readable over bright pictures; light and regular lift dark ones.
    switch (style) {
    case BlurEffectStyle::light: return Color::white(0.97, 0.6);
    case BlurEffectStyle::dark: return Color::white(0.11, 0.73);
    case BlurEffectStyle::regular: return Color::white(0.97, 0.35);
    }
    return Color::clear();
}

void BlurEffectView::setStyle(BlurEffectStyle style) {
    if (style == style_) return;
    style_ = style;
    setNeedsDisplay();
}

void BlurEffectView::didMake() {
    // Pinned by constraints rather than sized in layoutSubviews, so content constrained to it is
    // solved together with the blur view's own size, in one pass, from the first one on.
    contentView_ = View::make();
    contentView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(contentView_);
    LayoutConstraint::activate({contentView_->leadingAnchor().constraintEqualTo(leadingAnchor()),
                                contentView_->trailingAnchor().constraintEqualTo(trailingAnchor()),
                                contentView_->topAnchor().constraintEqualTo(topAnchor()),
                                contentView_->bottomAnchor().constraintEqualTo(bottomAnchor())});
}

void BlurEffectView::layoutSubviews() {}

} // namespace platform
