/*
 * Tests of the controller's horizontal page view. The fixture starts a paired controller, feeds it
 * one music state, and then clears analytics and the log. Each test then drives the pager by snap
 * requests, raw offset writes, scripted one-finger swipes or window resizes. It checks the scroll
 * offset, the page dots, the visible mode index, render lines in the log and
 * "tolvaren_mode_viewed" events. Programmatic snaps clamp to pages 0 through 4 and never log. Only
 * a swipe that settles on a different page renders that page once and logs it.
 */
#include "ControllerFixture.hpp"

#include "tests/support/ui/TouchScript.hpp"

using namespace qvtest;

namespace {

class PagerTests : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        storeToken();
        start();
        // The state is delivered before the clears below, so render counts and events in each test
        // come only from that test's own actions.
        quorvellan::QuorvellanState state;
        state.music.title = "Song";
        state.system = quorvellan::SystemState{};
        controller->companionClientDidUpdateState(sessionClient(), state);
        analyticsClient->events.clear();
        log->clear();
    }
    // Page width; every expected offset is written as a multiple of it, so the tests hold for any
    // window size the fixture picks.
    double width() const { return controller->pager()->bounds().size.width; }
    double offsetX() const { return controller->pager()->contentOffset().x; }
    // One finger across the pager, then the settle.
    void swipe(double fromX, double toX) {
        // Moves in two steps with short waits and holds 0.3 s before lifting, so the gesture
        // registers as a drag. The one-second advance afterwards lets the pager settle before
        // anything is checked. Going from a larger to a smaller x moves toward the next page.
        platform::testing::TouchScript(*host->window())
            .down(1, {fromX, 200})
            .wait(0.05)
            .move(1, {(fromX + toX) / 2, 200})
            .wait(0.05)
            .move(1, {toX, 200})
            .wait(0.3)
            .up(1);
        advance(1.0);
    }
    // Fails the test if any recorded event is not a mode-view event, and returns each event's
    // "mode" string in order. std::get throws if the parameter is not a string.
    std::vector<std::string> modeEvents() const {
        std::vector<std::string> out;
        for (const auto& e : analyticsClient->events) {
            EXPECT_EQ(e.name, "tolvaren_mode_viewed");
            out.push_back(std::get<std::string>(e.parameters.at("mode")));
        }
        return out;
    }
};

TEST_F(PagerTests, SnapClampsAndNeverLogs) {
    struct Case {
        int page;
        int expected;
    };
    // Out-of-range pages clamp to the ends: 9 lands on the last page 4, and -3 lands on 0.
    // In-range pages are kept as given.
    for (auto c : std::vector<Case>{{9, 4}, {-3, 0}, {2, 2}, {4, 4}, {0, 0}}) {
        SCOPED_TRACE(c.page);
        controller->snapPager(c.page);
        EXPECT_EQ(offsetX(), c.expected * width());
        EXPECT_EQ(controller->pageDotsView()->currentPage(), c.expected);
        EXPECT_EQ(controller->visibleModeIndex(), c.expected);
    }
    // A programmatic snap neither logs a mode view nor renders the music page, even when it lands
    // on the music page (index 1 is never asked here, so only the log check proves this).
    EXPECT_TRUE(analyticsClient->events.empty());
    EXPECT_EQ(count("dashboard.renderMusic"), 0u);
}

TEST_F(PagerTests, OffsetReadsToTheNearestPageAndSmallDifferencesAreNotWritten) {
    // The index rounds to the nearest page: 1.5 widths reads as page 2, and 1.49 widths reads as
    // page 1.
    controller->pager()->setContentOffset({1.5 * width(), 0});
    EXPECT_EQ(controller->visibleModeIndex(), 2);
    controller->pager()->setContentOffset({1.49 * width(), 0});
    EXPECT_EQ(controller->visibleModeIndex(), 1);
    // Within half a point the offset stays as it is.
    controller->pager()->setContentOffset({width() + 0.4, 0});
    controller->snapPager(1);
    EXPECT_EQ(offsetX(), width() + 0.4);
    controller->snapPager(1);
    controller->pager()->setContentOffset({width() + 0.6, 0});
    controller->snapPager(1);
    EXPECT_EQ(offsetX(), width());
}

TEST_F(PagerTests, SettlingOnANewPageRendersItOnceAndLogsIt) {
    // A 600-point leftward swipe from the clock page settles on page 1, the music page.
    swipe(800, 200); // clock -> music
    EXPECT_EQ(controller->pageDotsView()->currentPage(), 1);
    EXPECT_EQ(offsetX(), width());
    EXPECT_EQ(count("dashboard.renderMusic"), 1u);
    EXPECT_EQ(modeEvents(), std::vector<std::string>{"music"});
    // Besides the mode, each view event carries a "legacy" parameter, here the string "false".
    EXPECT_EQ(analyticsClient->events[0].parameters.at("legacy"), platform::AnalyticsValue(std::string("false")));

    // A short drag that settles back on the same page: nothing.
    analyticsClient->events.clear();
    log->clear();
    // A 40-point drag is too short to change page, so the pager settles back on page 1. No render
    // line with the "dashboard.render" prefix and no event may appear.
    swipe(500, 460);
    EXPECT_EQ(controller->pageDotsView()->currentPage(), 1);
    EXPECT_TRUE(analyticsClient->events.empty());
    EXPECT_TRUE(entries("dashboard.render").empty());

    // music -> system renders the metrics.
    swipe(800, 200);
    EXPECT_EQ(count("dashboard.renderSystem"), 1u);
    EXPECT_EQ(modeEvents(), std::vector<std::string>{"system"});
}

TEST_F(PagerTests, AHeldPageSuspendsTheSettleAndADragDropsIt) {
    // Holding page 3 makes offset changes stop moving the dots. The restoration generation is
    // captured so the test can show it rises once a drag drops the hold.
    controller->holdPagerPage(3);
    const int generation = controller->pagerRestorationGeneration();
    controller->pager()->setContentOffset({2 * width(), 0});
    // With the hold in place, an offset of two widths still leaves the dots on 0 and logs nothing.
    controller->updatePageIndicator(*controller->pager());
    EXPECT_EQ(controller->pageDotsView()->currentPage(), 0);
    EXPECT_TRUE(analyticsClient->events.empty());

    // The offset is put back to 0 so the swipe below lands on page 1 and logs "music".
    controller->pager()->setContentOffset({0, 0});
    swipe(800, 200);
    // A real drag clears the held page, bumps the generation and logs normally again.
    EXPECT_FALSE(controller->preservedPagerPage());
    EXPECT_GT(controller->pagerRestorationGeneration(), generation);
    EXPECT_EQ(modeEvents(), std::vector<std::string>{"music"});
}

TEST_F(PagerTests, WidthChangesOfHalfAPointOrLessDoNothing) {
    controller->snapPager(2);
    // The width changes by only 0.3 point from the 926 the checks expect, so the pager keeps
    // offset 2 × 926 rather than re-snapping to 2 × 926.3.
    host->resize({926.3, 428}, {}, 0);
    host->renderFrame();
    advance(0.5);
    EXPECT_EQ(offsetX(), 2 * 926.0); // not re-snapped to 2 x 926.3
    EXPECT_EQ(controller->pageDotsView()->currentPage(), 2);
    EXPECT_TRUE(analyticsClient->events.empty());
}

TEST_F(PagerTests, ARotationKeepsThePage) {
    controller->snapPager(2);
    // A real width change, to 844, re-snaps the offset to the same page at the new width, again
    // without logging.
    host->resize({844, 390}, {}, 0);
    host->renderFrame();
    advance(0.5);
    host->renderFrame();
    EXPECT_EQ(width(), 844);
    EXPECT_EQ(controller->pageDotsView()->currentPage(), 2);
    EXPECT_EQ(offsetX(), 2 * 844.0);
    EXPECT_TRUE(analyticsClient->events.empty());
}

// A resize that arrives mid-drag must not move the offset. The finger is then lifted and time
// advanced so the gesture ends before teardown.
TEST_F(PagerTests, NoSnapWhileTheUserDrags) {
    controller->snapPager(1);
    host->renderFrame();
    platform::testing::TouchScript script(*host->window());
    script.down(1, {500, 200}).wait(0.05).move(1, {450, 200}).wait(0.05).move(1, {400, 200});
    ASSERT_TRUE(controller->pager()->isDragging());
    const double during = offsetX();
    host->resize({844, 390}, {}, 0);
    host->renderFrame();
    EXPECT_EQ(offsetX(), during);
    script.up(1);
    advance(1.0);
}

} // namespace
