/*
 * Draws a VideoSink's displayed frame aspect-fit in the view. The frame is converted to BGRA into
 * a cached cairo image surface sized to the fit rect in device pixels, then painted scaled back
 * into user space. The sink's new-frame callback only marks the view for redraw. The surface is
 * converted again only when the frame's owner or sequence differs from the last one converted.
 */
#include "platform/media/VideoDisplayView.hpp"

#include <cairo.h>

#include <algorithm>
#include <cmath>

namespace platform {

VideoDisplayView::VideoDisplayView() {
    setBackgroundColor(Color::black());
    setUserInteractionEnabled(false);
}

VideoDisplayView::~VideoDisplayView() {
    if (sink_) sink_->setOnNewFrame(nullptr);
    if (surface_) cairo_surface_destroy(surface_);
}

void VideoDisplayView::setSink(std::shared_ptr<VideoSink> sink) {
    // Detaches the previous sink's callback first, since that callback captures this view.
    if (sink_) sink_->setOnNewFrame(nullptr);
    sink_ = std::move(sink);
    if (sink_) {
        // The view owns the sink, so the sink never calls back into a destroyed view.
        sink_->setOnNewFrame([this] { setNeedsDisplay(); });
    }
    setNeedsDisplay();
}

Rect VideoDisplayView::aspectFitRect(Size picture, const Rect& bounds) {
    if (picture.width <= 0 || picture.height <= 0 || bounds.size.width <= 0 || bounds.size.height <= 0) return {};
    // The smaller scale fits the whole picture. For example, 640×480 in 800×400 gives s =
    // min(1.25, 0.833) = 0.833, a 533×400 rect starting at x ≈ 133.
    const double s = std::min(bounds.size.width / picture.width, bounds.size.height / picture.height);
    const double w = picture.width * s, h = picture.height * s;
    return {bounds.origin.x + (bounds.size.width - w) / 2, bounds.origin.y + (bounds.size.height - h) / 2, w, h};
}

Rect VideoDisplayView::pictureRect() const {
    auto frame = sink_ ? sink_->displayedFrame() : nullptr;
    if (!frame) return {};
    return aspectFitRect({double(frame->width), double(frame->height)}, bounds());
}

void VideoDisplayView::draw(GraphicsContext& ctx, const Rect&) {
    auto frame = sink_ ? sink_->displayedFrame() : nullptr;
    if (!frame) return;
    const Rect fit = aspectFitRect({double(frame->width), double(frame->height)}, bounds());
    if (fit.size.width <= 0 || fit.size.height <= 0) return;
    cairo_t* cr = ctx.cairo();
    double dx = fit.size.width, dy = fit.size.height;
    // The fit size in device pixels, including any device scale, so the conversion runs at the
    // resolution actually shown. It is rounded and clamped to 1..kMaxVideoSide.
    cairo_user_to_device_distance(cr, &dx, &dy);
    const int pw = std::clamp(int(std::lround(std::fabs(dx))), 1, kMaxVideoSide);
    const int ph = std::clamp(int(std::lround(std::fabs(dy))), 1, kMaxVideoSide);
    if (!surface_ || surfaceWidth_ != pw || surfaceHeight_ != ph) {
        if (surface_) cairo_surface_destroy(surface_);
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph);
        surfaceWidth_ = pw;
        surfaceHeight_ = ph;
        // A new surface holds no picture yet, so the check below must convert.
        surfaceFrame_ = nullptr;
    }
    if (cairo_surface_status(surface_) != CAIRO_STATUS_SUCCESS) return;
    // Convert only when the picture changed; redraws for other reasons reuse the pixels.
    if (surfaceFrame_ != frame->owner.get() || surfaceSequence_ != frame->sequence) {
        cairo_surface_flush(surface_);
        const bool ok = converter_.convertToBgra(*frame, cairo_image_surface_get_data(surface_),
                                                 cairo_image_surface_get_stride(surface_), pw, ph);
        cairo_surface_mark_dirty(surface_);
        if (!ok) return;
        surfaceFrame_ = frame->owner.get();
        surfaceSequence_ = frame->sequence;
    }
    cairo_save(cr);
    cairo_translate(cr, fit.origin.x, fit.origin.y);
    // Maps the pw×ph surface back onto the fit rect in user units.
    cairo_scale(cr, fit.size.width / pw, fit.size.height / ph);
    cairo_set_source_surface(cr, surface_, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_FAST);
    cairo_paint(cr);
    cairo_restore(cr);
}

} // namespace platform
