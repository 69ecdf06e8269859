#include "platform/ui/View.hpp"

#include "tests/platform/ui_render/RenderFixture.hpp"

namespace platform {
namespace {

using platform::testing::RenderFixture;

// Cards docked to an edge round only the corners away from it; background, clip and border follow.
TEST_F(RenderFixture, CornerRadiusRoundsOnlyTheMaskedCorners) {
    auto h = host({240, 140}, 2.0, Color::black());
    struct Card {
        CornerMask corners;
        Rect frame;
    };
    const Card cards[] = {{CornerMask::top, {10, 10, 100, 50}},
                          {CornerMask::bottom, {130, 10, 100, 50}},
                          {CornerMask::minXMinY | CornerMask::maxXMaxY, {10, 80, 100, 50}},
                          {CornerMask::all, {130, 80, 100, 50}}};
    for (const auto& c : cards) {
        auto v = View::make();
        v->setFrame(c.frame);
        v->setBackgroundColor(Color::whiteColor());
        v->layer().cornerRadius = 20;
        v->layer().maskedCorners = c.corners;
        v->layer().borderWidth = 2;
        v->layer().borderColor = Color{1, 0, 0, 1};
        // A child filling the card is clipped to the same shape.
        v->setClipsToBounds(true);
        auto fill = View::make();
        fill->setFrame({0, 0, 100, 25});
        fill->setBackgroundColor(Color{0, 0, 1, 1});
        v->addSubview(fill);
        h->window()->addSubview(v);
    }
    const Image& img = render(*h, "corner-mask.png");
    auto outside = [&](const Card& c, bool left, bool top) {
        // A point just inside the bounding box at the corner: outside the shape when rounded.
        Point p{left ? c.frame.minX() + 1.5 : c.frame.maxX() - 1.5, top ? c.frame.minY() + 1.5 : c.frame.maxY() - 1.5};
        return img.pixelAt(p) == (Rgba8{0, 0, 0, 255});
    };
    for (const auto& c : cards) {
        SCOPED_TRACE(unsigned(c.corners));
        EXPECT_EQ(outside(c, true, true), any(c.corners, CornerMask::minXMinY));
        EXPECT_EQ(outside(c, false, true), any(c.corners, CornerMask::maxXMinY));
        EXPECT_EQ(outside(c, true, false), any(c.corners, CornerMask::minXMaxY));
        EXPECT_EQ(outside(c, false, false), any(c.corners, CornerMask::maxXMaxY));
    }
    // A square corner of the top-only card: border red at its very corner, the clipped child blue inside.
    EXPECT_EQ(img.pixelAt({10.5, 59.5}), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(img.pixelAt({130 + 5, 10 + 5}).b, 255); // bottom-only card: the child fills its square top corner
}

} // namespace
} // namespace platform
