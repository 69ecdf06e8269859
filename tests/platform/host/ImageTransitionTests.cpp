/*
 * Drives an image view's cross-dissolve on a virtual clock and reads the blended colour at the
 * centre of a 20x20 render over black, checking timing, completion and interruption.
 */
#include "platform/host/ViewRenderer.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/ImageView.hpp"

#include <gtest/gtest.h>

#include <optional>

namespace platform {
namespace {

Image solid(Rgba8 c) {
    Image img = Image::create(8, 8);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) img.setPixel(x, y, c);
    return img;
}

class ImageTransitionTest : public ::testing::Test {
protected:
    // clock is declared before loop, and view after it, so the test loop is installed with this
    // clock before the view is made.
    ImageTransitionTest() : clock(std::make_shared<VirtualClock>()), loop(MainLoop::installForTesting(clock)) {
        view->setFrame({0, 0, 20, 20});
        view->setImage(solid({255, 0, 0, 255}));
    }
    Rgba8 shown() {
        Image target = Image::create(20, 20);
        ViewRenderer::render(*view, target, Color::black());
        return target.pixel(10, 10);
    }
    std::shared_ptr<VirtualClock> clock;
    MainLoop& loop;
    std::shared_ptr<ImageView> view = View::make<ImageView>();
    std::optional<bool> finished;
};

TEST_F(ImageTransitionTest, CrossDissolveBlendsAndCompletesExactlyOnTime) {
    // The new image is the model value at once, so image() returns blue, while the render still
    // shows red until time passes.
    view->transitionToImage(solid({0, 0, 255, 255}), 0.32, [&](bool f) { finished = f; });
    EXPECT_EQ(view->image().pixel(0, 0), (Rgba8{0, 0, 255, 255}));
    EXPECT_EQ(shown(), (Rgba8{255, 0, 0, 255}));
    loop.advance(Seconds(0.16));
    Rgba8 mid = shown();
    EXPECT_NEAR(mid.r, 128, 3);
    EXPECT_NEAR(mid.b, 128, 3);
    EXPECT_EQ(mid.a, 255); // no background shows through half way
    // 0.16 + 0.159 = 0.319 s, just short of 0.32, so the completion must not have run yet; the
    // next 0.002 s passes the end.
    loop.advance(Seconds(0.159));
    EXPECT_FALSE(finished.has_value());
    loop.advance(Seconds(0.002));
    EXPECT_EQ(finished, true);
    EXPECT_FALSE(view->isTransitioning());
    EXPECT_EQ(shown(), (Rgba8{0, 0, 255, 255}));
}

TEST_F(ImageTransitionTest, ClearingFadesThePictureOut) {
    // An empty image as the target fades the red out against the black render background, reaching
    // plain black at 0.18 s.
    view->transitionToImage(Image{}, 0.18, [&](bool f) { finished = f; });
    loop.advance(Seconds(0.09));
    EXPECT_NEAR(shown().r, 128, 3);
    loop.advance(Seconds(0.09));
    EXPECT_EQ(finished, true);
    EXPECT_EQ(shown(), (Rgba8{0, 0, 0, 255}));
}

TEST_F(ImageTransitionTest, RemovingOrReplacingEndsItUnfinished) {
    struct Case {
        const char* name;
        void (*interrupt)(ImageView&);
    };
    const Case cases[] = {
        {"removed", [](ImageView& v) { v.removeTransition(); }},
        {"image set", [](ImageView& v) { v.setImage(solid({0, 255, 0, 255})); }},
        {"new transition", [](ImageView& v) { v.transitionToImage(solid({0, 255, 0, 255}), 0.3); }},
    };
    for (const Case& c : cases) {
        finished.reset();
        view->setImage(solid({255, 0, 0, 255}));
        view->transitionToImage(solid({0, 0, 255, 255}), 0.32, [&](bool f) { finished = f; });
        loop.advance(Seconds(0.1));
        // Each interruption must call the pending completion with false at once, and advancing
        // past the old 0.32 s end must not call it again.
        c.interrupt(*view);
        EXPECT_EQ(finished, false) << c.name;
        loop.advance(Seconds(0.5));
        EXPECT_EQ(finished, false) << c.name; // not heard again at the old end time
    }
}

} // namespace
} // namespace platform
