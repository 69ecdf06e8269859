/*
 * Fits a label's font size to its bounds. setText clears the cache and asks for layout, and
 * layoutSubviews runs the fitting. fitTypographyIfNeeded refits only when the inset box or the
 * text differs from the cached pair, and changes the font only when the chosen size moves by more
 * than 0.1 pt. fittedSize does the search with a measurer that can be replaced, for example in
 * tests.
 */
#include "Quorvellan/dashboard/BoundedTextLabel.hpp"

#include "platform/graphics/Text.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using namespace platform;

BoundedTextLabel::BoundedTextLabel() : measurer_(defaultMeasurer()) {}

TextMeasurer BoundedTextLabel::defaultMeasurer() {
    return [](const std::string& text, const Font& font, double width) {
        TextStyle style;
        style.font = font;
        style.numberOfLines = 0; // every line counts, whatever the label shows
        style.lineBreakMode = LineBreakMode::wordWrap;
        return TextLayout::measure(text, style, width).size;
    };
}

void BoundedTextLabel::setText(std::string t) {
    Label::setText(std::move(t));
    fittedText.clear();
    setNeedsLayout();
}

void BoundedTextLabel::layoutSubviews() {
    Label::layoutSubviews();
    fitTypographyIfNeeded();
}

double BoundedTextLabel::fittedSize(const std::string& text, double w, double h, double minimum, double preferred,
                                    FontWeight weight, const TextMeasurer& measure) {
    auto fits = [&](double size) {
        Size s = measure(text, Font::system(size, weight), w);
        // The measured size, rounded up to whole points, may exceed the box by at most half a
        // point.
        return std::ceil(s.width) <= w + 0.5 && std::ceil(s.height) <= h + 0.5;
    };
    // A minimum above the preferred size is read as the preferred size: the search never goes
    // above what the owner prefers.
    double lo = std::min(minimum, preferred), hi = preferred;
    // Nine halvings: from 10 to 17 pt the interval narrows to 7/512, about 0.014 pt. lo only moves
    // to sizes that fit, so it stays at the lower bound when nothing fits.
    for (int i = 0; i < 9; ++i) {
        const double mid = (lo + hi) * 0.5;
        if (fits(mid)) lo = mid;
        else hi = mid;
    }
    // The bisection never probes hi itself, so the preferred size is tested on its own.
    return fits(preferred) ? preferred : lo;
}

void BoundedTextLabel::fitTypographyIfNeeded() {
    const Rect box = Rect{0, 0, bounds().width(), bounds().height()}.insetBy(1, 1);
    const double w = box.width(), h = box.height();
    const std::string& current = text();
    // An empty text or a box of 1 pt or less keeps the current font and leaves the cache
    // untouched.
    if (w <= 1 || h <= 1 || current.empty()) return;
    if (fittedBounds == Size{w, h} && fittedText == current) return;
    fittedBounds = {w, h};
    fittedText = current;
    const double size = fittedSize(current, w, h, minimumPointSize, preferredPointSize, fontWeight, measurer_);
    if (std::fabs(font().size - size) > 0.1) setFont(Font::system(size, fontWeight));
}

} // namespace quorvellan
