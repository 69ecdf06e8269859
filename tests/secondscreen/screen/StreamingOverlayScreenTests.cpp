#include "Quorvellan/secondscreen/SecondScreenOverlayView.hpp"

#include "platform/host/SdlWindowHost.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;
using namespace platform;

namespace {

int brightness(Rgba8 p) { return p.r + p.g + p.b; }

TEST(StreamingOverlayScreen, PictureBarsAndOpenCardInAnSdlWindow) {
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    auto host = SdlWindowHost::create({{844, 390}, "Second screen", Color::black(), false});
    ASSERT_TRUE(host) << host.error();
    auto sink = FfmpegVideoSink::make();
    auto overlay = View::make<SecondScreenOverlayView>(sink);
    overlay->setFrame({0, 0, 844, 390});
    (*host)->window()->addSubview(overlay);
    overlay->beginPresentation();
    loop.runFor(Seconds(0.05));
    (*host)->renderIfNeeded();
    Image waiting = (*host)->screenshot();
    ASSERT_TRUE(waiting.writePng(qvtest::artifactPath("second-screen-waiting.png", "secondscreen")));
    // The simulated window (#161b22) in the middle, the backdrop (#0d1117) around it.
    EXPECT_EQ(waiting.pixel(422, 290).r, 0x16);
    EXPECT_EQ(waiting.pixel(40, 330).r, 0x0d);

    auto stream = qvtest::encodePattern(12, {.width = 640, .height = 360, .keyint = 30});
    for (std::size_t i = 0; i < stream.units.size(); ++i) {
        const auto& u = stream.units[i];
        overlay->engine().handleVideoPacket(
            MediaPacket(MediaPacketHeader(MediaChannel::secondScreenVideo, MediaPacketType::data,
                                          MediaFlags{std::uint16_t(u.keyframe ? 1 : 0)}, 0, std::uint32_t(i), 0),
                        u.bytes));
        loop.runUntil([&] { return sink->decodedFrameCount() == i + 1; }, Seconds(5));
    }
    ASSERT_TRUE(overlay->engine().formatDescription());
    overlay->revealStream();
    overlay->showMenuCard(false);
    loop.runFor(Seconds(0.05));
    (*host)->renderIfNeeded();
    Image shot = (*host)->screenshot();
    ASSERT_TRUE(shot.writePng(qvtest::artifactPath("second-screen-streaming.png", "secondscreen")));

    // Picture: 640x360 fitted into 844x390 is 693.3 wide, bars of 75.3 pt at both sides.
    EXPECT_LE(brightness(shot.pixel(30, 200)), 6) << "left bar";
    EXPECT_LE(brightness(shot.pixel(10, 350)), 6) << "left bar, bottom";
    // The yellow colour bar (second of eight) near the top of the picture.
    const auto yellow = shot.pixel(75 + int(693.3 * 1.5 / 8), 40);
    EXPECT_GT(yellow.r, 200);
    EXPECT_GT(yellow.g, 200);
    EXPECT_LT(yellow.b, 60);
    // The card, open to the left of the handle: dark blur with the red exit button near its bottom.
    const Rect card = overlay->floatingMenuCard->frame();
    EXPECT_FALSE(overlay->isShowingPlaceholder());
    const auto cardTop = shot.pixel(int(card.minX() + 40), int(card.minY() + 40));
    EXPECT_LT(brightness(cardTop), 300) << "the card darkens what lies beneath";
    // The edge handle (light ink) at the right edge.
    const Rect handle = overlay->floatingEdgeHandle->convertRectTo(overlay->floatingEdgeHandle->bounds(), overlay.get());
    EXPECT_GT(brightness(shot.pixel(int(handle.midX()), int(handle.midY()))), 500);
}

} // namespace
