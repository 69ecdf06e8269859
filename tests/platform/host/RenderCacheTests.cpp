// Cached rendering must draw exactly what drawing from scratch draws, also right after the
// things a cache is keyed on change.
#include "platform/host/ViewRenderer.hpp"

#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/BlurEffectView.hpp"
#include "platform/ui/Label.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace platform {
namespace {

// Flattens the image row by row into one list, so two renders of the same host can be compared
// index by index.
std::vector<Rgba8> pixels(const Image& img) {
    std::vector<Rgba8> out;
    out.reserve(std::size_t(img.pixelWidth()) * std::size_t(img.pixelHeight()));
    for (int y = 0; y < img.pixelHeight(); ++y)
        for (int x = 0; x < img.pixelWidth(); ++x) out.push_back(img.pixel(x, y));
    return out;
}

struct RenderCacheFixture : ::testing::Test {
    void SetUp() override {
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        // The caches are static state on ViewRenderer, so each test starts with them empty and
        // enabled, and TearDown turns them back on for later tests.
        ViewRenderer::clearCaches();
        ViewRenderer::setCachesEnabled(true);
    }
    void TearDown() override { ViewRenderer::setCachesEnabled(true); }

    // Largest channel difference between a frame drawn with the caches (as warm as earlier frames
    // left them) and the same frame drawn from scratch.
    static int differenceFromUncached(OffscreenHost& host) {
        // The cached frame is drawn first, so it uses whatever earlier frames stored. The uncached
        // frame then draws the same scene, and both come from one host, so their sizes match.
        auto cached = pixels(host.renderFrame());
        ViewRenderer::setCachesEnabled(false);
        auto fresh = pixels(host.renderFrame());
        ViewRenderer::setCachesEnabled(true);
        int worst = 0;
        for (std::size_t i = 0; i < cached.size(); ++i) {
            const Rgba8 &a = cached[i], &b = fresh[i];
            // This keeps the worst single-channel difference over every pixel, so 0 means the two
            // frames are identical.
            worst = std::max({worst, std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b), std::abs(a.a - b.a)});
        }
        return worst;
    }

    // A tile like those of a deck page: opaque rounded background, hairline border, soft shadow,
    // and content well inside it.
    std::shared_ptr<View> addTile(OffscreenHost& host, Rect frame) {
        auto tile = View::make();
        tile->setFrame(frame);
        tile->setBackgroundColor(Color::fromHex("#2a2a30"));
        // The corner radius scales with height: 0.235 * 150 = 35.25 for the deck tiles below.
        tile->layer().cornerRadius = 0.235 * frame.height();
        tile->layer().borderWidth = 1;
        tile->layer().borderColor = Color::white(1, 0.12);
        tile->layer().shadowOpacity = 0.35;
        tile->layer().shadowRadius = 10;
        tile->layer().shadowOffset = {0, 6};
        auto label = View::make<Label>();
        label->setText("Scene 1");
        label->setTextColor(Color::whiteColor());
        label->setFont(Font::system(15, FontWeight::bold));
        // The label sits 12 in from each side and 32 above the bottom edge, well inside the
        // rounded corners.
        label->setFrame({12, frame.height() - 32, frame.width() - 24, 20});
        tile->addSubview(label);
        auto dot = View::make();
        dot->setFrame({frame.width() - 20, 12, 8, 8});
        dot->setBackgroundColor(Color::fromHex("#34c759"));
        // A radius of half the 8x8 size makes the dot a circle.
        dot->layer().cornerRadius = 4;
        tile->addSubview(dot);
        host.window()->addSubview(tile);
        return tile;
    }
};

TEST_F(RenderCacheFixture, DeckTileShadowIsCachedAndDrawsTheSame) {
    OffscreenHost host({{400, 300}, 2.0, {}, UserInterfaceIdiom::pad, 60, Color::fromHex("#070102")});
    addTile(host, {40, 40, 170, 150});
    addTile(host, {230, 40, 150, 150});
    EXPECT_EQ(differenceFromUncached(host), 0);
    // Two tiles of different widths each store one shadow entry. The same count after the second
    // frame shows the cached entries were reused rather than added again.
    EXPECT_EQ(ViewRenderer::cachedShadowCount(), 2u);
    // A second frame is drawn from the cache alone and still matches.
    EXPECT_EQ(differenceFromUncached(host), 0);
    EXPECT_EQ(ViewRenderer::cachedShadowCount(), 2u);
}

TEST_F(RenderCacheFixture, ShadowFollowsEveryChangeAfterACachedFrame) {
    OffscreenHost host({{400, 300}, 2.0, {}, UserInterfaceIdiom::pad, 60, Color::fromHex("#070102")});
    auto tile = addTile(host, {40, 40, 170, 150});
    ASSERT_EQ(differenceFromUncached(host), 0);

    // Changes accumulate: each is applied on top of the last, right after a frame that warmed the
    // caches, and the next frame must still match drawing from scratch.
    std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"shadow radius", [&] { tile->layer().shadowRadius = 4; }},
        {"shadow offset", [&] { tile->layer().shadowOffset = {3.25, 9.5}; }},
        {"size", [&] { tile->setFrame({40, 40, 200, 120}); }},
        {"fractional position", [&] { tile->setFrame({40.3, 40.7, 200, 120}); }},
        {"corner radius", [&] { tile->layer().cornerRadius = 8; }},
        {"border", [&] { tile->layer().borderWidth = 6; }},
        {"scale transform", [&] { tile->setTransform(AffineTransform::scale(1.1, 0.9)); }},
        {"child reaching past the corner", [&] {
             auto badge = View::make();
             badge->setFrame({-10, -10, 30, 30});
             badge->setBackgroundColor(Color::rgba(1, 0, 0));
             badge->layer().cornerRadius = 15;
             tile->addSubview(badge);
         }},
        {"child moved back inside", [&] { tile->subviews().back()->setFrame({60, 40, 30, 30}); }},
        {"translucent background", [&] { tile->setBackgroundColor(Color::rgba(0.2, 0.2, 0.2, 0.5)); }},
        {"opaque again", [&] { tile->setBackgroundColor(Color::rgba(0.2, 0.2, 0.2, 1)); }},
        {"shadow path", [&] { tile->layer().shadowPath = Path::ellipse({0, 0, 200, 120}); }},
        {"other shadow path", [&] { tile->layer().shadowPath = Path::roundedRect({10, 10, 120, 60}, 12); }},
        {"no shadow path", [&] { tile->layer().shadowPath.reset(); }},
        {"shadow colour", [&] { tile->layer().shadowColor = Color::rgba(0, 0, 1); }},
    };
    // Each change is named in the failure message, so the first one the caches miss can be
    // identified.
    for (auto& [what, change] : changes) {
        change();
        EXPECT_EQ(differenceFromUncached(host), 0) << what;
    }
}

TEST_F(RenderCacheFixture, LabelShowsEveryChangeAfterACachedFrame) {
    OffscreenHost host({{300, 120}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto label = View::make<Label>();
    label->setFrame({10, 10, 200, 60});
    label->setText("Scene 1");
    label->setTextColor(Color::whiteColor());
    // Shrink-to-fit with a 0.5 minimum scale means the later 60-point width changes the font size,
    // not only the layout box.
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.5);
    host.window()->addSubview(label);
    ASSERT_EQ(differenceFromUncached(host), 0);

    std::vector<std::pair<const char*, std::function<void()>>> changes = {
        {"text", [&] { label->setText("Scene 12"); }},
        {"font", [&] { label->setFont(Font::system(20, FontWeight::heavy)); }},
        {"colour", [&] { label->setTextColor(Color::rgba(1, 0.5, 0)); }},
        {"alignment", [&] { label->setTextAlignment(TextAlignment::right); }},
        {"width that shrinks the font", [&] { label->setFrame({10, 10, 60, 60}); }},
        {"two lines", [&] {
             // Shrink-to-fit is turned off first, so the two-line wrap is laid out at the font's
             // own size.
             label->setAdjustsFontSizeToFitWidth(false);
             label->setNumberOfLines(2);
             label->setText("A longer title that wraps onto more lines than two");
         }},
        {"letter spacing", [&] { label->setLetterSpacing(1.5); }},
        {"tabular digits", [&] { label->setFont(Font::monospacedDigitSystem(20, FontWeight::heavy)); }},
        {"transform", [&] { label->setTransform(AffineTransform::scale(1.5, 1.5)); }},
    };
    for (auto& [what, change] : changes) {
        change();
        EXPECT_EQ(differenceFromUncached(host), 0) << what;
    }
}

TEST_F(RenderCacheFixture, NarrowShadowAtScaleOne) {
    OffscreenHost host({{200, 160}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::whiteColor()});
    auto tile = addTile(host, {30, 30, 100, 80});
    // At scale 1, a 3-point radius gives a shadow only a few pixels wide. The next frame moves the
    // tile by one point and makes it one point taller.
    tile->layer().shadowRadius = 3;
    tile->layer().shadowOpacity = 1;
    EXPECT_EQ(differenceFromUncached(host), 0);
    tile->setFrame({31, 30, 100, 81});
    EXPECT_EQ(differenceFromUncached(host), 0);
}

// A shadowed blur view over a tile: its picture depends on what is behind, its shadow on its tint.
TEST_F(RenderCacheFixture, BlurViewFollowsWhatIsBehindIt) {
    OffscreenHost host({{240, 180}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::whiteColor()});
    auto tile = addTile(host, {20, 20, 120, 90});
    auto blur = View::make<BlurEffectView>(BlurEffectStyle::dark);
    // The blur view spans x 60..200 and the tile spans 20..140, so the blur's backdrop includes
    // part of the tile.
    blur->setFrame({60, 50, 140, 100});
    blur->layer().cornerRadius = 14;
    blur->layer().shadowOpacity = 0.4;
    blur->layer().shadowRadius = 8;
    host.window()->addSubview(blur);
    EXPECT_EQ(differenceFromUncached(host), 0);
    // Moving and recolouring the tile changes what lies behind the blur without touching the blur
    // view itself.
    tile->setFrame({30, 20, 120, 90});
    tile->setBackgroundColor(Color::rgba(0.9, 0.2, 0.1));
    EXPECT_EQ(differenceFromUncached(host), 0);
    // Style and alpha belong to the blur view itself, so this covers changes to its own picture
    // and to its shadow.
    blur->setStyle(BlurEffectStyle::light);
    blur->setAlpha(0.6);
    EXPECT_EQ(differenceFromUncached(host), 0);
}

} // namespace
} // namespace platform
