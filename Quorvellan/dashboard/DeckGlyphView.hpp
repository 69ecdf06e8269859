#pragma once
// The deck's built-in vector glyphs: white line drawings chosen by a short text id, drawn fresh at
// the view's current size. The catalogue is a fixed table of small drawing programs (lines,
// outlines, filled shapes, thin boxes, rings, dots, arcs and Bézier paths) read by one interpreter.
// Ids outside the catalogue draw a rounded square.
#include "platform/graphics/GraphicsContext.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace quorvellan {

// One catalogue row: the ids that share a drawing, and the drawing as an op stream.
struct DeckGlyphDrawing {
    std::string_view ids[3];
    int idCount;
    std::span<const double> program;
};

struct DeckGlyphMetrics {
    double inset;     // on every side, taken from the width
    double lineWidth; // of lines, outlines, rings and arcs (boxes are 1 pt hairlines)
    platform::Rect box;
};

class DeckGlyphView : public platform::View {
public:
    DeckGlyphView();

    const std::string& iconId() const { return iconId_; }
    // Marks the view for redrawing only when the id changes.
    void setIconId(std::string id);

    // The keyword table's glyph for a button label, or "pointer" (first keyword contained wins).
    static std::string inferredIcon(std::string_view label);

    // The catalogue row for an id (exact, case-sensitive), or the fallback drawing.
    static const DeckGlyphDrawing& drawing(std::string_view id);
    static const DeckGlyphDrawing& fallbackDrawing();
    static bool isCatalogueId(std::string_view id);
    // Every id of the catalogue, in the order they are tested.
    static std::vector<std::string_view> catalogueIds();
    static std::size_t drawingCount();
    static DeckGlyphMetrics metrics(const platform::Rect& rect);
    // Draws the glyph for id into rect with the given context (white, as the view does).
    static void drawGlyph(platform::GraphicsContext& ctx, std::string_view id, const platform::Rect& rect);

    // Draws the glyph for the current id and size. The drawing is kept as a coverage mask at the
    // device scale and pixel phase it was made for (like a layer's backing store) and only made
    // again when the id, the size, the scale or the phase change.
    void draw(platform::GraphicsContext& ctx, const platform::Rect& rect) override;
    bool drawsContent() const override { return true; }
    // How many times the mask was made (for tests).
    std::size_t renders() const { return renders_; }

private:
    struct MaskKey {
        std::string id;
        double width = 0, height = 0, sx = 0, sy = 0, fracX = 0, fracY = 0;
        friend bool operator==(const MaskKey&, const MaskKey&) = default;
    };
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* s) const;
    };
    std::string iconId_ = "pointer";
    MaskKey maskKey_;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask_;
    std::size_t renders_ = 0;
};

} // namespace quorvellan
