/*
 * Drives a CollectionView over a fixed three-column grid layout and checks, through synthetic
 * touches and direct offset changes, that the visible cells match what the layout places, that
 * cells are recycled through the registered "tile" class, and that highlight and selection follow
 * the finger. GridLayout reads the item count in prepare and answers every placement query from
 * that cached count. Source both supplies cells, tagging each with its item number, and logs every
 * highlight and selection callback in order. The fixture puts the collection view at window y 100,
 * so a window point maps to content by subtracting 100 from y and adding the content offset.
 */
#include "Fixture.hpp"

#include "platform/ui/CollectionView.hpp"

#include <set>
#include <string>
#include <vector>

namespace platform::testing {
namespace {

// Square items in rows of `columns`, one section, scrolling vertically.
class GridLayout : public CollectionViewLayout {
public:
    double side = 100;
    int columns = 3;
    int prepares = 0;
    void prepare() override {
        ++prepares;
        // The count is cached here, so size and attribute queries reflect the data source only as
        // of the last prepare.
        count_ = collectionView()->numberOfItemsInSection(0);
    }
    Size collectionViewContentSize() const override {
        // Rounds the row count up: 60 items give 20 rows, 2000 tall; 5 items give 2 rows, 200
        // tall.
        return {side * columns, side * ((count_ + columns - 1) / columns)};
    }
    // Row-major placement: item 4 is column 1, row 1, at (100, 100); item 10 is at (100, 300).
    Rect frameOf(int item) const { return {side * (item % columns), side * (item / columns), side, side}; }
    CollectionViewLayoutAttributes attributes(int item) const {
        CollectionViewLayoutAttributes a;
        a.indexPath = {0, item};
        a.frame = frameOf(item);
        return a;
    }
    std::vector<CollectionViewLayoutAttributes> layoutAttributesForElementsInRect(const Rect& rect) const override {
        std::vector<CollectionViewLayoutAttributes> out;
        // Linear scan over every item, so results come in item order, which the ordered
        // visible-item comparison relies on.
        for (int i = 0; i < count_; ++i)
            if (frameOf(i).intersects(rect)) out.push_back(attributes(i));
        return out;
    }
    std::optional<CollectionViewLayoutAttributes> layoutAttributesForItem(IndexPath p) const override {
        // Paths in another section or outside 0..count-1 give nullopt rather than a frame.
        if (p.section != 0 || p.item < 0 || p.item >= count_) return std::nullopt;
        return attributes(p.item);
    }

private:
    int count_ = 0;
};

struct CountingCell : CollectionViewCell {
    int reuses = 0;
    // Counts how many times the collection view has recycled this cell.
    void prepareForReuse() override { ++reuses; }
};

struct Source : CollectionViewDataSource, CollectionViewDelegate {
    int items = 60;
    bool highlightable = true;
    std::vector<std::string> log;
    int numberOfItemsInSection(CollectionView&, int) override { return items; }
    CollectionViewCellPtr cellForItemAt(CollectionView& cv, IndexPath p) override {
        // Tagging with the item number lets the tests check that a recycled cell was reconfigured
        // for its new item.
        auto cell = cv.dequeueReusableCell("tile", p);
        cell->setTag(p.item);
        return cell;
    }
    bool shouldHighlightItemAt(CollectionView&, IndexPath) override { return highlightable; }
    void didHighlightItemAt(CollectionView&, IndexPath p) override { log.push_back("highlight " + std::to_string(p.item)); }
    void didUnhighlightItemAt(CollectionView&, IndexPath p) override { log.push_back("unhighlight " + std::to_string(p.item)); }
    void didSelectItemAt(CollectionView&, IndexPath p) override { log.push_back("select " + std::to_string(p.item)); }
    void didDeselectItemAt(CollectionView&, IndexPath p) override { log.push_back("deselect " + std::to_string(p.item)); }
};

class CollectionViewTest : public TouchFixture {
protected:
    CollectionViewTest() {
        layout = std::make_shared<GridLayout>();
        cv = View::make<CollectionView>(layout);
        cv->setFrame({0, 100, 300, 400});
        // The identifier is registered before any cell is requested; an unknown one throws, as the
        // last test checks.
        cv->registerClass<CountingCell>("tile");
        window_->addSubview(cv);
        cv->setDataSource(source);
        cv->setCollectionDelegate(source);
        // Forces the first layout pass so the initial cells exist before any test body runs.
        window_->layoutIfNeeded();
    }
    // Every item whose layout frame meets the visible rectangle, and only those, has a cell, at
    // that frame, configured for that item.
    void expectCellsMatchLayout() {
        std::vector<IndexPath> expected;
        for (auto& a : layout->layoutAttributesForElementsInRect(cv->bounds()))
            if (a.frame.intersects(cv->bounds())) expected.push_back(a.indexPath);
        // The comparison is ordered, so visible items must be reported in layout order; a failing
        // ASSERT returns from this helper only.
        ASSERT_EQ(cv->indexPathsForVisibleItems(), expected);
        for (auto& p : expected) {
            auto cell = cv->cellForItem(p);
            ASSERT_TRUE(cell);
            EXPECT_EQ(cell->frame(), layout->frameOf(p.item));
            EXPECT_EQ(cell->tag(), p.item);
            EXPECT_EQ(cell->superview(), cv.get());
        }
    }
    std::shared_ptr<GridLayout> layout;
    std::shared_ptr<CollectionView> cv;
    std::shared_ptr<Source> source = std::make_shared<Source>();
};

TEST_F(CollectionViewTest, ScrollingReusesCellsAndShowsWhatTheLayoutPlaces) {
    // 60 items in rows of three: 300 wide, 20 rows of 100.
    EXPECT_EQ(cv->contentSize(), (Size{300, 2000}));
    expectCellsMatchLayout();
    // A 400-tall view over 100-point rows shows four rows of three at offset zero; the row
    // starting at y 400 is not counted.
    EXPECT_EQ(cv->visibleCells().size(), 12u);
    // Step through the whole grid, including offsets that cut rows in half.
    for (double y = 0; y <= 1600; y += 35) {
        cv->setContentOffset({0, y});
        expectCellsMatchLayout();
    }
    // Never more cells than five partly visible rows hold.
    EXPECT_LE(cv->cellsCreated(), 15u);
    int reuses = 0;
    for (auto& c : cv->visibleCells()) reuses += static_cast<CountingCell&>(*c).reuses;
    // Scrolling must have recycled at least one of the cells now on screen.
    EXPECT_GT(reuses, 0);
    // Back at the top by a jump: the items come back in recycled cells.
    std::size_t made = cv->cellsCreated();
    cv->setContentOffset({0, 0});
    expectCellsMatchLayout();
    // No new cells: the top rows are filled from recycled ones.
    EXPECT_EQ(cv->cellsCreated(), made);
}

TEST_F(CollectionViewTest, ADragScrollsTheGridWithCellsFollowing) {
    // Window y 450 is content y 350, item 10; the finger then travels 150 points up through
    // intermediate samples.
    TouchScript(*window_).down(1, {150, 450}).wait(0.05).move(1, {150, 300}, {{150, 400}, {150, 350}}).wait(0.05).up(1);
    loop_.advance(Seconds(1));
    EXPECT_GT(cv->contentOffset().y, 100);
    expectCellsMatchLayout();
    // A drag ends without selecting the item it started on.
    EXPECT_EQ(cv->indexPathsForSelectedItems(), std::vector<IndexPath>{});
}

TEST_F(CollectionViewTest, AFingerHighlightsItsItemAndLiftingOnItSelects) {
    struct Case {
        const char* name;
        Point lift;          // window coordinates; the finger lands on item 4 at (150, 250)
        bool highlightable;
        std::vector<std::string> log;
        std::vector<IndexPath> selected;
    };
    // (190, 280) is content (190, 180), still item 4; (250, 250) is content (250, 150), item 5, so
    // lifting there selects nothing. With highlight refused, nothing is logged and nothing is
    // selected.
    const Case cases[] = {
        {"tap", {150, 250}, true, {"highlight 4", "unhighlight 4", "select 4"}, {{0, 4}}},
        {"slide within the item", {190, 280}, true, {"highlight 4", "unhighlight 4", "select 4"}, {{0, 4}}},
        {"slide onto the next item", {250, 250}, true, {"highlight 4", "unhighlight 4"}, {}},
        {"refused highlight", {150, 250}, false, {}, {}},
    };
    for (const Case& c : cases) {
        // Reloading clears the previous case's selection, as CountsAreReadAtReloadOnly also shows,
        // and the layout pass rebuilds the cells.
        cv->reloadData();
        window_->layoutIfNeeded();
        source->log.clear();
        source->highlightable = c.highlightable;
        cv->setScrollEnabled(false); // keep the slide from turning into a scroll
        TouchScript s(*window_);
        s.down(1, {150, 250});
        // The highlight appears on touch-down only if the delegate allowed it; selection waits for
        // the lift.
        EXPECT_EQ(cv->cellForItem({0, 4})->isHighlighted(), c.highlightable) << c.name;
        EXPECT_FALSE(cv->cellForItem({0, 4})->isSelected()) << c.name;
        s.wait(0.1).move(1, c.lift).up(1);
        EXPECT_EQ(source->log, c.log) << c.name;
        EXPECT_EQ(cv->indexPathsForSelectedItems(), c.selected) << c.name;
        EXPECT_FALSE(cv->cellForItem({0, 4})->isHighlighted()) << c.name;
        EXPECT_EQ(cv->cellForItem({0, 4})->isSelected(), !c.selected.empty()) << c.name;
    }
}

TEST_F(CollectionViewTest, SelectingAnotherItemDeselectsTheFirstUnlessMultipleSelectionIsOn) {
    // (50, 150) is item 0 and (250, 150) is item 2, tapped 0.3 s apart.
    TouchScript(*window_).tap(1, {50, 150}).wait(0.3).tap(1, {250, 150});
    EXPECT_EQ(source->log, (std::vector<std::string>{"highlight 0", "unhighlight 0", "select 0", "highlight 2",
                                                     "unhighlight 2", "deselect 0", "select 2"}));
    EXPECT_FALSE(cv->cellForItem({0, 0})->isSelected());
    cv->allowsMultipleSelection = true;
    // With multiple selection, tapping item 0 adds it and tapping the already selected item 2
    // deselects it, leaving only item 0.
    TouchScript(*window_).tap(1, {50, 150}).wait(0.3).tap(1, {250, 150});
    EXPECT_EQ(cv->indexPathsForSelectedItems(), (std::vector<IndexPath>{{0, 0}}));
}

TEST_F(CollectionViewTest, AScrollStartingUnderTheFingerTakesTheHighlightAway) {
    TouchScript s(*window_);
    s.down(1, {150, 450});
    EXPECT_TRUE(cv->cellForItem({0, 10})->isHighlighted());
    s.wait(0.05).move(1, {150, 300}, {{150, 420}, {150, 380}});
    // Once the drag starts scrolling, no item stays highlighted and the lift selects nothing.
    EXPECT_FALSE(cv->highlightedItem().has_value());
    s.up(1);
    EXPECT_EQ(source->log, (std::vector<std::string>{"highlight 10", "unhighlight 10"}));
}

TEST_F(CollectionViewTest, CountsAreReadAtReloadOnly) {
    TouchScript(*window_).tap(1, {50, 150});
    // The layout pass alone keeps the cached 60 items and 12 cells; only reloadData reads the new
    // count.
    source->items = 5;
    window_->layoutIfNeeded();
    EXPECT_EQ(cv->numberOfItemsInSection(0), 60);
    EXPECT_EQ(cv->visibleCells().size(), 12u);
    cv->reloadData();
    window_->layoutIfNeeded();
    EXPECT_EQ(cv->numberOfItemsInSection(0), 5);
    EXPECT_EQ(cv->contentSize(), (Size{300, 200}));
    expectCellsMatchLayout();
    EXPECT_EQ(cv->visibleCells().size(), 5u);
    EXPECT_TRUE(cv->indexPathsForSelectedItems().empty());
    // The 5 items reuse cells from the original 12, so none are created.
    EXPECT_EQ(cv->cellsCreated(), 12u);
}

TEST_F(CollectionViewTest, DequeuingAnUnregisteredIdentifierThrows) {
    EXPECT_THROW(cv->dequeueReusableCell("nothing", {0, 0}), std::invalid_argument);
}

} // namespace
} // namespace platform::testing
