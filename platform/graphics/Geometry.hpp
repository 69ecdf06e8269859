/*
 * Value types for layout and drawing in points, with y growing downwards. Rect keeps a signed size
 * and derives its edges through min/max, so its queries also work for a rectangle with negative
 * width or height. AffineTransform uses the same six-number layout as a Cairo matrix, so
 * GraphicsContext::concat can pass it through field by field. CornerMask is a bit set tested with
 * any() when rounded rectangles are built.
 */
#pragma once
// Points, sizes, rectangles, insets and affine transforms in points (doubles), y pointing down as on
// the screen.
#include <algorithm>
#include <cmath>

namespace platform {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
    Point operator+(const Point& o) const { return {x + o.x, y + o.y}; }
    Point operator-(const Point& o) const { return {x - o.x, y - o.y}; }
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct EdgeInsets {
    double top = 0;
    double left = 0;
    double bottom = 0;
    double right = 0;
    friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(Point o, Size s) : origin(o), size(s) {}
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    friend bool operator==(const Rect&, const Rect&) = default;

    double x() const { return origin.x; }
    double y() const { return origin.y; }
    double width() const { return size.width; }
    double height() const { return size.height; }
    // With a negative size the origin is the far edge: x 10 and width -4 give minX 6 and maxX 10.
    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double maxX() const { return std::max(origin.x, origin.x + size.width); }
    double maxY() const { return std::max(origin.y, origin.y + size.height); }
    double midX() const { return origin.x + size.width / 2; }
    double midY() const { return origin.y + size.height / 2; }
    Point center() const { return {midX(), midY()}; }
    // A zero or negative side counts as empty, so united() skips such rectangles even when they
    // are flipped.
    bool isEmpty() const { return size.width <= 0 || size.height <= 0; }

    // Both ways of insetting used by the views: by the same amounts on opposite sides, and by insets.
    Rect insetBy(double dx, double dy) const {
        return {origin.x + dx, origin.y + dy, size.width - 2 * dx, size.height - 2 * dy};
    }
    Rect inset(const EdgeInsets& e) const {
        return {origin.x + e.left, origin.y + e.top, size.width - e.left - e.right, size.height - e.top - e.bottom};
    }
    Rect offsetBy(double dx, double dy) const { return {origin.x + dx, origin.y + dy, size.width, size.height}; }
    // Half-open on each axis: a point on the max edge is outside, so two rectangles that share an
    // edge never both claim it.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }
    bool intersects(const Rect& o) const {
        return minX() < o.maxX() && o.minX() < maxX() && minY() < o.maxY() && o.minY() < maxY();
    }
    Rect intersection(const Rect& o) const {
        double x0 = std::max(minX(), o.minX()), y0 = std::max(minY(), o.minY());
        double x1 = std::min(maxX(), o.maxX()), y1 = std::min(maxY(), o.maxY());
        // No overlap, including rectangles that only touch, gives the default zero rectangle at
        // the origin rather than a rectangle at the shared edge.
        if (x1 <= x0 || y1 <= y0) return {};
        return {x0, y0, x1 - x0, y1 - y0};
    }
    Rect united(const Rect& o) const {
        // An empty side is ignored, so the union never grows towards the origin of a default
        // Rect{}.
        if (isEmpty()) return o;
        if (o.isEmpty()) return *this;
        double x0 = std::min(minX(), o.minX()), y0 = std::min(minY(), o.minY());
        double x1 = std::max(maxX(), o.maxX()), y1 = std::max(maxY(), o.maxY());
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// x' = a*x + c*y + tx, y' = b*x + d*y + ty.
struct AffineTransform {
    double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
    friend bool operator==(const AffineTransform&, const AffineTransform&) = default;

    static AffineTransform identity() { return {}; }
    static AffineTransform scale(double sx, double sy) { return {sx, 0, 0, sy, 0, 0}; }
    static AffineTransform translation(double x, double y) { return {1, 0, 0, 1, x, y}; }
    // With y down, a positive angle turns points clockwise on screen: a quarter turn takes (1, 0)
    // to (0, 1).
    static AffineTransform rotation(double radians) {
        double s = std::sin(radians), co = std::cos(radians);
        return {co, s, -s, co, 0, 0};
    }
    bool isIdentity() const { return *this == AffineTransform{}; }
    // This transform applied first, then o.
    AffineTransform concatenating(const AffineTransform& o) const {
        // Row-vector product this × o. Example: scale(2, 2).concatenating(translation(5, 0)) maps
        // (1, 1) to (2, 2) and then to (7, 2), giving a = d = 2 and tx = 5.
        return {a * o.a + b * o.c,         a * o.b + b * o.d,         c * o.a + d * o.c,
                c * o.b + d * o.d,         tx * o.a + ty * o.c + o.tx, tx * o.b + ty * o.d + o.ty};
    }
    // The new scale or translation comes first and this transform after it, so the change acts in
    // this transform's local coordinates.
    AffineTransform scaledBy(double sx, double sy) const { return scale(sx, sy).concatenating(*this); }
    AffineTransform translatedBy(double x, double y) const { return translation(x, y).concatenating(*this); }
    Point apply(Point p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }
    AffineTransform inverted() const {
        double det = a * d - b * c;
        // A singular matrix, whose determinant is exactly zero, has no inverse, and the transform
        // is returned unchanged.
        if (det == 0) return *this;
        return {d / det, -b / det, -c / det, a / det, (c * ty - d * tx) / det, (b * tx - a * ty) / det};
    }
    // Bounding box of a transformed rectangle.
    Rect apply(const Rect& r) const {
        // Transforms all four corners, because under rotation or a negative scale any one of them
        // can become the extreme on either axis.
        Point p[4] = {apply(Point{r.minX(), r.minY()}), apply(Point{r.maxX(), r.minY()}),
                      apply(Point{r.minX(), r.maxY()}), apply(Point{r.maxX(), r.maxY()})};
        double x0 = p[0].x, x1 = p[0].x, y0 = p[0].y, y1 = p[0].y;
        for (auto& q : p) {
            x0 = std::min(x0, q.x), x1 = std::max(x1, q.x), y0 = std::min(y0, q.y), y1 = std::max(y1, q.y);
        }
        return {x0, y0, x1 - x0, y1 - y0};
    }
};

// Which corners of a layer the corner radius rounds (the others stay square): a card docked to
// the bottom of the screen rounds only its top corners.
enum class CornerMask : unsigned {
    none = 0,
    minXMinY = 1, // top left
    maxXMinY = 2, // top right
    minXMaxY = 4, // bottom left
    maxXMaxY = 8, // bottom right
    // top is minXMinY | maxXMinY, bottom is minXMaxY | maxXMaxY, and all is the four corners
    // together.
    top = 3,
    bottom = 12,
    all = 15,
};
constexpr CornerMask operator|(CornerMask a, CornerMask b) { return CornerMask(unsigned(a) | unsigned(b)); }
constexpr bool any(CornerMask mask, CornerMask c) { return (unsigned(mask) & unsigned(c)) != 0; }

} // namespace platform
