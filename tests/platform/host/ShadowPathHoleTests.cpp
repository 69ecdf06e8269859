// A view with an opaque background hides the shadow beneath it, whether the shadow is cast by a
// shadow path or by its content: the cached path may leave that part of the mask out, and must
// draw exactly what drawing the whole mask from scratch draws.
#include "platform/host/OffscreenHost.hpp"
#include "platform/host/ViewRenderer.hpp"
#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

namespace platform {
namespace {

TEST(ShadowPathHole, OpaqueViewWithAShadowPathDrawsAsFromScratch) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    ViewRenderer::clearCaches();
    OffscreenHost host({{260, 220}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::fromHex("#9a9a9a")});
    struct Case {
        Rect frame;
        double pathRadius; // < 0: a path larger than the view
        Color background;
    };
    const Case cases[] = {
        {{40, 40, 100, 100}, 23.5, Color::fromHex("#0e1017")},          // the path is the view's own shape
        {{40.25, 40.5, 90, 120}, 10, Color::fromHex("#0e1017")},        // a different radius, fractional origin
        {{40, 40, 100, 100}, -1, Color::fromHex("#0e1017")},            // a path reaching past the view
        {{40, 40, 100, 100}, 23.5, Color::fromHex("#0e1017").withAlpha(0.6)}, // see-through: no hole
    };
    for (const Case& c : cases) {
        auto v = View::make();
        v->setFrame(c.frame);
        v->setBackgroundColor(c.background);
        v->layer().cornerRadius = 23.5;
        v->layer().shadowOpacity = 0.38;
        v->layer().shadowRadius = 6;
        v->layer().shadowOffset = {0, 4};
        const Rect own{0, 0, c.frame.width(), c.frame.height()};
        v->layer().shadowPath = c.pathRadius < 0 ? Path::roundedRect(own.insetBy(-12, -12), 30) : Path::roundedRect(own, c.pathRadius);
        host.window()->addSubview(v);
        const Image& first = host.renderFrame(); // fills the cache
        (void)first;
        auto cached = host.renderFrame();
        std::vector<Rgba8> a, b;
        for (int y = 0; y < cached.pixelHeight(); ++y)
            for (int x = 0; x < cached.pixelWidth(); ++x) a.push_back(cached.pixel(x, y));
        ViewRenderer::setCachesEnabled(false);
        const Image& fresh = host.renderFrame();
        for (int y = 0; y < fresh.pixelHeight(); ++y)
            for (int x = 0; x < fresh.pixelWidth(); ++x) b.push_back(fresh.pixel(x, y));
        ViewRenderer::setCachesEnabled(true);
        int worst = 0;
        for (std::size_t i = 0; i < a.size(); ++i)
            worst = std::max({worst, std::abs(a[i].r - b[i].r), std::abs(a[i].g - b[i].g), std::abs(a[i].b - b[i].b)});
        EXPECT_LE(worst, 1) << c.frame.x() << " radius " << c.pathRadius;
        v->removeFromSuperview();
    }
}

} // namespace
} // namespace platform
