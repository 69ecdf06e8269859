/*
 * Checks VideoDisplayView's aspect-fit geometry against worked rectangles. It then renders one
 * decoded H.264 frame offscreen and samples the black bars and colour-bar centres of the result.
 */
#include "platform/media/VideoDisplayView.hpp"

#include "platform/host/OffscreenHost.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace platform;

namespace {

// Fitting scales by the smaller of the two ratios and centres the rest. 640 x 360 into 360 x 360
// scales by 0.5625 to 360 x 202.5, leaving (360 - 202.5) / 2 = 78.75 above. A zero picture
// dimension gives an empty rect.
TEST(VideoDisplayView, AspectFitCentresWithBars) {
    struct Case {
        Size picture;
        Rect bounds, fit;
    };
    const Case cases[] = {
        {{640, 360}, {0, 0, 640, 480}, {0, 60, 640, 360}},
        {{640, 360}, {0, 0, 360, 360}, {0, 78.75, 360, 202.5}},
        {{360, 640}, {0, 0, 640, 360}, {218.75, 0, 202.5, 360}},
        {{0, 360}, {0, 0, 640, 360}, {}},
    };
    for (const auto& c : cases) {
        const Rect r = VideoDisplayView::aspectFitRect(c.picture, c.bounds);
        EXPECT_NEAR(r.origin.x, c.fit.origin.x, 1e-9);
        EXPECT_NEAR(r.origin.y, c.fit.origin.y, 1e-9);
        EXPECT_NEAR(r.size.width, c.fit.size.width, 1e-9);
        EXPECT_NEAR(r.size.height, c.fit.size.height, 1e-9);
    }
}

// A decoded picture drawn at scale 2 in a 4:3 view: bars black, colour-bar centres within a few
// levels of the RGB the pattern was made from.
TEST(VideoDisplayView, DrawsTheDecodedPictureAspectFitThroughTheDisplayConversion) {
    // With synchronous set, the test expects a displayed frame as soon as the single encoded unit
    // is enqueued.
    auto s = qvtest::encodePattern(1, {.width = 640, .height = 360});
    auto sink = FfmpegVideoSink::make({.synchronous = true});
    sink->enqueue(qvtest::sampleOf(qvtest::formatOf(s.units[0].bytes), s.units[0].bytes));
    ASSERT_TRUE(sink->displayedFrame());

    OffscreenHostConfig config;
    config.size = {320, 240};
    // 320 x 240 points at scale 2 render a 640 x 480 image, which the 640 x 360 picture fits at
    // full width.
    config.scale = 2.0;
    OffscreenHost host(config);
    auto view = View::make<VideoDisplayView>();
    view->setFrame({0, 0, 320, 240});
    view->setSink(sink);
    host.window()->addSubview(view);
    const Image& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("video-display-view.png", "media")));
    ASSERT_EQ(img.pixelWidth(), 640);
    // Picture: 640x360 pixels from y = 60 to 420.
    auto black = img.pixel(320, 30);
    // Rows 30 and 450 lie in the top and bottom bars; their three channels together may total at
    // most 3.
    EXPECT_LE(black.r + black.g + black.b, 3);
    black = img.pixel(320, 450);
    EXPECT_LE(black.r + black.g + black.b, 3);
    TestPattern pattern(640, 360);
    const auto colours = TestPattern::barColours();
    for (int i = 0; i < TestPattern::kBarCount; ++i) {
        const auto c = pattern.barCentre(i);
        // Bar centres are in picture pixels, so they are shifted down by the 60-pixel top bar.
        const auto px = img.pixel(c.x, 60 + c.y);
        EXPECT_NEAR(px.r, colours[i].r, 6) << "bar " << i;
        EXPECT_NEAR(px.g, colours[i].g, 6) << "bar " << i;
        EXPECT_NEAR(px.b, colours[i].b, 6) << "bar " << i;
        EXPECT_EQ(px.a, 255);
    }
    // pictureRect is in points: 60 pixels at scale 2 is 30.
    EXPECT_DOUBLE_EQ(view->pictureRect().origin.y, 30);
}

} // namespace
