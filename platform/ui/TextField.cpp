/*
 * Edits a single-line field. Typed text and key commands go through edited() to redraw, send
 * editingChanged and call onTextChanged, while setText replaces the text silently. Layout places
 * the optional left view at the left edge, and textRect gives the space left over for drawing.
 * draw paints the text or placeholder there and, while editing, a caret after the text.
 */
#include "platform/ui/TextField.hpp"

#include "platform/foundation/Unicode.hpp"

#include <algorithm>

namespace platform {

TextField::TextField() {
    style_.font = Font::system(17);
    style_.color = Color::whiteColor();
    style_.alignment = TextAlignment::left;
    style_.numberOfLines = 1;
    style_.lineBreakMode = LineBreakMode::clip;
}

void TextField::setText(std::string text) {
    // Only well-formed UTF-8 is kept; anything else would upset the text layout.
    if (!unicode::isValidUtf8(text)) text.clear();
    // This check comes after the UTF-8 test, so invalid text given to an already empty field
    // changes nothing and does not redraw.
    if (text == text_) return;
    text_ = std::move(text);
    setNeedsDisplay();
}

void TextField::setLeftView(std::shared_ptr<View> v) {
    if (v == leftView_) return;
    if (leftView_) leftView_->removeFromSuperview();
    leftView_ = std::move(v);
    if (leftView_) addSubview(leftView_);
    setNeedsLayout();
}

namespace {
// Decides whether a view with mode m shows. Both layoutSubviews and textRect use it, so the left
// view's visibility and the text area always agree; never gives false in every state.
bool shown(TextFieldViewMode m, bool editing) {
    return m == TextFieldViewMode::always || (m == TextFieldViewMode::whileEditing && editing) ||
           (m == TextFieldViewMode::unlessEditing && !editing);
}
} // namespace

void TextField::layoutSubviews() {
    if (!leftView_) return;
    bool show = shown(leftViewMode_, isEditing());
    leftView_->setHidden(!show);
    Size s = leftView_->bounds().size;
    // The left view keeps its own size and only its position is set, centred vertically: a 20-high
    // view in a 34-high field sits at minY + 7.
    leftView_->setFrame({bounds().minX(), bounds().minY() + (bounds().height() - s.height) / 2, s.width, s.height});
}

Rect TextField::textRect() const {
    Rect r = bounds();
    if (leftView_ && shown(leftViewMode_, isEditing())) {
        double w = leftView_->bounds().width();
        // Clamped at zero, so a left view wider than the field leaves an empty text rect rather
        // than a negative one.
        r = {r.minX() + w, r.minY(), std::max(0.0, r.width() - w), r.height()};
    }
    return r;
}

void TextField::insertText(const std::string& typed) {
    if (!isEnabled() || !unicode::isValidUtf8(typed)) return;
    // One line: line breaks and other control characters are not part of the text.
    std::string clean;
    // Filters byte by byte. Every byte of a multi-byte UTF-8 sequence is 0x80 or above, so those
    // sequences pass whole, while tab, newline and DEL are dropped.
    for (unsigned char c : typed)
        if (c >= 0x20 && c != 0x7f) clean.push_back(char(c));
    if (clean.empty()) return;
    text_ += clean;
    edited();
}

void TextField::handleKeyCommand(KeyCommand command) {
    switch (command) {
    case KeyCommand::backspace: {
        if (text_.empty()) return;
        // Deletes the last grapheme, not the last byte, so an accented letter or an emoji sequence
        // goes in one press and the text stays valid UTF-8.
        auto parts = unicode::graphemes(text_);
        parts.pop_back();
        std::string joined;
        for (auto& p : parts) joined += p;
        text_ = std::move(joined);
        edited();
        return;
    }
    case KeyCommand::returnKey: {
        auto keep = shared();
        // With no shouldReturn handler, return always sends editingDidEndOnExit. The field does
        // not resign first responder here.
        if (shouldReturn && !shouldReturn(*this)) return;
        sendActions(ControlEvent::editingDidEndOnExit);
        return;
    }
    case KeyCommand::escape: resignFirstResponder(); return;
    default: return;
    }
}

void TextField::edited() {
    setNeedsDisplay();
    sendActions(ControlEvent::editingChanged);
    if (onTextChanged) onTextChanged(*this);
}

void TextField::endTracking(const Touch*, const TouchEvent*) {
    if (isTouchInside()) becomeFirstResponder();
}

void TextField::didBecomeFirstResponder() {
    setNeedsLayout();
    setNeedsDisplay();
    sendActions(ControlEvent::editingDidBegin);
}

void TextField::didResignFirstResponder() {
    setNeedsLayout();
    setNeedsDisplay();
    sendActions(ControlEvent::editingDidEnd);
}

Size TextField::intrinsicContentSize() const {
    TextMetrics m = TextLayout::measure(text_.empty() ? placeholder_ : text_, style_);
    double left = leftView_ ? leftView_->bounds().width() : 0;
    return {m.size.width + left, std::max(m.size.height, style_.font.size * 1.2)};
}

void TextField::draw(GraphicsContext& ctx, const Rect&) {
    Rect r = textRect();
    if (text_.empty()) {
        if (!placeholder_.empty()) {
            TextStyle p = style_;
            p.color = placeholderColor_;
            p.lineBreakMode = LineBreakMode::truncateTail;
            ctx.drawText(placeholder_, p, r);
        }
    } else {
        ctx.drawText(text_, style_, r);
    }
    if (isEditing()) {
        // The caret after the text.
        double w = text_.empty() ? 0 : TextLayout::measure(text_, style_).size.width;
        // The caret sits 1 past the measured text but is held 1 inside the right edge, so it stays
        // visible when the text overflows.
        double x = std::min(r.minX() + w + 1, r.maxX() - 1);
        double h = style_.font.size * 1.2;
        ctx.setFillColor(style_.color);
        ctx.fillRect({x, r.midY() - h / 2, 2, h});
    }
}

} // namespace platform
