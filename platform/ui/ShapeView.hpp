#pragma once
// A view that draws one retained path: filled (non-zero or even-odd) and then stroked, each with
// its own colour (a clear colour skips that part), line width, caps and joins. The path is in the
// view's bounds coordinates. The layer's opacity is the view's alpha (the shape fades as one).
#include "platform/graphics/GraphicsContext.hpp"
#include "platform/graphics/Path.hpp"
#include "platform/ui/View.hpp"

namespace platform {

class ShapeView : public View {
public:
    ShapeView();

    const Path& path() const { return path_; }
    void setPath(Path p);
    const Color& fillColor() const { return fill_; }
    void setFillColor(const Color& c);
    const Color& strokeColor() const { return stroke_; }
    void setStrokeColor(const Color& c);
    double lineWidth() const { return lineWidth_; }
    void setLineWidth(double w);
    LineCap lineCap() const { return cap_; }
    void setLineCap(LineCap c);
    LineJoin lineJoin() const { return join_; }
    void setLineJoin(LineJoin j);
    FillRule fillRule() const { return rule_; }
    void setFillRule(FillRule r);
    double opacity() const { return alpha(); }
    void setOpacity(double o) { setAlpha(o); }

    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    Path path_;
    Color fill_ = Color::black(); // as the platform's shape layer: filled black, no stroke
    Color stroke_ = Color::clear();
    double lineWidth_ = 1;
    LineCap cap_ = LineCap::butt;
    LineJoin join_ = LineJoin::miter;
    FillRule rule_ = FillRule::nonZero;
};

} // namespace platform
