// The glyph catalogue drawn for real: lookup, the metrics seen as stroke thickness, fills and
// holes where the drawings put them, hairline boxes, no redraw for the same id; the label
// inference table; and a contact sheet of every glyph for a person to look at.
#include "Quorvellan/dashboard/DeckGlyphView.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Label.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

#include <set>

namespace quorvellan {
namespace {

using namespace platform;

struct GlyphFixture : ::testing::Test {
    void SetUp() override { MainLoop::installForTesting(std::make_shared<VirtualClock>()); }

    // The glyph drawn by its view into a transparent image of side x side points at `scale`.
    static Image render(const std::string& id, double side, double scale) {
        auto v = View::make<DeckGlyphView>();
        v->setFrame({0, 0, side, side});
        v->setIconId(id);
        Image img = Image::create(int(side * scale), int(side * scale), scale);
        GraphicsContext ctx(img);
        v->draw(ctx, v->bounds());
        return img;
    }
    // Covered points along a row (y in points) between x0 and x1: the summed alpha, in points.
    static double rowCoverage(const Image& img, double y, double x0, double x1) {
        const double s = img.scale();
        double sum = 0;
        for (int px = int(x0 * s); px < int(x1 * s); ++px) sum += img.pixel(px, int(y * s)).a / 255.0;
        return sum / s;
    }
    // Where the coverage of a row between x0 and x1 is centred, in points.
    static double rowCentre(const Image& img, double y, double x0, double x1) {
        const double s = img.scale();
        double sum = 0, moment = 0;
        for (int px = int(x0 * s); px < int(x1 * s); ++px) {
            double a = img.pixel(px, int(y * s)).a / 255.0;
            sum += a;
            moment += a * (px + 0.5) / s;
        }
        return sum > 0 ? moment / sum : -1;
    }
    static std::uint8_t alphaAt(const Image& img, double x, double y) { return img.pixelAt({x, y}).a; }
};

const char* const kAllIds[] = {
    "screen", "monitor", "play", "pause", "previous", "next", "volume-mute", "volume-down", "volume-up", "undo",
    "redo", "copy", "paste", "save", "new", "search", "zoom-in", "zoom-out", "square", "frame", "select", "circle",
    "type", "scissors", "crop", "layers", "group", "brush", "pen", "palette", "eraser", "stamp", "magic", "pointer",
    "move", "hand", "gamepad", "web", "app", "fullscreen", "expand", "comment", "video", "stream", "mic", "back",
    "forward", "settings", "sliders",
};

TEST_F(GlyphFixture, CatalogueHoldsFortyNineIdsInFortyTwoDrawings) {
    EXPECT_EQ(std::size(kAllIds), 49u);
    EXPECT_EQ(DeckGlyphView::catalogueIds().size(), 49u);
    EXPECT_EQ(DeckGlyphView::drawingCount(), 42u);
    std::set<const DeckGlyphDrawing*> drawings;
    for (const char* id : kAllIds) {
        EXPECT_TRUE(DeckGlyphView::isCatalogueId(id)) << id;
        drawings.insert(&DeckGlyphView::drawing(id));
    }
    EXPECT_EQ(drawings.size(), 42u);
    // Shared drawings.
    EXPECT_EQ(&DeckGlyphView::drawing("monitor"), &DeckGlyphView::drawing("screen"));
    EXPECT_EQ(&DeckGlyphView::drawing("hand"), &DeckGlyphView::drawing("pointer"));
    EXPECT_EQ(&DeckGlyphView::drawing("sliders"), &DeckGlyphView::drawing("settings"));
    // Exact, case-sensitive: everything else is the fallback.
    for (const char* id : {"Play", "", "zzz", "play ", "builtin:play"})
        EXPECT_EQ(&DeckGlyphView::drawing(id), &DeckGlyphView::fallbackDrawing()) << '"' << id << '"';
}

TEST_F(GlyphFixture, LineWidthAndInsetFollowTheSizeWithTheirMinimums) {
    struct Case {
        double side, inset, lineWidth;
    };
    for (Case c : {Case{20, 1.5, 2.4}, Case{100, 4.5, 8.2}}) {
        SCOPED_TRACE(c.side);
        DeckGlyphMetrics m = DeckGlyphView::metrics({0, 0, c.side, c.side});
        EXPECT_DOUBLE_EQ(m.inset, c.inset);
        EXPECT_DOUBLE_EQ(m.lineWidth, c.lineWidth);

        const double scale = 400 / c.side; // the same pixel grid for both sizes
        const double mid = c.side / 2;
        // "type": its stem is a line op down the middle: as thick as the glyph line width.
        Image type = render("type", c.side, scale);
        EXPECT_NEAR(rowCoverage(type, mid, 0, c.side), c.lineWidth, 0.05 * c.lineWidth);
        // "frame": a box op, a 1 pt hairline whatever the size, at x = inset + 0.15 of the box.
        Image frame = render("frame", c.side, scale);
        EXPECT_NEAR(rowCoverage(frame, mid, 0, mid), 1.0, 0.08);
        const double box = c.side - 2 * c.inset;
        EXPECT_NEAR(rowCentre(frame, mid, 0, mid), c.inset + 0.15 * box, 0.02 * c.side);
    }
}

TEST_F(GlyphFixture, FillsAndHolesWhereTheDrawingsPutThem) {
    const double side = 100, scale = 2;
    const DeckGlyphMetrics m = DeckGlyphView::metrics({0, 0, side, side});
    auto at = [&](double fx, double fy) { return Point{m.box.minX() + fx * m.box.width(), m.box.minY() + fy * m.box.height()}; };
    // "play" is a filled triangle: its centroid is covered.
    Image play = render("play", side, scale);
    Point centroid = at((0.32 + 0.82 + 0.32) / 3, 0.5);
    EXPECT_EQ(alphaAt(play, centroid.x, centroid.y), 255);
    // "pause" is two thin bars: the centre between them and the inside of a bar are empty.
    Image pause = render("pause", side, scale);
    Point centre = at(0.5, 0.5), insideBar = at(0.33, 0.5);
    EXPECT_EQ(alphaAt(pause, centre.x, centre.y), 0);
    EXPECT_EQ(alphaAt(pause, insideBar.x, insideBar.y), 0);
    // The fallback square is a hairline outline too, empty inside.
    Image fallback = render("zzz", side, scale);
    EXPECT_EQ(alphaAt(fallback, 50, 50), 0);
    EXPECT_NEAR(rowCoverage(fallback, 50, 0, 50), 1.0, 0.08);
    // A "mic" arc runs below the centre (increasing angles from 0 to pi with y down).
    Image mic = render("mic", side, scale);
    Point below = at(0.5, 0.5 + 0.3 * m.box.width() / m.box.height());
    Point above = at(0.5, 0.5 - 0.3 * m.box.width() / m.box.height());
    EXPECT_GT(alphaAt(mic, below.x, below.y), 200);
    EXPECT_EQ(alphaAt(mic, above.x, above.y), 0);
}

TEST_F(GlyphFixture, SameIdMarksNothingAndANewIdRedraws) {
    auto v = View::make<DeckGlyphView>();
    EXPECT_EQ(v->iconId(), "pointer");
    EXPECT_FALSE(v->isUserInteractionEnabled());
    v->clearNeedsDisplay();
    v->setIconId("pointer");
    EXPECT_FALSE(v->needsDisplay());
    v->setIconId("play");
    EXPECT_TRUE(v->needsDisplay());
}

TEST_F(GlyphFixture, GlyphIsDrawnAtTheCurrentSize) {
    // After a resize the drawing follows the new size instead of stretching the old one: the
    // line width of a 100 pt glyph is 8.2 pt, not 5 x 2.4.
    OffscreenHost host({{120, 120}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::clear()});
    auto v = View::make<DeckGlyphView>();
    v->setFrame({0, 0, 20, 20});
    v->setIconId("type");
    host.window()->addSubview(v);
    host.renderFrame();
    v->setFrame({0, 0, 100, 100});
    const Image& img = host.renderFrame();
    EXPECT_NEAR(rowCoverage(img, 50, 0, 100), 8.2, 0.5);
}

TEST_F(GlyphFixture, ContactSheetOfEveryGlyph) {
    std::vector<std::string> ids(std::begin(kAllIds), std::end(kAllIds));
    ids.push_back("(fallback)");
    const int columns = 5;
    const double cellW = 250, cellH = 150;
    const int rows = int((ids.size() + columns - 1) / columns);
    OffscreenHost host({{columns * cellW, rows * cellH}, 1.0, {}, UserInterfaceIdiom::phone, 60, Color::fromHex("#161618")});
    for (std::size_t i = 0; i < ids.size(); ++i) {
        const double x = double(i % columns) * cellW, y = double(i / columns) * cellH;
        auto label = View::make<Label>();
        label->setText(ids[i]);
        label->setFont(Font::system(12, FontWeight::semibold));
        label->setTextColor(Color::white(1, 0.7));
        label->setFrame({x + 8, y + 4, cellW - 16, 16});
        host.window()->addSubview(label);
        double gx = x + 8;
        for (double side : {100.0, 64.0, 20.0}) {
            auto face = View::make();
            face->setBackgroundColor(Color::fromHex("#5a2326"));
            face->setFrame({gx, y + 28, side, side});
            auto g = View::make<DeckGlyphView>();
            g->setFrame({0, 0, side, side});
            g->setIconId(ids[i]);
            face->addSubview(g);
            host.window()->addSubview(face);
            gx += side + 16;
        }
    }
    const std::string path = qvtest::artifactPath("deck-glyphs.png", "dashboard");
    ASSERT_TRUE(host.writePng(path).has_value()) << path;
    std::printf("contact sheet: %s\n", path.c_str());
}

TEST(GlyphInference, KeywordTable) {
    const std::pair<const char*, const char*> cases[] = {
        {"", "pointer"},
        {"Play/Pause", "play"},
        {"Open Browser", "pen"}, // "open" contains "pen", which comes first
        {"Context Menu", "type"},
        {"Unmute", "volume-mute"},
        {"Mute Mic", "volume-mute"},
        {"VOLUME UP", "volume-up"},
        {"Volume-Up", "pointer"},
        {"Vol Up", "pointer"},
        {"Volume Down", "volume-down"},
        {"Full Screen", "fullscreen"},
        {"Fullscreen", "pointer"},
        {"Zoom Out", "zoom-in"},
        {"Background Colour", "pointer"},
        {"Text Color", "type"},
        {"Pick Color", "palette"},
        {"Screen Recorder", "video"},
        {"Layer", "layers"},
        {"Layers", "layers"},
        {"Group Layers", "layers"},
        {"Group", "group"},
        {"Find in page", "search"},
        {"Blade", "scissors"},
        {"Split Clip", "scissors"},
        {"Undo", "undo"},
        {"Redo", "redo"},
        {"Copy", "copy"},
        {"Paste", "paste"},
        {"Save All", "save"},
        {"Previous", "previous"},
        {"Next", "next"},
        {"Frame", "frame"},
        {"Brush", "brush"},
        {"Crop", "crop"},
        {"Eraser", "eraser"},
        {"Stamp", "stamp"},
        {"Palette", "palette"},
        {"Gradient", "palette"},
        {"Magic Wand", "magic"},
        {"Add Comment", "comment"},
        {"Go Live Stream", "stream"},
        {"MAGİC", "pointer"}, // no normalisation: the dotted capital I is not an i
        {"Café Play", "play"},
        {"  play  ", "play"},
    };
    for (auto [label, glyph] : cases) {
        EXPECT_EQ(DeckGlyphView::inferredIcon(label), glyph) << '"' << label << '"';
        EXPECT_TRUE(DeckGlyphView::isCatalogueId(DeckGlyphView::inferredIcon(label))) << label;
    }
}

} // namespace
} // namespace quorvellan

namespace quorvellan {
namespace {

TEST(GlyphMask, KeptUntilIdSizeOrPhaseChangesAndDrawsAsDirectDrawing) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    OffscreenHost host({{120, 120}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto v = View::make<DeckGlyphView>();
    v->setFrame({10, 10, 64, 64});
    v->setIconId("gamepad");
    host.window()->addSubview(v);
    host.renderFrame();
    host.renderFrame();
    EXPECT_EQ(v->renders(), 1u);
    v->setFrame({11, 10, 64, 64}); // a whole-pixel move keeps the mask
    host.renderFrame();
    EXPECT_EQ(v->renders(), 1u);
    v->setFrame({11.25, 10, 64, 64}); // a new pixel phase does not
    host.renderFrame();
    EXPECT_EQ(v->renders(), 2u);
    v->setIconId("web");
    host.renderFrame();
    EXPECT_EQ(v->renders(), 3u);
    v->setFrame({11.25, 10, 80, 80});
    const Image& viaMask = host.renderFrame();
    EXPECT_EQ(v->renders(), 4u);

    // The same glyph drawn straight into the same place.
    Image direct = Image::create(viaMask.pixelWidth(), viaMask.pixelHeight(), 2.0);
    {
        GraphicsContext g(direct);
        g.setFillColor(Color::black());
        g.fillRect({0, 0, 120, 120});
        DeckGlyphView::drawGlyph(g, "web", {11.25, 10, 80, 80});
    }
    int worst = 0;
    for (int y = 0; y < direct.pixelHeight(); ++y)
        for (int x = 0; x < direct.pixelWidth(); ++x)
            worst = std::max(worst, std::abs(int(direct.pixel(x, y).r) - int(viaMask.pixel(x, y).r)));
    EXPECT_LE(worst, 2);
}

} // namespace
} // namespace quorvellan
