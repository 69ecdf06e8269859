/*
 * Builds, styles and lays out one key button. The constructor sets the title, its font scaling and
 * alignment, the corner and border, and the unlatched colours. didMake adds the function glyph and
 * caption, because it runs only once the view is owned. setLatched and setHighlighted restyle the
 * key for the engaged and pressed states. updateTypography and layoutSubviews size the text and
 * subviews to the current bounds, and they set a font only when it differs, because a new font
 * triggers another layout pass.
 */
#include "Quorvellan/input/RemoteKeyboardKeyButton.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {
using namespace platform;

namespace {
// Floors the origin and ceils the far edges, so the frame can only grow to whole points. For
// example, {0.4, 1.6, 10.2, 3} becomes {0, 1, 11, 4}.
Rect integralButtonFrame(const Rect& r) {
    double x0 = std::floor(r.minX()), y0 = std::floor(r.minY());
    return {x0, y0, std::ceil(r.maxX()) - x0, std::ceil(r.maxY()) - y0};
}
} // namespace

Color RemoteKeyboardKeyButton::normalBackground() { return Color::fromHex("#242426"); }
Color RemoteKeyboardKeyButton::normalBorder() { return Color::fromHex("#3a3a3d"); }
Color RemoteKeyboardKeyButton::latchedBackground() { return Color::fromHex("#8d171b"); }
Color RemoteKeyboardKeyButton::latchedBorder() { return Color::fromHex("#c73338"); }

// weight_ can read spec_.weight here because spec_ is declared first and so is initialised before
// it, even though spec_ was moved into.
RemoteKeyboardKeyButton::RemoteKeyboardKeyButton(KeySpec spec) : spec_(std::move(spec)), weight_(spec_.weight) {
    setMultipleTouchEnabled(true);
    setTitle(spec_.title);
    setTitleColor(Color::fromHex("#f5f5f5"));
    Label& title = titleLabel();
    title.setFont(Font::system(11));
    title.setAdjustsFontSizeToFitWidth(true);
    title.setMinimumScaleFactor(0.55);
    title.setNumberOfLines(2);
    if (spec_.edgeAligned) {
        title.setTextAlignment(TextAlignment::left);
        setContentHorizontalAlignment(ContentHorizontalAlignment::left);
        setContentVerticalAlignment(ContentVerticalAlignment::bottom);
    } else {
        title.setTextAlignment(TextAlignment::center);
    }
    layer().cornerRadius = 6;
    layer().borderWidth = 1;
    setAccessibilityLabel(spec_.accessibilityTitle);
    // Applies the normal background and border colours, so every key starts in the unlatched look.
    setLatched(false);
}

void RemoteKeyboardKeyButton::didMake() {
    Button::didMake();
    // Only specs that carry a functionIcon or a functionLabel get these subviews; other keys keep
    // just the button title.
    if (spec_.functionIcon) {
        functionGlyph_ = View::make<KeyboardFunctionGlyphView>(*spec_.functionIcon);
        addSubview(functionGlyph_);
    }
    if (spec_.functionLabel) {
        functionLabel_ = View::make<Label>();
        functionLabel_->setText(*spec_.functionLabel);
        functionLabel_->setTextAlignment(TextAlignment::center);
        functionLabel_->setTextColor(Color::fromHex("#d8d8da"));
        functionLabel_->setFont(Font::system(8, FontWeight::semibold));
        functionLabel_->setAdjustsFontSizeToFitWidth(true);
        functionLabel_->setMinimumScaleFactor(0.75);
        // Touches must pass through the caption to the button, or a press on the caption's area
        // would not reach the key.
        functionLabel_->setUserInteractionEnabled(false);
        addSubview(functionLabel_);
    }
}

void RemoteKeyboardKeyButton::setLatched(bool latched) {
    latched_ = latched;
    setBackgroundColor(latched ? latchedBackground() : normalBackground());
    layer().borderColor = latched ? latchedBorder() : normalBorder();
    setNeedsDisplay();
}

void RemoteKeyboardKeyButton::setHighlighted(bool highlighted) {
    Button::setHighlighted(highlighted);
    // A pressed key is dimmed and shrunk to 96 %. Releasing it sets the identity transform, which
    // also clears any other transform on the key.
    setAlpha(highlighted ? 0.48 : 1.0);
    setTransform(highlighted ? AffineTransform::scale(0.96, 0.96) : AffineTransform{});
}

void RemoteKeyboardKeyButton::updateTypography(bool fullSized) {
    // Runs on every layout pass of the deck: only what differs is set, since a new font or inset
    // asks the deck for layout again.
    KeyTypography t = keyTypography(spec_, bounds().height(), fullSized);
    const auto font = Font::system(t.fontSize, t.weight);
    if (titleLabel().font() != font) titleLabel().setFont(font);
    if (!(contentEdgeInsets() == t.contentInsets)) setContentEdgeInsets(t.contentInsets);
    if (t.bottomAligned && contentVerticalAlignment() != ContentVerticalAlignment::bottom)
        setContentVerticalAlignment(ContentVerticalAlignment::bottom);
    layer().cornerRadius = t.cornerRadius;
}

void RemoteKeyboardKeyButton::layoutSubviews() {
    Button::layoutSubviews();
    double w = bounds().width(), h = bounds().height();
    if (functionGlyph_) {
        if (spec_.functionIcon == FunctionIcon::lock) {
            // The lock glyph is centred at half the shorter side. The other glyphs sit at 15 % of
            // the height, sized the smaller of 34 % of the width and 30 % of the height. For w=60
            // and h=50, side=15 at (22.5, 7.5), which becomes {22, 7, 16, 16} once made integral.
            double side = 0.5 * std::min(w, h);
            functionGlyph_->setFrame(integralButtonFrame({(w - side) / 2, (h - side) / 2, side, side}));
        } else {
            double side = std::min(0.34 * w, 0.3 * h);
            functionGlyph_->setFrame(integralButtonFrame({(w - side) / 2, 0.15 * h, side, side}));
        }
    }
    if (functionLabel_) {
        // The caption spans 57 % to 79 % of the height across the middle 72 % of the width. Its
        // font is 10.5 % of the height clamped to [6.5, 9], so h=50 gives 6.5 and h=80 gives 8.4.
        functionLabel_->setFrame(integralButtonFrame({0.14 * w, 0.57 * h, 0.72 * w, 0.22 * h}));
        // A new font asks this key for layout again: set only one that differs.
        const auto font = Font::system(std::min(std::max(0.105 * h, 6.5), 9.0), FontWeight::semibold);
        if (functionLabel_->font() != font) functionLabel_->setFont(font);
    }
}

} // namespace quorvellan
