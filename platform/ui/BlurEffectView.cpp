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
    contentView_ = View::make();
    contentView_->setFrame({0, 0, bounds().width(), bounds().height()});
    addSubview(contentView_);
}

void BlurEffectView::layoutSubviews() {
    contentView_->setFrame({0, 0, bounds().width(), bounds().height()});
}

} // namespace platform
