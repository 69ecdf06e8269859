/*
 * Exercises the drawing layer on small in-memory images: colour parsing, PNG encoding and
 * decoding, path filling and stroking, gradients, and text measurement with its caches and
 * shrink-to-fit. Each test draws or measures, then checks chosen pixels or metrics against values
 * worked out from the geometry.
 */
#include "platform/graphics/GraphicsContext.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/graphics/Text.hpp"

#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

namespace platform {
namespace {

// Resolves file names under the shared test artifact location used by the PNG round trip.
std::string buildPath(const std::string& name) { return qvtest::artifactPath(name); }

TEST(Color, FromHexFollowsTheOneConversionRule) {
    struct Case {
        const char* text;
        int r, g, b;
    };
    // Expected channels are in 0..255. The table expects leading and trailing '#' to be ignored,
    // an eight-digit value to keep only its last six digits, bad digits at the start to give
    // black, and "#12zz" to give blue 0x12 with red and green zero.
    const Case cases[] = {
        {"#e7373d", 0xe7, 0x37, 0x3d}, {"f7f7f7", 0xf7, 0xf7, 0xf7},   {"##1d1d1f##", 0x1d, 0x1d, 0x1f},
        {"", 0, 0, 0},                 {"#zz1234", 0, 0, 0},            {"#12zz", 0, 0, 0x12},
        {"#ABCDEF", 0xab, 0xcd, 0xef}, {"#ff112233", 0x11, 0x22, 0x33}, {"#070102", 0x07, 0x01, 0x02},
    };
    for (const auto& c : cases) {
        Color col = Color::fromHex(c.text);
        // Channels are doubles in 0..1, so they are scaled back to bytes and rounded before
        // comparing, and alpha must come out as exactly 1 in every case.
        EXPECT_EQ(std::lround(col.r * 255), c.r) << c.text;
        EXPECT_EQ(std::lround(col.g * 255), c.g) << c.text;
        EXPECT_EQ(std::lround(col.b * 255), c.b) << c.text;
        EXPECT_EQ(col.a, 1.0) << c.text;
    }
}

TEST(Image, PngRoundTripKeepsPixels) {
    Image img = Image::create(4, 3);
    // Pixel (0,0) is never set and is expected back with alpha 0, so a new image starts
    // transparent.
    img.setPixel(1, 1, {255, 0, 0, 255});
    img.setPixel(2, 2, {0, 0, 255, 128});
    std::string path = buildPath("graphics-roundtrip.png");
    ASSERT_TRUE(img.writePng(path));
    auto back = Image::readPng(path);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pixelWidth(), 4);
    EXPECT_EQ(back->pixel(1, 1), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(back->pixel(2, 2).a, 128);
    EXPECT_NEAR(back->pixel(2, 2).b, 255, 2);
    EXPECT_EQ(back->pixel(0, 0).a, 0);
}

TEST(Image, RejectsOversizedAndMalformedPng) {
    // A PNG header claiming 100000 x 100000 pixels is refused before any allocation.
    const unsigned char huge[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                  0, 1, 0x86, 0xa0, 0, 1, 0x86, 0xa0, 8, 6, 0, 0, 0};
    EXPECT_FALSE(Image::decodePng(huge, sizeof huge));
    const unsigned char junk[] = {1, 2, 3};
    // Three arbitrary bytes are not even a PNG signature, so decoding must yield nothing rather
    // than an image.
    EXPECT_FALSE(Image::decodePng(junk, sizeof junk));
}

TEST(GraphicsContext, ArcDirectionIsAsSeenOnScreen) {
    // A clockwise arc from -0.23 pi to 0.23 pi is the short arc on the right; counter-clockwise
    // goes the long way round through the left.
    for (bool clockwise : {true, false}) {
        Image img = Image::create(100, 100);
        GraphicsContext ctx(img);
        ctx.setStrokeColor(Color::whiteColor());
        ctx.setLineWidth(4);
        // The circle's rightmost point is (80, 50) and its leftmost is (20, 50). With angles as
        // seen on screen (y down), only one of them lies on each arc, so both expectations flip
        // with the direction.
        ctx.addArc({50, 50}, 30, -0.23 * M_PI, 0.23 * M_PI, clockwise);
        ctx.strokePath();
        EXPECT_EQ(img.pixel(80, 50).a > 200, clockwise);
        EXPECT_EQ(img.pixel(20, 50).a > 200, !clockwise);
    }
}

TEST(GraphicsContext, FillRulesAndRoundedRect) {
    Image img = Image::create(60, 60);
    GraphicsContext ctx(img);
    ctx.setFillColor(Color::whiteColor());
    ctx.addRect({0, 0, 60, 60});
    ctx.addRect({20, 20, 20, 20});
    // Even-odd counts crossings: the corner at (5,5) lies only in the outer 60x60 rectangle and is
    // filled, while the centre (30,30) lies inside both rectangles and stays empty.
    ctx.fillPath(FillRule::evenOdd);
    EXPECT_EQ(img.pixel(30, 30).a, 0);
    EXPECT_EQ(img.pixel(5, 5).a, 255);
    Image img2 = Image::create(60, 60);
    GraphicsContext ctx2(img2);
    ctx2.setFillColor(Color::whiteColor());
    ctx2.addRoundedRect({0, 0, 60, 60}, 20);
    ctx2.fillPath();
    // A radius of 20 puts the corner's arc centre at (20,20), and (1,1) is about 26.9 from it,
    // beyond the radius.
    EXPECT_EQ(img2.pixel(1, 1).a, 0);       // corner cut away
    EXPECT_EQ(img2.pixel(30, 1).a, 255);    // edge middle filled
}

TEST(GraphicsContext, LinearGradientEndsAndNoExtension) {
    Image img = Image::create(100, 10);
    GraphicsContext ctx(img);
    ctx.saveGState();
    ctx.clipToRect({0, 0, 100, 10});
    ctx.drawLinearGradient({{0, Color::rgba(1, 0, 0)}, {1, Color::rgba(0, 0, 1)}}, {10, 0}, {90, 0});
    ctx.restoreGState();
    EXPECT_GE(img.pixel(10, 5).r, 250);
    EXPECT_LE(img.pixel(10, 5).b, 5);
    EXPECT_NEAR(img.pixel(89, 5).b, 255, 6);
    // x = 50 is half way from 10 to 90, so red and blue each sit near 128 there.
    EXPECT_NEAR(img.pixel(50, 5).r, 128, 6);
    // Beyond the end points nothing is drawn.
    EXPECT_EQ(img.pixel(3, 5).a, 0);
    EXPECT_EQ(img.pixel(96, 5).a, 0);
}

TEST(Text, MeasuresGrowWithSizeAndWeightAndDigitsCanBeTabular) {
    TextStyle s;
    s.font = Font::system(17);
    auto a = TextLayout::measure("Hello world", s);
    s.font = Font::system(34);
    auto b = TextLayout::measure("Hello world", s);
    EXPECT_GT(a.size.width, 40);
    EXPECT_NEAR(b.size.width / a.size.width, 2.0, 0.1);
    s.font = Font::system(34, FontWeight::heavy);
    EXPECT_GT(TextLayout::measure("Hello world", s).size.width, b.size.width);
    // Tabular digits: every digit string of one length measures the same.
    s.font = Font::monospacedDigitSystem(20);
    // With tabular digits, "1111" and "8888" must measure exactly the same. The proportional
    // system font is expected to differ, which shows the two fonts really behave differently.
    EXPECT_EQ(TextLayout::measure("1111", s).size.width, TextLayout::measure("8888", s).size.width);
    s.font = Font::system(20);
    EXPECT_NE(TextLayout::measure("1111", s).size.width, TextLayout::measure("8888", s).size.width);
}

TEST(Text, CachedMeasuresFollowTextAndStyle) {
    TextStyle s;
    s.font = Font::system(15, FontWeight::bold);
    // fresh measures with the caches switched off and then back on, giving the uncached reference.
    // The switch is global on TextLayout, so it must be turned back on before the next cached
    // call.
    auto fresh = [&](const std::string& text, double width) {
        TextLayout::setCachesEnabled(false);
        auto m = TextLayout::measure(text, s, width);
        TextLayout::setCachesEnabled(true);
        return m;
    };
    auto same = [](const TextMetrics& a, const TextMetrics& b) {
        return a.size == b.size && a.lineCount == b.lineCount && a.truncated == b.truncated && a.firstBaseline == b.firstBaseline;
    };
    EXPECT_TRUE(same(TextLayout::measure("Scene 1", s), fresh("Scene 1", TextLayout::kUnbounded)));
    // Measuring "Scene 12" right after "Scene 1" checks that a longer string sharing a prefix is
    // not given the shorter one's result. Later steps change the width, font size, line count and
    // spacing after a result is already cached.
    EXPECT_TRUE(same(TextLayout::measure("Scene 12", s), fresh("Scene 12", TextLayout::kUnbounded)));
    EXPECT_TRUE(same(TextLayout::measure("Scene 12", s, 30), fresh("Scene 12", 30)));
    s.font.size = 22;
    EXPECT_TRUE(same(TextLayout::measure("Scene 12", s), fresh("Scene 12", TextLayout::kUnbounded)));
    s.numberOfLines = 0;
    s.letterSpacing = 2;
    EXPECT_TRUE(same(TextLayout::measure("Scene 12 and more", s, 40), fresh("Scene 12 and more", 40)));
}

TEST(Text, LinesTruncationAndShrinkToFit) {
    TextStyle s;
    s.font = Font::system(16);
    s.numberOfLines = 1;
    const std::string text = "A rather long line of text that cannot fit";
    auto natural = TextLayout::measure(text, s);
    auto oneLine = TextLayout::measure(text, s, 120);
    EXPECT_TRUE(oneLine.truncated);
    EXPECT_EQ(oneLine.lineCount, 1);
    EXPECT_LE(oneLine.size.width, 120);
    s.numberOfLines = 2;
    auto two = TextLayout::measure(text, s, 120);
    EXPECT_EQ(two.lineCount, 2);
    EXPECT_NEAR(two.size.height, 2 * oneLine.size.height, 3);
    s.numberOfLines = 0;
    s.lineBreakMode = LineBreakMode::wordWrap;
    auto all = TextLayout::measure(text, s, 120);
    EXPECT_GE(all.lineCount, 3);
    EXPECT_FALSE(all.truncated);
    // Explicit line breaks start new lines.
    EXPECT_EQ(TextLayout::measure("one\ntwo\nthree", s).lineCount, 3);

    // Shrink to fit: the largest size that fits, never below the minimum scale.
    s.numberOfLines = 1;
    s.lineBreakMode = LineBreakMode::truncateTail;
    // The box is 80% of the natural width, with a minimum scale of 0.5. Scaling the size by 0.8
    // alone would give 12.8, and the test accepts anything between 11.2 and 16.
    double fitted = TextLayout::fittedFontSize(text, s, {natural.size.width * 0.8, 40}, 0.5);
    EXPECT_LT(fitted, 16);
    EXPECT_GT(fitted, 16 * 0.7);
    TextStyle atFitted = s;
    atFitted.font.size = fitted;
    EXPECT_FALSE(TextLayout::measure(text, atFitted, natural.size.width * 0.8).truncated);
    // At 20 wide nothing fits, so the result is clamped to exactly 16 * 0.68, while text that
    // already fits keeps its size of 16.
    EXPECT_EQ(TextLayout::fittedFontSize(text, s, {20, 40}, 0.68), 16 * 0.68);
    EXPECT_EQ(TextLayout::fittedFontSize("Hi", s, {200, 40}, 0.68), 16);
}

} // namespace
} // namespace platform
