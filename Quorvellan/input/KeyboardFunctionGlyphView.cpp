/*
 * A view that only paints one function-key icon. squareFor derives a centred drawing square and a
 * line width from the rect. drawIcon maps fractional coordinates of that square to points through
 * local helpers and draws the icon in light ink with round caps and joins. The context's state is
 * saved before drawing and restored after it, so nothing leaks to the caller. draw forwards the
 * view's own icon.
 */
#include "Quorvellan/input/KeyboardFunctionGlyphView.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/graphics/GraphicsContext.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace quorvellan {
using namespace platform;

// Transparent and not interactive: it paints over its key without taking touches.
KeyboardFunctionGlyphView::KeyboardFunctionGlyphView(FunctionIcon icon) : icon_(icon) {
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(false);
}

// A 40 × 30 rect gives U = 30, an inset of 1.8, side 26.4 and a line width of 2.16. The width
// never falls under 1 pt.
KeyboardFunctionGlyphView::Square KeyboardFunctionGlyphView::squareFor(const Rect& rect) {
    double U = std::min(rect.width(), rect.height());
    double ox = rect.midX() - U / 2 + 0.06 * U;
    double oy = rect.midY() - U / 2 + 0.06 * U;
    return {ox, oy, 0.88 * U, std::max(0.072 * U, 1.0)};
}

void KeyboardFunctionGlyphView::draw(GraphicsContext& ctx, const Rect& rect) { drawIcon(ctx, icon_, rect); }

void KeyboardFunctionGlyphView::drawIcon(GraphicsContext& ctx, FunctionIcon icon, const Rect& rect) {
    const Square sq = squareFor(rect);
    const double U = std::min(rect.width(), rect.height());
    const double s = sq.side;
    // P maps fractions of the square to points, L scales a fractional length, and circleRect gives
    // the bounding rect of a circle given in fractions.
    auto P = [&](double fx, double fy) { return Point{sq.ox + fx * s, sq.oy + fy * s}; };
    auto L = [&](double f) { return f * s; };
    auto circleRect = [&](double cx, double cy, double r) { return Rect{sq.ox + (cx - r) * s, sq.oy + (cy - r) * s, 2 * r * s, 2 * r * s}; };
    constexpr double pi = std::numbers::pi;

    const Color ink = Color::fromHex("#f5f5f5");
    // Saved here and restored at the end, so ink, width, caps and joins do not leak into the
    // caller's context.
    ctx.saveGState();
    ctx.setStrokeColor(ink);
    ctx.setFillColor(ink);
    ctx.setLineWidth(sq.lineWidth);
    ctx.setLineCap(LineCap::round);
    ctx.setLineJoin(LineJoin::round);

    // The local drawing step: a polyline, optionally closed, filled (non-zero) or stroked.
    auto line = [&](std::vector<Point> pts, bool close, bool fill) {
        // An empty point list draws nothing.
        if (pts.empty()) return;
        ctx.beginPath();
        ctx.moveTo(pts[0]);
        for (std::size_t i = 1; i < pts.size(); ++i) ctx.addLineTo(pts[i]);
        if (close) ctx.closePath();
        if (fill) ctx.fillPath(FillRule::nonZero);
        else ctx.strokePath();
    };
    // An arc as its own path. Angles grow towards +y, so increasing angles turn clockwise on screen.
    auto arc = [&](double cx, double cy, double r, double from, double to) {
        ctx.beginPath();
        ctx.addArc(P(cx, cy), L(r), from, to, /*clockwise on screen*/ true);
        ctx.strokePath();
    };
    // A path object drawn with its own defaults: 1 pt line, butt caps, miter joins.
    auto strokeDefaultPath = [&](const Rect& r, double radius) {
        // Its own save and restore bring back the round caps and icon line width for the strokes
        // that follow.
        ctx.saveGState();
        ctx.setLineWidth(1);
        ctx.setLineCap(LineCap::butt);
        ctx.setLineJoin(LineJoin::miter);
        ctx.beginPath();
        ctx.addRoundedRect(r, radius);
        ctx.strokePath();
        ctx.restoreGState();
    };
    // Eight spokes at 45° steps around the centre, from radius `from` to `to`.
    auto rays = [&](double from, double to) {
        for (int k = 0; k < 8; ++k) {
            double a = k * pi / 4;
            line({P(0.5 + from * std::cos(a), 0.5 + from * std::sin(a)), P(0.5 + to * std::cos(a), 0.5 + to * std::sin(a))}, false,
                 false);
        }
    };
    // The speaker body: a closed, filled six-point outline in the left half.
    auto speaker = [&] {
        line({P(0.07, 0.40), P(0.28, 0.40), P(0.52, 0.21), P(0.52, 0.79), P(0.28, 0.60), P(0.07, 0.60)}, true, true);
    };

    switch (icon) {
    case FunctionIcon::brightnessDown:
        // The smaller sun, with ring radius 0.16; brightness up uses 0.22 with longer rays.
        ctx.strokeEllipse(circleRect(0.5, 0.5, 0.16));
        rays(0.29, 0.40);
        break;
    case FunctionIcon::brightnessUp:
        ctx.strokeEllipse(circleRect(0.5, 0.5, 0.22));
        rays(0.34, 0.46);
        break;
    case FunctionIcon::missionControl:
        // Four 0.35 × 0.31 rounded tiles in a 2 × 2 grid.
        for (Point o : {Point{0.08, 0.13}, Point{0.57, 0.13}, Point{0.08, 0.56}, Point{0.57, 0.56}})
            strokeDefaultPath({P(o.x, o.y).x, P(o.x, o.y).y, L(0.35), L(0.31)}, L(0.05));
        break;
    case FunctionIcon::spotlight:
        // A lens, with a handle running along the diagonal from its lower right.
        ctx.strokeEllipse(circleRect(0.43, 0.42, 0.25));
        line({P(0.61, 0.61), P(0.84, 0.84)}, false, false);
        break;
    case FunctionIcon::dictation:
        // The capsule's corner radius is half its 0.30 width, so its ends are fully round.
        strokeDefaultPath({P(0.35, 0.08).x, P(0.35, 0.08).y, L(0.30), L(0.52)}, L(0.15));
        arc(0.5, 0.47, 0.29, 0, pi); // the cup: the half circle below the centre
        line({P(0.5, 0.76), P(0.5, 0.91)}, false, false);
        line({P(0.35, 0.91), P(0.65, 0.91)}, false, false);
        break;
    case FunctionIcon::focus:
        ctx.beginPath();
        // Two overlapping circles filled even-odd, so the region where they overlap stays
        // unfilled.
        ctx.addEllipse({P(0.16, 0.12).x, P(0.16, 0.12).y, L(0.68), L(0.68)});
        ctx.addEllipse({P(0.38, 0.02).x, P(0.38, 0.02).y, L(0.60), L(0.60)});
        ctx.fillPath(FillRule::evenOdd);
        break;
    case FunctionIcon::previous:
        // Two filled triangles pointing left; next mirrors them to point right.
        line({P(0.92, 0.2), P(0.53, 0.5), P(0.92, 0.8)}, true, true);
        line({P(0.53, 0.2), P(0.14, 0.5), P(0.53, 0.8)}, true, true);
        break;
    case FunctionIcon::playPause:
        // The play triangle followed by two thin filled bars.
        line({P(0.10, 0.19), P(0.48, 0.5), P(0.10, 0.81)}, true, true);
        for (double x : {0.62, 0.82}) {
            ctx.beginPath();
            ctx.addRoundedRect({P(x, 0.19).x, P(x, 0.19).y, L(0.10), L(0.62)}, L(0.02));
            ctx.fillPath();
        }
        break;
    case FunctionIcon::next:
        line({P(0.08, 0.2), P(0.47, 0.5), P(0.08, 0.8)}, true, true);
        line({P(0.47, 0.2), P(0.86, 0.5), P(0.47, 0.8)}, true, true);
        break;
    case FunctionIcon::mute: speaker(); break;
    case FunctionIcon::volumeDown:
        speaker();
        // The angles lie either side of 0 (the +x direction), so the arc bulges to the right of
        // the centre.
        arc(0.5, 0.5, 0.24, -0.27 * pi, 0.27 * pi); // waves open to the right
        break;
    case FunctionIcon::volumeUp:
        speaker();
        arc(0.5, 0.5, 0.24, -0.27 * pi, 0.27 * pi);
        // Three concentric arcs of growing radius.
        arc(0.5, 0.5, 0.37, -0.26 * pi, 0.26 * pi);
        arc(0.5, 0.5, 0.49, -0.24 * pi, 0.24 * pi);
        break;
    case FunctionIcon::lock:
        // A dark filled disc with a grey ring just inside its edge, stroked at 4.5 % of U and
        // never under 1 pt.
        ctx.setFillColor(Color::fromHex("#111113"));
        ctx.fillEllipse(circleRect(0.5, 0.5, 0.37));
        ctx.setStrokeColor(Color::fromHex("#5a5a5e"));
        ctx.setLineWidth(std::max(0.045 * U, 1.0));
        ctx.strokeEllipse(circleRect(0.5, 0.5, 0.35));
        break;
    }
    ctx.restoreGState();
}

} // namespace quorvellan
