#include "platform/ui/ImageView.hpp"

#include <cairo.h>

namespace platform {

void ImageView::setImage(Image image) {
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
    if (img.width <= 0 || img.height <= 0) return b;
    switch (mode) {
    case ContentMode::scaleAspectFit:
    case ContentMode::scaleAspectFill: {
        double sx = b.width() / img.width, sy = b.height() / img.height;
        double s = mode == ContentMode::scaleAspectFit ? std::min(sx, sy) : std::max(sx, sy);
        Size d{img.width * s, img.height * s};
        return {b.midX() - d.width / 2, b.midY() - d.height / 2, d.width, d.height};
    }
    case ContentMode::center: return {b.midX() - img.width / 2, b.midY() - img.height / 2, img.width, img.height};
    default: return b;
    }
}

Rect ImageView::imageRect() const { return fittedRect(image_.size(), bounds(), mode_); }

void ImageView::draw(GraphicsContext& ctx, const Rect&) {
    if (image_.isNull()) return;
    ctx.drawImage(image_, imageRect());
}

} // namespace platform
