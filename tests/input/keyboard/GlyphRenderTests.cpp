// The function-key glyphs rendered offscreen and probed where a wrong turn of an arc, a misplaced
// square or a too-thin line would show. PNGs of every glyph go to the build folder.
#include "Quorvellan/input/KeyboardFunctionGlyphView.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <numbers>

namespace quorvellan {
namespace {
using platform::Point;

class GlyphRender : public ::testing::Test {
protected:
    GlyphRender() { platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>()); }
    // Renders one glyph filling a window of the given size on black.
    const platform::Image& render(FunctionIcon icon, platform::Size size, double scale = 4.0, const char* png = nullptr) {
        platform::OffscreenHostConfig config;
        config.size = size;
        config.scale = scale;
        host = std::make_unique<platform::OffscreenHost>(config);
        auto v = platform::View::make<KeyboardFunctionGlyphView>(icon);
        v->setFrame({0, 0, size.width, size.height});
        host->window()->addSubview(v);
        const platform::Image& img = host->renderFrame();
        if (png) {
            EXPECT_TRUE(host->writePng(qvtest::artifactPath(png, "input")));
        }
        return img;
    }
    static bool lit(const platform::Image& img, Point p) { return img.pixelAt(p).r > 128; }
    std::unique_ptr<platform::OffscreenHost> host;
};

TEST_F(GlyphRender, DrawingSquareAndLineWidth) {
    auto s = KeyboardFunctionGlyphView::squareFor({0, 0, 100, 100});
    EXPECT_DOUBLE_EQ(s.ox, 6);
    EXPECT_DOUBLE_EQ(s.oy, 6);
    EXPECT_DOUBLE_EQ(s.side, 88);
    EXPECT_DOUBLE_EQ(s.lineWidth, 7.2);
    // A 60 x 40 view: the square sits centred, 35.2 pt at (12.4, 2.4), line 2.88.
    s = KeyboardFunctionGlyphView::squareFor({0, 0, 60, 40});
    EXPECT_NEAR(s.ox, 12.4, 1e-9);
    EXPECT_NEAR(s.oy, 2.4, 1e-9);
    EXPECT_NEAR(s.side, 35.2, 1e-9);
    EXPECT_NEAR(s.lineWidth, 2.88, 1e-9);
    EXPECT_DOUBLE_EQ(KeyboardFunctionGlyphView::squareFor({0, 0, 10, 10}).lineWidth, 1.0);
}

TEST_F(GlyphRender, TheDictationCupHangsBelowTheCentre) {
    const auto& img = render(FunctionIcon::dictation, {100, 100}, 4.0, "glyph-dictation-100.png");
    // Arc centre (50, 47.36), radius 25.52: lit on the lower half, dark where the upper half would be.
    double r = 25.52, cx = 50, cy = 47.36, d = r / std::numbers::sqrt2;
    EXPECT_TRUE(lit(img, {cx, cy + r}));
    EXPECT_TRUE(lit(img, {cx - d, cy + d}));
    EXPECT_TRUE(lit(img, {cx + d, cy + d}));
    EXPECT_FALSE(lit(img, {cx - d, cy - d}));
    EXPECT_FALSE(lit(img, {cx + d, cy - d}));
    // The stand below it, and the 1 pt capsule outline (not the scaled stroke).
    EXPECT_TRUE(lit(img, {50, 85}));
    EXPECT_TRUE(lit(img, {40, 86.08})); // the base line
    EXPECT_FALSE(lit(img, {50, 30})); // inside the capsule
}

TEST_F(GlyphRender, VolumeWavesOpenToTheRightOfTheSpeaker) {
    const auto& img = render(FunctionIcon::volumeUp, {100, 100}, 4.0, "glyph-volume-up-100.png");
    for (double r : {21.12, 32.56, 43.12}) EXPECT_TRUE(lit(img, {50 + r, 50})) << r;
    EXPECT_FALSE(lit(img, {50 - 43.12, 50}));  // no outer wave on the left
    EXPECT_TRUE(lit(img, {20, 50}));           // the speaker body
    const auto& down = render(FunctionIcon::volumeDown, {100, 100}, 4.0, "glyph-volume-down-100.png");
    EXPECT_TRUE(lit(down, {71.12, 50}));
    EXPECT_FALSE(lit(down, {82.56, 50}));
    const auto& mute = render(FunctionIcon::mute, {100, 100}, 4.0, "glyph-mute-100.png");
    EXPECT_FALSE(lit(mute, {71.12, 50}));
}

TEST_F(GlyphRender, ASixtyByFortyGlyphStaysSquareAndCentred) {
    const auto& img = render(FunctionIcon::playPause, {60, 40}, 4.0, "glyph-play-pause-60x40.png");
    // Inside the triangle near its left edge: x 12.4 + 0.14 * 35.2 = 17.33, y 20.
    EXPECT_TRUE(lit(img, {17.5, 20}));
    EXPECT_FALSE(lit(img, {11, 20}));          // left of the square
    EXPECT_TRUE(lit(img, {12.4 + 0.67 * 35.2, 20})); // the first bar
    EXPECT_FALSE(lit(img, {49, 20}));          // right of the square
}

TEST_F(GlyphRender, StrokesNeverGoBelowOnePoint) {
    // A 10 pt spotlight at 8 px per point: its ring is at least 1 pt = 8 px wide.
    const auto& img = render(FunctionIcon::spotlight, {10, 10}, 8.0, "glyph-spotlight-10.png");
    auto s = KeyboardFunctionGlyphView::squareFor({0, 0, 10, 10});
    int y = int((s.oy + 0.42 * s.side) * 8);
    int run = 0, best = 0;
    for (int x = 0; x < img.pixelWidth() / 2; ++x) {
        run = img.pixel(x, y).r > 128 ? run + 1 : 0;
        best = std::max(best, run);
    }
    EXPECT_GE(best, 7);
    const auto& lock = render(FunctionIcon::lock, {12, 12}, 8.0, "glyph-lock-12.png");
    EXPECT_GT(lock.pixelAt({6, 6 - 0.35 * 0.88 * 12}).r, 60); // the grey ring is there
}

TEST_F(GlyphRender, EveryGlyphDrawsSomethingAtKeySizes) {
    const char* names[] = {"brightness-down", "brightness-up", "mission-control", "spotlight", "dictation", "focus", "previous",
                           "play-pause", "next", "mute", "volume-down", "volume-up", "lock"};
    for (int i = 0; i < kFunctionIconCount; ++i) {
        std::string png = std::string("glyph-") + names[i] + "-100.png";
        const auto& img = render(FunctionIcon(i), {100, 100}, 1.0, png.c_str());
        int litCount = 0;
        for (int y = 0; y < img.pixelHeight(); ++y)
            for (int x = 0; x < img.pixelWidth(); ++x) litCount += img.pixel(x, y).r > 60;
        EXPECT_GT(litCount, 150) << names[i];
    }
}

} // namespace
} // namespace quorvellan
