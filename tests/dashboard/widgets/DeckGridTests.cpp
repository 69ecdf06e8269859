// The deck grid's arithmetic (both worked examples, bounds of columns and rows, empty and
// overflowing decks, a grid too narrow for its insets), the layout inside a real collection view
// (re-prepared on resize, never on scrolling), and the deck signature.
#include "Quorvellan/dashboard/DeckButtonCell.hpp"
#include "Quorvellan/dashboard/DeckSignature.hpp"
#include "Quorvellan/dashboard/PagedDeckLayout.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace quorvellan {
namespace {

using namespace platform;

// With 390 points of width the row sums exactly: 18-point side insets, four 81-point columns and
// three 10-point gaps give 18 + 4 x 81 + 3 x 10 + 18 = 390, so each column starts 91 points after
// the last. Two rows of 122 points with one 24-point gap take 268 of the 300 points.
TEST(DeckGridMetrics, PhonePortraitWorkedExample) {
    DeckGridMetrics m = DeckGridMetrics::compute(390, 300, 3, 4, false);
    EXPECT_FALSE(m.wide);
    EXPECT_EQ(m.columns, 4);
    EXPECT_EQ(m.rows, 2);
    EXPECT_EQ(m.perPage, 8);
    EXPECT_EQ(m.pages, 1);
    EXPECT_DOUBLE_EQ(m.rowGap, 24);
    EXPECT_DOUBLE_EQ(m.itemHeight, 122);
    EXPECT_DOUBLE_EQ(m.itemWidth, 81);
    // Three items fill one row, centred: t = floor((300 - 122) / 2) = 89.
    EXPECT_EQ(m.frameOfItem(0, 3, 300), (Rect{18, 89, 81, 122}));
    // Item 2 is the third column of the only row, so x = 18 + 2 x 91 = 200.
    EXPECT_EQ(m.frameOfItem(2, 3, 300), (Rect{18 + 2 * 91, 89, 81, 122}));
}

// On 1000 points the row sums the same way with 32-point insets, six 141-point columns and five
// 18-point gaps: 32 + 6 x 141 + 5 x 18 + 32 = 1000. Thirty items at 24 per page make two pages.
TEST(DeckGridMetrics, TabletWorkedExample) {
    DeckGridMetrics m = DeckGridMetrics::compute(1000, 600, 30, 6, false);
    EXPECT_TRUE(m.wide); // by width alone
    EXPECT_EQ(m.columns, 6);
    EXPECT_EQ(m.rows, 4);
    EXPECT_EQ(m.perPage, 24);
    EXPECT_EQ(m.pages, 2);
    EXPECT_DOUBLE_EQ(m.rowGap, 28);
    EXPECT_DOUBLE_EQ(m.itemHeight, 129);
    EXPECT_DOUBLE_EQ(m.itemWidth, 141);
    // A full page: four rows fill the height exactly (4 x 129 + 3 x 28 = 600): t = 0.
    EXPECT_EQ(m.frameOfItem(7, 30, 600), (Rect{32 + 159, 129 + 28, 141, 129}));
    // The second page's six items: one row centred at y = 600 + floor((600 - 129) / 2).
    EXPECT_EQ(m.frameOfItem(24, 30, 600), (Rect{32, 600 + 235, 141, 129}));
}

// Requests are clamped to at least 3 columns, and to at most 6 when narrow or 8 when wide. 899
// points still counts as narrow, while the pad idiom makes 600 points wide.
TEST(DeckGridMetrics, ColumnsAreBoundedByWidthClass) {
    struct Case {
        int requested;
        double width;
        bool pad;
        int columns;
    };
    const Case cases[] = {
        {12, 1000, false, 8}, {12, 600, true, 8}, {12, 600, false, 6}, {1, 1000, false, 3},
        {0, 390, false, 3},   {-4, 390, false, 3}, {5, 390, false, 5},  {7, 899, false, 6},
    };
    // All cases share one assertion, so the streamed message names the failing case.
    for (const Case& c : cases)
        EXPECT_EQ(DeckGridMetrics::compute(c.width, 400, 10, c.requested, c.pad).columns, c.columns)
            << c.requested << " at " << c.width << (c.pad ? " pad" : "");
}

// Heights too small for a full tile still give one row, no row gap and a tile height of at least
// one point.
TEST(DeckGridMetrics, ShortViewsKeepOneRowOfAtLeastOnePoint) {
    for (double h : {50.0, 10.0, 0.5}) {
        DeckGridMetrics m = DeckGridMetrics::compute(390, h, 5, 4, false);
        EXPECT_EQ(m.rows, 1) << h;
        EXPECT_DOUBLE_EQ(m.rowGap, 0);
        EXPECT_GE(m.itemHeight, 1) << h;
    }
}

// At 40 points the phone insets and gaps seen above (2 x 18 + 3 x 10 = 66) already exceed the
// width. The item width is clamped to 0, and every frame's width stays non-negative.
TEST(DeckGridMetrics, NarrowGridGetsZeroWidthNeverNegative) {
    DeckGridMetrics m = DeckGridMetrics::compute(40, 300, 4, 4, false);
    EXPECT_EQ(m.itemWidth, 0);
    for (int i = 0; i < 4; ++i) EXPECT_GE(m.frameOfItem(i, 4, 300).width(), 0);
}

// A data source of n plain deck cells.
struct CountSource : CollectionViewDataSource {
    // The item count is read whenever the collection view asks for it, so tests set it before
    // laying out.
    int n = 0;
    int numberOfItemsInSection(CollectionView&, int) override { return n; }
    CollectionViewCellPtr cellForItemAt(CollectionView& cv, IndexPath p) override {
        auto cell = cv.dequeueReusableCell(DeckButtonCell::reuseIdentifier, p);
        // The cast relies on the fixture registering DeckButtonCell under this identifier. Each
        // tile's label is its item index.
        static_cast<DeckButtonCell&>(*cell).configure({std::to_string(p.item), "Play", std::nullopt, std::nullopt});
        return cell;
    }
};

// Counts calls to prepare while keeping PagedDeckLayout's behaviour, so tests can tell scrolling
// apart from a re-layout.
struct CountingLayout : PagedDeckLayout {
    int prepares = 0;
    void prepare() override {
        ++prepares;
        PagedDeckLayout::prepare();
    }
};

struct GridFixture : ::testing::Test {
    void SetUp() override {
        // The test main loop with a virtual clock is installed before any view is made.
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        window = View::make<Window>();
        window->setFrame({0, 0, 390, 300});
        layout = std::make_shared<CountingLayout>();
        grid = View::make<CollectionView>(layout);
        grid->registerClass<DeckButtonCell>(DeckButtonCell::reuseIdentifier);
        // The grid and the window share the 390 x 300 frame of the phone worked example, so its
        // numbers carry over to these tests.
        grid->setFrame({0, 0, 390, 300});
        source = std::make_shared<CountSource>();
        grid->setDataSource(source);
        window->addSubview(grid);
    }
    std::shared_ptr<Window> window;
    std::shared_ptr<CountingLayout> layout;
    std::shared_ptr<CollectionView> grid;
    std::shared_ptr<CountSource> source;
};

// With no items there are no attributes and no item at index 0, yet the content size stays one
// full page.
TEST_F(GridFixture, EmptyDeckIsOneEmptyPage) {
    source->n = 0;
    window->layoutIfNeeded();
    EXPECT_TRUE(layout->attributes().empty());
    EXPECT_EQ(layout->contentSize(), (Size{390, 300}));
    EXPECT_FALSE(layout->layoutAttributesForItem({0, 0}).has_value());
}

TEST_F(GridFixture, OneMoreThanAPageStartsASecondPageCentred) {
    // Nine items at eight per page make two pages, so the content height doubles to 600. The ninth
    // tile is alone on page two and centred as in the worked example, at y = 300 + 89.
    source->n = 9; // P = 8 on this phone-sized grid
    window->layoutIfNeeded();
    ASSERT_EQ(layout->attributes().size(), 9u);
    EXPECT_EQ(layout->contentSize(), (Size{390, 600}));
    EXPECT_EQ(layout->layoutAttributesForItem({0, 8})->frame, (Rect{18, 300 + 89, 81, 122}));
    EXPECT_FALSE(layout->layoutAttributesForItem({0, 9}).has_value());
    // One past the end and a negative index both return nothing.
    EXPECT_FALSE(layout->layoutAttributesForItem({0, -1}).has_value());
    // The first page's two full rows fill 268 of 300 points: t = 16.
    EXPECT_EQ(layout->attributes()[4].frame, (Rect{18, 16 + 122 + 24, 81, 122}));
    // Only the first page's tiles intersect the first screen.
    EXPECT_EQ(layout->layoutAttributesForElementsInRect({0, 0, 390, 300}).size(), 8u);
    // The collection view shows a cell for each of those eight attributes.
    EXPECT_EQ(grid->visibleCells().size(), 8u);
}

TEST_F(GridFixture, ScrollingNeverPreparesAgainAndAResizeDoes) {
    source->n = 20;
    window->layoutIfNeeded();
    const int after = layout->prepares;
    // The first layout may prepare more than once, so only later changes to the count are
    // compared.
    EXPECT_GE(after, 1);
    grid->setContentOffset({0, 300});
    window->layoutIfNeeded();
    grid->setContentOffset({0, 150});
    window->layoutIfNeeded();
    EXPECT_EQ(layout->prepares, after);
    // A bounds change that keeps the size, as scrolling does, does not invalidate the layout; a
    // change of width does.
    EXPECT_FALSE(layout->shouldInvalidateLayoutForBoundsChange({0, 450, 390, 300}));
    EXPECT_TRUE(layout->shouldInvalidateLayoutForBoundsChange({0, 0, 844, 300}));

    // Resizing the grid to 844 x 390 causes exactly one more prepare, and the content width
    // follows the new width.
    grid->setFrame({0, 0, 844, 390});
    window->layoutIfNeeded();
    EXPECT_EQ(layout->prepares, after + 1);
    EXPECT_EQ(layout->contentSize().width, 844);
}

// The window stays 390 points wide, yet the pad trait makes the grid wide: the 12 requested
// columns clamp to 8, and the side inset becomes 32.
TEST_F(GridFixture, PadIdiomMakesAnyWidthWide) {
    TraitCollection traits;
    traits.userInterfaceIdiom = UserInterfaceIdiom::pad;
    window->setTraitCollection(traits);
    layout->columns = 12;
    source->n = 1;
    // The column count changed after the fixture's first layout, so the layout is invalidated to
    // make the next pass prepare with the new value.
    layout->invalidateLayout();
    window->layoutIfNeeded();
    // Wide: 8 columns and the 32 pt side inset.
    EXPECT_EQ(layout->attributes()[0].frame.x(), 32);
}

// ---- deck signature ----

QuorvellanState workedExample() {
    // The active profile p1 has an active page a with 5 columns and two buttons. Its page b has
    // only an id and a name.
    QuorvellanState s;
    s.activeProfileId = "p1";
    Profile p;
    p.id = "p1";
    p.activePageId = "a";
    DeckPage a;
    a.id = "a";
    a.name = "Main";
    a.columns = 5;
    a.buttons = {{"x", "Mute", std::nullopt, "#ff0000"}, {"y", "Play", "builtin:play", std::nullopt}};
    DeckPage b;
    b.id = "b";
    b.name = "Media";
    p.pages = {a, b};
    s.profiles = {p};
    return s;
}

TEST(DeckSignatureTest, WorkedExample) {
    // Fields are joined by ':', pages by ';' and buttons by ','. A missing icon or colour leaves
    // an empty field, as in "Mute::#ff0000" and the trailing ':' after the play button.
    EXPECT_EQ(DeckSignature::of(workedExample()).signatureString(), "p1:a:5:a:Main;b:Media:x:Mute::#ff0000,y:Play:builtin:play:");
}

TEST(DeckSignatureTest, EveryVisibleChangeChangesItAndOthersDoNot) {
    const DeckSignature base = DeckSignature::of(workedExample());
    struct Case {
        const char* change;
        std::function<void(QuorvellanState&)> apply;
        bool differs;
    };
    // page returns the first page, which is the active one, so changes through it are visible.
    auto page = [](QuorvellanState& s) -> DeckPage& { return s.profiles[0].pages[0]; };
    // The signature takes in the active profile id, the active page, all page names, and the
    // active page's columns and buttons. The music position, page b's columns and the profile name
    // stay out of it.
    const Case cases[] = {
        {"rename a page", [](auto& s) { s.profiles[0].pages[1].name = "Music"; }, true},
        {"relabel a button", [&](auto& s) { page(s).buttons[0].label = "Unmute"; }, true},
        {"change an icon id", [&](auto& s) { page(s).buttons[1].iconAssetId = "pause"; }, true},
        {"recolour a button", [&](auto& s) { page(s).buttons[0].color = "#00ff00"; }, true},
        {"reorder buttons", [&](auto& s) { std::swap(page(s).buttons[0], page(s).buttons[1]); }, true},
        {"switch the active page", [](auto& s) { s.profiles[0].activePageId = "b"; }, true},
        {"change the columns", [&](auto& s) { page(s).columns = 6; }, true},
        {"switch profile", [](auto& s) { s.activeProfileId = "p2"; }, true},
        {"add a button", [&](auto& s) { page(s).buttons.push_back({"z", "Next", std::nullopt, std::nullopt}); }, true},
        {"move the music", [](auto& s) { s.music.positionMs = 42; }, false},
        {"change an inactive page's buttons", [](auto& s) { s.profiles[0].pages[1].columns = 9; }, false},
        {"rename the profile", [](auto& s) { s.profiles[0].name = "Work"; }, false},
    };
    for (const Case& c : cases) {
        // Each case starts from a fresh copy, so changes from earlier cases do not carry over.
        QuorvellanState s = workedExample();
        c.apply(s);
        EXPECT_EQ(!(DeckSignature::of(s) == base), c.differs) << c.change;
    }
}

TEST(DeckSignatureTest, SeparatorsInsideNamesCannotImitateAnotherList) {
    // One page named "Main;b:Media" and two pages "Main" and "Media" read the same in the
    // readable form, and differ as signatures.
    QuorvellanState one;
    one.activeProfileId = "p";
    // Profiles and pages are built positionally. The single page's name contains the same ';' and
    // ':' separators that the string uses.
    one.profiles = {{"p", "", "a", {{"a", "Main;b:Media", 4, {}}}}};
    QuorvellanState two;
    two.activeProfileId = "p";
    two.profiles = {{"p", "", "a", {{"a", "Main", 4, {}}, {"b", "Media", 4, {}}}}};
    EXPECT_EQ(DeckSignature::of(one).signatureString(), DeckSignature::of(two).signatureString());
    // Equality therefore compares more than the readable string.
    EXPECT_FALSE(DeckSignature::of(one) == DeckSignature::of(two));
}

TEST(DeckSignatureTest, EmptySignatureMatchesNoStateAndMissingPartsReadAsTheyShould) {
    QuorvellanState none;
    none.activeProfileId = "gone";
    const DeckSignature s = DeckSignature::of(none);
    // A missing active profile still yields its id, followed by an empty page id, 0 columns, and
    // empty page and button lists.
    EXPECT_EQ(s.signatureString(), "gone::0::");
    // A default DeckSignature is empty, and it differs from every computed signature, even one
    // taken from a default-constructed state.
    EXPECT_FALSE(s == DeckSignature());
    EXPECT_FALSE(DeckSignature::of(QuorvellanState{}) == DeckSignature());
    EXPECT_TRUE(DeckSignature().isEmpty());
    EXPECT_TRUE(DeckSignature::of(none) == DeckSignature::of(none));
    // An active profile without its active page: pages listed, columns 0, no buttons.
    QuorvellanState noPage = workedExample();
    noPage.profiles[0].activePageId = "missing";
    // When the active page is missing, the page list is kept, the columns read 0 and the button
    // list is empty.
    EXPECT_EQ(DeckSignature::of(noPage).signatureString(), "p1:missing:0:a:Main;b:Media:");
    EXPECT_EQ(activePage(noPage), nullptr);
    EXPECT_NE(activeProfile(noPage), nullptr);
}

} // namespace
} // namespace quorvellan
