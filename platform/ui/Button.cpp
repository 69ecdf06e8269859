/*
 * Keeps per-state tables of titles, title colours, images and image insets, keyed by the raw
 * ControlState bits, and resolves them through lookup, which falls back from the exact combination
 * to a single state and then to normal. Each setter returns early on an unchanged value, otherwise
 * calls refresh, which copies the resolved title, colour and image into the label and image view
 * and marks layout or intrinsic size only when what is shown changed. layoutSubviews then sets the
 * image and title side by side within the content insets, following the alignments and the state's
 * image insets.
 */
#include "platform/ui/Button.hpp"

#include <algorithm>

namespace platform {

// The image view is added before the label so the title lies above it; the refresh at the end
// hides both, since no title or image is set yet.
Button::Button(ButtonType type) : type_(type) {
    setAccessibilityTraits(AccessibilityTraits::button);
    titleLabel_ = View::make<Label>();
    titleLabel_->setTextAlignment(TextAlignment::center);
    imageView_ = View::make<ImageView>();
    imageView_->setContentMode(ContentMode::center);
    // As on the phone, a system button shows its images as templates in its tint colour.
    imageView_->setRendersAutomaticAsTemplate(type_ == ButtonType::system);
    if (type_ == ButtonType::system) titleColors_[0] = Color::fromHex("#007aff");
    else titleColors_[0] = Color::whiteColor();
    titleLabel_->setFont(Font::system(type_ == ButtonType::system ? 15 : 18));
    addSubview(imageView_);
    addSubview(titleLabel_);
    refresh();
}

namespace {
// Whether the per-state table already holds exactly this entry (or holds none when clearing).
template <class T> bool sameEntry(const std::map<std::uint32_t, T>& m, const std::optional<T>& value, ControlState s) {
    auto it = m.find(std::uint32_t(s));
    return value ? it != m.end() && it->second == *value : it == m.end();
}
} // namespace

// For a combined state the exact bits win, then disabled, highlighted and selected in that order
// among the bits set, then normal (key 0). With entries for highlighted and for disabled but none
// for the pair, highlighted|disabled gets the disabled one; nullopt only when even normal has
// none.
template <class T> std::optional<T> Button::lookup(const std::map<std::uint32_t, T>& m, ControlState s) {
    std::uint32_t bits = std::uint32_t(s);
    if (auto it = m.find(bits); it != m.end()) return it->second;
    // Fall back to the single most telling state, then to normal.
    for (ControlState one : {ControlState::disabled, ControlState::highlighted, ControlState::selected}) {
        if (!(bits & std::uint32_t(one))) continue;
        if (auto it = m.find(std::uint32_t(one)); it != m.end()) return it->second;
    }
    if (auto it = m.find(0); it != m.end()) return it->second;
    return std::nullopt;
}

void Button::setTitle(std::optional<std::string> title, ControlState s) {
    // A repeated set, or clearing an absent entry, returns before refresh, so no layout is marked.
    if (sameEntry(titles_, title, s)) return;
    if (title) titles_[std::uint32_t(s)] = std::move(*title);
    else titles_.erase(std::uint32_t(s));
    refresh();
}

std::optional<std::string> Button::titleForState(ControlState s) const { return lookup(titles_, s); }

void Button::setTitleColor(std::optional<Color> color, ControlState s) {
    if (sameEntry(titleColors_, color, s)) return;
    if (color) titleColors_[std::uint32_t(s)] = *color;
    else titleColors_.erase(std::uint32_t(s));
    refresh();
}

Color Button::titleColorForState(ControlState s) const {
    // White is used only when even the normal colour has been cleared; ownHighlight checks the
    // exact state's key alone.
    Color c = lookup(titleColors_, s).value_or(Color::whiteColor());
    bool ownHighlight = titleColors_.count(std::uint32_t(s)) > 0;
    // System dimming multiplies alpha: an opaque colour shows at 0.2 while highlighted, 0.35 while
    // disabled, and 0.07 when both apply with no colour of their own.
    if (type_ == ButtonType::system && (std::uint32_t(s) & std::uint32_t(ControlState::highlighted)) && !ownHighlight)
        c = c.withAlpha(c.a * 0.2);
    if (type_ == ButtonType::system && (std::uint32_t(s) & std::uint32_t(ControlState::disabled)) &&
        !titleColors_.count(std::uint32_t(ControlState::disabled)))
        c = c.withAlpha(c.a * 0.35);
    return c;
}

void Button::setImage(std::optional<Image> image, ControlState s) {
    auto it = images_.find(std::uint32_t(s));
    // Two images count as the same when they share surface, scale and rendering mode.
    if (!image ? it == images_.end()
               : it != images_.end() && it->second.surface() == image->surface() && it->second.scale() == image->scale() &&
                     it->second.renderingMode() == image->renderingMode())
        return;
    if (image) images_[std::uint32_t(s)] = std::move(*image);
    else images_.erase(std::uint32_t(s));
    refresh();
}

std::optional<Image> Button::imageForState(ControlState s) const { return lookup(images_, s); }

void Button::setImageEdgeInsets(std::optional<EdgeInsets> insets, ControlState s) {
    if (sameEntry(imageInsets_, insets, s)) return;
    if (insets) imageInsets_[std::uint32_t(s)] = *insets;
    else imageInsets_.erase(std::uint32_t(s));
    // Insets move the image without resizing it, so only layout is redone; the intrinsic size
    // stays.
    setNeedsLayout();
}

EdgeInsets Button::imageEdgeInsetsForState(ControlState s) const { return lookup(imageInsets_, s).value_or(EdgeInsets{}); }

void Button::setContentHorizontalAlignment(ContentHorizontalAlignment a) {
    if (a == hAlign_) return;
    hAlign_ = a;
    setNeedsLayout();
}
void Button::setContentVerticalAlignment(ContentVerticalAlignment a) {
    if (a == vAlign_) return;
    vAlign_ = a;
    setNeedsLayout();
}
void Button::setContentEdgeInsets(EdgeInsets e) {
    if (e == contentInsets_) return;
    contentInsets_ = e;
    invalidateIntrinsicContentSize();
}
void Button::setImageTitleSpacing(double s) {
    if (s == spacing_) return;
    spacing_ = s;
    invalidateIntrinsicContentSize();
}

void Button::stateDidChange() {
    Control::stateDidChange();
    // refresh marks layout only for a changed title or image, so the state's image insets need
    // this separate mark.
    refresh();
    // The image insets follow the state.
    setNeedsLayout();
}

void Button::refresh() {
    // Only what changed is redone: a refresh that finds everything in place marks nothing.
    bool relayout = false;
    std::string title = currentTitle();
    if (title != titleLabel_->text()) {
        titleLabel_->setText(title);
        invalidateIntrinsicContentSize();
        relayout = true;
    }
    titleLabel_->setTextColor(currentTitleColor());
    // An empty title hides the label, which also drops the spacing from size and layout.
    if (titleLabel_->isHidden() != title.empty()) titleLabel_->setHidden(title.empty()), relayout = true;
    auto image = imageForState(state());
    // The old image's presence, size and surface are read before setImage replaces it, so a change
    // of picture is found by comparison.
    bool hadImage = !imageView_->image().isNull();
    Size oldSize = imageView_->image().size();
    const cairo_surface_t* oldSurface = imageView_->image().surface();
    imageView_->setImage(image.value_or(Image{}));
    if (imageView_->image().surface() != oldSurface || !(imageView_->image().size() == oldSize)) relayout = true;
    if (imageView_->isHidden() != !image) imageView_->setHidden(!image), relayout = true;
    if (hadImage != bool(image)) invalidateIntrinsicContentSize();
    if (relayout) setNeedsLayout();
}

// A 60×18 title, a 20×20 image, spacing 4 and insets of 8 all round give 60+20+4+16 = 100 wide and
// 20+16 = 36 high.
Size Button::intrinsicContentSize() const {
    Size t = titleLabel_->isHidden() ? Size{} : titleLabel_->intrinsicContentSize();
    Size i = imageView_->isHidden() ? Size{} : imageView_->image().size();
    double gap = (!titleLabel_->isHidden() && !imageView_->isHidden()) ? spacing_ : 0;
    return {std::max(0.0, t.width) + i.width + gap + contentInsets_.left + contentInsets_.right,
            std::max({t.height, i.height, 0.0}) + contentInsets_.top + contentInsets_.bottom};
}

void Button::layoutSubviews() {
    Rect area = bounds().inset(contentInsets_);
    Size t = titleLabel_->isHidden() ? Size{} : titleLabel_->intrinsicContentSize();
    Size i = imageView_->isHidden() ? Size{} : imageView_->image().size();
    double gap = (!titleLabel_->isHidden() && !imageView_->isHidden()) ? spacing_ : 0;
    // The title gives way when the content does not fit (it shrinks or truncates).
    double titleW = std::max(0.0, std::min(t.width, area.width() - i.width - gap));
    // With fill the title takes all the width the image and gap leave, even beyond its text.
    if (hAlign_ == ContentHorizontalAlignment::fill) titleW = std::max(0.0, area.width() - i.width - gap);
    double total = i.width + gap + titleW;
    // Left, leading and fill keep the left edge. Centring: area 100 wide, image 20, gap 4, title
    // 40 give total 64 and x = minX + 18.
    double x = area.minX();
    switch (hAlign_) {
    case ContentHorizontalAlignment::center: x = area.minX() + (area.width() - total) / 2; break;
    case ContentHorizontalAlignment::right:
    case ContentHorizontalAlignment::trailing: x = area.maxX() - total; break;
    default: break;
    }
    // place reads x by reference, so the image gets the starting x and the title the x advanced
    // past the image and gap.
    auto place = [&](double w, double h) {
        double y = area.minY() + (area.height() - h) / 2;
        if (vAlign_ == ContentVerticalAlignment::top) y = area.minY();
        if (vAlign_ == ContentVerticalAlignment::bottom) y = area.maxY() - h;
        if (vAlign_ == ContentVerticalAlignment::fill) y = area.minY(), h = area.height();
        return Rect{x, y, w, h};
    };
    // The insets move the image's rectangle; the image keeps its size, centred in what is left.
    Rect moved = place(i.width, i.height).inset(imageEdgeInsetsForState(state()));
    // The rectangle is placed twice: shrunk by the insets to find the moved centre, unshrunk for
    // the size. On a 20-point image, left 20 and right 0 put the shrunk rectangle's midX 10 points
    // right of the plain one, and the image is centred there.
    Rect imageRect = place(i.width, i.height);
    imageView_->setFrame({moved.midX() - imageRect.width() / 2, moved.midY() - imageRect.height() / 2, imageRect.width(),
                          imageRect.height()});
    x += i.width + gap;
    titleLabel_->setFrame(place(titleW, std::min(std::max(0.0, t.height), std::max(0.0, area.height()))));
    titleLabel_->setTextAlignment(hAlign_ == ContentHorizontalAlignment::left || hAlign_ == ContentHorizontalAlignment::leading
                                      ? TextAlignment::left
                                  : hAlign_ == ContentHorizontalAlignment::right || hAlign_ == ContentHorizontalAlignment::trailing
                                      ? TextAlignment::right
                                      : TextAlignment::center);
}

} // namespace platform
