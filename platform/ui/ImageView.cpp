/*
 * Shows an image fitted to the bounds by content mode, optionally cross-fading from the previous
 * image. transition_ owns a running fade, driven by a repeating 60 Hz redraw timer and a one-shot
 * end item; both hold only a weak view pointer. finishTransition stops both and reports to the
 * completion. Non-template images drawn smaller than their pixels go through a cached pre-scaled
 * copy in scaled_.
 */
#include "platform/ui/ImageView.hpp"

#include "platform/ui/Animation.hpp"

#include <algorithm>
#include <cmath>

#include <cairo.h>

namespace platform {

struct ImageView::Transition {
    // The outgoing picture, faded out as progress rises.
    Image from;
    double start = 0;
    double duration = 0;
    std::function<void(bool)> completion;
    TimerPtr redraw;
    WorkItemPtr end;
};

// Stops the repeating timer and the end item; the completion is not called on destruction.
ImageView::~ImageView() {
    if (transition_) {
        if (transition_->redraw) transition_->redraw->invalidate();
        if (transition_->end) transition_->end->cancel();
    }
}

double ImageView::transitionProgress() const {
    if (!transition_) return 1;
    if (transition_->duration <= 0) return 1;
    // With duration 0.4 s and 0.2 s elapsed, t is 0.5 before easing; times outside 0 to 1 are
    // clamped.
    double t = (MainLoop::main().clock().uptime() - transition_->start) / transition_->duration;
    return Animator::curveValue(AnimationCurve::easeInOut, std::clamp(t, 0.0, 1.0));
}

void ImageView::finishTransition(bool finished) {
    if (!transition_) return;
    // Moved out first, so a completion that starts another transition finds none running and its
    // new one is left alone.
    auto t = std::move(transition_);
    if (t->redraw) t->redraw->invalidate();
    if (t->end) t->end->cancel();
    setNeedsDisplay();
    if (t->completion) t->completion(finished);
}

void ImageView::removeTransition() { finishTransition(false); }

void ImageView::transitionToImage(Image image, double duration, std::function<void(bool)> completion) {
    // A transition replacing a running one starts from its outgoing picture when that still
    // dominates, else from the image it was bringing in.
    Image from = transition_ && transitionProgress() < 0.5 ? transition_->from : image_;
    // The replaced transition's completion runs with false before the new one is set up.
    finishTransition(false);
    auto t = std::make_shared<Transition>();
    t->from = std::move(from);
    MainLoop& loop = MainLoop::main();
    t->start = loop.clock().uptime();
    t->duration = duration;
    t->completion = std::move(completion);
    // The callbacks keep only a weak pointer and do nothing once the view is gone.
    std::weak_ptr<LayoutItem> weak = weak_from_this();
    auto self = [weak] { return std::static_pointer_cast<ImageView>(std::static_pointer_cast<View>(weak.lock())); };
    t->redraw = loop.scheduleTimer(Seconds(1.0 / 60), true, RunLoopMode::Common, [self](Timer&) {
        if (auto v = self()) v->setNeedsDisplay();
    });
    // A negative duration ends on the loop's next turn; progress already reads 1 for any duration
    // of zero or less.
    t->end = loop.postDelayed(Seconds(std::max(0.0, duration)), [self] {
        if (auto v = self()) v->finishTransition(true);
    });
    // Intrinsic size depends only on size and nullness, so layout is invalidated only when one
    // differs.
    bool sizeChanged = !(image.size() == image_.size()) || image.isNull() != image_.isNull();
    image_ = std::move(image);
    if (sizeChanged) invalidateIntrinsicContentSize();
    transition_ = std::move(t);
    setNeedsDisplay();
}

void ImageView::setImage(Image image) {
    // The same pictures again (shared pixels, scale and rendering mode) change nothing.
    if (!transition_ && image.surface() == image_.surface() && image.scale() == image_.scale() &&
        image.renderingMode() == image_.renderingMode())
        return;
    // A running transition is cut short with false, even for the same image.
    finishTransition(false);
    bool sizeChanged = !(image.size() == image_.size()) || image.isNull() != image_.isNull();
    image_ = std::move(image);
    if (sizeChanged) invalidateIntrinsicContentSize();
    setNeedsDisplay();
}

Size ImageView::intrinsicContentSize() const {
    if (image_.isNull()) return {kNoIntrinsicMetric, kNoIntrinsicMetric};
    return image_.size();
}

Rect ImageView::fittedRect(Size img, const Rect& b, ContentMode mode) {
    // A degenerate image size fills the bounds.
    if (img.width <= 0 || img.height <= 0) return b;
    switch (mode) {
    case ContentMode::scaleAspectFit:
    case ContentMode::scaleAspectFill: {
        double sx = b.width() / img.width, sy = b.height() / img.height;
        double s = mode == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        Size d{img.width * s, img.height * s};
        // A 200×100 image in 100×100 bounds: fit scales by 0.5 to 100×50 at y 25; fill scales by 1
        // to 200×100 at x -50.
        return {b.midX() - d.width / 2, b.midY() - d.height / 2, d.width, d.height};
    }
    case ContentMode::center: return {b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height};
    // Other modes stretch to the bounds.
    default: return b;
    }
}

void ImageView::drawScaledDown(GraphicsContext& ctx, const Image& image, const Rect& r) {
    cairo_t* cr = ctx.cairo();
    cairo_matrix_t m;
    cairo_get_matrix(cr, &m);
    // Only an axis-aligned placement keeps a pre-scaled copy pixel-exact.
    const bool axisAligned = m.xy == 0 && m.yx == 0 && m.xx > 0 && m.yy > 0;
    const int w = static_cast<int>(std::lround(r.width() * m.xx));
    const int h = static_cast<int>(std::lround(r.height() * m.yy));
    // Any shrinking pays (the filter reads every source pixel each frame); enlarging does not, and
    // the copy stays bounded.
    const bool worthIt = axisAligned && w > 0 && h > 0 && w <= 4096 && h <= 4096 &&
                         (image.pixelWidth() > w || image.pixelHeight() > h);
    if (!worthIt) {
        scaled_ = {};
        ctx.drawImage(image, r);
        return;
    }
    // Rebuilt only when the pixels or target size change; the copy has one pixel per device pixel,
    // e.g. a 2000×1500 image into 100×75 pt at scale 2 gives 200×150.
    if (scaled_.source.surface() != image.surface() || scaled_.width != w || scaled_.height != h) {
        Image copy = Image::create(w, h, 1.0);
        {
            GraphicsContext cc(copy);
            cc.drawImage(image, Rect(0, 0, w, h));
        }
        scaled_ = ScaledCopy{image, w, h, std::move(copy)};
    }
    ctx.drawImage(scaled_.copy, r);
}

Rect ImageView::imageRect() const { return fittedRect(image_.size(), bounds(), mode_); }

bool ImageView::drawsAsTemplate(const Image& image) const {
    return image.renderingMode() == ImageRenderingMode::alwaysTemplate ||
           (image.renderingMode() == ImageRenderingMode::automatic && automaticTemplate_);
}

void ImageView::draw(GraphicsContext& ctx, const Rect&) {
    auto drawOne = [&](const Image& image, const Rect& r) {
        // Template images are drawn tinted and never through the scaled copy.
        if (drawsAsTemplate(image)) ctx.drawImageTinted(image, r, tintColor());
        else ctx.drawImage(image, r);
    };
    if (!transition_) {
        if (image_.isNull()) return;
        if (drawsAsTemplate(image_)) drawOne(image_, imageRect());
        else drawScaledDown(ctx, image_, imageRect());
        return;
    }
    // A linear blend of the two pictures: (1 - p) old + p new, built in a group so that the old
    // one does not show through where the new one is opaque.
    const double p = transitionProgress();
    cairo_t* cr = ctx.cairo();
    ctx.saveGState();
    cairo_push_group(cr);
    const Image& from = transition_->from;
    if (!from.isNull()) {
        ctx.setAlpha(1 - p);
        // The outgoing image keeps its own fitted rect, since its size may differ.
        drawOne(from, fittedRect(from.size(), bounds(), mode_));
    }
    if (!image_.isNull()) {
        // ADD sums coverage, so where both are opaque the alphas total 1, e.g. 0.75 + 0.25 at p
        // 0.25; OVER would leave the blend partly transparent there.
        cairo_set_operator(cr, CAIRO_OPERATOR_ADD);
        ctx.setAlpha(p);
        drawOne(image_, imageRect());
    }
    cairo_pop_group_to_source(cr);
    cairo_paint(cr);
    ctx.restoreGState();
}

} // namespace platform
