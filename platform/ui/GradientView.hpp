#pragma once
// A view filled with a linear gradient: colour stops at locations, running from a start to an end
// point given in unit space (0,0 top left, 1,1 bottom right), with the end colours continuing
// beyond the two points. The fill is clipped to the view's rounded corners. Colours and stops are
// plain values read at drawing time, so recolouring never animates; setFrameWithoutAnimation keeps
// resizing from animating inside an animation block too.
#include "platform/graphics/GraphicsContext.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

class GradientView : public View {
public:
    GradientView();

    const std::vector<GradientStop>& stops() const { return stops_; }
    void setStops(std::vector<GradientStop> stops);
    // Convenience: colours spread by the given locations (equal spacing when locations is empty).
    void setColors(const std::vector<Color>& colors, const std::vector<double>& locations = {});
    Point startPoint() const { return start_; }
    void setStartPoint(Point p);
    Point endPoint() const { return end_; }
    void setEndPoint(Point p);

    // Sets the frame and shows it at once, even inside an animation block.
    void setFrameWithoutAnimation(const Rect& frame);

    // Evaluating a gradient per pixel is slow, so the fill is kept as a picture at the device
    // scale and pixel phase it was made for, and made again only when something it shows changes.
    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }
    // How many times the picture was made (for tests).
    std::size_t renders() const { return renders_; }
    // Draws the gradient straight into a context (what the kept picture shows).
    static void fill(cairo_t* cr, const Rect& bounds, double cornerRadius, const std::vector<GradientStop>& stops,
                     Point start, Point end);

private:
    struct PictureKey {
        std::vector<double> stops; // location, r, g, b, a per stop
        Point start, end;
        double width = 0, height = 0, radius = 0, sx = 0, sy = 0, fracX = 0, fracY = 0;
        friend bool operator==(const PictureKey&, const PictureKey&) = default;
    };
    struct SurfaceDeleter {
        void operator()(cairo_surface_t* s) const;
    };
    std::vector<GradientStop> stops_;
    Point start_{0.5, 0};
    Point end_{0.5, 1};
    PictureKey pictureKey_;
    std::unique_ptr<cairo_surface_t, SurfaceDeleter> picture_;
    std::size_t renders_ = 0;
};

} // namespace platform
