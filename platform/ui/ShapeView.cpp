#include "platform/ui/ShapeView.hpp"

namespace platform {

ShapeView::ShapeView() { setUserInteractionEnabled(false); }

void ShapeView::setPath(Path p) {
    if (p == path_) return;
    path_ = std::move(p);
    setNeedsDisplay();
}
void ShapeView::setFillColor(const Color& c) { fill_ = c, setNeedsDisplay(); }
void ShapeView::setStrokeColor(const Color& c) { stroke_ = c, setNeedsDisplay(); }
void ShapeView::setLineWidth(double w) { lineWidth_ = w, setNeedsDisplay(); }
void ShapeView::setLineCap(LineCap c) { cap_ = c, setNeedsDisplay(); }
void ShapeView::setLineJoin(LineJoin j) { join_ = j, setNeedsDisplay(); }
void ShapeView::setFillRule(FillRule r) { rule_ = r, setNeedsDisplay(); }

void ShapeView::draw(GraphicsContext& ctx, const Rect& rect) {
    (void)rect;
    if (path_.isEmpty()) return;
    ctx.saveGState();
    if (fill_.a > 0) {
        ctx.beginPath();
        ctx.addPath(path_);
        ctx.setFillColor(fill_);
        ctx.fillPath(rule_);
    }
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
