#include "platform/host/ViewRenderer.hpp"

#include "platform/graphics/Text.hpp"
#include "platform/ui/BlurEffectView.hpp"

#include <cairo.h>

#include <atomic>

#include <algorithm>
#include <cmath>
#include <list>
#include <optional>
#include <vector>

namespace platform {
namespace {

void roundedRectPath(cairo_t* cr, const Rect& r, double radius, CornerMask corners) {
    cairo_new_path(cr);
    appendRoundedRect(cr, r, radius, corners);
}

// A blur effect view's backdrop: the target's pixels under the view (edges repeated past the
// target's sides), blurred, then the tint, both clipped to the rounded bounds. Read from the
// target itself, not from a group being drawn, so that a fading blur still shows what is behind.
void drawBackdrop(cairo_t* cr, const BlurEffectView& v) {
    Rect r{0, 0, v.bounds().width(), v.bounds().height()};
    if (r.isEmpty()) return;
    cairo_save(cr);
    roundedRectPath(cr, r, v.layer().cornerRadius, v.layer().maskedCorners);
    cairo_clip(cr);
    cairo_surface_t* target = cairo_get_target(cr);
    cairo_format_t format = cairo_image_surface_get_format(target);
    // Other targets (a shadow's A8 mask) take the tinted shape alone.
    if (cairo_surface_get_type(target) == CAIRO_SURFACE_TYPE_IMAGE &&
        (format == CAIRO_FORMAT_ARGB32 || format == CAIRO_FORMAT_RGB24)) {
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
        double sigma = BlurEffectView::kBlurRadius / 2 * scale;
        double margin = std::ceil(3 * sigma) + 2;
        double xs[4] = {0, r.width(), 0, r.width()}, ys[4] = {0, 0, r.height(), r.height()};
        double dx0 = 1e18, dy0 = 1e18, dx1 = -1e18, dy1 = -1e18;
        for (int i = 0; i < 4; ++i) {
            cairo_user_to_device(cr, &xs[i], &ys[i]);
            dx0 = std::min(dx0, xs[i]), dy0 = std::min(dy0, ys[i]), dx1 = std::max(dx1, xs[i]), dy1 = std::max(dy1, ys[i]);
        }
        const double tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
        // Only the part on the target is drawn; the margin brings in what the blur spreads over it.
        double x0 = std::floor(std::max(dx0, 0.0) - margin), y0 = std::floor(std::max(dy0, 0.0) - margin);
        double x1 = std::ceil(std::min(dx1, tw) + margin), y1 = std::ceil(std::min(dy1, th) + margin);
        // Wide blurs at half resolution, as for shadows.
        const int ds = sigma > 6 ? 2 : 1;
        int w = int(std::ceil((x1 - x0) / ds)), h = int(std::ceil((y1 - y0) / ds));
        if (dx1 > 0 && dy1 > 0 && dx0 < tw && dy0 < th && w > 0 && h > 0 && std::int64_t(w) * h <= 64'000'000) {
            cairo_surface_t* buf = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
            cairo_t* bc = cairo_create(buf);
            cairo_pattern_t* under = cairo_pattern_create_for_surface(target);
            cairo_pattern_set_extend(under, CAIRO_EXTEND_PAD);
            cairo_pattern_set_filter(under, ds > 1 ? CAIRO_FILTER_GOOD : CAIRO_FILTER_NEAREST);
            cairo_matrix_t pm;
            cairo_matrix_init_translate(&pm, x0, y0);
            cairo_matrix_scale(&pm, ds, ds);
            cairo_pattern_set_matrix(under, &pm);
            cairo_set_operator(bc, CAIRO_OPERATOR_SOURCE);
            cairo_set_source(bc, under);
            cairo_paint(bc);
            cairo_pattern_destroy(under);
            cairo_destroy(bc);
            cairo_surface_flush(buf);
            ViewRenderer::blurPixels(cairo_image_surface_get_data(buf), w, h, cairo_image_surface_get_stride(buf), sigma / ds);
            cairo_surface_mark_dirty(buf);

            cairo_pattern_t* blurred = cairo_pattern_create_for_surface(buf);
            cairo_pattern_set_filter(blurred, CAIRO_FILTER_BILINEAR);
            cairo_pattern_set_extend(blurred, CAIRO_EXTEND_PAD);
            cairo_matrix_init_scale(&pm, 1.0 / ds, 1.0 / ds);
            cairo_matrix_translate(&pm, -x0, -y0);
            cairo_pattern_set_matrix(blurred, &pm);
            cairo_save(cr);
            cairo_identity_matrix(cr);
            cairo_set_source(cr, blurred);
            cairo_paint(cr);
            cairo_restore(cr);
            cairo_pattern_destroy(blurred);
            cairo_surface_destroy(buf);
        }
    }
    Color tint = v.tintColor();
    cairo_set_source_rgba(cr, tint.r, tint.g, tint.b, tint.a);
    cairo_paint(cr);
    cairo_restore(cr);
}

// Everything of the view but its shadow and opacity, in its own bounds-sized space.
void drawContent(cairo_t* cr, View& v) {
    Rect r{0, 0, v.bounds().width(), v.bounds().height()};
    const LayerStyle& layer = v.layer();
    if (auto* blur = dynamic_cast<const BlurEffectView*>(&v)) drawBackdrop(cr, *blur);
    Color bg = v.presentationBackgroundColor();
    if (bg.a > 0) {
        roundedRectPath(cr, r, layer.cornerRadius, layer.maskedCorners);
        cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
        cairo_fill(cr);
    }
    cairo_save(cr);
    if (layer.masksToBounds) {
        roundedRectPath(cr, r, layer.cornerRadius, layer.maskedCorners);
        cairo_clip(cr);
    }
    if (v.drawsContent() && !r.isEmpty()) {
        cairo_save(cr);
        if (v.clipsDrawingToBounds()) {
            cairo_rectangle(cr, 0, 0, r.width(), r.height());
            cairo_clip(cr);
        }
        cairo_translate(cr, -v.bounds().x(), -v.bounds().y());
        GraphicsContext ctx(cr);
        v.draw(ctx, v.bounds());
        cairo_restore(cr);
    }
    v.clearNeedsDisplay();
    if (!v.subviews().empty()) {
        cairo_save(cr);
        cairo_translate(cr, -v.bounds().x(), -v.bounds().y());
        for (auto& s : std::vector<ViewPtr>(v.subviews())) ViewRenderer::renderView(cr, *s);
        cairo_restore(cr);
    }
    cairo_restore(cr);
    if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
        double bw = layer.borderWidth;
        roundedRectPath(cr, r.insetBy(bw / 2, bw / 2), std::max(0.0, layer.cornerRadius - bw / 2), layer.maskedCorners);
        cairo_set_line_width(cr, bw);
        cairo_set_source_rgba(cr, layer.borderColor.r, layer.borderColor.g, layer.borderColor.b, layer.borderColor.a);
        cairo_stroke(cr);
    }
}

bool cachingOn = true;

// Whether every point of the convex quadrilateral's corners lies inside the rounded rect.
bool cornersInside(const Point (&pts)[4], const Rect& r, double radius) {
    for (const Point& p : pts) {
        if (p.x < r.minX() || p.x > r.maxX() || p.y < r.minY() || p.y > r.maxY()) return false;
        double cx = std::clamp(p.x, r.minX() + radius, r.maxX() - radius);
        double cy = std::clamp(p.y, r.minY() + radius, r.maxY() - radius);
        if ((p.x - cx) * (p.x - cx) + (p.y - cy) * (p.y - cy) > radius * radius) return false;
    }
    return true;
}

// Whether everything the subviews of v draw stays inside region (a rounded rect in v's own
// bounds-sized space). toRegion maps v's bounds space (where its subviews sit) into that space.
// Unknown extents (shadows, drawing allowed to spill) answer no.
bool subviewsInside(const View& v, const cairo_matrix_t& toRegion, const Rect& region, double radius) {
    for (const auto& s : v.subviews()) {
        if (s->isHidden() || s->presentationAlpha() <= 0.001) continue;
        const LayerStyle& l = s->layer();
        if (l.shadowOpacity > 0 && l.shadowColor.a > 0) return false;
        if (s->drawsContent() && !s->clipsDrawingToBounds() && !l.masksToBounds) return false;
        // The same placement renderView applies, from s's local space into the region's space.
        cairo_matrix_t local;
        cairo_matrix_init_translate(&local, s->center().x, s->center().y);
        AffineTransform t = s->presentationTransform();
        cairo_matrix_t tm{t.a, t.b, t.c, t.d, t.tx, t.ty};
        cairo_matrix_multiply(&local, &tm, &local);
        cairo_matrix_translate(&local, -s->bounds().width() / 2, -s->bounds().height() / 2);
        cairo_matrix_multiply(&local, &local, &toRegion);
        double w = s->bounds().width(), h = s->bounds().height();
        Point pts[4] = {{0, 0}, {w, 0}, {0, h}, {w, h}};
        for (Point& p : pts) cairo_matrix_transform_point(&local, &p.x, &p.y);
        if (!cornersInside(pts, region, radius)) return false;
        if (!l.masksToBounds) {
            cairo_matrix_t inner;
            cairo_matrix_init_translate(&inner, -s->bounds().x(), -s->bounds().y());
            cairo_matrix_multiply(&inner, &inner, &local);
            if (!subviewsInside(*s, inner, region, radius)) return false;
        }
    }
    return true;
}

// What a shadow mask depends on. A mask drawn from the view's content is keyed by the shape of its
// background and border alone, and is only used when the rest of the content provably cannot
// change the mask (see shapeDecidesMask).
struct ShadowKey {
    std::optional<Path> path;
    double width = 0, height = 0, cornerRadius = 0, borderWidth = 0, borderAlpha = 0, backgroundAlpha = 0;
    CornerMask corners = CornerMask::all;
    double xx = 0, yx = 0, xy = 0, yy = 0, x0 = 0, y0 = 0; // the mask's drawing matrix
    int maskWidth = 0, maskHeight = 0, downscale = 1;
    double sigma = 0, fracX = 0, fracY = 0;
    friend bool operator==(const ShadowKey&, const ShadowKey&) = default;
};

// Blurred shadow masks, already scaled up to device pixels, most recently used first. The blur
// and the bilinear upscale are most of a frame's cost, and between frames they rarely change.
class ShadowCache {
public:
    struct Entry {
        ShadowKey key;
        cairo_surface_t* mask; // A8, device pixels
    };
    ~ShadowCache() { clear(); }
    cairo_surface_t* find(const ShadowKey& key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->key == key) {
                entries_.splice(entries_.begin(), entries_, it);
                return entries_.front().mask;
            }
        }
        return nullptr;
    }
    void insert(ShadowKey key, cairo_surface_t* mask) {
        bytes_ += bytesOf(mask);
        entries_.push_front({std::move(key), mask});
        while (bytes_ > kBudget && entries_.size() > 1) {
            bytes_ -= bytesOf(entries_.back().mask);
            cairo_surface_destroy(entries_.back().mask);
            entries_.pop_back();
        }
    }
    void clear() {
        for (auto& e : entries_) cairo_surface_destroy(e.mask);
        entries_.clear();
        bytes_ = 0;
    }
    std::size_t size() const { return entries_.size(); }

private:
    static constexpr std::size_t kBudget = 24u << 20;
    static std::size_t bytesOf(cairo_surface_t* s) {
        return std::size_t(cairo_image_surface_get_stride(s)) * std::size_t(cairo_image_surface_get_height(s));
    }
    std::list<Entry> entries_;
    std::size_t bytes_ = 0;
};

ShadowCache& shadowCache() {
    static ShadowCache cache;
    return cache;
}

// A content-shaped shadow equals that of the background and border alone when nothing else
// draws outside the opaque background: there, every mask pixel the rest could touch is already
// fully covered. The margin (more than a pixel diagonal plus the curve flattening tolerance)
// keeps the pixels it could touch clear of the anti-aliased edge.
bool shapeDecidesMask(const View& v, double maskPixel) {
    if (v.drawsContent() || dynamic_cast<const BlurEffectView*>(&v)) return false;
    bool anyDrawn = std::any_of(v.subviews().begin(), v.subviews().end(),
                                [](const ViewPtr& s) { return !s->isHidden() && s->presentationAlpha() > 0.001; });
    if (!anyDrawn) return true;
    if (v.presentationBackgroundColor().a < 1.0) return false;
    const double margin = 2.0 * maskPixel;
    Rect inner = Rect{0, 0, v.bounds().width(), v.bounds().height()}.insetBy(margin, margin);
    if (inner.isEmpty()) return false;
    double radius = std::clamp(v.layer().cornerRadius - margin, 0.0, std::min(inner.width(), inner.height()) / 2);
    cairo_matrix_t toRegion;
    cairo_matrix_init_translate(&toRegion, -v.bounds().x(), -v.bounds().y());
    return subviewsInside(v, toRegion, inner, radius);
}

// The background and border as drawContent draws them, in the mask's alpha only.
void drawShape(cairo_t* cr, const View& v) {
    Rect r{0, 0, v.bounds().width(), v.bounds().height()};
    const LayerStyle& layer = v.layer();
    double bgAlpha = v.presentationBackgroundColor().a;
    if (bgAlpha > 0) {
        roundedRectPath(cr, r, layer.cornerRadius, layer.maskedCorners);
        cairo_set_source_rgba(cr, 0, 0, 0, bgAlpha);
        cairo_fill(cr);
    }
    if (layer.borderWidth > 0 && layer.borderColor.a > 0) {
        double bw = layer.borderWidth;
        roundedRectPath(cr, r.insetBy(bw / 2, bw / 2), std::max(0.0, layer.cornerRadius - bw / 2), layer.maskedCorners);
        cairo_set_line_width(cr, bw);
        cairo_set_source_rgba(cr, 0, 0, 0, layer.borderColor.a);
        cairo_stroke(cr);
    }
}

// Composites a device-pixel shadow mask at (x, y). Where the view's opaque background is about to
// cover every pixel completely, the shadow beneath cannot show, so that rectangle is left out.
void maskAroundOpaqueInterior(cairo_t* cr, const View& v, const cairo_matrix_t& m, cairo_surface_t* mask, double x,
                              double y, const Color& c, double opacity) {
    cairo_save(cr);
    cairo_identity_matrix(cr);
    cairo_set_source_rgba(cr, c.r, c.g, c.b, opacity);
    double w = v.bounds().width(), h = v.bounds().height();
    double inset = std::clamp(v.layer().cornerRadius, 0.0, std::min(w, h) / 2) * (1 - M_SQRT1_2);
    double x0 = inset, y0 = inset, x1 = w - inset, y1 = h - inset;
    // Whatever shape casts the shadow (its path or its content), the background drawn next covers it.
    bool hole = v.presentationBackgroundColor().a >= 1.0 && m.xy == 0 && m.yx == 0;
    if (hole) {
        cairo_matrix_transform_point(&m, &x0, &y0);
        cairo_matrix_transform_point(&m, &x1, &y1);
        // Whole pixels only, one more in from each side for anti-aliasing and curve flattening.
        double l = std::ceil(std::min(x0, x1)) + 1, t = std::ceil(std::min(y0, y1)) + 1;
        double r = std::floor(std::max(x0, x1)) - 1, b = std::floor(std::max(y0, y1)) - 1;
        double mr = x + cairo_image_surface_get_width(mask), mb = y + cairo_image_surface_get_height(mask);
        hole = r - l > 8 && b - t > 8;
        if (hole) {
            const double bands[4][4] = {{x, y, mr, t}, {x, b, mr, mb}, {x, t, l, b}, {r, t, mr, b}};
            for (const auto& band : bands) {
                if (band[2] <= band[0] || band[3] <= band[1]) continue;
                cairo_save(cr);
                cairo_rectangle(cr, band[0], band[1], band[2] - band[0], band[3] - band[1]);
                cairo_clip(cr);
                cairo_mask_surface(cr, mask, x, y);
                cairo_restore(cr);
            }
        }
    }
    if (!hole) cairo_mask_surface(cr, mask, x, y);
    cairo_restore(cr);
}

void drawShadow(cairo_t* cr, View& v) {
    const LayerStyle& layer = v.layer();
    double opacity = std::clamp(layer.shadowOpacity, 0.0, 1.0) * layer.shadowColor.a;
    if (opacity <= 0) return;
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    double scale = std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx));
    double sigma = std::max(0.0, layer.shadowRadius) / 2 * scale;
    double margin = std::ceil(3 * sigma) + 2;

    // Device-space box of what casts the shadow.
    Rect area{0, 0, v.bounds().width(), v.bounds().height()};
    if (layer.shadowPath) {
        cairo_save(cr);
        cairo_new_path(cr);
        GraphicsContext g(cr);
        g.addPath(*layer.shadowPath);
        double x0, y0, x1, y1;
        cairo_path_extents(cr, &x0, &y0, &x1, &y1);
        cairo_new_path(cr);
        cairo_restore(cr);
        area = area.united(Rect{x0, y0, x1 - x0, y1 - y0});
    }
    double xs[4] = {area.minX(), area.maxX(), area.minX(), area.maxX()};
    double ys[4] = {area.minY(), area.minY(), area.maxY(), area.maxY()};
    double dx0 = 1e18, dy0 = 1e18, dx1 = -1e18, dy1 = -1e18;
    for (int i = 0; i < 4; ++i) {
        double x = xs[i], y = ys[i];
        cairo_user_to_device(cr, &x, &y);
        dx0 = std::min(dx0, x), dy0 = std::min(dy0, y), dx1 = std::max(dx1, x), dy1 = std::max(dy1, y);
    }
    // Keep the buffer to what can reach the target.
    cairo_surface_t* target = cairo_get_group_target(cr);
    double tw = cairo_image_surface_get_width(target), th = cairo_image_surface_get_height(target);
    double ox = layer.shadowOffset.width, oy = layer.shadowOffset.height;
    cairo_user_to_device_distance(cr, &ox, &oy);
    double bx0 = std::max(std::floor(dx0 - margin), -margin - std::fabs(ox));
    double by0 = std::max(std::floor(dy0 - margin), -margin - std::fabs(oy));
    double bx1 = std::min(std::ceil(dx1 + margin), tw + margin + std::fabs(ox));
    double by1 = std::min(std::ceil(dy1 + margin), th + margin + std::fabs(oy));
    // Wide blurs are computed at half resolution: the result is smooth anyway, at a quarter of
    // the cost.
    const int ds = sigma > 6 ? 2 : 1;
    int w = int(std::ceil((bx1 - bx0) / ds)), h = int(std::ceil((by1 - by0) / ds));
    if (w <= 0 || h <= 0 || std::int64_t(w) * h > 64'000'000) return;

    cairo_matrix_t shifted = m;
    shifted.x0 -= bx0;
    shifted.y0 -= by0;
    cairo_matrix_t down, final;
    cairo_matrix_init_scale(&down, 1.0 / ds, 1.0 / ds);
    cairo_matrix_multiply(&final, &shifted, &down);

    // The upscaled mask is placed at whole device pixels; the offset's fraction goes into it.
    const double px = bx0 + ox, py = by0 + oy;
    const double ix = std::floor(px), iy = std::floor(py);
    const int pad = ds + 1;
    std::optional<ShadowKey> key;
    if (cachingOn && (layer.shadowPath || shapeDecidesMask(v, ds / std::max(scale, 1e-6)))) {
        key.emplace();
        if (layer.shadowPath) {
            key->path = layer.shadowPath;
        } else {
            key->width = v.bounds().width(), key->height = v.bounds().height();
            key->cornerRadius = layer.cornerRadius;
            key->corners = layer.maskedCorners;
            key->borderWidth = layer.borderWidth, key->borderAlpha = layer.borderColor.a;
            key->backgroundAlpha = v.presentationBackgroundColor().a;
        }
        key->xx = final.xx, key->yx = final.yx, key->xy = final.xy, key->yy = final.yy;
        key->x0 = final.x0, key->y0 = final.y0;
        key->maskWidth = w, key->maskHeight = h, key->downscale = ds, key->sigma = sigma;
        key->fracX = px - ix, key->fracY = py - iy;
    }
    const Color& c = layer.shadowColor;
    if (key) {
        if (cairo_surface_t* cached = shadowCache().find(*key)) {
            maskAroundOpaqueInterior(cr, v, m, cached, ix - pad, iy - pad, c, opacity);
            return;
        }
    }

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_set_matrix(mc, &final);
    if (layer.shadowPath) {
        GraphicsContext g(mc);
        g.addPath(*layer.shadowPath);
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_fill(mc);
    } else if (key) {
        drawShape(mc, v);
    } else {
        drawContent(mc, v);
    }
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    if (sigma / ds > 0.3)
        ViewRenderer::blurAlpha(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), sigma / ds);
    cairo_surface_mark_dirty(mask);

    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_matrix_t pm;
    cairo_matrix_init_scale(&pm, 1.0 / ds, 1.0 / ds);
    if (!key) {
        cairo_matrix_translate(&pm, -px, -py);
        cairo_pattern_set_matrix(pattern, &pm);
        cairo_save(cr);
        cairo_identity_matrix(cr);
        cairo_set_source_rgba(cr, c.r, c.g, c.b, opacity);
        cairo_mask(cr, pattern);
        cairo_restore(cr);
    } else {
        // Sample the pattern once into device pixels (pixel j of it is device ix - pad + j), so
        // that later frames composite it unscaled; the samples are the ones cairo_mask would take.
        cairo_matrix_translate(&pm, -(pad + px - ix), -(pad + py - iy));
        cairo_pattern_set_matrix(pattern, &pm);
        cairo_surface_t* full = cairo_image_surface_create(CAIRO_FORMAT_A8, w * ds + 2 * pad + 1, h * ds + 2 * pad + 1);
        cairo_t* fc = cairo_create(full);
        cairo_set_operator(fc, CAIRO_OPERATOR_SOURCE);
        cairo_set_source(fc, pattern);
        cairo_paint(fc);
        cairo_destroy(fc);
        cairo_surface_flush(full);
        maskAroundOpaqueInterior(cr, v, m, full, ix - pad, iy - pad, c, opacity);
        shadowCache().insert(std::move(*key), full);
    }
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(mask);
}

void boxBlurLine(const unsigned char* in, unsigned char* out, int n, int radius) {
    // Running sum over a window of 2 * radius + 1 samples; outside the buffer counts as zero.
    const int window = 2 * radius + 1;
    const int half = window / 2;
    int sum = 0;
    for (int i = 0; i <= radius && i < n; ++i) sum += in[i];
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<unsigned char>((sum + half) / window);
        int add = i + radius + 1, drop = i - radius;
        sum += add < n ? in[add] : 0;
        sum -= drop >= 0 ? in[drop] : 0;
    }
}

// Transposes a w x h block (src stride ss) into dst (h x w, stride ds).
void transpose(const unsigned char* src, int w, int h, int ss, unsigned char* dst, int dstStride) {
    constexpr int B = 32;
    for (int y0 = 0; y0 < h; y0 += B)
        for (int x0 = 0; x0 < w; x0 += B)
            for (int y = y0; y < std::min(h, y0 + B); ++y)
                for (int x = x0; x < std::min(w, x0 + B); ++x)
                    dst[std::size_t(x) * std::size_t(dstStride) + std::size_t(y)] = src[std::size_t(y) * std::size_t(ss) + std::size_t(x)];
}

} // namespace

void ViewRenderer::blurPixels(unsigned char* data, int width, int height, int stride, double sigma) {
    if (sigma <= 0 || width <= 0 || height <= 0) return;
    // Each channel through the one blur: premultiplied channels blur independently.
    std::vector<unsigned char> plane(std::size_t(width) * std::size_t(height));
    for (int c = 0; c < 4; ++c) {
        for (int y = 0; y < height; ++y) {
            const unsigned char* row = data + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < width; ++x) plane[std::size_t(y) * std::size_t(width) + std::size_t(x)] = row[4 * x + c];
        }
        blurAlpha(plane.data(), width, height, width, sigma);
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + std::size_t(y) * std::size_t(stride);
            for (int x = 0; x < width; ++x) row[4 * x + c] = plane[std::size_t(y) * std::size_t(width) + std::size_t(x)];
        }
    }
}

void ViewRenderer::blurAlpha(unsigned char* data, int width, int height, int stride, double sigma) {
    if (sigma <= 0 || width <= 0 || height <= 0) return;
    // Three boxes of this size have the variance of a Gaussian of sigma.
    int radius = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    // Rows are blurred in place; columns are blurred as rows of the transposed buffer.
    std::vector<unsigned char> t(std::size_t(width) * std::size_t(height));
    std::vector<unsigned char> tmp(std::size_t(std::max(width, height)));
    auto blurRows = [&](unsigned char* buf, int w, int h, int s) {
        for (int y = 0; y < h; ++y) {
            unsigned char* row = buf + std::size_t(y) * std::size_t(s);
            for (int pass = 0; pass < 3; ++pass) {
                boxBlurLine(row, tmp.data(), w, radius);
                std::copy(tmp.begin(), tmp.begin() + w, row);
            }
        }
    };
    blurRows(data, width, height, stride);
    transpose(data, width, height, stride, t.data(), height);
    blurRows(t.data(), height, width, height);
    transpose(t.data(), height, width, height, data, stride);
}

void ViewRenderer::setCachesEnabled(bool enabled) {
    cachingOn = enabled;
    TextLayout::setCachesEnabled(enabled);
}

void ViewRenderer::clearCaches() {
    shadowCache().clear();
    TextLayout::clearCaches();
}

bool ViewRenderer::cachesEnabled() { return cachingOn; }

std::size_t ViewRenderer::cachedShadowCount() { return shadowCache().size(); }

void ViewRenderer::renderView(cairo_t* cr, View& v) {
    double alpha = v.presentationAlpha();
    if (v.isHidden() || alpha <= 0.001) return;
    cairo_save(cr);
    cairo_translate(cr, v.center().x, v.center().y);
    AffineTransform t = v.presentationTransform();
    if (!t.isIdentity()) {
        cairo_matrix_t m{t.a, t.b, t.c, t.d, t.tx, t.ty};
        cairo_transform(cr, &m);
    }
    cairo_translate(cr, -v.bounds().width() / 2, -v.bounds().height() / 2);
    const bool group = alpha < 0.999;
    if (group) cairo_push_group(cr);
    drawShadow(cr, v);
    drawContent(cr, v);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, alpha);
    }
    cairo_restore(cr);
}

namespace {
std::atomic<std::uint64_t> gRenderCount{0};
} // namespace

std::uint64_t ViewRenderer::renderCount() { return gRenderCount.load(std::memory_order_relaxed); }

void ViewRenderer::render(View& root, Image& target, const Color& clear) {
    if (target.isNull()) return;
    gRenderCount.fetch_add(1, std::memory_order_relaxed);
    cairo_t* cr = cairo_create(target.surface());
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_rgba(cr, clear.r, clear.g, clear.b, clear.a);
    cairo_paint(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_scale(cr, target.scale(), target.scale());
    // The root sits at the origin whatever its frame says.
    cairo_translate(cr, root.bounds().width() / 2 - root.center().x, root.bounds().height() / 2 - root.center().y);
    renderView(cr, root);
    cairo_destroy(cr);
    cairo_surface_flush(target.surface());
}

} // namespace platform
