/*
 * setOn changes on_ at once, then either sets thumbPosition_ directly or starts a main-loop timer
 * that eases it toward the target over 0.2 s. draw uses thumbPosition_ to blend the track colour
 * and place the thumb. A tap that ends inside toggles the switch and sends valueChanged.
 */
#include "platform/ui/Switch.hpp"

#include "platform/ui/Animation.hpp"

#include <algorithm>

namespace platform {

Switch::Switch() { setBounds({0, 0, 51, 31}); }

void Switch::setOn(bool on, bool animated) {
    // Already there, with no slide under way: nothing to redraw.
    if (on == on_ && !slide_ && thumbPosition_ == (on ? 1 : 0)) return;
    // A slide still under way is stopped first, so the new slide starts from wherever the thumb
    // was left.
    if (slide_) slide_->invalidate();
    on_ = on;
    double target = on ? 1 : 0;
    if (!animated) {
        thumbPosition_ = target;
        setNeedsDisplay();
        return;
    }
    MainLoop& loop = MainLoop::main();
    double start = loop.clock().uptime(), from = thumbPosition_;
    // The timer holds only a weak reference, so if the switch is freed mid-slide, the next tick
    // finds nothing and stops the timer.
    std::weak_ptr<LayoutItem> weak = weak_from_this();
    slide_ = loop.scheduleTimer(Seconds(1.0 / 60), true, RunLoopMode::Common, [weak, start, from, target](Timer& t) {
        auto self = std::static_pointer_cast<Switch>(std::static_pointer_cast<View>(weak.lock()));
        if (!self) return t.invalidate();
        double k = Animator::curveValue(AnimationCurve::easeOut, (MainLoop::main().clock().uptime() - start) / 0.2);
        self->thumbPosition_ = from + (target - from) * k;
        self->setNeedsDisplay();
        if (k >= 1) t.invalidate();
    });
}

void Switch::endTracking(const Touch*, const TouchEvent*) {
    if (!isTouchInside()) return;
    setOn(!on_, true);
    sendActions(ControlEvent::valueChanged);
}

void Switch::draw(GraphicsContext& ctx, const Rect&) {
    Rect b = bounds();
    double h = b.height();
    Color off = Color::white(0.47, 0.32);
    ctx.setFillColor(off.mixed(onTint_, thumbPosition_));
    ctx.beginPath();
    ctx.addRoundedRect(b, h / 2);
    ctx.fillPath();
    double d = h - 4;
    // The thumb's diameter is the height less 4, inset 2 from the edges. With the default 51 by 31
    // bounds, d is 27 and x runs from 2 (off) to 22 (on).
    double x = b.minX() + 2 + (b.width() - 4 - d) * thumbPosition_;
    ctx.setFillColor(isEnabled() ? thumbTint_ : thumbTint_.withAlpha(0.6));
    ctx.fillEllipse({x, b.minY() + 2, d, d});
}

} // namespace platform
