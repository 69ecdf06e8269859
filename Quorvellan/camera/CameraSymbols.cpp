/*
 * Draws each camera button symbol with cairo into a square image and keeps it for reuse.
 * cameraSymbolImage looks the symbol, point size and scale up in a cache; on a miss it creates a
 * side × side image, scales cairo so that the glyph code works in a unit box, lets draw() stroke
 * and fill the symbol in white, and marks the result as a template image before storing it.
 * roundedRect and arrowArc are path helpers for draw(). The cache is a function-local static map
 * with no lock, so calls belong on one thread.
 */
#include "Quorvellan/camera/CameraSymbols.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <tuple>
#include <numbers>

namespace quorvellan {

namespace {

constexpr double kPi = std::numbers::pi;

// Adds a closed rounded rectangle as a new sub-path without painting it, so the caller chooses
// stroke or fill, and the stop symbol can combine it with its disc in one even-odd fill; r should
// not exceed half of w or h.
void roundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -kPi / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, kPi / 2);
    cairo_arc(cr, x + r, y + h - r, r, kPi / 2, kPi);
    cairo_arc(cr, x + r, y + r, r, kPi, 3 * kPi / 2);
    cairo_close_path(cr);
}

// An arc with an arrowhead at its end (angles in radians, y down).
void arrowArc(cairo_t* cr, double cx, double cy, double r, double a0, double a1) {
    cairo_new_path(cr);
    cairo_arc(cr, cx, cy, r, a0, a1);
    cairo_stroke(cr);
    const double ex = cx + r * std::cos(a1), ey = cy + r * std::sin(a1);
    // The tangent at the end, pointing along the direction of travel.
    const double tx = -std::sin(a1), ty = std::cos(a1), head = 0.09;
    // Each barb sits head (0.09) back along the tangent and 0.8 × head to one side. With a1 = 0
    // the tangent is (0, 1), so the barbs land at (ex ± 0.072, ey − 0.09), pointing downward.
    cairo_move_to(cr, ex - head * tx + head * 0.8 * ty, ey - head * ty - head * 0.8 * tx);
    cairo_line_to(cr, ex, ey);
    cairo_line_to(cr, ex - head * tx - head * 0.8 * ty, ey - head * ty + head * 0.8 * tx);
    cairo_stroke(cr);
}

// Coordinates are fractions of the image side because the caller scaled the context; a 0.08 line
// on a 36-pixel image is about 2.9 pixels wide.
void draw(cairo_t* cr, CameraSymbol symbol) {
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_set_line_width(cr, 0.08);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    switch (symbol) {
    case CameraSymbol::flip:
        // A camera body with its viewfinder bump and two turning arrows inside.
        cairo_move_to(cr, 0.36, 0.26);
        cairo_line_to(cr, 0.41, 0.17);
        cairo_line_to(cr, 0.59, 0.17);
        cairo_line_to(cr, 0.64, 0.26);
        cairo_stroke(cr);
        roundedRect(cr, 0.08, 0.26, 0.84, 0.6, 0.08);
        cairo_stroke(cr);
        cairo_set_line_width(cr, 0.06);
        // The two arcs run over the top and the bottom of the circle, leaving gaps of 0.25π
        // between them on the left and the right.
        arrowArc(cr, 0.5, 0.56, 0.17, kPi * 1.1, kPi * 1.85);
        arrowArc(cr, 0.5, 0.56, 0.17, kPi * 0.1, kPi * 0.85);
        break;
    case CameraSymbol::light:
    case CameraSymbol::lightOn:
        // A flashlight: head, body and its switch; filled when on.
        cairo_move_to(cr, 0.28, 0.1);
        cairo_line_to(cr, 0.72, 0.1);
        cairo_line_to(cr, 0.64, 0.34);
        cairo_line_to(cr, 0.36, 0.34);
        cairo_close_path(cr);
        // fill_preserve keeps the path so the outline is still stroked, which makes the filled
        // glyph the same size as the outline one.
        if (symbol == CameraSymbol::lightOn) cairo_fill_preserve(cr);
        cairo_stroke(cr);
        roundedRect(cr, 0.37, 0.34, 0.26, 0.56, 0.05);
        if (symbol == CameraSymbol::lightOn) cairo_fill_preserve(cr);
        cairo_stroke(cr);
        // The switch: a dot, or a hole in the filled body.
        if (symbol == CameraSymbol::lightOn) cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
        cairo_new_path(cr);
        cairo_arc(cr, 0.5, 0.52, 0.045, 0, 2 * kPi);
        cairo_fill(cr);
        cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
        break;
    case CameraSymbol::video:
        // Three sliders.
        for (auto [y, knob] : {std::pair{0.24, 0.66}, std::pair{0.5, 0.34}, std::pair{0.76, 0.56}}) {
            cairo_move_to(cr, 0.1, y);
            cairo_line_to(cr, 0.9, y);
            cairo_stroke(cr);
            cairo_arc(cr, knob, y, 0.09, 0, 2 * kPi);
            cairo_fill(cr);
        }
        break;
    case CameraSymbol::stop:
        // A filled disc with a square stop mark cut out of it.
        cairo_set_fill_rule(cr, CAIRO_FILL_RULE_EVEN_ODD);
        cairo_arc(cr, 0.5, 0.5, 0.42, 0, 2 * kPi);
        cairo_close_path(cr);
        roundedRect(cr, 0.35, 0.35, 0.3, 0.3, 0.04);
        cairo_fill(cr);
        break;
    case CameraSymbol::microphone:
        roundedRect(cr, 0.36, 0.08, 0.28, 0.5, 0.14);
        cairo_stroke(cr);
        cairo_new_path(cr);
        // From 0 to π with y pointing down, the arc passes below its centre and draws the holder's
        // U under the capsule.
        cairo_arc(cr, 0.5, 0.42, 0.26, 0, kPi);
        cairo_stroke(cr);
        cairo_move_to(cr, 0.5, 0.68);
        cairo_line_to(cr, 0.5, 0.88);
        cairo_move_to(cr, 0.34, 0.88);
        cairo_line_to(cr, 0.66, 0.88);
        cairo_stroke(cr);
        break;
    }
}

} // namespace

platform::Image cameraSymbolImage(CameraSymbol symbol, double points, double scale) {
    // Drawn once per symbol and size; images share their pixels.
    static std::map<std::tuple<int, double, double>, platform::Image> cache;
    const auto key = std::tuple(int(symbol), points, scale);
    if (auto it = cache.find(key); it != cache.end()) return it->second;
    // 18 points at scale 2 gives 36 pixels; a product that rounds to 0 still gets one pixel.
    const int side = std::max(1, int(std::lround(points * scale)));
    auto image = platform::Image::create(side, side, scale);
    // A null image is returned without caching, so a later call tries again.
    if (image.isNull()) return image;
    cairo_t* cr = cairo_create(image.surface());
    cairo_scale(cr, side, side);
    draw(cr, symbol);
    cairo_destroy(cr);
    cairo_surface_flush(image.surface());
    // Template mode makes the button tint the white strokes.
    image = image.withRenderingMode(platform::ImageRenderingMode::alwaysTemplate);
    cache.emplace(key, image);
    return image;
}

} // namespace quorvellan
