/*
 * Stores drawing operations in the order they are added, without interpreting them, and hands them
 * back through elements(). Each element is an op tag and seven doubles that the op fills from the
 * front. Slots it does not use stay zero, so the defaulted equality compares whole paths element
 * by element. The static factories each build a path holding a single shape element.
 */
#pragma once
// A retained path (a list of drawing operations), for shapes kept on a view: shadow paths, shapes.
#include "platform/graphics/Geometry.hpp"

#include <vector>

namespace platform {

class Path {
public:
    enum class Op { move, line, curve, close, arc, rect, ellipse, roundedRect };
    struct Element {
        Op op;
        // Curve and arc fill six slots at most. Unused slots are zero-filled by aggregate
        // initialisation, which keeps equality exact.
        double v[7]{};
        friend bool operator==(const Element&, const Element&) = default;
    };

    static Path rect(const Rect& r);
    static Path ellipse(const Rect& r);
    static Path roundedRect(const Rect& r, double radius);

    void moveTo(Point p) { elements_.push_back({Op::move, {p.x, p.y}}); }
    void lineTo(Point p) { elements_.push_back({Op::line, {p.x, p.y}}); }
    void curveTo(Point c1, Point c2, Point p) { elements_.push_back({Op::curve, {c1.x, c1.y, c2.x, c2.y, p.x, p.y}}); }
    // Close carries no values, so all seven slots are zero.
    void close() { elements_.push_back({Op::close, {}}); }
    // Clockwise as seen on the screen (y down).
    void addArc(Point c, double radius, double start, double end, bool clockwise) {
        // Slots hold centre x, centre y, radius, start, end, then 1.0 for clockwise and 0.0
        // otherwise.
        elements_.push_back({Op::arc, {c.x, c.y, radius, start, end, clockwise ? 1.0 : 0.0}});
    }
    // Stores the origin and size, not the corners.
    void addRect(const Rect& r) { elements_.push_back({Op::rect, {r.x(), r.y(), r.width(), r.height()}}); }
    void addEllipse(const Rect& r) { elements_.push_back({Op::ellipse, {r.x(), r.y(), r.width(), r.height()}}); }
    void addRoundedRect(const Rect& r, double radius) {
        elements_.push_back({Op::roundedRect, {r.x(), r.y(), r.width(), r.height(), radius}});
    }

    const std::vector<Element>& elements() const { return elements_; }
    bool isEmpty() const { return elements_.empty(); }
    // Equal only when the same ops appear in the same order, so addRect and four lineTo calls
    // tracing the same outline compare unequal.
    friend bool operator==(const Path&, const Path&) = default;

private:
    std::vector<Element> elements_;
};

inline Path Path::rect(const Rect& r) { Path p; p.addRect(r); return p; }
inline Path Path::ellipse(const Rect& r) { Path p; p.addEllipse(r); return p; }
inline Path Path::roundedRect(const Rect& r, double radius) { Path p; p.addRoundedRect(r, radius); return p; }

} // namespace platform
