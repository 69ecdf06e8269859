/*
 * Moves its bounds origin as the content offset, driven by its pan recognizer while dragging and
 * by a repeating timer for animated scrolls and for the glide after a drag. Starting a drag enters
 * the main loop's tracking mode, and the end of the drag or of its deceleration glide leaves it; a
 * shared count keeps the mode on while any scroll view holds it. Offsets stay between a minimum
 * set by the insets and a maximum set by content size, insets and bounds, except for half-pace
 * overscroll while bouncing.
 */
#include "platform/ui/ScrollView.hpp"

#include "platform/ui/Animation.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
// Several scroll views may drag at once (a list inside a pager): tracking mode ends with the last.
int& trackingHolders() {
    // The number of scroll views holding tracking mode; the first to enter turns the mode on and
    // the last to leave turns it off.
    static int n = 0;
    return n;
}
} // namespace

ScrollView::ScrollView() {
    pan_ = std::make_shared<PanGestureRecognizer>();
    setClipsToBounds(true);
}

ScrollView::~ScrollView() {
    if (glide_) glide_->invalidate();
    leaveTracking();
}

void ScrollView::enterTracking() {
    // The flag counts each view at most once, so repeated enters or leaves cannot skew the shared
    // count.
    if (holdsTrackingMode_) return;
    holdsTrackingMode_ = true;
    if (trackingHolders()++ == 0) MainLoop::main().setTracking(true);
}

void ScrollView::leaveTracking() {
    if (!holdsTrackingMode_) return;
    holdsTrackingMode_ = false;
    // The count is reset to zero if it drops below, so it never goes negative.
    if (--trackingHolders() <= 0) {
        trackingHolders() = 0;
        MainLoop::main().setTracking(false);
    }
}

Size ScrollView::contentSize() const {
    // An explicit size wins; otherwise the content guide's solved frame gives it, and with neither
    // the size is zero.
    if (contentSize_) return *contentSize_;
    if (contentGuide_) return contentGuide_->layoutFrame().size;
    return {};
}

void ScrollView::setContentSize(Size s) { contentSize_ = s; }

void ScrollView::setContentInset(EdgeInsets e) {
    contentInset_ = e;
    // Keep the offset within the new range.
    Point o = contentOffset();
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point c{std::clamp(o.x, lo.x, hi.x), std::clamp(o.y, lo.y, hi.y)};
    // The offset moves only when it is out of range and no drag is under way; a drag keeps its
    // offset until it ends.
    if (!(c == o) && !dragging_) setOffsetInternal(c);
}

Point ScrollView::minimumContentOffset() const { return {-contentInset_.left, -contentInset_.top}; }

Point ScrollView::maximumContentOffset() const {
    Size c = contentSize();
    Point lo = minimumContentOffset();
    // Example: content 1000 high, bottom inset 20, bounds 800 high and top inset 0 give a maximum
    // y of 220; content shorter than the bounds makes the maximum equal the minimum.
    return {std::max(lo.x, c.width + contentInset_.right - bounds().width()),
            std::max(lo.y, c.height + contentInset_.bottom - bounds().height())};
}

bool ScrollView::canScrollHorizontally() const {
    return alwaysBounceHorizontal || contentSize().width + contentInset_.left + contentInset_.right > bounds().width();
}
bool ScrollView::canScrollVertically() const {
    return alwaysBounceVertical || contentSize().height + contentInset_.top + contentInset_.bottom > bounds().height();
}

LayoutGuide& ScrollView::frameLayoutGuide() {
    if (!frameGuide_) frameGuide_ = addLayoutGuide(LayoutGuideKind::frame, "frame").get();
    return *frameGuide_;
}

LayoutGuide& ScrollView::contentLayoutGuide() {
    if (!contentGuide_) contentGuide_ = addLayoutGuide(LayoutGuideKind::content, "content").get();
    return *contentGuide_;
}

bool ScrollView::gestureRecognizerShouldBegin(GestureRecognizer& g) {
    // Only this view's own pan is held back, and only when neither axis can scroll; every other
    // recognizer may begin.
    if (&g != pan_.get()) return true;
    return canScrollHorizontally() || canScrollVertically();
}

void ScrollView::setOffsetInternal(Point p) {
    // An unchanged offset returns here, so no scroll callbacks fire for it.
    if (p == contentOffset()) return;
    Rect b = bounds();
    b.origin = p;
    setBounds(b);
    // The content moved under the window's edges: the safe areas of the views in it follow in the
    // next layout pass.
    setNeedsLayout();
    // Keeps this view alive while didScroll and the delegate run.
    auto keep = shared();
    didScroll();
    if (auto d = delegate()) d->scrollViewDidScroll(*this);
}

void ScrollView::setContentOffset(Point offset, bool animated) {
    if (!animated) {
        stopGlide();
        setOffsetInternal(offset);
        return;
    }
    // An animated move glides for the standard animation duration and is not a deceleration, so it
    // ends with scrollViewDidEndScrollingAnimation.
    startGlide(offset, kAnimationDuration, false);
}

void ScrollView::scrollRectToVisible(const Rect& rect, bool animated) {
    Point o = contentOffset();
    Rect visible{o, bounds().size};
    Point target = o;
    // This scrolls just far enough to bring the rect's far edge in, then makes sure its near edge
    // shows, so a rect wider than the view shows its origin. Example: offset 0, view 300 wide,
    // rect from x 250 to 400 moves x to 100.
    if (rect.maxX() > visible.maxX()) target.x += rect.maxX() - visible.maxX();
    if (rect.minX() < target.x) target.x = rect.minX();
    if (rect.maxY() > visible.maxY()) target.y += rect.maxY() - visible.maxY();
    if (rect.minY() < target.y) target.y = rect.minY();
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    target = {std::clamp(target.x, lo.x, hi.x), std::clamp(target.y, lo.y, hi.y)};
    if (target == o) return;
    setContentOffset(target, animated);
}

void ScrollView::stopGlide() {
    if (glide_) glide_->invalidate();
    glide_.reset();
    // Stopping a deceleration glide gives up its hold on tracking mode; a plain animated scroll
    // never took one.
    if (decelerating_) {
        decelerating_ = false;
        leaveTracking();
    }
}

void ScrollView::startGlide(Point target, double duration, bool deceleration) {
    // A new glide replaces the old timer and starts from wherever the old one left the offset.
    if (glide_) glide_->invalidate();
    MainLoop& loop = MainLoop::main();
    double start = loop.clock().uptime();
    Point from = contentOffset();
    std::weak_ptr<LayoutItem> weak = weak_from_this();
    auto step = [weak, start, from, target, duration, deceleration](Timer& t) {
        // The timer holds only a weak pointer; if the view is gone, the step stops its own timer.
        auto self = std::static_pointer_cast<ScrollView>(std::static_pointer_cast<View>(weak.lock()));
        if (!self) return t.invalidate();
        double k = Animator::curveValue(AnimationCurve::easeOut, (MainLoop::main().clock().uptime() - start) / duration);
        self->setOffsetInternal({from.x + (target.x - from.x) * k, from.y + (target.y - from.y) * k});
        // The glide ends on the first step whose eased value reaches 1.
        if (k < 1) return;
        t.invalidate();
        self->glide_.reset();
        if (deceleration) {
            self->decelerating_ = false;
            self->leaveTracking();
            if (auto d = self->delegate()) d->scrollViewDidEndDecelerating(*self);
        } else if (auto d = self->delegate()) {
            d->scrollViewDidEndScrollingAnimation(*self);
        }
    };
    // Common mode: the settle must go on while the loop is in tracking mode.
    glide_ = loop.scheduleTimer(Seconds(1.0 / 60), true, RunLoopMode::Common, step);
}

void ScrollView::didMake() {
    addGestureRecognizer(pan_);
    std::weak_ptr<LayoutItem> weak = weak_from_this();
    // The target captures a weak pointer, so the recognizer does not keep the view alive.
    pan_->addTarget([weak](GestureRecognizer&) {
        if (auto self = weak.lock()) static_cast<ScrollView&>(static_cast<View&>(*self)).handlePan();
    });
}

void ScrollView::handlePan() {
    using S = GestureRecognizerState;
    auto keep = shared();
    switch (pan_->state()) {
    case S::began: {
        // A new drag stops any glide first, so the finger catches the content where it is.
        stopGlide();
        tracking_ = dragging_ = true;
        enterTracking();
        dragStartOffset_ = contentOffset();
        if (keyboardDismissMode == KeyboardDismissMode::onDrag) endEditing(true);
        if (auto d = delegate()) d->scrollViewWillBeginDragging(*this);
        // Falls through so the first movement is applied in the same call as began.
        [[fallthrough]];
    }
    case S::changed: {
        Point t = pan_->translationIn(this);
        Point p{dragStartOffset_.x - (canScrollHorizontally() ? t.x : 0),
                dragStartOffset_.y - (canScrollVertically() ? t.y : 0)};
        Point lo = minimumContentOffset(), hi = maximumContentOffset();
        // Past the ends the content follows at half the finger's pace when bouncing.
        auto limit = [&](double v, double a, double b) {
            // Example: minimum 0, finger pulling to -40 gives -20 with bounces and 0 without.
            if (v < a) return bounces ? a - (a - v) / 2 : a;
            if (v > b) return bounces ? b + (v - b) / 2 : b;
            return v;
        };
        setOffsetInternal({limit(p.x, lo.x, hi.x), limit(p.y, lo.y, hi.y)});
        break;
    }
    case S::ended:
    case S::cancelled: endDrag(); break;
    default: break;
    }
}

void ScrollView::endDrag() {
    Point v = pan_->velocityIn(this);
    // Negated so the velocity points the way the offset moves; an axis that cannot scroll gets
    // zero.
    Point velocity{canScrollHorizontally() ? -v.x : 0, canScrollVertically() ? -v.y : 0};
    Point o = contentOffset();
    Point lo = minimumContentOffset(), hi = maximumContentOffset();
    Point target;
    double duration = kPageSettleDuration;
    if (paging_) {
        auto settle = [&](double offset, double start, double page, double vel, double a, double b) {
            // With a zero page size the offset is only clamped. Otherwise a fling faster than
            // kPagingFlingVelocity goes to the next page in its direction; slower drags round to
            // the nearest page. Example: page 300, offset 180, slow release rounds 0.6 to page 1,
            // a target of 300.
            if (page <= 0) return std::clamp(offset, a, b);
            double from = std::round(start / page);
            double p = offset / page;
            double to;
            if (vel > kPagingFlingVelocity) to = std::floor(p) + 1;
            else if (vel < -kPagingFlingVelocity) to = std::ceil(p) - 1;
            else to = std::round(p); // past half a page turns it
            // The target is never more than one page from the page the drag began on, however fast
            // the fling.
            to = std::clamp(to, from - 1, from + 1);
            return std::clamp(to * page, a, b);
        };
        target = {settle(o.x, dragStartOffset_.x, bounds().width(), velocity.x, lo.x, hi.x),
                  settle(o.y, dragStartOffset_.y, bounds().height(), velocity.y, lo.y, hi.y)};
    } else {
        // Glide on as the finger left it, slowing down (about half a second's worth of travel).
        target = {std::clamp(o.x + velocity.x * 0.5, lo.x, hi.x), std::clamp(o.y + velocity.y * 0.5, lo.y, hi.y)};
        double speed = std::hypot(velocity.x, velocity.y);
        // Example: a speed of 600 gives 0.4 seconds; 3000 would give 2 and is capped at 1.5.
        duration = std::clamp(speed / 1500, 0.3, 1.5);
    }
    auto keep = shared();
    if (auto d = delegate()) d->scrollViewWillEndDragging(*this, velocity, target);
    tracking_ = dragging_ = false;
    // A target within half a point counts as no deceleration: the offset snaps to it and tracking
    // mode ends at once.
    bool willDecelerate = std::hypot(target.x - o.x, target.y - o.y) > 0.5;
    if (auto d = delegate()) d->scrollViewDidEndDragging(*this, willDecelerate);
    if (!willDecelerate) {
        setOffsetInternal(target);
        leaveTracking();
        return;
    }
    // Tracking mode stays held through the glide, and its last step clears decelerating_ and
    // leaves the mode.
    decelerating_ = true;
    if (auto d = delegate()) d->scrollViewWillBeginDecelerating(*this);
    startGlide(target, duration, true);
}

} // namespace platform
