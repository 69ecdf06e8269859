/*
 * Checks PageDotsView, a row of dot subviews that marks one current page. The tests cover clamping
 * of the current index, whether setCurrentPage reports a change, how the current dot is styled,
 * and the dots' positions after layout in a 60-point row. Each test first installs a VirtualClock
 * on the main loop.
 */
#include "Quorvellan/appkit/PageDotsView.hpp"

#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/foundation/Log.hpp"

#include <gtest/gtest.h>

using quorvellan::PageDotsView;

namespace {

struct PageDotsTest : ::testing::Test {
    void SetUp() override { platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>()); }
};

// The current dot must be opaque white and scaled by 1.18, and every other dot white at 0.26 alpha
// with no transform, so one call checks the whole row.
void expectStyled(const PageDotsView& dots, int current) {
    for (int i = 0; i < int(dots.dots().size()); ++i) {
        const auto& d = *dots.dots()[i];
        if (i == current) {
            EXPECT_EQ(d.backgroundColor(), platform::Color::whiteColor()) << i;
            EXPECT_EQ(d.transform(), platform::AffineTransform::scale(1.18, 1.18)) << i;
        } else {
            EXPECT_EQ(d.backgroundColor(), platform::Color::white(1, 0.26)) << i;
            EXPECT_EQ(d.transform(), platform::AffineTransform()) << i;
        }
    }
}

TEST_F(PageDotsTest, CurrentPageIsClampedAndReportsAChange) {
    auto dots = platform::View::make<PageDotsView>(5);
    EXPECT_EQ(dots->pageCount(), 5);
    ASSERT_EQ(dots->dots().size(), 5u);
    EXPECT_EQ(dots->currentPage(), 0);
    expectStyled(*dots, 0);
    struct Case {
        int page;
        int expected;
        bool changed;
    };
    // The cases run in order on one view, so `changed` is judged against the case before: 9 clamps
    // to 4 and is a change from 3, 12 clamps to 4 again and is not, and -2 clamps to 0.
    for (auto c : std::vector<Case>{{0, 0, false}, {3, 3, true}, {3, 3, false}, {9, 4, true}, {12, 4, false},
                                    {-2, 0, true}}) {
        SCOPED_TRACE(c.page);
        EXPECT_EQ(dots->setCurrentPage(c.page), c.changed);
        EXPECT_EQ(dots->currentPage(), c.expected);
        expectStyled(*dots, c.expected);
    }
    EXPECT_FALSE(dots->isUserInteractionEnabled());
}

TEST_F(PageDotsTest, DotsSitInARowOfSixtyPoints) {
    platform::LogCapture log;
    platform::OffscreenHostConfig config;
    config.size = {200, 100};
    platform::OffscreenHost host(config);
    auto dots = platform::View::make<PageDotsView>(5);
    dots->setTranslatesAutoresizingMaskIntoConstraints(false);
    host.window()->addSubview(dots);
    platform::LayoutConstraint::activate({
        dots->widthAnchor().constraintEqualToConstant(60),
        dots->heightAnchor().constraintEqualToConstant(10),
        dots->leadingAnchor().constraintEqualTo(host.window()->leadingAnchor(), 20),
        dots->topAnchor().constraintEqualTo(host.window()->topAnchor(), 20),
    });
    host.renderFrame();
    for (int i = 0; i < 5; ++i) {
        const auto f = dots->dots()[i]->bounds();
        EXPECT_EQ(f.size, (platform::Size{8, 8})) << i;
        // Five 8-point dots on a 13-point pitch fill exactly 60 points: centers 4, 17, 30, 43 and
        // 56, and the last dot ends at 60.
        EXPECT_EQ(dots->dots()[i]->center().x, 4 + 13.0 * i) << i;
        // Half of the 8-point side, so each dot draws as a circle.
        EXPECT_EQ(dots->dots()[i]->layer().cornerRadius, 4);
    }
    EXPECT_FALSE(log.contains("Unable to satisfy")) << log.lines().front();
}

} // namespace
