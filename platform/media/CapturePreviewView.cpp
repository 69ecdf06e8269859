#include "platform/media/CapturePreviewView.hpp"

#include "platform/graphics/GraphicsContext.hpp"

#include <cairo.h>

#include <algorithm>

namespace platform {

namespace {
std::uint8_t clampByte(int v) { return std::uint8_t(std::clamp(v, 0, 255)); }
} // namespace

void CapturePreviewView::draw(GraphicsContext& ctx, const Rect&) {
    auto frame = session_ ? session_->latestFrame() : nullptr;
    if (!frame || frame->width <= 0 || frame->height <= 0) return;
    const int w = frame->width, h = frame->height;
    if (frame->y.size() < std::size_t(w) * h || frame->uv.size() < std::size_t(w) * (h / 2)) return;
    const Rect b = bounds();
    const double scale = std::min(b.size.width / w, b.size.height / h);
    if (scale <= 0) return;
    const double fw = w * scale, fh = h * scale;
    const double fx = b.origin.x + (b.size.width - fw) / 2, fy = b.origin.y + (b.size.height - fh) / 2;
    cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return;
    }
    auto* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // BT.601 limited range.
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(data + std::size_t(y) * stride);
        const std::uint8_t* Y = frame->y.data() + std::size_t(y) * w;
        const std::uint8_t* UV = frame->uv.data() + std::size_t(y / 2) * w;
        for (int x = 0; x < w; ++x) {
            const int c = 298 * (Y[x] - 16), d = UV[(x & ~1)] - 128, e = UV[(x & ~1) + 1] - 128;
            const auto r = clampByte((c + 409 * e + 128) >> 8);
            const auto g = clampByte((c - 100 * d - 208 * e + 128) >> 8);
            const auto bl = clampByte((c + 516 * d + 128) >> 8);
            row[x] = (std::uint32_t(r) << 16) | (std::uint32_t(g) << 8) | bl;
        }
    }
    cairo_surface_mark_dirty(s);
    cairo_t* cr = ctx.cairo();
    cairo_save(cr);
    cairo_translate(cr, fx, fy);
    if (mirrored_) {
        cairo_translate(cr, fw, 0);
        cairo_scale(cr, -1, 1);
    }
    cairo_scale(cr, scale, scale);
    cairo_set_source_surface(cr, s, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
    cairo_paint(cr);
    cairo_restore(cr);
    cairo_surface_destroy(s);
}

} // namespace platform
