#pragma once
// A view filled with a linear gradient: colour stops at locations, running from a start to an end
// point given in unit space (0,0 top left, 1,1 bottom right), with the end colours continuing
// beyond the two points. The fill is clipped to the view's rounded corners. Colours and stops are
// plain values read at drawing time, so recolouring never animates; setFrameWithoutAnimation keeps
// resizing from animating inside an animation block too.
#include "platform/graphics/GraphicsContext.hpp"
#include "platform/ui/View.hpp"

#include <vector>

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

    void draw(GraphicsContext& ctx, const Rect& rect) override;
    bool drawsContent() const override { return true; }

private:
    std::vector<GradientStop> stops_;
    Point start_{0.5, 0};
    Point end_{0.5, 1};
};

} // namespace platform
