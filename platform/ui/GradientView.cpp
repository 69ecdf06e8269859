#include "platform/ui/GradientView.hpp"

#include "platform/ui/Animation.hpp"

#include <cairo.h>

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
    const Point a{b.x() + start_.x * b.width(), b.y() + start_.y * b.height()};
    const Point e{b.x() + end_.x * b.width(), b.y() + end_.y * b.height()};
    // The rounded shape is filled with the gradient directly: no clip mask to build per frame.
    cairo_t* cr = ctx.cairo();
    cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x, a.y, e.x, e.y);
    for (const auto& s : stops_) cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr);
    cairo_new_path(cr);
    appendRoundedRect(cr, b, layer().cornerRadius);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

} // namespace platform
