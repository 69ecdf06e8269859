#pragma once
// A label that casts a soft shadow of its own text, rasterised once: the blurred mask is kept at
// the device scale it was drawn for and reused until the text, its look, the label's size or the
// scale change. A deck page shows up to 40 titles; blurring each again on every frame would cost
// more than the rest of the tile together. The look is that of a layer shadow cast by the text
// (colour x opacity, blur radius, offset), drawn below the text and free to spill past the bounds.
#include "platform/ui/Label.hpp"

#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace quorvellan {

class DeckTitleLabel : public platform::Label {
public:
    DeckTitleLabel();
    ~DeckTitleLabel() override;

    platform::Color textShadowColor = platform::Color::black();
    double textShadowOpacity = 0;
    double textShadowRadius = 3;
    platform::Size textShadowOffset{0, -3};

    void draw(platform::GraphicsContext& ctx, const platform::Rect& rect) override;
    bool clipsDrawingToBounds() const override { return false; }

    // How many times the shadow mask was made (for tests).
    std::size_t shadowRasterizations() const { return rasterizations_; }

private:
    struct Key {
        std::string text;
        platform::Font font;
        double colorAlpha = 0;
        int alignment = 0, lines = 0, breakMode = 0;
        double letterSpacing = 0;
        platform::Size size;
        double scale = 0, radius = 0;
        friend bool operator==(const Key&, const Key&) = default;
    };
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* s) const;
    };
    Key key_;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> mask_;
    int margin_ = 0;
    std::size_t rasterizations_ = 0;
};

// Blurs an 8-bit alpha buffer in place, close to a Gaussian of sigma (three box passes per axis).
void blurAlphaMask(unsigned char* data, int width, int height, int stride, double sigma);

} // namespace quorvellan
