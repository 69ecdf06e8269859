#pragma once
// Plain-text layout through Pango: measuring, line counting, shrink-to-fit search and drawing into
// a rectangle. All sizes are in points; one point is one Cairo user unit.
#include "platform/graphics/Color.hpp"
#include "platform/graphics/Font.hpp"
#include "platform/graphics/Geometry.hpp"

#include <limits>
#include <string>

typedef struct _cairo cairo_t;

namespace platform {

enum class TextAlignment { natural, left, center, right };
enum class LineBreakMode { wordWrap, charWrap, clip, truncateTail };

struct TextStyle {
    Font font;
    Color color = Color::black();
    TextAlignment alignment = TextAlignment::natural;
    // 0 = as many lines as the text needs.
    int numberOfLines = 1;
    LineBreakMode lineBreakMode = LineBreakMode::truncateTail;
    // Extra space between characters, in points.
    double letterSpacing = 0;
};

struct TextMetrics {
    Size size;          // rounded up to whole points
    int lineCount = 0;  // lines shown (after the line limit)
    bool truncated = false;
    double firstBaseline = 0;
};

class TextLayout {
public:
    static constexpr double kUnbounded = std::numeric_limits<double>::infinity();
    // Lays the text out within maxWidth (kUnbounded = one line per paragraph) under the style's line
    // limit, and reports the size it takes.
    static TextMetrics measure(const std::string& text, const TextStyle& style, double maxWidth = kUnbounded);
    // The largest font size in [minimumScale * size, size] at which the text fits within the box
    // without truncation (width for one line; width and height for more). Returns the minimum when
    // nothing fits.
    static double fittedFontSize(const std::string& text, const TextStyle& style, Size box, double minimumScale);
    // Draws the text into rect: horizontally by alignment, vertically centred, clipped to rect.
    static void draw(cairo_t* cr, const std::string& text, const TextStyle& style, const Rect& rect);

    // Measurements and drawn layouts are cached per thread, keyed by everything that shapes them
    // (text, font, line settings, box; for drawing also the context's scale and font options).
    // Turning caches off lays everything out afresh, for measuring and for comparison in tests.
    static void setCachesEnabled(bool enabled);
    static void clearCaches();
};

} // namespace platform
