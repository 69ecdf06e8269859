#pragma once
// A drawing context shaped like the phone platform's 2D calls, over Cairo. Coordinates are points
// with y pointing down; arcs take their direction as seen on the screen ("clockwise" = the way a
// clock's hands turn on the display), which is how the shapes in this app are described.
#include "platform/graphics/Color.hpp"
#include "platform/graphics/Geometry.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/graphics/Path.hpp"
#include "platform/graphics/Text.hpp"

#include <string>
#include <vector>

typedef struct _cairo cairo_t;

namespace platform {

enum class LineCap { butt, round, square };
enum class LineJoin { miter, round, bevel };
enum class FillRule { nonZero, evenOdd };

// Adds a rounded rectangle (radius clamped to half the shorter side; 0 gives a plain rectangle) as a
// new sub-path of cr's current path. Shared by the context and the view renderer.
void appendRoundedRect(cairo_t* cr, const Rect& r, double radius);
// The same with only the given corners rounded.
void appendRoundedRect(cairo_t* cr, const Rect& r, double radius, CornerMask corners);

struct GradientStop {
    double location;
    Color color;
};

class GraphicsContext {
public:
    // Draws into an existing Cairo context (not owned).
    explicit GraphicsContext(cairo_t* cr);
    // Draws into an image; one point = image.scale() pixels.
    explicit GraphicsContext(Image& image);
    ~GraphicsContext();
    GraphicsContext(const GraphicsContext&) = delete;
    GraphicsContext& operator=(const GraphicsContext&) = delete;

    cairo_t* cairo() const { return cr_; }

    void saveGState();
    void restoreGState();

    void setFillColor(const Color& c);
    void setStrokeColor(const Color& c);
    void setLineWidth(double w);
    void setLineCap(LineCap cap);
    void setLineJoin(LineJoin join);
    // Multiplies everything drawn from now on (until restore).
    void setAlpha(double alpha);
    double lineWidth() const;

    void translateBy(double dx, double dy);
    void scaleBy(double sx, double sy);
    void rotateBy(double radians);
    void concat(const AffineTransform& t);

    // Current path.
    void beginPath();
    void moveTo(Point p);
    void addLineTo(Point p);
    void addCurveTo(Point c1, Point c2, Point end);
    void closePath();
    void addLines(const std::vector<Point>& points);
    void addRect(const Rect& r);
    void addEllipse(const Rect& r);
    void addRoundedRect(const Rect& r, double radius);
    void addRoundedRect(const Rect& r, double radius, CornerMask corners);
    void addArc(Point center, double radius, double startAngle, double endAngle, bool clockwise);
    void addPath(const Path& p);
    bool isPathEmpty() const;

    // Painting consumes the current path.
    void fillPath(FillRule rule = FillRule::nonZero);
    void strokePath();
    void clip(FillRule rule = FillRule::nonZero);
    void clipToRect(const Rect& r);
    void fillRect(const Rect& r);
    void strokeRect(const Rect& r);
    void fillEllipse(const Rect& r);
    void strokeEllipse(const Rect& r);
    void clearRect(const Rect& r);

    // Colours blend between stops; nothing is drawn beyond the ends unless extend is true.
    void drawLinearGradient(const std::vector<GradientStop>& stops, Point start, Point end, bool extend = false);
    void drawImage(const Image& image, const Rect& rect);
    // Paints the tint through the image's coverage (its alpha), its colours ignored: how a template
    // image is shown.
    void drawImageTinted(const Image& image, const Rect& rect, const Color& tint);
    void drawText(const std::string& text, const TextStyle& style, const Rect& rect);

private:
    void setSource(const Color& c);
    cairo_t* cr_;
    bool owned_;
    struct State {
        Color fill = Color::black();
        Color stroke = Color::black();
        double alpha = 1.0;
    };
    std::vector<State> stack_;
    State state_;
};

} // namespace platform
