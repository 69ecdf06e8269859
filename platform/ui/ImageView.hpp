#pragma once
// A view showing an image scaled to its bounds by a content mode. Clipping is the view's own
// clipsToBounds (an aspect-filled image spills over its bounds without it).
#include "platform/graphics/Image.hpp"
#include "platform/ui/View.hpp"

namespace platform {

enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center, redraw };

class ImageView : public View {
public:
    explicit ImageView(Image image = {}) : image_(std::move(image)) { setUserInteractionEnabled(false); }
    const Image& image() const { return image_; }
    void setImage(Image image);
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode m) { mode_ = m, setNeedsDisplay(); }

    // Where the image lands in the bounds.
    Rect imageRect() const;
    static Rect fittedRect(Size image, const Rect& bounds, ContentMode mode);

    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return !image_.isNull(); }
    bool clipsDrawingToBounds() const override { return false; }

private:
    Image image_;
    ContentMode mode_ = ContentMode::scaleToFill;
};

} // namespace platform
