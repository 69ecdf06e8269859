#include "platform/ui/GradientView.hpp"

#include "platform/ui/Animation.hpp"

namespace platform {

GradientView::GradientView() { setUserInteractionEnabled(false); }

void GradientView::setStops(std::vector<GradientStop> stops) {
    stops_ = std::move(stops);
    setNeedsDisplay();
}

void GradientView::setColors(const std::vector<Color>& colors, const std::vector<double>& locations) {
    std::vector<GradientStop> stops;
    stops.reserve(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        double at = i < locations.size() ? locations[i]
                                         : (colors.size() < 2 ? 0.0 : double(i) / double(colors.size() - 1));
        stops.push_back({at, colors[i]});
    }
    setStops(std::move(stops));
}

void GradientView::setStartPoint(Point p) {
    start_ = p;
    setNeedsDisplay();
}

void GradientView::setEndPoint(Point p) {
    end_ = p;
    setNeedsDisplay();
}

void GradientView::setFrameWithoutAnimation(const Rect& frame) {
    if (frame == this->frame()) return;
    setFrame(frame);
    // A frame change inside an animation block starts a frame animation; end it on the new frame.
    if (Animator::shared().isAnimating(this)) Animator::shared().removeAllAnimations(this);
}

void GradientView::draw(GraphicsContext& ctx, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    if (stops_.empty() || b.isEmpty()) return;
    ctx.saveGState();
    ctx.beginPath();
    ctx.addRoundedRect(b, layer().cornerRadius);
    ctx.clip();
    const Point a{b.x() + start_.x * b.width(), b.y() + start_.y * b.height()};
    const Point e{b.x() + end_.x * b.width(), b.y() + end_.y * b.height()};
    ctx.drawLinearGradient(stops_, a, e, /*extend*/ true);
    ctx.restoreGState();
}

} // namespace platform
