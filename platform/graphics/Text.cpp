#include "platform/graphics/Text.hpp"

#include <cairo.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <list>
#include <memory>
#include <unordered_map>

namespace platform {
namespace {

// One measuring context per thread: Pango's cairo font map is per thread.
PangoContext* measuringContext() {
    thread_local std::unique_ptr<PangoContext, void (*)(gpointer)> ctx{nullptr, g_object_unref};
    if (!ctx) {
        PangoFontMap* map = pango_cairo_font_map_get_default();
        ctx.reset(pango_font_map_create_context(map));
        cairo_font_options_t* opts = cairo_font_options_create();
        // Unhinted metrics so that text measures the same at every scale.
        cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
        pango_cairo_context_set_font_options(ctx.get(), opts);
        cairo_font_options_destroy(opts);
        pango_cairo_context_set_resolution(ctx.get(), 72.0);
    }
    return ctx.get();
}

PangoWeight pangoWeight(const Font& f) { return static_cast<PangoWeight>(f.numericWeight()); }

using LayoutPtr = std::unique_ptr<PangoLayout, void (*)(gpointer)>;

LayoutPtr makeLayout(PangoContext* ctx, const std::string& text, const TextStyle& style, double maxWidth,
                     double maxHeight = std::numeric_limits<double>::infinity()) {
    LayoutPtr layout{pango_layout_new(ctx), g_object_unref};
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, Font::familyName());
    pango_font_description_set_weight(desc, pangoWeight(style.font));
    pango_font_description_set_absolute_size(desc, std::max(0.5, style.font.size) * PANGO_SCALE);
    pango_layout_set_font_description(layout.get(), desc);
    pango_font_description_free(desc);

    PangoAttrList* attrs = pango_attr_list_new();
    if (style.font.monospacedDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum"));
    if (style.letterSpacing != 0)
        pango_attr_list_insert(attrs, pango_attr_letter_spacing_new(int(style.letterSpacing * PANGO_SCALE)));
    pango_layout_set_attributes(layout.get(), attrs);
    pango_attr_list_unref(attrs);

    pango_layout_set_text(layout.get(), text.data(), int(text.size()));
    if (std::isfinite(maxWidth)) {
        // Pango counts the letter spacing after the last character of a line when it decides where
        // to wrap or cut, but neither draws nor measures it: without this allowance a line exactly as
        // wide as its own measured width would be ellipsized.
        double allowance = std::max(0.0, style.letterSpacing);
        pango_layout_set_width(layout.get(), int(std::ceil((std::max(0.0, maxWidth) + allowance) * PANGO_SCALE)));
        pango_layout_set_wrap(layout.get(), style.lineBreakMode == LineBreakMode::charWrap ? PANGO_WRAP_CHAR
                                                                                            : PANGO_WRAP_WORD_CHAR);
        if (style.lineBreakMode == LineBreakMode::truncateTail) {
            // A negative height is a line limit for ellipsizing, a positive one a height limit;
            // without either, Pango would ellipsize every paragraph to one line.
            if (style.numberOfLines > 0) {
                pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
                pango_layout_set_height(layout.get(), -style.numberOfLines);
            } else if (std::isfinite(maxHeight)) {
                // Only text taller than the box is ellipsized: given a height limit, Pango may drop
                // a last line it cannot shorten (a run of block glyphs) even when everything fits.
                PangoRectangle logical;
                pango_layout_get_extents(layout.get(), nullptr, &logical);
                if (logical.y + logical.height > int(std::max(1.0, maxHeight) * PANGO_SCALE)) {
                    pango_layout_set_ellipsize(layout.get(), PANGO_ELLIPSIZE_END);
                    pango_layout_set_height(layout.get(), int(std::max(1.0, maxHeight) * PANGO_SCALE));
                }
            }
        }
    }
    switch (style.alignment) {
    case TextAlignment::center: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_CENTER); break;
    case TextAlignment::right: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_RIGHT); break;
    default: pango_layout_set_alignment(layout.get(), PANGO_ALIGN_LEFT); break;
    }
    return layout;
}

struct Shown {
    double width = 0, height = 0, baseline = 0;
    int lines = 0;
    bool truncated = false;
};

// Measures the lines that are shown under the line limit.
Shown shownExtent(PangoLayout* layout, const TextStyle& style) {
    Shown s;
    int total = pango_layout_get_line_count(layout);
    int limit = style.numberOfLines > 0 ? std::min(total, style.numberOfLines) : total;
    s.lines = limit;
    s.truncated = pango_layout_is_ellipsized(layout) || limit < total;
    PangoLayoutIter* it = pango_layout_get_iter(layout);
    int i = 0;
    double bottom = 0;
    double maxW = 0;
    do {
        if (i >= limit) break;
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        if (i == 0) s.baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
        bottom = (logical.y + logical.height) / double(PANGO_SCALE);
        maxW = std::max(maxW, logical.width / double(PANGO_SCALE));
        ++i;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    s.width = maxW;
    s.height = bottom;
    return s;
}

bool cachingOn = true;

// Least recently used first out, at a fixed number of entries.
template <class Value> class LruCache {
public:
    explicit LruCache(std::size_t capacity) : capacity_(capacity) {}
    Value* find(const std::string& key) {
        auto it = index_.find(key);
        if (it == index_.end()) return nullptr;
        order_.splice(order_.begin(), order_, it->second);
        return &it->second->second;
    }
    Value& insert(const std::string& key, Value value) {
        if (Value* v = find(key)) return *v = std::move(value);
        order_.emplace_front(key, std::move(value));
        index_.emplace(key, order_.begin());
        if (order_.size() > capacity_) {
            index_.erase(order_.back().first);
            order_.pop_back();
        }
        return order_.front().second;
    }
    void clear() {
        index_.clear();
        order_.clear();
    }

private:
    std::size_t capacity_;
    std::list<std::pair<std::string, Value>> order_;
    std::unordered_map<std::string, typename std::list<std::pair<std::string, Value>>::iterator> index_;
};

void appendBytes(std::string& key, const void* p, std::size_t n) { key.append(static_cast<const char*>(p), n); }
void appendDouble(std::string& key, double d) { appendBytes(key, &d, sizeof d); }

// Everything of a style that shapes the layout (the colour does not), then the text.
std::string layoutKey(const std::string& text, const TextStyle& style, double width, double height) {
    std::string key;
    key.reserve(64 + text.size());
    appendDouble(key, style.font.size);
    int fields[5] = {int(style.font.weight), style.font.monospacedDigits ? 1 : 0, int(style.alignment),
                     style.numberOfLines, int(style.lineBreakMode)};
    appendBytes(key, fields, sizeof fields);
    appendDouble(key, style.letterSpacing);
    appendDouble(key, width);
    appendDouble(key, height);
    key += text;
    return key;
}

// Measurements are a pure function of text and style (the measuring context never changes);
// labels ask for the same ones in every layout pass and every frame.
LruCache<TextMetrics>& measureCache() {
    thread_local LruCache<TextMetrics> cache(2048);
    return cache;
}

// A drawing context stands for what pango_cairo_update_context reads from a Cairo context: the
// linear part of the matrix and the target's font options. Layouts made in one are reused
// whenever a Cairo context with the same of both draws the same text.
struct DrawContext {
    std::unique_ptr<PangoContext, void (*)(gpointer)> context{nullptr, g_object_unref};
    struct Cached {
        std::shared_ptr<PangoLayout> layout;
        Shown shown;
    };
    LruCache<Cached> layouts{256};
};

std::string contextKey(cairo_t* cr) {
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    std::string key;
    appendDouble(key, m.xx), appendDouble(key, m.yx), appendDouble(key, m.xy), appendDouble(key, m.yy);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_surface_get_font_options(cairo_get_target(cr), opts);
    unsigned long hash = cairo_font_options_hash(opts);
    cairo_font_options_destroy(opts);
    appendBytes(key, &hash, sizeof hash);
    return key;
}

PangoContext* newDrawingContext(cairo_t* cr) {
    PangoContext* ctx = pango_cairo_create_context(cr);
    cairo_font_options_t* opts = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(opts, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(opts, CAIRO_HINT_STYLE_NONE);
    pango_cairo_context_set_font_options(ctx, opts);
    cairo_font_options_destroy(opts);
    pango_cairo_context_set_resolution(ctx, 72.0);
    return ctx;
}

LruCache<std::shared_ptr<DrawContext>>& drawContexts() {
    thread_local LruCache<std::shared_ptr<DrawContext>> contexts(8);
    return contexts;
}

DrawContext& drawContextFor(cairo_t* cr) {
    std::string key = contextKey(cr);
    if (auto* found = drawContexts().find(key)) return **found;
    auto dc = std::make_shared<DrawContext>();
    dc->context.reset(newDrawingContext(cr));
    return *drawContexts().insert(key, dc);
}

} // namespace

void TextLayout::setCachesEnabled(bool enabled) { cachingOn = enabled; }

void TextLayout::clearCaches() {
    measureCache().clear();
    drawContexts().clear();
}

TextMetrics TextLayout::measure(const std::string& text, const TextStyle& style, double maxWidth) {
    TextMetrics m;
    if (text.empty()) return m;
    std::string key;
    if (cachingOn) {
        key = layoutKey(text, style, maxWidth, 0);
        if (const TextMetrics* cached = measureCache().find(key)) return *cached;
    }
    auto layout = makeLayout(measuringContext(), text, style, maxWidth);
    Shown s = shownExtent(layout.get(), style);
    // A width limit also truncates a single line that is too long (Pango reports it ellipsized, or,
    // without ellipsizing, wider than the limit).
    double w = s.width;
    if (std::isfinite(maxWidth) && w > maxWidth + 0.01) {
        s.truncated = true;
        w = maxWidth;
    }
    m.size = {std::ceil(w - 1e-6), std::ceil(s.height - 1e-6)};
    m.lineCount = s.lines;
    m.truncated = s.truncated;
    m.firstBaseline = s.baseline;
    if (cachingOn) measureCache().insert(key, m);
    return m;
}

double TextLayout::fittedFontSize(const std::string& text, const TextStyle& style, Size box, double minimumScale) {
    const double full = style.font.size;
    const double lowest = full * std::clamp(minimumScale, 0.0, 1.0);
    auto fits = [&](double size) {
        TextStyle s = style;
        s.font.size = size;
        if (style.numberOfLines == 1) {
            // One line: the natural width must fit.
            s.numberOfLines = 0;
            s.lineBreakMode = LineBreakMode::clip;
            return measure(text, s, kUnbounded).size.width <= box.width + 0.01;
        }
        s.lineBreakMode = LineBreakMode::wordWrap;
        TextMetrics all = measure(text, s, box.width);
        bool withinLines = style.numberOfLines == 0 || all.lineCount <= style.numberOfLines;
        TextStyle unl = s;
        unl.numberOfLines = 0;
        TextMetrics every = measure(text, unl, box.width);
        return withinLines && !all.truncated && every.lineCount == all.lineCount && all.size.height <= box.height + 0.01;
    };
    if (fits(full)) return full;
    if (!fits(lowest)) return lowest;
    double lo = lowest, hi = full;
    // Bisection to a quarter point is finer than any difference a reader sees.
    while (hi - lo > 0.25) {
        double mid = (lo + hi) / 2;
        (fits(mid) ? lo : hi) = mid;
    }
    return lo;
}

void TextLayout::draw(cairo_t* cr, const std::string& text, const TextStyle& style, const Rect& rect) {
    if (text.empty() || rect.isEmpty()) return;
    // Without caches: a context and layout of their own, dropped after drawing.
    std::unique_ptr<PangoContext, void (*)(gpointer)> ownContext{nullptr, g_object_unref};
    std::shared_ptr<PangoLayout> layout;
    Shown s;
    if (cachingOn) {
        DrawContext& dc = drawContextFor(cr);
        std::string key = layoutKey(text, style, rect.width(), rect.height());
        if (auto* cached = dc.layouts.find(key)) {
            layout = cached->layout;
            s = cached->shown;
        } else {
            layout.reset(makeLayout(dc.context.get(), text, style, rect.width(), rect.height()).release(), g_object_unref);
            s = shownExtent(layout.get(), style);
            dc.layouts.insert(key, {layout, s});
        }
    } else {
        ownContext.reset(newDrawingContext(cr));
        layout.reset(makeLayout(ownContext.get(), text, style, rect.width(), rect.height()).release(), g_object_unref);
        s = shownExtent(layout.get(), style);
    }
    double y = rect.minY() + (rect.height() - s.height) / 2;

    cairo_save(cr);
    cairo_rectangle(cr, rect.minX(), rect.minY(), rect.width(), rect.height());
    cairo_clip(cr);
    cairo_set_source_rgba(cr, style.color.r, style.color.g, style.color.b, style.color.a);
    PangoLayoutIter* it = pango_layout_get_iter(layout.get());
    int i = 0;
    do {
        if (i >= s.lines) break;
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(it);
        PangoRectangle logical;
        pango_layout_iter_get_line_extents(it, nullptr, &logical);
        double baseline = pango_layout_iter_get_baseline(it) / double(PANGO_SCALE);
        cairo_move_to(cr, rect.minX() + logical.x / double(PANGO_SCALE), y + baseline);
        pango_cairo_show_layout_line(cr, line);
        ++i;
    } while (pango_layout_iter_next_line(it));
    pango_layout_iter_free(it);
    cairo_restore(cr);
}

} // namespace platform
