/*
 * Draws a linear gradient filling the view's rounded bounds. Setters compare with the stored value
 * and request a redraw only on change. draw keeps the rendered fill as an ARGB image made at the
 * current device scale and sub-pixel offset, keyed by every input that affects its pixels, and
 * paints it at an integer device position. Rotated, flipped or very large cases fall back to fill
 * drawing straight into the context.
 */
#include "platform/ui/GradientView.hpp"

#include "platform/ui/Animation.hpp"

#include <cairo.h>

#include <algorithm>

#include <cmath>
#include <cstdint>

namespace platform {

// Touches pass through: the view turns off user interaction.
GradientView::GradientView() { setUserInteractionEnabled(false); }

void GradientView::setStops(std::vector<GradientStop> stops) {
    // The four-iterator std::equal also compares lengths, so only an identical list skips the
    // redraw.
    if (std::equal(stops.begin(), stops.end(), stops_.begin(), stops_.end(),
                   [](const GradientStop& a, const GradientStop& b) { return a.location == b.location && a.color == b.color; }))
        return;
    stops_ = std::move(stops);
    setNeedsDisplay();
}

void GradientView::setColors(const std::vector<Color>& colors, const std::vector<double>& locations) {
    std::vector<GradientStop> stops;
    stops.reserve(colors.size());
    for (std::size_t i = 0; i < colors.size(); ++i) {
        // Three colours and no locations give 0, 0.5, 1; a single colour gets 0; colours past the
        // given locations are spread by index.
        double at = i < locations.size() ? locations[i]
                                         : (colors.size() < 2 ? 0.0 : double(i) / double(colors.size() - 1));
        stops.push_back({at, colors[i]});
    }
    setStops(std::move(stops));
}

void GradientView::setStartPoint(Point p) {
    if (p == start_) return;
    start_ = p;
    setNeedsDisplay();
}

void GradientView::setEndPoint(Point p) {
    if (p == end_) return;
    end_ = p;
    setNeedsDisplay();
}

void GradientView::setFrameWithoutAnimation(const Rect& frame) {
    if (frame == this->frame()) return;
    setFrame(frame);
    // A frame change inside an animation block starts a frame animation; end it on the new frame.
    if (Animator::shared().isAnimating(this)) Animator::shared().removeAllAnimations(this);
}

void GradientView::SurfaceDeleter::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

void GradientView::fill(cairo_t* cr, const Rect& b, double cornerRadius, const std::vector<GradientStop>& stops,
                        Point start, Point end) {
    // Unit points map into the bounds: bounds (10,20,100,50) with start (0.5,0) give (60,20).
    const Point a{b.x() + start.x * b.width(), b.y() + start.y * b.height()};
    const Point e{b.x() + end.x * b.width(), b.y() + end.y * b.height()};
    // The rounded shape is filled with the gradient directly: no clip mask to build.
    cairo_pattern_t* pattern = cairo_pattern_create_linear(a.x, a.y, e.x, e.y);
    for (const auto& s : stops) cairo_pattern_add_color_stop_rgba(pattern, s.location, s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    // save/restore keeps the path and source from leaking into later drawing in cr.
    cairo_save(cr);
    cairo_new_path(cr);
    appendRoundedRect(cr, b, cornerRadius);
    cairo_set_source(cr, pattern);
    cairo_fill(cr);
    cairo_restore(cr);
    cairo_pattern_destroy(pattern);
}

void GradientView::draw(GraphicsContext& ctx, const Rect& rect) {
    (void)rect;
    const Rect b = bounds();
    if (stops_.empty() || b.isEmpty()) return;
    cairo_t* cr = ctx.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Only a positive, axis-aligned scale lets a kept picture line up with device pixels.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0) {
        fill(cr, b, layer().cornerRadius, stops_, start_, end_);
        return;
    }
    // Device position of the bounds' origin: its integer part places the picture and its fraction
    // joins the key, e.g. x0 10.3 with b.x 0 gives ix 10 and fracX 0.3.
    const double dx = m.x0 + b.x() * m.xx, dy = m.y0 + b.y() * m.yy;
    const double ix = std::floor(dx), iy = std::floor(dy);
    PictureKey key;
    for (const auto& s : stops_) key.stops.insert(key.stops.end(), {s.location, s.color.r, s.color.g, s.color.b, s.color.a});
    key.start = start_, key.end = end_;
    key.width = b.width(), key.height = b.height(), key.radius = layer().cornerRadius;
    key.sx = m.xx, key.sy = m.yy, key.fracX = dx - ix, key.fracY = dy - iy;
    if (!picture_ || !(key == pictureKey_)) {
        // The fraction and one extra pixel cover rounding: width 100 at scale 2 with fracX 0.3
        // gives ceil(200.3)+1 = 202.
        const int w = int(std::ceil(b.width() * m.xx + key.fracX)) + 1;
        const int h = int(std::ceil(b.height() * m.yy + key.fracY)) + 1;
        // Above 16 million pixels no picture is kept and the gradient is drawn directly.
        if (std::int64_t(w) * h > 16'000'000) {
            fill(cr, b, layer().cornerRadius, stops_, start_, end_);
            return;
        }
        picture_.reset(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
        cairo_t* pc = cairo_create(picture_.get());
        // Drawn with the same fraction and scale that painting at integer (ix, iy) under an
        // identity matrix undoes.
        cairo_translate(pc, key.fracX, key.fracY);
        cairo_scale(pc, m.xx, m.yy);
        fill(pc, {0, 0, b.width(), b.height()}, layer().cornerRadius, stops_, start_, end_);
        cairo_destroy(pc);
        // Flushed so pending drawing reaches the pixels before the surface becomes a source.
        cairo_surface_flush(picture_.get());
        pictureKey_ = std::move(key);
        ++renders_;
    }
    cairo_save(cr);
    // Identity matrix so the picture lands on device pixels without resampling.
    cairo_identity_matrix(cr);
    cairo_set_source_surface(cr, picture_.get(), ix, iy);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace platform
