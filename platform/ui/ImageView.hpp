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
    void setRendersAutomaticAsTemplate(bool t) {
        if (automaticTemplate_ == t) return;
        automaticTemplate_ = t, setNeedsDisplay();
    }
    // Whether the image is drawn as a template in this view's tint colour.
    bool drawsAsTemplate(const Image& image) const;
    ContentMode contentMode() const { return mode_; }
    void setContentMode(ContentMode m) {
        if (mode_ == m) return;
        mode_ = m, setNeedsDisplay();
    }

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

    // A picture larger than where it lands (desktop artwork in a smaller view) is scaled down
    // once to the device pixels it covers and that copy is drawn from then on: filtering the whole
    // source on every frame costs more than the rest of a page.
    void drawScaledDown(GraphicsContext& ctx, const Image& image, const Rect& r);
    struct ScaledCopy {
        Image source; // kept so the key's surface cannot be freed and reused
        int width = 0, height = 0;
        Image copy;
    };

    Image image_;
    ScaledCopy scaled_;
    std::shared_ptr<Transition> transition_;
    ContentMode mode_ = ContentMode::scaleToFill;
    bool automaticTemplate_ = false;
};

} // namespace platform
