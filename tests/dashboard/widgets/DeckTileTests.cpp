// Deck tiles and tabs: how icon ids become glyphs and fetches, colours and their blend, cell
// metrics, accessibility, the reuse placeholder, highlight and tab states, the haptic tap, and
// a rendered tile.
#include "Quorvellan/appkit/TactileWindow.hpp"
#include "Quorvellan/dashboard/DeckButtonCell.hpp"
#include "Quorvellan/dashboard/PagedDeckLayout.hpp"
#include "platform/graphics/Text.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

namespace quorvellan {
namespace {

using namespace platform;

struct TileFixture : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<VirtualClock>();
        loop = &MainLoop::installForTesting(clock);
    }
    static DeckButton button(std::string id, std::string label, std::optional<std::string> icon = std::nullopt,
                             std::optional<std::string> color = std::nullopt) {
        return {std::move(id), std::move(label), std::move(icon), std::move(color)};
    }
    static int luma(Rgba8 p) { return (p.r * 3 + p.g * 6 + p.b) / 10; }
    std::shared_ptr<VirtualClock> clock;
    MainLoop* loop = nullptr;
};

TEST_F(TileFixture, IconIdsChooseGlyphKindAndFetch) {
    struct Case {
        std::optional<std::string> icon;
        std::string label;
        DeckIconChoice expected;
    };
    const Case cases[] = {
        {std::nullopt, "Play/Pause", {"play", false, std::nullopt}},
        {std::nullopt, "Launch", {"pointer", false, std::nullopt}},
        {"app-icon-custom-7", "x", {"app", false, "app-icon-custom-7"}},
        {"app-icon-photo-7", "x", {"app", false, "app-icon-photo-7"}},
        {"app-icon-42", "x", {"app", true, "app-icon-42"}},
        {"app-icon-", "x", {"app", true, "app-icon-"}},
        {"App-Icon-42", "x", {"App-Icon-42", false, std::nullopt}}, // prefixes are case-sensitive
        {"builtin:play", "x", {"play", false, std::nullopt}},
        {"play", "x", {"play", false, std::nullopt}},
        {"my-builtin:play", "x", {"my-play", false, std::nullopt}},     // removed anywhere
        {"builtin:builtin:pause", "x", {"pause", false, std::nullopt}}, // every occurrence
        {"", "Play", {"", false, std::nullopt}},                        // present but empty: the fallback glyph
    };
    for (const Case& c : cases) {
        EXPECT_EQ(deckIconChoice(button("1", c.label, c.icon)), c.expected) << c.icon.value_or("(none)");
    }
}

TEST_F(TileFixture, ConfigureShowsTheButtonAndReturnsOnlyAppIconFetches) {
    auto cell = View::make<DeckButtonCell>();
    EXPECT_EQ(cell->configure(button("17", "Play", "builtin:play", "#315642")), std::nullopt);
    EXPECT_EQ(cell->accessibilityIdentifier(), "deck.button.17");
    EXPECT_EQ(cell->accessibilityLabel(), "Play");
    EXPECT_TRUE(cell->isAccessibilityElement());
    EXPECT_EQ(cell->accessibilityTraits(), AccessibilityTraits::button);
    EXPECT_EQ(cell->title().text(), "Play");
    EXPECT_EQ(cell->representedButtonId(), "17");
    EXPECT_EQ(cell->iconTile().glyph().iconId(), "play");
    EXPECT_TRUE(cell->iconTile().insetArtwork());

    EXPECT_EQ(cell->configure(button("18", "Finder", "app-icon-42")), "app-icon-42");
    EXPECT_TRUE(cell->usesNativeAppIcon());
    EXPECT_FALSE(cell->iconTile().insetArtwork());
    EXPECT_EQ(cell->iconTile().glyph().iconId(), "app");
    EXPECT_FALSE(cell->iconTile().glyph().isHidden()); // the glyph until the picture arrives

    // Desktop titles are plain text: markup in a label is shown as written, never interpreted.
    const std::string markup = "<span size='xx-large'>A</span>";
    cell->configure(button("19", markup));
    EXPECT_EQ(cell->title().text(), markup);
    TextStyle style;
    style.font = cell->title().font();
    EXPECT_GT(TextLayout::measure(cell->title().text(), style).size.width, 8 * TextLayout::measure("A", style).size.width);
}

TEST_F(TileFixture, FaceColoursFromTheButtonColour) {
    auto faceOf = [](std::optional<std::string> color) {
        auto cell = View::make<DeckButtonCell>();
        cell->configure(button("1", "x", "play", std::move(color)));
        return cell->iconTile().baseGradient().stops();
    };
    // No colour: the deck red.
    Color red = Color::fromHex("#8a1a1d");
    auto stops = faceOf(std::nullopt);
    ASSERT_EQ(stops.size(), 2u);
    EXPECT_EQ(stops[0].color, mixed(red, Color::fromHex("#28282c"), 0.24));
    EXPECT_EQ(stops[1].color, mixed(red, Color::black(), 0.3));
    // An unreadable colour is black: a very dark grey down to pure black.
    stops = faceOf("not a colour");
    EXPECT_EQ(stops[0].color, mixed(Color::black(), Color::fromHex("#28282c"), 0.24));
    EXPECT_EQ(stops[1].color, Color::black());
    EXPECT_GT(stops[0].color.r, 0.03);

    auto cell = View::make<DeckButtonCell>();
    cell->configure(button("1", "x", "play", "#315642"));
    EXPECT_EQ(cell->iconTile().layer().borderColor, mixed(Color::fromHex("#315642"), Color::fromHex("#77777c"), 0.4));
    EXPECT_EQ(cell->iconTile().baseGradient().startPoint(), (Point{0.1, 0}));
    EXPECT_EQ(cell->iconTile().baseGradient().endPoint(), (Point{0.9, 1}));
}

TEST_F(TileFixture, MixedClampsItsAmount) {
    const Color a = Color::rgba(0.2, 0.4, 0.6, 1), b = Color::rgba(1, 0, 0.5, 0.5);
    EXPECT_EQ(mixed(a, b, 1.4), b);
    EXPECT_EQ(mixed(a, b, -0.5), a);
    Color half = mixed(a, b, 0.5);
    EXPECT_DOUBLE_EQ(half.r, 0.6);
    EXPECT_DOUBLE_EQ(half.g, 0.2);
    EXPECT_DOUBLE_EQ(half.a, 0.75); // alpha blends too
}

TEST_F(TileFixture, CellMetricsByHeightAndIdiom) {
    struct Case {
        double height;
        bool pad;
        bool large;
        double reserve, tile, title;
    };
    const Case cases[] = {
        {100, false, false, 34, 66, 13}, {70, false, false, 27, 43, 11}, {150, true, true, 46, 104, 17},
        {100, true, true, 37, 63, 14},   {140, false, true, 46, 94, 17}, {300, false, true, 46, 132, 17},
        {20, false, false, 27, 1, 11},
    };
    for (const Case& c : cases) {
        DeckCellMetrics m = DeckCellMetrics::forHeight(c.height, c.pad);
        EXPECT_EQ(m.large, c.large) << c.height;
        EXPECT_EQ(m.labelReserve, c.reserve) << c.height;
        EXPECT_EQ(m.tileSide, c.tile) << c.height;
        EXPECT_EQ(m.titleSize, c.title) << c.height;
    }
    // A real cell takes them on layout.
    auto window = View::make<Window>();
    window->setFrame({0, 0, 400, 400});
    auto cell = View::make<DeckButtonCell>();
    cell->setFrame({0, 0, 90, 100});
    window->addSubview(cell);
    cell->configure(button("1", "Play", "play"));
    window->layoutIfNeeded();
    EXPECT_EQ(cell->iconWidthConstraint()->constant(), 66);
    EXPECT_EQ(cell->iconHeightConstraint()->constant(), 66);
    EXPECT_EQ(cell->iconTile().frame(), (Rect{12, 3, 66, 66}));
    EXPECT_EQ(cell->title().font().size, 13);
    EXPECT_EQ(cell->title().frame().y(), 3 + 66 + 7);
    // The glyph sits centred at 62 % of the tile.
    EXPECT_NEAR(cell->iconTile().glyph().frame().width(), 0.62 * 66, 1e-6);
}

TEST_F(TileFixture, ReuseShowsTheNeutralPlaceholder) {
    auto cell = View::make<DeckButtonCell>();
    cell->configure(button("9", "Finder", "app-icon-9"));
    cell->iconTile().configure(Image::create(4, 4), false);
    cell->prepareForReuse();
    EXPECT_EQ(cell->representedButtonId(), std::nullopt);
    EXPECT_FALSE(cell->usesNativeAppIcon());
    EXPECT_EQ(cell->iconTile().glyph().iconId(), "app");
    EXPECT_FALSE(cell->iconTile().glyph().isHidden());
    EXPECT_TRUE(cell->iconTile().customImageView().isHidden());
    EXPECT_TRUE(cell->iconTile().customImageView().image().isNull());
    EXPECT_TRUE(cell->iconTile().insetArtwork());
    EXPECT_EQ(cell->iconTile().baseGradient().stops()[0].color, mixed(Color::fromHex("#28282b"), Color::fromHex("#28282c"), 0.24));
}

TEST_F(TileFixture, HighlightDimsAndShrinksOverATenthOfASecond) {
    auto cell = View::make<DeckButtonCell>();
    View& content = *cell->contentView();
    cell->setHighlighted(true);
    EXPECT_DOUBLE_EQ(content.alpha(), 0.55);
    EXPECT_EQ(content.transform(), AffineTransform::scale(0.92, 0.92));
    EXPECT_DOUBLE_EQ(content.presentationAlpha(), 1); // nothing shown yet
    loop->advance(std::chrono::milliseconds(50));
    EXPECT_GT(content.presentationAlpha(), 0.55);
    EXPECT_LT(content.presentationAlpha(), 1);
    loop->advance(std::chrono::milliseconds(60));
    EXPECT_DOUBLE_EQ(content.presentationAlpha(), 0.55);
    EXPECT_DOUBLE_EQ(content.presentationTransform().a, 0.92);
    cell->setHighlighted(false);
    loop->advance(std::chrono::milliseconds(110));
    EXPECT_DOUBLE_EQ(content.presentationAlpha(), 1);
    EXPECT_TRUE(content.presentationTransform().isIdentity());
}

TEST_F(TileFixture, TabStatesFollowSelectionAndPress) {
    auto tab = View::make<DeckPageButton>();
    EXPECT_EQ(tab->pageId(), std::nullopt);
    EXPECT_TRUE(tab->selectionBar().isHidden());
    EXPECT_EQ(tab->backgroundColor(), Color::clear());
    EXPECT_EQ(tab->titleColorForState(ControlState::normal), Color::fromHex("#8f8f95"));
    EXPECT_EQ(tab->titleLabel().font(), Font::system(12, FontWeight::bold));
    EXPECT_EQ(tab->layer().cornerRadius, 7);

    tab->setSelected(true);
    EXPECT_EQ(tab->backgroundColor(), Color::fromHex("#242427"));
    EXPECT_FALSE(tab->selectionBar().isHidden());
    EXPECT_EQ(tab->selectionBar().backgroundColor(), Color::fromHex("#c1282d"));
    EXPECT_EQ(tab->currentTitleColor(), Color::whiteColor());

    tab->setHighlighted(true);
    EXPECT_DOUBLE_EQ(tab->alpha(), 0.55);
    tab->setHighlighted(false);
    EXPECT_DOUBLE_EQ(tab->alpha(), 1);
    tab->setSelected(false);
    EXPECT_TRUE(tab->selectionBar().isHidden());
    EXPECT_EQ(tab->currentTitleColor(), Color::fromHex("#8f8f95"));

    // The bar sits centred, 2 pt above the bottom, 22 x 2.
    auto window = View::make<Window>();
    window->setFrame({0, 0, 300, 100});
    tab->setTitle("Media");
    tab->setFrame({0, 0, 100, 30});
    window->addSubview(tab);
    window->layoutIfNeeded();
    EXPECT_EQ(tab->selectionBar().frame(), (Rect{39, 26, 22, 2}));
}

// A grid of two tiles in the app's window: a finger down on a tile taps the haptic engine.
struct TapSource : CollectionViewDataSource, CollectionViewDelegate {
    int selected = -1;
    int numberOfItemsInSection(CollectionView&, int) override { return 2; }
    CollectionViewCellPtr cellForItemAt(CollectionView& cv, IndexPath p) override {
        auto cell = cv.dequeueReusableCell(DeckButtonCell::reuseIdentifier, p);
        static_cast<DeckButtonCell&>(*cell).configure({std::to_string(p.item), "Play", std::nullopt, std::nullopt});
        return cell;
    }
    void didSelectItemAt(CollectionView&, IndexPath p) override { selected = p.item; }
};

TEST_F(TileFixture, TouchOnATilePlaysTheLightImpact) {
    auto haptics = std::make_shared<RecordingHaptics>();
    auto window = View::make<TactileWindow>(haptics);
    window->setFrame({0, 0, 390, 300});
    auto grid = View::make<CollectionView>(std::make_shared<PagedDeckLayout>());
    grid->registerClass<DeckButtonCell>(DeckButtonCell::reuseIdentifier);
    auto source = std::make_shared<TapSource>();
    grid->setDataSource(source);
    grid->setCollectionDelegate(source);
    grid->setFrame({0, 0, 390, 300});
    window->addSubview(grid);
    window->layoutIfNeeded();
    ASSERT_EQ(grid->visibleCells().size(), 2u);

    haptics->clear();
    {
        platform::testing::TouchScript finger(*window);
        finger.down(1, {18 + 40, 89 + 30}); // on the first tile
        auto first = std::static_pointer_cast<DeckButtonCell>(grid->cellForItem({0, 0}));
        ASSERT_TRUE(first);
        EXPECT_TRUE(first->isHighlighted());
        EXPECT_DOUBLE_EQ(first->contentView()->alpha(), 0.55); // the press dims it
        finger.up(1);
        EXPECT_DOUBLE_EQ(first->contentView()->alpha(), 1);
    }
    EXPECT_EQ(haptics->count(RecordingHaptics::Kind::impact), 1u);
    EXPECT_EQ(haptics->calls()[0].style, ImpactStyle::light);
    EXPECT_EQ(source->selected, 0);

    haptics->clear();
    platform::testing::TouchScript(*window).tap(2, {370, 20}); // the empty grid
    EXPECT_EQ(haptics->count(RecordingHaptics::Kind::impact), 0u);
}

TEST_F(TileFixture, RenderedTileLightTopLeftShadowBelowAndInsetPicture) {
    const Color backdrop = Color::fromHex("#9a9a9a");
    OffscreenHost host({{200, 220}, 2.0, {}, UserInterfaceIdiom::phone, 60, backdrop});
    auto tile = View::make<DeckAppIconView>();
    tile->setFrame({50, 50, 100, 100});
    tile->configure("play", Color::fromHex("#315642"), true);
    host.window()->addSubview(tile);
    const Image& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("deck-tile-glyph.png", "dashboard")).has_value());
    // The face runs from light at the top left to dark at the bottom right (off the glyph).
    const int topLeft = luma(img.pixelAt({66, 72})), bottomRight = luma(img.pixelAt({134, 128}));
    EXPECT_GT(topLeft, bottomRight + 6);
    // The 8 % margin shows the dark backing, not the face.
    Rgba8 margin = img.pixelAt({53, 100});
    EXPECT_LT(luma(margin), 30);
    // Shadow: darker just below the tile, untouched well above it.
    const int bg = luma(img.pixelAt({100, 10}));
    const int below = luma(img.pixelAt({100, 152})), above = luma(img.pixelAt({100, 46}));
    EXPECT_LT(below, bg - 25);
    EXPECT_GT(above, bg - 6);
    EXPECT_GT(below + 12, 0);

    // A custom picture sits inset over the dark face: a white picture keeps an 8 pt dark margin.
    Image white = Image::create(8, 8);
    {
        GraphicsContext g(white);
        g.setFillColor(Color::whiteColor());
        g.fillRect({0, 0, 8, 8});
    }
    tile->configure(white, true);
    const Image& inset = host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("deck-tile-inset-picture.png", "dashboard")).has_value());
    EXPECT_EQ(luma(inset.pixelAt({100, 100})), 255);
    EXPECT_LT(luma(inset.pixelAt({54, 100})), 30); // 4 pt in: the margin
    EXPECT_EQ(luma(inset.pixelAt({60, 100})), 255); // 10 pt in: the picture
    // A desktop app's own icon fills the tile edge to edge.
    tile->configure(white, false);
    EXPECT_TRUE(tile->baseGradient().isHidden());
    EXPECT_GT(luma(host.renderFrame().pixelAt({54, 100})), 200);
}

} // namespace
} // namespace quorvellan

namespace quorvellan {
namespace {

TEST(DeckTitleShadow, RasterisedOnceAndCastBelowTheText) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    OffscreenHost host({{200, 60}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::fromHex("#c8c8c8")});
    auto title = View::make<DeckTitleLabel>();
    title->setText("III");
    title->setFont(Font::system(30, FontWeight::heavy));
    title->setTextColor(Color::whiteColor());
    title->setTextAlignment(TextAlignment::center);
    title->textShadowOpacity = 0.8;
    title->textShadowRadius = 2;
    title->textShadowOffset = {0, 1};
    title->setFrame({0, 10, 200, 40});
    host.window()->addSubview(title);
    host.renderFrame();
    title->setFrame({0, 11, 200, 40}); // moving does not make a new mask
    const Image& img = host.renderFrame();
    EXPECT_EQ(title->shadowRasterizations(), 1u);
    // Just below the strokes the background is darkened by the shadow; far away it is not.
    int darkest = 255;
    for (int x = 80; x < 120; ++x) darkest = std::min<int>(darkest, img.pixelAt({double(x), 11 + 20 + 13}).r);
    EXPECT_LT(darkest, 0xc8 - 20);
    EXPECT_EQ(img.pixelAt({5, 5}).r, 0xc8);
    title->setText("IIII");
    host.renderFrame();
    EXPECT_EQ(title->shadowRasterizations(), 2u);
    title->textShadowOpacity = 0; // no shadow: nothing made, text still drawn
    host.renderFrame();
    EXPECT_EQ(title->shadowRasterizations(), 2u);
}

} // namespace
} // namespace quorvellan

namespace quorvellan {
namespace {

// A pressed tile is drawn at 55 % in one group and at 92 % of its size: the kept glyph mask,
// face picture and title shadow follow the new scale and fade with it.
TEST(DeckTilePressed, DrawnSmallerAndFaded) {
    auto clock = std::make_shared<VirtualClock>();
    MainLoop& loop = MainLoop::installForTesting(clock);
    OffscreenHost host({{160, 160}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto cell = View::make<DeckButtonCell>();
    cell->setFrame({20, 10, 120, 140});
    cell->configure({"1", "Play", "play", "#315642"});
    host.window()->addSubview(cell);
    const Image& normal = host.renderFrame();
    const Point tileCentre{80, 10 + 3 + 47};
    auto firstLit = [](const Image& img, double y) {
        for (double x = 0; x < 160; x += 0.5)
            if (img.pixelAt({x, y}).g > 12) return x;
        return -1.0;
    };
    const int glyphBefore = normal.pixelAt({tileCentre.x + 2, tileCentre.y}).r;
    const double edgeBefore = firstLit(normal, tileCentre.y); // the frame is drawn over next
    EXPECT_GT(glyphBefore, 240); // the play triangle is white there
    cell->setHighlighted(true);
    loop.advance(std::chrono::milliseconds(150));
    const Image& pressed = host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("deck-tile-pressed.png", "dashboard")).has_value());
    const int glyphAfter = pressed.pixelAt({tileCentre.x + 2, tileCentre.y}).r;
    EXPECT_NEAR(glyphAfter, 0.55 * glyphBefore, 12);
    // The tile's left edge moved inward with the 92 % scale about the cell's centre (33 to 36.8).
    EXPECT_NEAR(edgeBefore, 33, 1);
    EXPECT_NEAR(firstLit(pressed, tileCentre.y), 36.8, 1);
}

} // namespace
} // namespace quorvellan
