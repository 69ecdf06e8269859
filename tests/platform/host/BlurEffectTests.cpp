// The blur effect view shows the picture under it blurred and tinted, inside its rounded bounds
// only, with its content on top.
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/BlurEffectView.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace platform {
namespace {

struct BlurFixture : ::testing::Test {
    void SetUp() override { MainLoop::installForTesting(std::make_shared<VirtualClock>()); }

    // White left of x = 100, black right of it; a blur view over the edge.
    void build(OffscreenHost& host, BlurEffectStyle style) {
        under = View::make();
        under->setFrame({0, 0, 100, 120});
        under->setBackgroundColor(Color::whiteColor());
        host.window()->addSubview(under);
        blur = View::make<BlurEffectView>(style);
        blur->setFrame({20, 30, 160, 70});
        blur->layer().cornerRadius = 16;
        host.window()->addSubview(blur);
    }
    static int grey(Rgba8 p) { return p.g; }
    // The tint over a flat backdrop of grey level g.
    static int over(const Color& tint, double g) { return int(std::lround(255 * (g * (1 - tint.a) + tint.r * tint.a))); }

    std::shared_ptr<View> under;
    std::shared_ptr<BlurEffectView> blur;
};

TEST_F(BlurFixture, EdgeBehindBecomesAGradientInsideAndStaysSharpOutside) {
    for (BlurEffectStyle style : {BlurEffectStyle::light, BlurEffectStyle::dark, BlurEffectStyle::regular}) {
        SCOPED_TRACE(int(style));
        OffscreenHost host({{200, 120}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
        build(host, style);
        const Image& img = host.renderFrame();
        Color tint = BlurEffectView::tintColor(style);

        // Outside the frame, and in its rounded-off corner, the edge is untouched.
        for (double y : {20.0, 110.0, 31.0}) {
            if (y == 31.0) {
                EXPECT_EQ(grey(img.pixelAt({21, y})), 255);
                continue;
            }
            EXPECT_EQ(grey(img.pixelAt({99, y})), 255);
            EXPECT_EQ(grey(img.pixelAt({101, y})), 0);
        }
        // Inside, brightness falls steadily across the edge: no step at x = 100.
        const double xs[] = {60, 85, 95, 99, 101, 105, 115, 140};
        int previous = 256;
        for (double x : xs) {
            int g = grey(img.pixelAt({x, 65}));
            EXPECT_LT(g, previous) << "x " << x;
            previous = g;
        }
        EXPECT_LT(grey(img.pixelAt({99, 65})) - grey(img.pixelAt({101, 65})), 20);
        // Far from the edge the backdrop is flat, and the tint shows over it.
        EXPECT_NEAR(grey(img.pixelAt({30, 65})), over(tint, 1), 3);
        EXPECT_NEAR(grey(img.pixelAt({170, 65})), over(tint, 0), 3);
    }
}

TEST_F(BlurFixture, ContentDrawsOnTopAndTheBackdropFollowsChangesBehind) {
    OffscreenHost host({{200, 120}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    build(host, BlurEffectStyle::dark);
    auto dot = View::make();
    dot->setFrame({70, 25, 20, 20});
    dot->setBackgroundColor(Color::rgba(1, 0, 0));
    blur->contentView()->addSubview(dot);
    host.renderFrame();
    // Resized: the content view follows the bounds.
    blur->setFrame({20, 30, 170, 70});
    under->setBackgroundColor(Color::rgba(0, 0, 1));
    const Image& img = host.renderFrame();
    EXPECT_EQ(blur->contentView()->frame(), (Rect{0, 0, 170, 70}));
    Rgba8 red = img.pixelAt({100, 65});
    EXPECT_EQ(red.r, 255);
    EXPECT_EQ(red.b, 0);
    // What is behind now is blue: the backdrop is drawn anew, never kept.
    Rgba8 p = img.pixelAt({30, 65});
    EXPECT_EQ(p.r, p.g);
    EXPECT_NEAR(p.b, over(BlurEffectView::tintColor(BlurEffectStyle::dark), 1), 3);
}

} // namespace
} // namespace platform
