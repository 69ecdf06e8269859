/*
 * Draws a twelve-spoke spinner and advances it from a repeating main-loop timer; isAnimating
 * reports whether timer_ is set.
 */
#include "platform/ui/ActivityIndicator.hpp"

#include <cmath>

namespace platform {

// Starts at its intrinsic size, hidden and ignoring input until startAnimating shows it.
ActivityIndicator::ActivityIndicator(ActivityIndicatorStyle style) : style_(style) {
    Size s = intrinsicContentSize();
    setBounds({0, 0, s.width, s.height});
    setUserInteractionEnabled(false);
    setHidden(true);
}

ActivityIndicator::~ActivityIndicator() {
    if (timer_) timer_->invalidate();
}

Size ActivityIndicator::intrinsicContentSize() const {
    return style_ == ActivityIndicatorStyle::large ? Size{37, 37} : Size{20, 20};
}

void ActivityIndicator::setHidesWhenStopped(bool h) {
    if (h == hidesWhenStopped_) return;
    hidesWhenStopped_ = h;
    if (!isAnimating()) setHidden(h);
}

void ActivityIndicator::startAnimating() {
    setHidden(false);
    if (timer_) return;
    // The timer holds only a weak pointer, so it cannot keep the view alive; once the view is
    // gone, the timer invalidates itself.
    std::weak_ptr<LayoutItem> weak = weak_from_this();
    // Common mode: it keeps turning while a scroll view is dragged.
    timer_ = MainLoop::main().scheduleTimer(Seconds(1.0 / 12), true, RunLoopMode::Common, [weak](Timer& t) {
        auto self = std::static_pointer_cast<ActivityIndicator>(std::static_pointer_cast<View>(weak.lock()));
        if (!self) return t.invalidate();
        // Twelve ticks of 1/12 s each make one full turn per second.
        self->step_ = (self->step_ + 1) % 12;
        self->setNeedsDisplay();
    });
}

void ActivityIndicator::stopAnimating() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (hidesWhenStopped_) setHidden(true);
}

void ActivityIndicator::draw(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double r = std::min(b.width(), b.height()) / 2;
    Point c = b.center();
    ctx.setLineCap(LineCap::round);
    ctx.setLineWidth(r * 0.18);
    for (int i = 0; i < 12; ++i) {
        double angle = -M_PI / 2 + i * (2 * M_PI / 12);
        // A spoke's age is how many steps ago it was brightest: with step_ at 3, spoke 4 has age
        // 11 and gets 2/13 of the colour's alpha.
        int age = (step_ - i + 12) % 12;
        ctx.setStrokeColor(color_.withAlpha(color_.a * (1.0 - age / 13.0)));
        ctx.beginPath();
        ctx.moveTo({c.x + std::cos(angle) * r * 0.5, c.y + std::sin(angle) * r * 0.5});
        ctx.addLineTo({c.x + std::cos(angle) * r * 0.92, c.y + std::sin(angle) * r * 0.92});
        ctx.strokePath();
    }
}

} // namespace platform
