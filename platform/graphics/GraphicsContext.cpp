/*
 * Carries out the context's drawing calls with Cairo. Fill colour, stroke colour and overall alpha
 * live in State, outside Cairo, and setSource folds them into the source just before each fill or
 * stroke. saveGState and restoreGState therefore pair Cairo's own save and restore with a push and
 * pop of that State. The path methods add to Cairo's current path, which the paint and clip calls
 * then consume. Image drawing maps the image's pixel grid onto the target rectangle.
 */
#include "platform/graphics/GraphicsContext.hpp"

#include <cairo.h>

#include <cmath>

namespace platform {

// The reference taken here is the one the destructor drops, so the caller's own reference to cr
// stays valid.
GraphicsContext::GraphicsContext(cairo_t* cr) : cr_(cairo_reference(cr)), owned_(true) {}

GraphicsContext::GraphicsContext(Image& image) : cr_(cairo_create(image.surface())), owned_(true) {
    // Lets callers draw in points: on an image with scale 2, a 10-point line covers 20 pixels.
    cairo_scale(cr_, image.scale(), image.scale());
}

GraphicsContext::~GraphicsContext() {
    if (owned_) cairo_destroy(cr_);
}

void GraphicsContext::saveGState() {
    cairo_save(cr_);
    stack_.push_back(state_);
}

void GraphicsContext::restoreGState() {
    // An unmatched restore is ignored, which keeps State and Cairo's own stack the same depth.
    if (stack_.empty()) return;
    cairo_restore(cr_);
    state_ = stack_.back();
    stack_.pop_back();
}

void GraphicsContext::setFillColor(const Color& c) { state_.fill = c; }
void GraphicsContext::setStrokeColor(const Color& c) { state_.stroke = c; }
// Line width, cap and join are kept in Cairo's state, so cairo_save and cairo_restore cover them
// without State.
void GraphicsContext::setLineWidth(double w) { cairo_set_line_width(cr_, w); }
double GraphicsContext::lineWidth() const { return cairo_get_line_width(cr_); }
void GraphicsContext::setAlpha(double a) { state_.alpha = std::clamp(a, 0.0, 1.0); }

void GraphicsContext::setLineCap(LineCap cap) {
    cairo_set_line_cap(cr_, cap == LineCap::round    ? CAIRO_LINE_CAP_ROUND
                            : cap == LineCap::square ? CAIRO_LINE_CAP_SQUARE
                                                     : CAIRO_LINE_CAP_BUTT);
}

void GraphicsContext::setLineJoin(LineJoin join) {
    cairo_set_line_join(cr_, join == LineJoin::round   ? CAIRO_LINE_JOIN_ROUND
                             : join == LineJoin::bevel ? CAIRO_LINE_JOIN_BEVEL
                                                       : CAIRO_LINE_JOIN_MITER);
}

void GraphicsContext::translateBy(double dx, double dy) { cairo_translate(cr_, dx, dy); }
void GraphicsContext::scaleBy(double sx, double sy) { cairo_scale(cr_, sx, sy); }
void GraphicsContext::rotateBy(double r) { cairo_rotate(cr_, r); }
void GraphicsContext::concat(const AffineTransform& t) {
    cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
    cairo_transform(cr_, &m);
}

void GraphicsContext::beginPath() { cairo_new_path(cr_); }
void GraphicsContext::moveTo(Point p) { cairo_move_to(cr_, p.x, p.y); }
void GraphicsContext::addLineTo(Point p) {
    // A line with no current point starts a new sub-path at p instead of drawing from nowhere.
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, p.x, p.y);
    else cairo_line_to(cr_, p.x, p.y);
}
void GraphicsContext::addCurveTo(Point c1, Point c2, Point e) {
    // Without a current point the curve starts at its first control point.
    if (!cairo_has_current_point(cr_)) cairo_move_to(cr_, c1.x, c1.y);
    cairo_curve_to(cr_, c1.x, c1.y, c2.x, c2.y, e.x, e.y);
}
void GraphicsContext::closePath() { cairo_close_path(cr_); }

void GraphicsContext::addLines(const std::vector<Point>& pts) {
    // The first point opens a new sub-path, so a list of points is never joined to earlier
    // geometry.
    for (std::size_t i = 0; i < pts.size(); ++i) i == 0 ? moveTo(pts[i]) : addLineTo(pts[i]);
}

void GraphicsContext::addRect(const Rect& r) { cairo_rectangle(cr_, r.x(), r.y(), r.width(), r.height()); }

void GraphicsContext::addEllipse(const Rect& r) {
    // A zero or negative side adds nothing, which also keeps the scale below from becoming
    // singular.
    if (r.width() <= 0 || r.height() <= 0) return;
    cairo_save(cr_);
    cairo_translate(cr_, r.midX(), r.midY());
    // Turns the unit circle into the ellipse. Cairo stores path points in device space, so
    // restoring the matrix afterwards leaves the ellipse as drawn.
    cairo_scale(cr_, r.width() / 2, r.height() / 2);
    cairo_new_sub_path(cr_);
    cairo_arc(cr_, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr_);
    cairo_restore(cr_);
}

void appendRoundedRect(cairo_t* cr, const Rect& r, double radius) { appendRoundedRect(cr, r, radius, CornerMask::all); }

void appendRoundedRect(cairo_t* cr, const Rect& r, double radius, CornerMask corners) {
    // The radius is limited to half the shorter side: a 100 × 40 rectangle with radius 30 uses 20,
    // so opposite arcs meet but never overlap.
    double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    if (rad <= 0 || corners == CornerMask::none) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    // Clockwise on screen from the top-right corner; a square corner is a plain vertex.
    auto corner = [&](CornerMask which, double cx, double cy, double px, double py, double a0, double a1) {
        // A rounded corner is a quarter arc and a square corner is a line to the rectangle's
        // vertex; Cairo joins each piece to the previous one with a straight edge.
        if (any(corners, which)) cairo_arc(cr, cx, cy, rad, a0, a1);
        else cairo_line_to(cr, px, py);
    };
    // A new sub-path keeps the first arc from being joined by a line to the previous current
    // point.
    cairo_new_sub_path(cr);
    // Angles run with y down: -π/2 to 0 sweeps the top-right corner from its top edge to its right
    // edge.
    corner(CornerMask::maxXMinY, r.maxX() - rad, r.minY() + rad, r.maxX(), r.minY(), -M_PI / 2, 0);
    corner(CornerMask::maxXMaxY, r.maxX() - rad, r.maxY() - rad, r.maxX(), r.maxY(), 0, M_PI / 2);
    corner(CornerMask::minXMaxY, r.minX() + rad, r.maxY() - rad, r.minX(), r.maxY(), M_PI / 2, M_PI);
    corner(CornerMask::minXMinY, r.minX() + rad, r.minY() + rad, r.minX(), r.minY(), M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

void GraphicsContext::addRoundedRect(const Rect& r, double radius) { appendRoundedRect(cr_, r, radius); }
void GraphicsContext::addRoundedRect(const Rect& r, double radius, CornerMask corners) {
    appendRoundedRect(cr_, r, radius, corners);
}

void GraphicsContext::addArc(Point c, double radius, double start, double end, bool clockwise) {
    // With y down, increasing angles turn clockwise on screen, which is Cairo's positive direction.
    if (clockwise) cairo_arc(cr_, c.x, c.y, radius, start, end);
    else cairo_arc_negative(cr_, c.x, c.y, radius, start, end);
}

void GraphicsContext::addPath(const Path& p) {
    // Each element stores its operands in v; for an arc, v[5] is the clockwise flag, and a rounded
    // rectangle always rounds all four corners.
    for (const auto& e : p.elements()) {
        const double* v = e.v;
        switch (e.op) {
        case Path::Op::move: moveTo({v[0], v[1]}); break;
        case Path::Op::line: addLineTo({v[0], v[1]}); break;
        case Path::Op::curve: addCurveTo({v[0], v[1]}, {v[2], v[3]}, {v[4], v[5]}); break;
        case Path::Op::close: closePath(); break;
        case Path::Op::arc: addArc({v[0], v[1]}, v[2], v[3], v[4], v[5] != 0); break;
        case Path::Op::rect: addRect({v[0], v[1], v[2], v[3]}); break;
        case Path::Op::ellipse: addEllipse({v[0], v[1], v[2], v[3]}); break;
        case Path::Op::roundedRect: addRoundedRect({v[0], v[1], v[2], v[3]}, v[4]); break;
        }
    }
}

bool GraphicsContext::isPathEmpty() const {
    double x0, y0, x1, y1;
    cairo_path_extents(cr_, &x0, &y0, &x1, &y1);
    // Cairo returns zero extents both when there is no path and for a single point, so the
    // current-point check is also needed.
    return !cairo_has_current_point(cr_) && x0 == x1 && y0 == y1;
}

// The context's alpha scales the colour's own alpha: colour alpha 0.5 under setAlpha(0.5) paints
// at 0.25.
void GraphicsContext::setSource(const Color& c) { cairo_set_source_rgba(cr_, c.r, c.g, c.b, c.a * state_.alpha); }

void GraphicsContext::fillPath(FillRule rule) {
    // The fill rule is set again on each fill, so a rule left over from clip() never carries over.
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    setSource(state_.fill);
    cairo_fill(cr_);
}

void GraphicsContext::strokePath() {
    setSource(state_.stroke);
    cairo_stroke(cr_);
}

void GraphicsContext::clip(FillRule rule) {
    cairo_set_fill_rule(cr_, rule == FillRule::evenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_clip(cr_);
}

void GraphicsContext::clipToRect(const Rect& r) {
    // The current path is dropped first, so only r is clipped to; clipToRect, fillRect,
    // strokeRect, fillEllipse and strokeEllipse all discard any path being built.
    cairo_new_path(cr_);
    addRect(r);
    cairo_clip(cr_);
}

void GraphicsContext::fillRect(const Rect& r) {
    cairo_new_path(cr_);
    addRect(r);
    fillPath();
}

void GraphicsContext::strokeRect(const Rect& r) {
    cairo_new_path(cr_);
    addRect(r);
    strokePath();
}

void GraphicsContext::fillEllipse(const Rect& r) {
    cairo_new_path(cr_);
    addEllipse(r);
    fillPath();
}

void GraphicsContext::strokeEllipse(const Rect& r) {
    cairo_new_path(cr_);
    addEllipse(r);
    strokePath();
}

void GraphicsContext::clearRect(const Rect& r) {
    cairo_save(cr_);
    // The CLEAR operator makes the covered pixels transparent whatever the source and alpha; the
    // save and restore keep the operator from affecting later drawing.
    cairo_set_operator(cr_, CAIRO_OPERATOR_CLEAR);
    cairo_new_path(cr_);
    addRect(r);
    cairo_fill(cr_);
    cairo_restore(cr_);
}

void GraphicsContext::drawLinearGradient(const std::vector<GradientStop>& stops, Point a, Point b, bool extend) {
    if (stops.empty()) return;
    // Stop locations are fractions of the way from a to b.
    cairo_pattern_t* pat = cairo_pattern_create_linear(a.x, a.y, b.x, b.y);
    for (const auto& s : stops)
        cairo_pattern_add_color_stop_rgba(pat, s.location, s.color.r, s.color.g, s.color.b, s.color.a);
    cairo_pattern_set_extend(pat, extend ? CAIRO_EXTEND_PAD : CAIRO_EXTEND_NONE);
    cairo_save(cr_);
    cairo_set_source(cr_, pat);
    // Paints across the whole current clip, not a path; the current path is left untouched and the
    // context alpha applies on top of the stop colours.
    cairo_paint_with_alpha(cr_, state_.alpha);
    cairo_restore(cr_);
    cairo_pattern_destroy(pat);
}

void GraphicsContext::drawImage(const Image& image, const Rect& rect) {
    if (image.isNull() || rect.isEmpty()) return;
    cairo_save(cr_);
    cairo_translate(cr_, rect.x(), rect.y());
    // Maps pixels onto the rectangle: a 64-pixel-wide image drawn 32 points wide scales by 0.5.
    cairo_scale(cr_, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_set_source_surface(cr_, image.surface(), 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_GOOD);
    // Padding repeats edge pixels so filtering does not fade the border towards transparency, and
    // the clip to the image's own area keeps that padding from spreading past the rectangle.
    cairo_pattern_set_extend(cairo_get_source(cr_), CAIRO_EXTEND_PAD);
    cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr_);
    cairo_paint_with_alpha(cr_, state_.alpha);
    cairo_restore(cr_);
}

void GraphicsContext::drawImageTinted(const Image& image, const Rect& rect, const Color& tint) {
    if (image.isNull() || rect.isEmpty()) return;
    cairo_save(cr_);
    cairo_translate(cr_, rect.x(), rect.y());
    cairo_scale(cr_, rect.width() / image.pixelWidth(), rect.height() / image.pixelHeight());
    cairo_rectangle(cr_, 0, 0, image.pixelWidth(), image.pixelHeight());
    cairo_clip(cr_);
    // The tint passes through setSource, so the context alpha applies to it as well.
    setSource(tint);
    cairo_pattern_t* mask = cairo_pattern_create_for_surface(image.surface());
    cairo_pattern_set_filter(mask, CAIRO_FILTER_GOOD);
    cairo_pattern_set_extend(mask, CAIRO_EXTEND_PAD);
    // Only the image's alpha is used as coverage; its colour channels do not affect the result.
    cairo_mask(cr_, mask);
    cairo_pattern_destroy(mask);
    cairo_restore(cr_);
}

void GraphicsContext::drawText(const std::string& text, const TextStyle& style, const Rect& rect) {
    TextStyle s = style;
    // The copy carries the context alpha into the text colour, leaving the caller's style
    // unchanged.
    s.color.a *= state_.alpha;
    TextLayout::draw(cr_, text, s, rect);
}

} // namespace platform
