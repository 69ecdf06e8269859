/*
 * Draws one stored path: each setter stores a value and asks for a redraw only when it differs.
 * draw fills and then strokes inside a saved graphics state, so the colour, width, cap and join it
 * sets do not leak to later drawing.
 */
#include "platform/ui/ShapeView.hpp"

namespace platform {

// The shape does not handle touches.
ShapeView::ShapeView() { setUserInteractionEnabled(false); }

void ShapeView::setPath(Path p) {
    if (p == path_) return;
    path_ = std::move(p);
    setNeedsDisplay();
}
void ShapeView::setFillColor(const Color& c) {
    if (fill_ == c) return;
    fill_ = c, setNeedsDisplay();
}
void ShapeView::setStrokeColor(const Color& c) {
    if (stroke_ == c) return;
    stroke_ = c, setNeedsDisplay();
}
void ShapeView::setLineWidth(double w) {
    if (lineWidth_ == w) return;
    lineWidth_ = w, setNeedsDisplay();
}
void ShapeView::setLineCap(LineCap c) {
    if (cap_ == c) return;
    cap_ = c, setNeedsDisplay();
}
void ShapeView::setLineJoin(LineJoin j) {
    if (join_ == j) return;
    join_ = j, setNeedsDisplay();
}
void ShapeView::setFillRule(FillRule r) {
    if (rule_ == r) return;
    rule_ = r, setNeedsDisplay();
}

void ShapeView::draw(GraphicsContext& ctx, const Rect& rect) {
    (void)rect;
    if (path_.isEmpty()) return;
    ctx.saveGState();
    // A fully transparent fill colour skips the fill.
    if (fill_.a > 0) {
        ctx.beginPath();
        ctx.addPath(path_);
        ctx.setFillColor(fill_);
        ctx.fillPath(rule_);
    }
    // The stroke needs both a visible colour and a positive width; the default clear stroke draws
    // nothing.
    if (stroke_.a > 0 && lineWidth_ > 0) {
        ctx.beginPath();
        ctx.addPath(path_);
        ctx.setStrokeColor(stroke_);
        ctx.setLineWidth(lineWidth_);
        ctx.setLineCap(cap_);
        ctx.setLineJoin(join_);
        ctx.strokePath();
    }
    ctx.restoreGState();
}

} // namespace platform
