#include "platform/host/ViewRenderer.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform {
namespace {

void roundedRectPath(cairo_t* cr, const Rect& r, double radius) {
    double rad = std::clamp(radius, 0.0, std::min(r.width(), r.height()) / 2);
    cairo_new_path(cr);
    if (rad <= 0) {
        cairo_rectangle(cr, r.x(), r.y(), r.width(), r.height());
        return;
    }
    cairo_new_sub_path(cr);
    cairo_arc(cr, r.maxX() - rad, r.minY() + rad, rad, -M_PI / 2, 0);
    cairo_arc(cr, r.maxX() - rad, r.maxY() - rad, rad, 0, M_PI / 2);
    cairo_arc(cr, r.minX() + rad, r.maxY() - rad, rad, M_PI / 2, M_PI);
    cairo_arc(cr, r.minX() + rad, r.minY() + rad, rad, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Everything of the view but its shadow and opacity, in its own bounds-sized space.
void drawContent(cairo_t* cr, View& v) {
    Rect r{0, 0, v.bounds().width(), v.bounds().height()};
    const LayerStyle& layer = v.layer();
    Color bg = v.presentationBackgroundColor();
    if (bg.a > 0) {
        roundedRectPath(cr, r, layer.cornerRadius);
        cairo_set_source_rgba(cr, bg.r, bg.g, bg.b, bg.a);
        cairo_fill(cr);
    }
    cairo_save(cr);
    if (layer.masksToBounds) {
        roundedRectPath(cr, r, layer.cornerRadius);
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
        roundedRectPath(cr, r.insetBy(bw / 2, bw / 2), std::max(0.0, layer.cornerRadius - bw / 2));
        cairo_set_line_width(cr, bw);
        cairo_set_source_rgba(cr, layer.borderColor.r, layer.borderColor.g, layer.borderColor.b, layer.borderColor.a);
        cairo_stroke(cr);
    }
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

    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* mc = cairo_create(mask);
    cairo_matrix_t shifted = m;
    shifted.x0 -= bx0;
    shifted.y0 -= by0;
    cairo_matrix_t down, final;
    cairo_matrix_init_scale(&down, 1.0 / ds, 1.0 / ds);
    cairo_matrix_multiply(&final, &shifted, &down);
    cairo_set_matrix(mc, &final);
    if (layer.shadowPath) {
        GraphicsContext g(mc);
        g.addPath(*layer.shadowPath);
        cairo_set_source_rgba(mc, 0, 0, 0, 1);
        cairo_fill(mc);
    } else {
        drawContent(mc, v);
    }
    cairo_destroy(mc);
    cairo_surface_flush(mask);
    if (sigma / ds > 0.3)
        ViewRenderer::blurAlpha(cairo_image_surface_get_data(mask), w, h, cairo_image_surface_get_stride(mask), sigma / ds);
    cairo_surface_mark_dirty(mask);

    cairo_save(cr);
    cairo_identity_matrix(cr);
    const Color& c = layer.shadowColor;
    cairo_set_source_rgba(cr, c.r, c.g, c.b, opacity);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(mask);
    cairo_matrix_t pm;
    cairo_matrix_init_scale(&pm, 1.0 / ds, 1.0 / ds);
    cairo_matrix_translate(&pm, -(bx0 + ox), -(by0 + oy));
    cairo_pattern_set_matrix(pattern, &pm);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_BILINEAR);
    cairo_mask(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_restore(cr);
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

void ViewRenderer::render(View& root, Image& target, const Color& clear) {
    if (target.isNull()) return;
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
