// The pager's position alone: the page an offset shows, the hold a full-screen mode puts on the
// page, a late restore that a newer hold or drag made stale, and which widths re-snap.
#include "Quorvellan/app/PagerPosition.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace {

using quorvellan::PagerPosition;

TEST(PagerPositionTests, AnOffsetShowsTheNearestPageWithinTheRange) {
    struct Case {
        double offset, width;
        int page;
    };
    const std::vector<Case> cases{
        {0, 400, 0},    {199, 400, 0},  {200, 400, 1}, // a half goes to the next page
        {1190, 400, 3}, {5000, 400, 4}, {-300, 400, 0}, // clamped to the five pages
        {800, 0, 0},    {800, -1, 0},                   // no width: the first page
    };
    PagerPosition position(5);
    for (const auto& c : cases) EXPECT_EQ(position.pageAt(c.offset, c.width), c.page) << c.offset << " / " << c.width;
}

TEST(PagerPositionTests, ALateRestoreLetsGoOnlyIfNothingNewerCame) {
    PagerPosition position(5);
    EXPECT_TRUE(position.holdForFullScreen(7, 5));
    EXPECT_EQ(position.heldPage(), 4); // clamped to the dots' count
    EXPECT_FALSE(position.holdForFullScreen(1, 5)); // a second mode keeps the first hold
    EXPECT_EQ(position.heldPage(), 4);

    // The mode closes; its restore waits. A new mode opens before the delay ends: the old restore
    // is stale and must not let go of the page the new mode holds.
    const int stale = position.beginRestore();
    position.holdForFullScreen(2, 5);
    EXPECT_FALSE(position.finishRestore(stale));
    EXPECT_EQ(position.heldPage(), 4);

    const int latest = position.beginRestore();
    EXPECT_TRUE(position.finishRestore(latest));
    EXPECT_FALSE(position.heldPage());

    // A drag during the wait wins too: nothing held, and the restore does nothing.
    position.hold(3);
    const int dragged = position.beginRestore();
    position.userDragged();
    EXPECT_FALSE(position.heldPage());
    position.hold(1);
    EXPECT_FALSE(position.finishRestore(dragged));
    EXPECT_EQ(position.heldPage(), 1);
}

TEST(PagerPositionTests, OnlyAWidthMoreThanHalfAPointAwayReSnaps) {
    PagerPosition position(5);
    EXPECT_FALSE(position.takeWidthChange(0)); // not laid out yet
    EXPECT_TRUE(position.takeWidthChange(1180));
    EXPECT_FALSE(position.takeWidthChange(1180.4));
    EXPECT_TRUE(position.takeWidthChange(820));
    EXPECT_FALSE(position.takeWidthChange(820));
    EXPECT_TRUE(position.takeWidthChange(1180)); // back again is a change
}

} // namespace
