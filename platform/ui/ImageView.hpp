#pragma once
// A view showing an image scaled to its bounds by a content mode. Clipping is the view's own
// clipsToBounds (an aspect-filled image spills over its bounds without it).
#include "platform/graphics/Image.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/View.hpp"

#include <functional>

namespace platform {

enum class ContentMode { scaleToFill, scaleAspectFit, scaleAspectFill, center, redraw };

class ImageView : public View {
public:
    explicit ImageView(Image image = {}) : image_(std::move(image)) { setUserInteractionEnabled(false); }
    ~ImageView() override;
    const Image& image() const { return image_; }
    // Shows the image at once, ending a running cross-dissolve first.
    void setImage(Image image);

    // Cross-dissolves from what is shown to `image` (a null image fades the picture out) over
    // `duration` seconds of the main loop's clock, on an ease-in-out curve. image() is the new one
    // at once. The completion hears true at the end, false when the transition is removed first
    // (by removeTransition, setImage or a newer transition, which starts from the picture shown).
    void transitionToImage(Image image, double duration, std::function<void(bool)> completion = {});
    void removeTransition();
    bool isTransitioning() const { return transition_ != nullptr; }
    // Share of the new image in the picture: 0 at the start, 1 at the end.
    double transitionProgress() const;
    // Whether an image of automatic rendering mode is drawn as a template (system buttons do).
    bool rendersAutomaticAsTemplate() const { return automaticTemplate_; }
    void setRendersAutomaticAsTemplate(bool t) { automaticTemplate_ = t, setNeedsDisplay(); }
    // Whether the image is drawn as a template in this view's tint colour.
    bool drawsAsTemplate(const Image& image) const;
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode m) { mode_ = m, setNeedsDisplay(); }

    // Where the image lands in the bounds.
    Rect imageRect() const;
    static Rect fittedRect(Size image, const Rect& bounds, ContentMode mode);

    Size intrinsicContentSize() const override;
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return !image_.isNull() || transition_; }
    bool clipsDrawingToBounds() const override { return false; }

private:
    struct Transition;
    void finishTransition(bool finished);

    Image image_;
    std::shared_ptr<Transition> transition_;
    ContentMode mode_ = ContentMode::scaleToFill;
    bool automaticTemplate_ = false;
};

} // namespace platform
