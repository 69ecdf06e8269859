/*
 * Implements a row of equal-width segments: titles sit in a vector, and the selected index is
 * always one of their positions or kNoSegment. Each mutator returns early when nothing changes;
 * otherwise it marks the intrinsic size stale wherever title widths may change, and asks for a
 * redraw. segmentRect splits the bounds evenly and segmentAt hit-tests through it. endTracking
 * uses segmentAt to select on release and sends value changed only for a new choice. draw paints a
 * rounded fill behind the selected segment, then every title.
 */
#include "platform/ui/SegmentedControl.hpp"

#include <algorithm>

namespace platform {

SegmentedControl::SegmentedControl(std::vector<std::string> titles) : titles_(std::move(titles)) {
    normalStyle_.font = Font::system(13, FontWeight::medium);
    normalStyle_.color = Color::whiteColor();
    normalStyle_.alignment = TextAlignment::center;
    selectedStyle_ = normalStyle_;
    selectedStyle_.color = Color::black();
    setBackgroundColor(Color::white(0.46, 0.24));
    layer().cornerRadius = 8;
}

void SegmentedControl::setTitle(std::string title, int segment) {
    // An out-of-range segment or an identical title returns without invalidating anything.
    if (segment < 0 || segment >= numberOfSegments() || titles_[std::size_t(segment)] == title) return;
    titles_[std::size_t(segment)] = std::move(title);
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::insertSegment(std::string title, int at) {
    // Out-of-range positions are pinned, so with 3 segments at = 7 appends at 3 and at = -2
    // prepends at 0.
    at = std::clamp(at, 0, numberOfSegments());
    titles_.insert(titles_.begin() + at, std::move(title));
    // Keeps the same title selected: with selection 1, an insert at 0 moves it to 2; kNoSegment
    // (-1) never reaches at, which is at least 0.
    if (selected_ >= at) ++selected_;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::removeAllSegments() {
    titles_.clear();
    selected_ = kNoSegment;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

void SegmentedControl::setSelectedSegmentIndex(int i) {
    // Any index outside the titles deselects, so -5 and 10 both give kNoSegment.
    i = (i >= 0 && i < numberOfSegments()) ? i : kNoSegment;
    if (i == selected_) return;
    selected_ = i;
    setNeedsDisplay();
}

void SegmentedControl::setTitleTextAttributes(const Font& font, const Color& color, ControlState s) {
    TextStyle& st = s == ControlState::selected ? selectedStyle_ : normalStyle_;
    if (st.font == font && st.color == color) return;
    st.font = font;
    st.color = color;
    invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

TextStyle SegmentedControl::titleStyle(bool selected) const { return selected ? selectedStyle_ : normalStyle_; }

Rect SegmentedControl::segmentRect(int i) const {
    // A minimum of one avoids dividing by zero when there are no segments.
    int n = std::max(1, numberOfSegments());
    double w = bounds().width() / n;
    return {bounds().minX() + w * i, bounds().minY(), w, bounds().height()};
}

int SegmentedControl::segmentAt(Point p) const {
    if (!bounds().contains(p) || titles_.empty()) return kNoSegment;
    for (int i = 0; i < numberOfSegments(); ++i)
        if (segmentRect(i).contains(p)) return i;
    return kNoSegment;
}

Size SegmentedControl::intrinsicContentSize() const {
    double widest = 0;
    for (auto& t : titles_)
        widest = std::max({widest, TextLayout::measure(t, normalStyle_).size.width,
                           TextLayout::measure(t, selectedStyle_).size.width});
    // Every segment gets the widest title in either style plus 24 points of padding; a widest
    // title of 40 and 3 titles give 192 by 32, and no titles give width 0.
    return {(widest + 24) * double(titles_.size()), 32};
}

void SegmentedControl::endTracking(const Touch* touch, const TouchEvent*) {
    if (!touch) return;
    int i = segmentAt(touch->locationIn(this));
    // Only a change of choice is news.
    if (i == kNoSegment || i == selected_) return;
    selected_ = i;
    setNeedsDisplay();
    sendActions(ControlEvent::valueChanged);
}

void SegmentedControl::draw(GraphicsContext& ctx, const Rect&) {
    for (int i = 0; i < numberOfSegments(); ++i) {
        Rect r = segmentRect(i);
        bool sel = i == selected_;
        if (sel) {
            ctx.setFillColor(selectedTint_);
            ctx.beginPath();
            // The radius shrinks by the 2-point inset so the fill stays concentric with the
            // layer's corners, and it is never negative.
            ctx.addRoundedRect(r.insetBy(2, 2), std::max(0.0, layer().cornerRadius - 2));
            ctx.fillPath();
        }
        TextStyle st = titleStyle(sel);
        // A disabled control draws titles at 40% of their alpha.
        if (!isEnabled()) st.color = st.color.withAlpha(st.color.a * 0.4);
        ctx.drawText(titles_[std::size_t(i)], st, r.insetBy(6, 0));
    }
}

} // namespace platform
