// The gradient view (stops, unit-space ends, rounded clip, no animation on resize) and the shape
// view (a retained path, filled then stroked, with the view's alpha as opacity), drawn for real.
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/GradientView.hpp"
#include "platform/ui/ShapeView.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct ShapesFixture : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<VirtualClock>();
        MainLoop::installForTesting(clock);
    }
    std::shared_ptr<VirtualClock> clock;
};

TEST_F(ShapesFixture, GradientRunsBetweenUnitPointsAndKeepsEndColoursBeyondThem) {
    OffscreenHost host({{200, 100}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto g = View::make<GradientView>();
    g->setFrame({0, 0, 200, 100});
    g->setColors({Color::rgba(1, 0, 0), Color::rgba(0, 0, 1)}, {0, 1});
    g->setStartPoint({0.25, 0.5});
    g->setEndPoint({0.75, 0.5});
    host.window()->addSubview(g);
    const Image& img = host.renderFrame();
    // Left of the start: all first colour; right of the end: all second; halfway: a blend.
    EXPECT_EQ(img.pixelAt({10, 50}), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(img.pixelAt({190, 50}), (Rgba8{0, 0, 255, 255}));
    Rgba8 mid = img.pixelAt({100, 50});
    EXPECT_NEAR(mid.r, 128, 3);
    EXPECT_NEAR(mid.b, 128, 3);
    // Locations move the blend: with the second stop at 0.5 the right half is solid blue.
    g->setColors({Color::rgba(1, 0, 0), Color::rgba(0, 0, 1)}, {0, 0.5});
    EXPECT_EQ(host.renderFrame().pixelAt({140, 50}), (Rgba8{0, 0, 255, 255}));
}

TEST_F(ShapesFixture, GradientIsClippedToTheRoundedCorners) {
    OffscreenHost host({{100, 100}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto g = View::make<GradientView>();
    g->setFrame({0, 0, 100, 100});
    g->layer().cornerRadius = 30;
    g->setColors({Color::whiteColor(), Color::whiteColor()});
    host.window()->addSubview(g);
    const Image& img = host.renderFrame();
    EXPECT_EQ(img.pixelAt({2, 2}).r, 0);    // the corner is cut away
    EXPECT_EQ(img.pixelAt({50, 2}).r, 255); // the edge between corners is not
    EXPECT_EQ(img.pixelAt({50, 50}).r, 255);
}

TEST_F(ShapesFixture, GradientResizeInsideAnAnimationShowsTheNewFrameAtOnce) {
    auto g = View::make<GradientView>();
    g->setFrame({0, 0, 10, 10});
    auto plain = View::make();
    plain->setFrame({0, 0, 10, 10});
    Animator::shared().animate(0.3, [&] {
        g->setFrameWithoutAnimation({0, 0, 50, 40});
        plain->setFrame({0, 0, 50, 40});
    });
    EXPECT_TRUE(Animator::shared().isAnimating(plain.get())); // the ordinary view would animate
    EXPECT_FALSE(Animator::shared().isAnimating(g.get()));
    EXPECT_EQ(g->frame(), (Rect{0, 0, 50, 40}));
    EXPECT_TRUE(g->presentationTransform().isIdentity());
}

TEST_F(ShapesFixture, ShapeFillsThenStrokesItsPathWithCapsAndOpacity) {
    OffscreenHost host({{100, 100}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto s = View::make<ShapeView>();
    s->setFrame({0, 0, 100, 100});
    Path p;
    p.moveTo({20, 20});
    p.lineTo({80, 20});
    p.lineTo({80, 80});
    p.close();
    s->setPath(p);
    s->setFillColor(Color::rgba(0, 1, 0, 1));
    s->setStrokeColor(Color::rgba(1, 0, 0, 1));
    s->setLineWidth(6);
    host.window()->addSubview(s);
    const Image& img = host.renderFrame();
    EXPECT_EQ(img.pixelAt({70, 40}), (Rgba8{0, 255, 0, 255})); // inside the triangle: fill
    EXPECT_EQ(img.pixelAt({50, 20}), (Rgba8{255, 0, 0, 255})); // on the edge: stroke over the fill
    EXPECT_EQ(img.pixelAt({30, 60}).g, 0);                     // outside: nothing

    // An open line: butt caps end at the end point, round caps reach past it; alpha fades it.
    Path line;
    line.moveTo({20, 90});
    line.lineTo({60, 90});
    s->setPath(line);
    s->setFillColor(Color::clear());
    s->setLineWidth(8);
    EXPECT_EQ(host.renderFrame().pixelAt({63, 90}).r, 0);
    s->setLineCap(LineCap::round);
    EXPECT_GT(host.renderFrame().pixelAt({62, 90}).r, 200);
    s->setOpacity(0.5);
    EXPECT_NEAR(host.renderFrame().pixelAt({40, 90}).r, 128, 2);
}

TEST_F(ShapesFixture, EmptyPathDrawsNothing) {
    OffscreenHost host({{40, 40}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto s = View::make<ShapeView>();
    s->setFrame({0, 0, 40, 40});
    s->setStrokeColor(Color::whiteColor());
    host.window()->addSubview(s);
    EXPECT_EQ(host.renderFrame().pixelAt({20, 20}).r, 0);
}

} // namespace
} // namespace platform

namespace platform {
namespace {

TEST(GradientPicture, KeptUntilSomethingShownChangesAndDrawsAsDirectFilling) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    OffscreenHost host({{120, 120}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto g = View::make<GradientView>();
    // On whole device pixels, so that the renderer's clip to the bounds adds no edge of its own.
    g->setFrame({10, 10, 84, 84});
    g->layer().cornerRadius = 15;
    g->setColors({Color::fromHex("#2f4d3b"), Color::fromHex("#223c2e")});
    g->setStartPoint({0.1, 0});
    g->setEndPoint({0.9, 1});
    host.window()->addSubview(g);
    host.renderFrame();
    const Image& shown = host.renderFrame();
    EXPECT_EQ(g->renders(), 1u);

    Image direct = Image::create(shown.pixelWidth(), shown.pixelHeight(), 2.0);
    {
        GraphicsContext ctx(direct);
        ctx.setFillColor(Color::black());
        ctx.fillRect({0, 0, 120, 120});
        GradientView::fill(ctx.cairo(), {10, 10, 84, 84}, 15, g->stops(), g->startPoint(), g->endPoint());
    }
    int worst = 0;
    for (int y = 0; y < direct.pixelHeight(); ++y)
        for (int x = 0; x < direct.pixelWidth(); ++x) {
            const Rgba8 a = direct.pixel(x, y), b = shown.pixel(x, y);
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
        }
    EXPECT_LE(worst, 1);

    g->setFrame({11, 10, 84, 84}); // a whole-pixel move keeps the picture
    host.renderFrame();
    EXPECT_EQ(g->renders(), 1u);
    g->setFrame({11.25, 10, 84, 84}); // a new pixel phase does not
    host.renderFrame();
    EXPECT_EQ(g->renders(), 2u);
    g->setColors({Color::whiteColor(), Color::black()}); // recoloured: made again, at once
    EXPECT_GT(host.renderFrame().pixelAt({53, 11}).r, 200);
    EXPECT_EQ(g->renders(), 3u);
    g->layer().cornerRadius = 0; // a new corner radius too
    host.renderFrame();
    EXPECT_EQ(g->renders(), 4u);
}

} // namespace
} // namespace platform
