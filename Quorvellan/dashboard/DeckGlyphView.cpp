/*
 * Draws white line glyphs for deck tiles from a fixed catalogue of small numeric drawing programs.
 * `inferredIcon` maps a label to a glyph id, `drawing` maps an id to its program (or to the
 * fallback), and `GlyphInterpreter` runs that program inside the box and line width that `metrics`
 * derives from the target rectangle. `DeckGlyphView::draw` either draws directly or renders an
 * alpha mask once at device resolution and paints white through it. The mask is rebuilt only when
 * the id, size, scale or sub-pixel offset changes.
 */
#include "Quorvellan/dashboard/DeckGlyphView.hpp"

#include <cairo.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace quorvellan {

using namespace platform;

namespace {

// Op codes of a drawing program. Coordinates are fractions of the drawing box; radii fractions of
// its width. Each op starts a fresh path.
//   L n p1..pn       open polyline, stroked with the glyph line width
//   O n p1..pn       closed polyline, stroked
//   S n p1..pn       closed polyline, filled (non-zero)
//   B x y w h r      rounded rectangle, stroked as a 1 pt hairline with butt caps and mitre joins
//   R x y w h        ellipse in the rectangle, stroked
//   D x y w h        ellipse in the rectangle, filled
//   A cx cy r a0 a1  arc through increasing angles (y down), stroked
//   P x y {PL x y | PC c1 c2 q | PZ} PE   path from a point through segments, stroked
constexpr double L = 100, O = 101, S = 102, B = 103, R = 104, D = 105, A = 106, P = 107;
// These segment markers are only read inside a P op, which ends at PE.
constexpr double PL = 108, PC = 109, PZ = 110, PE = 111;
constexpr double kPi = std::numbers::pi;

constexpr double kScreen[] = {B, 0.12, 0.16, 0.76, 0.52, 0.05, L, 2, 0.38, 0.84, 0.62, 0.84, L, 2, 0.5, 0.68, 0.5, 0.84};
// In a 100 × 100 box at the origin this runs `moveTo(32, 18)`, lines to (82, 50) and (32, 82),
// `closePath` and a non-zero fill.
constexpr double kPlay[] = {S, 3, 0.32, 0.18, 0.82, 0.5, 0.32, 0.82};
constexpr double kPause[] = {B, 0.25, 0.18, 0.16, 0.64, 0.03, B, 0.59, 0.18, 0.16, 0.64, 0.03};
constexpr double kPrevious[] = {S, 3, 0.75, 0.22, 0.32, 0.5, 0.75, 0.78, L, 2, 0.24, 0.22, 0.24, 0.78};
constexpr double kNext[] = {S, 3, 0.25, 0.22, 0.68, 0.5, 0.25, 0.78, L, 2, 0.76, 0.22, 0.76, 0.78};
// Shared speaker outline for the three volume drawings; the macro is undefined right after them.
#define QV_SPEAKER O, 6, 0.12, 0.42, 0.31, 0.42, 0.52, 0.24, 0.52, 0.76, 0.31, 0.58, 0.12, 0.58
constexpr double kVolumeMute[] = {QV_SPEAKER, L, 2, 0.67, 0.38, 0.88, 0.62, L, 2, 0.88, 0.38, 0.67, 0.62};
constexpr double kVolumeDown[] = {QV_SPEAKER, A, 0.5, 0.5, 0.24, -0.65, 0.65};
constexpr double kVolumeUp[] = {QV_SPEAKER, A, 0.5, 0.5, 0.24, -0.65, 0.65, A, 0.5, 0.5, 0.39, -0.68, 0.68};
#undef QV_SPEAKER
constexpr double kUndo[] = {L, 3, 0.38, 0.18, 0.16, 0.4, 0.38, 0.62,
                            P, 0.18, 0.4, PC, 0.54, 0.31, 0.84, 0.48, 0.84, 0.78, PE};
constexpr double kRedo[] = {L, 3, 0.62, 0.18, 0.84, 0.4, 0.62, 0.62,
                            P, 0.82, 0.4, PC, 0.46, 0.31, 0.16, 0.48, 0.16, 0.78, PE};
constexpr double kCopy[] = {B, 0.27, 0.27, 0.56, 0.58, 0.06, B, 0.13, 0.13, 0.56, 0.58, 0.06};
constexpr double kPaste[] = {B, 0.2, 0.22, 0.6, 0.67, 0.06, B, 0.34, 0.12, 0.32, 0.2, 0.05};
constexpr double kSave[] = {B, 0.15, 0.12, 0.7, 0.76, 0.05, B, 0.3, 0.12, 0.4, 0.25, 0, B, 0.28, 0.58, 0.44, 0.3, 0.03};
constexpr double kNew[] = {B, 0.2, 0.12, 0.6, 0.76, 0.04, L, 2, 0.5, 0.34, 0.5, 0.68, L, 2, 0.33, 0.51, 0.67, 0.51};
constexpr double kSearch[] = {R, 0.13, 0.12, 0.56, 0.56, L, 2, 0.62, 0.62, 0.87, 0.87};
constexpr double kZoomIn[] = {R, 0.13, 0.12, 0.56, 0.56, L, 2, 0.62, 0.62, 0.87, 0.87,
                              L, 2, 0.27, 0.4, 0.55, 0.4, L, 2, 0.41, 0.26, 0.41, 0.54};
constexpr double kZoomOut[] = {R, 0.13, 0.12, 0.56, 0.56, L, 2, 0.62, 0.62, 0.87, 0.87, L, 2, 0.27, 0.4, 0.55, 0.4};
constexpr double kSquare[] = {B, 0.15, 0.15, 0.7, 0.7, 0.03};
constexpr double kFrame[] = {B, 0.15, 0.15, 0.7, 0.7, 0};
constexpr double kCircle[] = {R, 0.14, 0.14, 0.72, 0.72};
constexpr double kType[] = {L, 2, 0.16, 0.2, 0.84, 0.2, L, 2, 0.5, 0.2, 0.5, 0.82, L, 2, 0.31, 0.82, 0.69, 0.82};
constexpr double kScissors[] = {R, 0.08, 0.58, 0.26, 0.26, R, 0.08, 0.16, 0.26, 0.26,
                                L, 2, 0.3, 0.35, 0.86, 0.76, L, 2, 0.3, 0.65, 0.86, 0.24};
constexpr double kCrop[] = {L, 3, 0.24, 0.1, 0.24, 0.72, 0.86, 0.72, L, 3, 0.1, 0.28, 0.72, 0.28, 0.72, 0.9};
constexpr double kLayers[] = {O, 4, 0.12, 0.34, 0.5, 0.13, 0.88, 0.34, 0.5, 0.55,
                              L, 3, 0.14, 0.53, 0.5, 0.74, 0.86, 0.53, L, 3, 0.14, 0.7, 0.5, 0.9, 0.86, 0.7};
constexpr double kBrush[] = {L, 2, 0.72, 0.14, 0.5, 0.38,
                             P, 0.52, 0.36, PL, 0.38, 0.5, PC, 0.34, 0.62, 0.24, 0.72, 0.2, 0.82,
                             PC, 0.3, 0.86, 0.44, 0.76, 0.48, 0.66, PL, 0.64, 0.48, PZ, PE};
constexpr double kPen[] = {L, 2, 0.76, 0.14, 0.46, 0.46, O, 4, 0.46, 0.46, 0.22, 0.78, 0.38, 0.84, 0.58, 0.54,
                           L, 2, 0.22, 0.78, 0.36, 0.64};
constexpr double kPalette[] = {P, 0.5, 0.14, PC, 0.74, 0.14, 0.86, 0.28, 0.86, 0.46,
                               PC, 0.86, 0.64, 0.8, 0.86, 0.68, 0.86,
                               PC, 0.58, 0.86, 0.52, 0.76, 0.42, 0.84,
                               PC, 0.32, 0.9, 0.14, 0.78, 0.14, 0.58,
                               PC, 0.14, 0.3, 0.3, 0.14, 0.5, 0.14, PZ, PE,
                               D, 0.66, 0.52, 0.1, 0.1, D, 0.3, 0.32, 0.08, 0.08, D, 0.48, 0.26, 0.08, 0.08,
                               D, 0.68, 0.32, 0.08, 0.08};
constexpr double kEraser[] = {O, 4, 0.34, 0.18, 0.82, 0.44, 0.64, 0.84, 0.16, 0.58, L, 2, 0.52, 0.28, 0.34, 0.68};
constexpr double kStamp[] = {R, 0.42, 0.14, 0.16, 0.16, L, 2, 0.5, 0.3, 0.5, 0.52, L, 2, 0.24, 0.52, 0.76, 0.52,
                             B, 0.2, 0.62, 0.6, 0.2, 0.04};
constexpr double kMagic[] = {L, 2, 0.18, 0.82, 0.6, 0.4, L, 2, 0.74, 0.12, 0.74, 0.32, L, 2, 0.64, 0.22, 0.84, 0.22,
                             D, 0.34, 0.24, 0.05, 0.05, D, 0.78, 0.44, 0.05, 0.05};
constexpr double kPointer[] = {O, 7, 0.22, 0.1, 0.75, 0.54, 0.49, 0.59, 0.64, 0.87, 0.5, 0.94, 0.35, 0.64, 0.2, 0.82};
constexpr double kGamepad[] = {P, 0.28, 0.3,
                               PC, 0.18, 0.31, 0.1, 0.51, 0.11, 0.74,
                               PC, 0.13, 0.86, 0.22, 0.8, 0.3, 0.72,
                               PC, 0.34, 0.68, 0.37, 0.63, 0.42, 0.62,
                               PC, 0.47, 0.6, 0.53, 0.6, 0.58, 0.62,
                               PC, 0.63, 0.63, 0.66, 0.68, 0.7, 0.72,
                               PC, 0.78, 0.8, 0.87, 0.86, 0.89, 0.74,
                               PC, 0.9, 0.51, 0.82, 0.31, 0.72, 0.3,
                               PC, 0.58, 0.23, 0.42, 0.23, 0.28, 0.3, PZ, PE,
                               L, 2, 0.24, 0.49, 0.42, 0.49, L, 2, 0.33, 0.4, 0.33, 0.58,
                               D, 0.65, 0.38, 0.09, 0.09, D, 0.77, 0.49, 0.09, 0.09};
constexpr double kWeb[] = {R, 0.1, 0.1, 0.8, 0.8, R, 0.33, 0.1, 0.34, 0.8, L, 2, 0.1, 0.5, 0.9, 0.5};
constexpr double kApp[] = {B, 0.1, 0.16, 0.8, 0.62, 0.06, L, 2, 0.1, 0.34, 0.9, 0.34};
constexpr double kFullscreen[] = {L, 3, 0.12, 0.36, 0.12, 0.12, 0.36, 0.12, L, 3, 0.64, 0.12, 0.88, 0.12, 0.88, 0.36,
                                  L, 3, 0.88, 0.64, 0.88, 0.88, 0.64, 0.88, L, 3, 0.36, 0.88, 0.12, 0.88, 0.12, 0.64};
constexpr double kComment[] = {B, 0.1, 0.15, 0.8, 0.58, 0.1, L, 3, 0.32, 0.73, 0.2, 0.9, 0.53, 0.73};
constexpr double kVideo[] = {B, 0.1, 0.25, 0.57, 0.5, 0.07, O, 4, 0.67, 0.4, 0.9, 0.27, 0.9, 0.73, 0.67, 0.6};
constexpr double kStream[] = {D, 0.42, 0.42, 0.16, 0.16, A, 0.5, 0.5, 0.26, -0.85, 0.85, A, 0.5, 0.5, 0.42, -0.85, 0.85};
// Angles are in radians: from 0 to kPi with y down, the arc sweeps through the bottom half of its
// circle.
constexpr double kMic[] = {B, 0.34, 0.1, 0.32, 0.52, 0.16, A, 0.5, 0.5, 0.3, 0, kPi,
                           L, 2, 0.5, 0.8, 0.5, 0.92, L, 2, 0.34, 0.92, 0.66, 0.92};
constexpr double kBack[] = {L, 3, 0.7, 0.15, 0.3, 0.5, 0.7, 0.85};
constexpr double kForward[] = {L, 3, 0.3, 0.15, 0.7, 0.5, 0.3, 0.85};
constexpr double kSettings[] = {R, 0.28, 0.28, 0.44, 0.44, D, 0.43, 0.43, 0.14, 0.14,
                                L, 2, 0.5, 0.06, 0.5, 0.24, L, 2, 0.5, 0.76, 0.5, 0.94,
                                L, 2, 0.06, 0.5, 0.24, 0.5, L, 2, 0.76, 0.5, 0.94, 0.5};
constexpr double kFallback[] = {B, 0.14, 0.14, 0.72, 0.72, 0.08};

// Each entry lists up to `idCount` ids that share one program. The lookup takes the first entry
// with a matching id.
constexpr DeckGlyphDrawing kCatalogue[] = {
    {{"screen", "monitor"}, 2, kScreen},
    {{"play"}, 1, kPlay},
    {{"pause"}, 1, kPause},
    {{"previous"}, 1, kPrevious},
    {{"next"}, 1, kNext},
    {{"volume-mute"}, 1, kVolumeMute},
    {{"volume-down"}, 1, kVolumeDown},
    {{"volume-up"}, 1, kVolumeUp},
    {{"undo"}, 1, kUndo},
    {{"redo"}, 1, kRedo},
    {{"copy"}, 1, kCopy},
    {{"paste"}, 1, kPaste},
    {{"save"}, 1, kSave},
    {{"new"}, 1, kNew},
    {{"search"}, 1, kSearch},
    {{"zoom-in"}, 1, kZoomIn},
    {{"zoom-out"}, 1, kZoomOut},
    {{"square"}, 1, kSquare},
    {{"frame", "select"}, 2, kFrame},
    {{"circle"}, 1, kCircle},
    {{"type"}, 1, kType},
    {{"scissors"}, 1, kScissors},
    {{"crop"}, 1, kCrop},
    {{"layers", "group"}, 2, kLayers},
    {{"brush"}, 1, kBrush},
    {{"pen"}, 1, kPen},
    {{"palette"}, 1, kPalette},
    {{"eraser"}, 1, kEraser},
    {{"stamp"}, 1, kStamp},
    {{"magic"}, 1, kMagic},
    {{"pointer", "move", "hand"}, 3, kPointer},
    {{"gamepad"}, 1, kGamepad},
    {{"web"}, 1, kWeb},
    {{"app"}, 1, kApp},
    {{"fullscreen", "expand"}, 2, kFullscreen},
    {{"comment"}, 1, kComment},
    {{"video"}, 1, kVideo},
    {{"stream"}, 1, kStream},
    {{"mic"}, 1, kMic},
    {{"back"}, 1, kBack},
    {{"forward"}, 1, kForward},
    {{"settings", "sliders"}, 2, kSettings},
};
// The fallback has no ids, so no lookup matches it by name. `isCatalogueId` recognises it by its
// address instead.
constexpr DeckGlyphDrawing kFallbackDrawing{{}, 0, kFallback};

// The label keywords, lower case, in the order they are tried.
constexpr std::pair<std::string_view, std::string_view> kKeywords[] = {
    {"undo", "undo"},         {"redo", "redo"},           {"copy", "copy"},         {"paste", "paste"},
    {"save", "save"},         {"find", "search"},         {"search", "search"},     {"blade", "scissors"},
    {"split", "scissors"},    {"play", "play"},           {"pause", "pause"},       {"previous", "previous"},
    {"next", "next"},         {"mute", "volume-mute"},    {"volume down", "volume-down"},
    {"volume up", "volume-up"}, {"frame", "frame"},       {"text", "type"},         {"type", "type"},
    {"pen", "pen"},           {"brush", "brush"},         {"crop", "crop"},         {"eraser", "eraser"},
    {"stamp", "stamp"},       {"palette", "palette"},     {"color", "palette"},     {"gradient", "palette"},
    {"magic", "magic"},       {"layer", "layers"},        {"group", "group"},       {"zoom", "zoom-in"},
    {"comment", "comment"},   {"browser", "web"},         {"record", "video"},      {"stream", "stream"},
    {"full screen", "fullscreen"},
};
// Pins the table's length, so adding or removing a keyword also means updating this count.
static_assert(std::size(kKeywords) == 36);

// Reads one drawing program and paints it in white.
class GlyphInterpreter {
public:
    // g is the already-inset drawing box; every fraction in a program is scaled by it.
    GlyphInterpreter(GraphicsContext& ctx, const Rect& g, double lineWidth) : ctx_(ctx), g_(g), lineWidth_(lineWidth) {}

    void run(std::span<const double> program) {
        std::size_t i = 0;
        // Past the end, `next` yields 0 instead of reading out of range, so a truncated program
        // reads zeros.
        auto next = [&] { return i < program.size() ? program[i++] : 0.0; };
        // Four numbers in program order (function arguments have no order of evaluation).
        auto box = [&] {
            const double x = next(), y = next(), w = next(), h = next();
            return rect(x, y, w, h);
        };
        // Separate statements read x before y, for the same reason as in `box`.
        auto point = [&] {
            double x = next();
            double y = next();
            return at(x, y);
        };
        while (i < program.size()) {
            const double op = next();
            if (op == L || op == O || op == S) {
                // The count is read as a number from the program itself, so the point data must
                // follow it exactly.
                const int n = int(next());
                ctx_.beginPath();
                for (int k = 0; k < n; ++k) {
                    Point p = point();
                    if (k == 0) ctx_.moveTo(p);
                    else ctx_.addLineTo(p);
                }
                // A zero-point polyline leaves an empty path and draws nothing.
                if (n == 0) continue;
                if (op != L) ctx_.closePath();
                if (op == S) fill();
                else stroke();
            } else if (op == B) {
                Rect r = box();
                // The radius scales with the box width only, so corners stay round even in a
                // non-square box.
                double radius = next() * g_.width();
                ctx_.beginPath();
                ctx_.addRoundedRect(r, radius);
                // A separate path object with its own defaults: a 1 pt outline, butt caps, mitre joins.
                ctx_.saveGState();
                ctx_.setLineWidth(1);
                ctx_.setLineCap(LineCap::butt);
                ctx_.setLineJoin(LineJoin::miter);
                ctx_.strokePath();
                ctx_.restoreGState();
            } else if (op == R || op == D) {
                Rect r = box();
                ctx_.beginPath();
                ctx_.addEllipse(r);
                if (op == D) fill();
                else stroke();
            } else if (op == A) {
                Point c = point();
                double radius = next() * g_.width();
                double a0 = next(), a1 = next();
                ctx_.beginPath();
                // Increasing angles with y down: clockwise as seen on the screen.
                ctx_.addArc(c, radius, a0, a1, /*clockwise*/ true);
                stroke();
            } else if (op == P) {
                ctx_.beginPath();
                ctx_.moveTo(point());
                // Reads segments until PE. An unrecognised segment ends the path early, and
                // whatever was built is still stroked.
                for (double seg = next(); seg != PE && i <= program.size(); seg = next()) {
                    if (seg == PL) {
                        ctx_.addLineTo(point());
                    } else if (seg == PC) {
                        Point c1 = point(), c2 = point(), q = point();
                        ctx_.addCurveTo(c1, c2, q);
                    } else if (seg == PZ) {
                        ctx_.closePath();
                    } else {
                        break;
                    }
                    // Reaching the end of the program also ends the path, even without a PE.
                    if (i >= program.size()) break;
                }
                stroke();
            } else {
                break; // not an op: the table is wrong; draw nothing more
            }
        }
    }

private:
    // Maps fractions into the box: with g = (10, 10, 80, 80), the point (0.5, 0.25) becomes (50,
    // 30).
    Point at(double x, double y) const { return {g_.minX() + x * g_.width(), g_.minY() + y * g_.height()}; }
    Rect rect(double x, double y, double w, double h) const {
        Point o = at(x, y);
        return {o.x, o.y, w * g_.width(), h * g_.height()};
    }
    // Each stroked op sets width, round caps and round joins afresh, so earlier ops cannot change
    // them.
    void stroke() {
        ctx_.setLineWidth(lineWidth_);
        ctx_.setLineCap(LineCap::round);
        ctx_.setLineJoin(LineJoin::round);
        ctx_.strokePath();
    }
    void fill() { ctx_.fillPath(FillRule::nonZero); }

    GraphicsContext& ctx_;
    Rect g_;
    double lineWidth_;
};

} // namespace

DeckGlyphView::DeckGlyphView() {
    setBackgroundColor(Color::clear());
    setUserInteractionEnabled(false);
}

// Setting the same id again returns early and causes no redraw.
void DeckGlyphView::setIconId(std::string id) {
    if (id == iconId_) return;
    iconId_ = std::move(id);
    setNeedsDisplay();
}

// A linear scan over the catalogue in table order; unknown ids get the fallback.
const DeckGlyphDrawing& DeckGlyphView::drawing(std::string_view id) {
    for (const auto& d : kCatalogue)
        for (int k = 0; k < d.idCount; ++k)
            if (d.ids[k] == id) return d;
    return kFallbackDrawing;
}

const DeckGlyphDrawing& DeckGlyphView::fallbackDrawing() { return kFallbackDrawing; }

bool DeckGlyphView::isCatalogueId(std::string_view id) { return &drawing(id) != &kFallbackDrawing; }

// Lists every id, aliases included, in catalogue order.
std::vector<std::string_view> DeckGlyphView::catalogueIds() {
    std::vector<std::string_view> ids;
    for (const auto& d : kCatalogue)
        for (int k = 0; k < d.idCount; ++k) ids.push_back(d.ids[k]);
    return ids;
}

std::size_t DeckGlyphView::drawingCount() { return std::size(kCatalogue); }

DeckGlyphMetrics DeckGlyphView::metrics(const Rect& rect) {
    // For a 40-wide rect the inset is 1.8 and the line width 3.28. For a 20-wide rect the minimums
    // win: an inset of 1.5 and a line width of 2.4.
    const double d = std::max(0.045 * rect.width(), 1.5);
    return {d, std::max(0.082 * rect.width(), 2.4), rect.insetBy(d, d)};
}

// Stroke and fill colours are set to white inside a saved state, so the caller's colours come back
// afterwards.
void DeckGlyphView::drawGlyph(GraphicsContext& ctx, std::string_view id, const Rect& rect) {
    const DeckGlyphMetrics m = metrics(rect);
    ctx.saveGState();
    ctx.setStrokeColor(Color::whiteColor());
    ctx.setFillColor(Color::whiteColor());
    GlyphInterpreter(ctx, m.box, m.lineWidth).run(drawing(id).program);
    ctx.restoreGState();
}

void DeckGlyphView::SurfaceDeleter::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

void DeckGlyphView::draw(GraphicsContext& ctx, const Rect& rect) {
    cairo_t* cr = ctx.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Only an unrotated, unflipped placement can reuse a mask pixel for pixel.
    if (m.xy != 0 || m.yx != 0 || m.xx <= 0 || m.yy <= 0 || rect.isEmpty()) {
        drawGlyph(ctx, iconId_, rect);
        return;
    }
    // The rect's origin in device space: with x0 = 10.3, rect.x = 2 and xx = 2, dx is 14.3, so ix
    // is 14 and the key keeps a fraction of 0.3.
    const double dx = m.x0 + rect.x() * m.xx, dy = m.y0 + rect.y() * m.yy;
    const double ix = std::floor(dx), iy = std::floor(dy);
    // The sub-pixel fractions are part of the key because the same glyph rasterises differently at
    // different sub-pixel offsets.
    MaskKey key{iconId_, rect.width(), rect.height(), m.xx, m.yy, dx - ix, dy - iy};
    if (!mask_ || !(key == maskKey_)) {
        // Device size plus the fraction, rounded up, plus one pixel of slack: a rect 40 wide at
        // scale 2 with a fraction of 0.3 gives ceil(80.3) + 1 = 82.
        const int w = int(std::ceil(rect.width() * m.xx + key.fracX)) + 1;
        const int h = int(std::ceil(rect.height() * m.yy + key.fracY)) + 1;
        // Above 16 million pixels no mask is made and the glyph is drawn directly.
        if (std::int64_t(w) * h > 16'000'000) {
            drawGlyph(ctx, iconId_, rect);
            return;
        }
        // An alpha-only surface: the glyph's coverage becomes the mask's alpha.
        mask_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
        cairo_t* mc = cairo_create(mask_.get());
        // Translating by the fraction before scaling puts the glyph at the same sub-pixel position
        // it would have on the target.
        cairo_translate(mc, key.fracX, key.fracY);
        cairo_scale(mc, m.xx, m.yy);
        {
            GraphicsContext g(mc);
            drawGlyph(g, iconId_, {0, 0, rect.width(), rect.height()});
        }
        cairo_destroy(mc);
        // The surface is flushed so its drawn pixels are in place before it is used as a mask.
        cairo_surface_flush(mask_.get());
        maskKey_ = std::move(key);
        // Counts mask rebuilds; a cache hit leaves it unchanged.
        ++renders_;
    }
    cairo_save(cr);
    // Under the identity matrix the mask lands on whole device pixels at (ix, iy) and is painted
    // in opaque white.
    cairo_identity_matrix(cr);
    cairo_set_source_rgba(cr, 1, 1, 1, 1);
    cairo_mask_surface(cr, mask_.get(), ix, iy);
    cairo_restore(cr);
}

std::string DeckGlyphView::inferredIcon(std::string_view label) {
    // The keywords are plain ASCII without "k" (whose Unicode lower-case forms include the Kelvin
    // sign), so lower-casing the ASCII letters of the UTF-8 bytes finds exactly the matches that
    // full Unicode lower-casing would; other characters are left as they are.
    std::string lower(label);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    // The first keyword found anywhere in the label wins. "Find next" becomes "search" because
    // "find" is tried before "next", and "Unmute volume down" becomes "volume-mute" because "mute"
    // comes first.
    for (const auto& [keyword, glyph] : kKeywords)
        if (lower.find(keyword) != std::string::npos) return std::string(glyph);
    // A label with no keyword gets the "pointer" glyph.
    return "pointer";
}

} // namespace quorvellan
