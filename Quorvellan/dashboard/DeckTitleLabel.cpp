/*
 * Draws a blurred shadow of the label's own text beneath that text. The text is laid out into an
 * 8-bit alpha surface at device scale, with a margin on every side, and blurred in place by
 * repeated box passes. The mask is cached under a key of everything that shapes it. It is then
 * painted in the shadow colour before the label draws its text. The blur helper stands alone and
 * takes any row stride.
 */
#include "Quorvellan/dashboard/DeckTitleLabel.hpp"

#include "platform/graphics/Text.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace quorvellan {

using namespace platform;

namespace {

// Box filter along one line of n samples spaced step bytes apart. It reads from in and writes to a
// separate out, so the window only ever sums unblurred values; adding half the window before
// dividing rounds to nearest.
void boxLine(const unsigned char* in, unsigned char* out, int n, std::size_t step, int radius) {
    // Running sum over 2 * radius + 1 samples; outside the buffer counts as zero.
    const int window = 2 * radius + 1;
    int sum = 0;
    // Primes the sum with samples 0..radius, which is the window centred on index 0 minus its left
    // half outside the line.
    for (int i = 0; i <= radius && i < n; ++i) sum += in[std::size_t(i) * step];
    for (int i = 0; i < n; ++i) {
        out[i] = static_cast<unsigned char>((sum + window / 2) / window);
        const int add = i + radius + 1, drop = i - radius;
        sum += add < n ? in[std::size_t(add) * step] : 0;
        sum -= drop >= 0 ? in[std::size_t(drop) * step] : 0;
    }
}

} // namespace

void blurAlphaMask(unsigned char* data, int width, int height, int stride, double sigma) {
    if (sigma <= 0 || width <= 0 || height <= 0) return;
    // Box radius from sigma. For sigma 3, sqrt(37) ≈ 6.08, and (6.08 - 1) / 2 ≈ 2.54 rounds to 3,
    // giving a 7-sample window; the radius is never below 1.
    const int radius = std::max(1, int(std::lround((std::sqrt(4 * sigma * sigma + 1) - 1) / 2)));
    // One scratch line, long enough for either a row or a column, is reused by every pass.
    std::vector<unsigned char> line(std::size_t(std::max(width, height)));
    // Three rounds of a horizontal then a vertical box pass approximate the Gaussian.
    for (int pass = 0; pass < 3; ++pass) {
        for (int y = 0; y < height; ++y) {
            unsigned char* row = data + std::size_t(y) * std::size_t(stride);
            boxLine(row, line.data(), width, 1, radius);
            std::copy(line.begin(), line.begin() + width, row);
        }
        for (int x = 0; x < width; ++x) {
            unsigned char* col = data + x;
            boxLine(col, line.data(), height, std::size_t(stride), radius);
            for (int y = 0; y < height; ++y) col[std::size_t(y) * std::size_t(stride)] = line[std::size_t(y)];
        }
    }
}

void DeckTitleLabel::SurfaceDeleter::operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }

DeckTitleLabel::DeckTitleLabel() = default;
DeckTitleLabel::~DeckTitleLabel() = default;

void DeckTitleLabel::draw(GraphicsContext& ctx, const Rect& rect) {
    const double opacity = std::clamp(textShadowOpacity, 0.0, 1.0) * textShadowColor.a;
    if (opacity > 0 && !text().empty() && !bounds().isEmpty()) {
        cairo_t* cr = ctx.cairo();
        cairo_matrix_t m;
        cairo_get_matrix(cr, &m);
        // Device scale from the transform's determinant, kept away from zero because it is divided
        // by when painting.
        const double scale = std::max(std::sqrt(std::fabs(m.xx * m.yy - m.xy * m.yx)), 1e-6);
        const TextStyle style = displayedStyle();
        Key key{text(),
                style.font,
                style.color.a,
                int(style.alignment),
                style.numberOfLines,
                int(style.lineBreakMode),
                style.letterSpacing,
                bounds().size,
                scale,
                textShadowRadius};
        // A new mask is made only when the key differs; its size is the bounds at device scale
        // plus the margin on each side.
        if (!mask_ || !(key == key_)) {
            // The radius counts as twice sigma in points: radius 3 at scale 2 gives sigma 3 pixels
            // and a margin of ceil(9) + 2 = 11.
            const double sigma = std::max(0.0, textShadowRadius) / 2 * scale;
            margin_ = int(std::ceil(3 * sigma)) + 2;
            const int w = int(std::ceil(bounds().width() * scale)) + 2 * margin_;
            const int h = int(std::ceil(bounds().height() * scale)) + 2 * margin_;
            mask_.reset(cairo_image_surface_create(CAIRO_FORMAT_A8, w, h));
            cairo_t* mc = cairo_create(mask_.get());
            cairo_translate(mc, margin_, margin_);
            cairo_scale(mc, scale, scale);
            TextStyle shape = style;
            shape.color = Color::black().withAlpha(style.color.a);
            TextLayout::draw(mc, text(), shape, {0, 0, bounds().width(), bounds().height()});
            cairo_destroy(mc);
            // Flushes before the pixels are edited directly and marks the surface dirty
            // afterwards, so cairo uses the blurred bytes.
            cairo_surface_flush(mask_.get());
            blurAlphaMask(cairo_image_surface_get_data(mask_.get()), w, h, cairo_image_surface_get_stride(mask_.get()), sigma);
            cairo_surface_mark_dirty(mask_.get());
            key_ = std::move(key);
            ++rasterizations_;
        }
        cairo_save(cr);
        cairo_translate(cr, bounds().x() + textShadowOffset.width, bounds().y() + textShadowOffset.height);
        // The mask is in device pixels, so it is drawn at 1/scale, shifted back by the margin to
        // line up with the text origin.
        cairo_scale(cr, 1 / scale, 1 / scale);
        cairo_set_source_rgba(cr, textShadowColor.r, textShadowColor.g, textShadowColor.b, opacity);
        cairo_mask_surface(cr, mask_.get(), -margin_, -margin_);
        cairo_restore(cr);
    }
    // The label's own text is drawn last, so it sits above the shadow.
    Label::draw(ctx, rect);
}

} // namespace quorvellan
