#include "platform/ui/Label.hpp"

#include <cmath>

namespace platform {

Label::Label() {
    style_.font = Font::system(17);
    style_.color = Color::black();
    style_.numberOfLines = 1;
    style_.lineBreakMode = LineBreakMode::truncateTail;
    setUserInteractionEnabled(false);
    setAccessibilityTraits(AccessibilityTraits::staticText);
}

void Label::changed() {
    // A single line that measures as it did leaves layout as it is; only its pixels change. A
    // clock or a playback time rewrites its label every second without moving anything, and a
    // layout pass for each would keep a settled screen busy.
    const bool sameLine = sizeCache_.valid && style_.numberOfLines == 1 && sizeCache_.width == 0;
    const Size before = sizeCache_.size;
    sizeCache_.valid = false;
    setNeedsDisplay();
    if (sameLine && intrinsicContentSize() == before) return;
    invalidateIntrinsicContentSize();
}

void Label::setText(std::string t) {
    if (t == text_) return;
    text_ = std::move(t);
    changed();
}
void Label::setFont(const Font& f) {
    if (style_.font == f) return;
    style_.font = f, changed();;
}
void Label::setTextColor(const Color& c) {
    if (style_.color == c) return;
    style_.color = c, setNeedsDisplay();;
}
void Label::setTextAlignment(TextAlignment a) {
    if (style_.alignment == a) return;
    style_.alignment = a, setNeedsDisplay();;
}
void Label::setNumberOfLines(int n) {
    n = std::max(0, n);
    if (style_.numberOfLines == n) return;
    style_.numberOfLines = n, changed();
}
void Label::setLineBreakMode(LineBreakMode m) {
    if (style_.lineBreakMode == m) return;
    style_.lineBreakMode = m, changed();;
}
void Label::setAdjustsFontSizeToFitWidth(bool a) {
    if (adjusts_ == a) return;
    adjusts_ = a, changed();;
}
void Label::setMinimumScaleFactor(double s) {
    s = std::clamp(s, 0.0, 1.0);
    if (minimumScale_ == s) return;
    minimumScale_ = s, changed();
}
void Label::setLetterSpacing(double k) {
    if (style_.letterSpacing == k) return;
    style_.letterSpacing = k, changed();;
}
void Label::setPreferredMaxLayoutWidth(double w) {
    if (preferredMaxWidth_ == w) return;
    preferredMaxWidth_ = w, changed();;
}

Size Label::intrinsicContentSize() const {
    if (text_.empty()) return {0, 0};
    // Multi-line text asks for its natural width; its height is that of the text wrapped at the
    // width layout last gave it (or the preferred width), so a second pass settles the height.
    const double w = style_.numberOfLines == 1 ? 0 : preferredMaxWidth_ > 0 ? preferredMaxWidth_ : bounds().width();
    if (sizeCache_.valid && sizeCache_.width == w) return sizeCache_.size;
    TextStyle s = style_;
    s.lineBreakMode = style_.numberOfLines == 1 ? LineBreakMode::clip : LineBreakMode::wordWrap;
    TextMetrics natural = TextLayout::measure(text_, s, TextLayout::kUnbounded);
    Size size = natural.size;
    if (style_.numberOfLines != 1 && w > 0 && w < natural.size.width)
        size = {natural.size.width, TextLayout::measure(text_, s, w).size.height};
    sizeCache_ = {true, w, size};
    return size;
}

void Label::layoutSubviews() {
    // Multi-line text wraps at the width layout gave it; a new width means a new height.
    if (style_.numberOfLines != 1 && preferredMaxWidth_ <= 0 && bounds().width() != measuredWidth_) {
        measuredWidth_ = bounds().width();
        invalidateIntrinsicContentSize();
    }
}

double Label::displayedFontSize() const {
    if (!adjusts_ || minimumScale_ <= 0 || minimumScale_ >= 1 || text_.empty() || bounds().width() <= 0)
        return style_.font.size;
    return TextLayout::fittedFontSize(text_, style_, bounds().size, minimumScale_);
}

TextStyle Label::displayedStyle() const {
    TextStyle s = style_;
    s.font.size = displayedFontSize();
    return s;
}

bool Label::isTruncated() const {
    if (text_.empty()) return false;
    TextStyle s = displayedStyle();
    TextMetrics m = TextLayout::measure(text_, s, bounds().width());
    return m.truncated || m.size.height > bounds().height() + 0.5;
}

void Label::draw(GraphicsContext& ctx, const Rect&) { ctx.drawText(text_, displayedStyle(), bounds()); }

} // namespace platform
