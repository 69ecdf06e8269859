// Level bar, utilisation and graph cards, and the line graph: clamping, jumps and animation,
// rounded ends, type sizes, graph points, and a rendered graph.
#include "Quorvellan/dashboard/MetricCards.hpp"
#include "platform/graphics/Text.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Window.hpp"
#include "tests/support/TestArtifacts.hpp"

#include <gtest/gtest.h>

namespace quorvellan {
namespace {

using namespace platform;

struct CardFixture : ::testing::Test {
    void SetUp() override { loop = &MainLoop::installForTesting(std::make_shared<VirtualClock>()); }
    std::shared_ptr<Window> windowOf(Size s, UserInterfaceIdiom idiom = UserInterfaceIdiom::phone) {
        auto w = View::make<Window>();
        w->setFrame({0, 0, s.width, s.height});
        TraitCollection t;
        t.userInterfaceIdiom = idiom;
        w->setTraitCollection(t);
        return w;
    }
    MainLoop* loop = nullptr;
};

TEST_F(CardFixture, BarClampsAndJumpsOutsideAWindow) {
    auto bar = View::make<LevelBarView>(Color::fromHex("#1DB954"));
    bar->setFrame({0, 0, 200, 6});
    bar->setProgress(1.7);
    EXPECT_EQ(bar->progress(), 1);
    EXPECT_EQ(bar->fillView().frame(), (Rect{0, 0, 200, 6}));
    bar->setProgress(-0.2);
    EXPECT_EQ(bar->progress(), 0);
    EXPECT_EQ(bar->fillView().frame().width(), 0);
    // Not in a window: even the animated update lands at once.
    bar->setProgressAnimated(0.25);
    EXPECT_EQ(bar->fillView().frame(), (Rect{0, 0, 50, 6}));
    EXPECT_FALSE(Animator::shared().isAnimating(&bar->fillView()));
    // Deferred: the value is stored, the fill waits.
    bar->defersProgressUpdate = true;
    bar->setProgress(0.75);
    EXPECT_EQ(bar->fillView().frame().width(), 50);
    bar->defersProgressUpdate = false;
    bar->updateFill(false);
    EXPECT_EQ(bar->fillView().frame().width(), 150);
}

TEST_F(CardFixture, BarAnimatesInAWindowAndRoundsItsEnds) {
    auto window = windowOf({400, 100});
    auto bar = View::make<LevelBarView>(Color::fromHex("#f7f7f7"));
    bar->setFrame({0, 0, 200, 8});
    window->addSubview(bar);
    window->layoutIfNeeded();
    EXPECT_EQ(bar->layer().cornerRadius, 4);
    EXPECT_EQ(bar->fillView().layer().cornerRadius, 4);
    EXPECT_EQ(bar->backgroundColor(), Color::fromHex("#4b5252"));

    bar->setProgressAnimated(0.5);
    EXPECT_EQ(bar->fillView().frame().width(), 100); // the model at once
    EXPECT_TRUE(Animator::shared().isAnimating(&bar->fillView()));
    loop->advance(std::chrono::milliseconds(230));
    EXPECT_FALSE(Animator::shared().isAnimating(&bar->fillView()));
}

TEST_F(CardFixture, UtilizationCardStartsWaitingAndUpdates) {
    auto card = View::make<UtilizationCardView>("CPU");
    EXPECT_EQ(card->titleLabel().text(), "CPU");
    EXPECT_EQ(card->valueLabel().text(), "--");
    EXPECT_EQ(card->subtitleLabel().text(), "Waiting");
    EXPECT_EQ(card->layer().cornerRadius, 14);
    card->setFrame({0, 0, 150, 150});
    card->update("42%", "8 cores", 1.3);
    EXPECT_EQ(card->valueLabel().text(), "42%");
    EXPECT_EQ(card->subtitleLabel().text(), "8 cores");
    EXPECT_EQ(card->bar().progress(), 1);
    EXPECT_EQ(card->bar().fillView().backgroundColor(), Color::fromHex("#a7191f"));
}

TEST_F(CardFixture, TypeSizesByCardSizeAndIdiom) {
    EXPECT_FALSE(utilizationCardUsesLargeType({800, 170}, false));
    EXPECT_TRUE(utilizationCardUsesLargeType({180, 180}, false));
    EXPECT_FALSE(utilizationCardUsesLargeType({179, 400}, false));
    EXPECT_TRUE(utilizationCardUsesLargeType({100, 100}, true));
    EXPECT_FALSE(graphCardUsesLargeType({299, 400}, false));
    EXPECT_TRUE(graphCardUsesLargeType({300, 100}, false));
    EXPECT_TRUE(graphCardUsesLargeType({100, 100}, true));

    struct Case {
        Size size;
        UserInterfaceIdiom idiom;
        bool graph;
        double title;
    };
    const Case cases[] = {
        {{400, 170}, UserInterfaceIdiom::phone, false, 11},
        {{400, 170}, UserInterfaceIdiom::pad, false, 15},
        {{299, 200}, UserInterfaceIdiom::phone, true, 11},
        {{300, 200}, UserInterfaceIdiom::phone, true, 15},
    };
    for (const Case& c : cases) {
        auto window = windowOf({1000, 800}, c.idiom);
        std::shared_ptr<View> card;
        Label* title;
        Label* value;
        if (c.graph) {
            auto g = View::make<MetricGraphCardView>("NETWORK", Color::fromHex("#1DB954"));
            title = &g->titleLabel(), value = &g->valueLabel(), card = g;
        } else {
            auto u = View::make<UtilizationCardView>("RAM");
            title = &u->titleLabel(), value = &u->valueLabel(), card = u;
        }
        card->setFrame({0, 0, c.size.width, c.size.height});
        window->addSubview(card);
        window->layoutIfNeeded();
        EXPECT_EQ(title->font(), Font::system(c.title, FontWeight::heavy)) << c.size.width << "x" << c.size.height;
        EXPECT_EQ(value->font(), Font::monospacedDigitSystem(c.title == 15 ? 36 : 24, FontWeight::heavy));
    }
}

// A card too short for its lines at full type shrinks the subtitle first, then the value, never
// the title; its lines stay inside the card and uncut down to its smallest type.
TEST_F(CardFixture, ShortCardsShrinkSubtitleThenValue) {
    struct Case {
        double height;
        const char* subtitle;
        bool subtitleShrinks, valueShrinks;
    };
    const Case cases[] = {
        {104, "Processor load", false, false}, {100, "Processor load", true, false},
        {92, "Processor load", true, true},    {85, "Processor load", true, true},
        {70, "Processor load", true, true}, // below the smallest type: only the subtitle is cut
        {130, "A subtitle long enough for two lines", false, false},
        {104, "A subtitle long enough for two lines", true, false},
        {96, "A subtitle long enough for two lines", true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.height) + " " + c.subtitle);
        auto window = windowOf({1000, 800});
        auto card = View::make<UtilizationCardView>("RAM");
        card->update("42%", c.subtitle, 0.4);
        card->setFrame({0, 0, 160, c.height});
        window->addSubview(card);
        window->layoutIfNeeded();
        const auto& t = card->type();
        EXPECT_EQ(t.title, 11);
        EXPECT_EQ(t.subtitle < 10, c.subtitleShrinks) << t.subtitle;
        EXPECT_EQ(t.value < 24, c.valueShrinks) << t.value;
        EXPECT_GE(t.subtitle, 10 * 0.62);
        EXPECT_GE(t.value, 24 * 0.55);
        if (c.valueShrinks) {
            EXPECT_EQ(t.subtitle, 10 * 0.62) << "the value shrinks only once the subtitle is at its least";
        }
        for (Label* l : {&card->titleLabel(), &card->valueLabel(), &card->subtitleLabel()}) {
            const auto box = l->convertRectTo(l->bounds(), card.get());
            EXPECT_GE(box.minY(), 9.5) << l->text();
            EXPECT_LE(box.maxY(), c.height - 9.5) << l->text();
            const double need = TextLayout::measure(l->text(), l->displayedStyle(), l->bounds().width()).size.height;
            if (c.height >= 85 || l == &card->titleLabel()) {
                EXPECT_LE(need, l->bounds().height() + 0.5) << l->text() << " is cut";
            }
        }
    }
}

TEST(GraphPoints, PlacementTable) {
    struct Case {
        std::vector<double> values;
        double w, h;
        std::vector<Point> points;
    };
    const Case cases[] = {
        {{}, 216, 120, {{8, 110}}},                                 // no values: one point, bottom left
        {{0.5}, 216, 120, {{8, 60}}},                               // one value at x = 8
        {{0, 1, 0.5}, 216, 120, {{8, 110}, {108, 10}, {208, 60}}},
        {{1.7, -0.2}, 216, 120, {{8, 10}, {208, 110}}},             // clamped to the insets
        {{0, 1}, 10, 15, {{8, 11}, {9, 10}}},                       // tiny: usable sizes floor at 1
    };
    for (const Case& c : cases) EXPECT_EQ(graphPoints(c.values, c.w, c.h), c.points) << c.values.size();
}

TEST_F(CardFixture, GraphKeepsItsPathsWhenTooSmall) {
    auto graph = View::make<LinearGraphView>(Color::fromHex("#e44a4f"));
    graph->setFrame({0, 0, 100, 50});
    graph->values = {0.2, 0.4};
    graph->redraw();
    const Path line = graph->lineLayer().path();
    EXPECT_FALSE(line.isEmpty());
    graph->setFrame({0, 0, 100, 2});
    graph->values = {0.9};
    graph->redraw();
    EXPECT_EQ(graph->lineLayer().path(), line);
    // Assigning values alone draws nothing.
    graph->setFrame({0, 0, 100, 50});
    graph->values = {1, 1, 1};
    EXPECT_EQ(graph->lineLayer().path(), line);
    // No values: a single point line and a fill with no area.
    graph->values = {};
    graph->redraw();
    EXPECT_EQ(graph->lineLayer().path().elements().size(), 1u);
    ASSERT_EQ(graph->fillLayer().path().elements().size(), 4u); // move, 2 lines (all at x = 8), close
    EXPECT_EQ(graph->fillLayer().path().elements()[1].v[0], 8);
    EXPECT_EQ(graph->fillLayer().path().elements()[2].v[0], 8);
}

TEST_F(CardFixture, RenderedGraphLineFillAndGrid) {
    OffscreenHost host({{236, 140}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
    auto graph = View::make<LinearGraphView>(Color::fromHex("#1DB954"));
    graph->setFrame({10, 10, 216, 120});
    graph->values = {0, 1, 0.5};
    host.window()->addSubview(graph);
    const Image& img = host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("metric-graph.png", "dashboard")).has_value());
    const Color line = Color::fromHex("#1DB954");
    auto at = [&](double x, double y) { return img.pixelAt({10 + x, 10 + y}); };
    // The line passes through the computed points in its own colour.
    for (Point p : graphPoints(graph->values, 216, 120)) {
        Rgba8 px = at(p.x, p.y);
        EXPECT_NEAR(px.g, int(line.g * 255), 6) << p.x;
        EXPECT_NEAR(px.r, int(line.r * 255), 6) << p.x;
    }
    // Below the line: the translucent fill, a faint green over the dark background.
    Rgba8 fill = at(108, 90);
    EXPECT_GT(fill.g, 20);
    EXPECT_LT(fill.g, 60);
    // Above the line there is no fill: at x = 58 the line is at y = 60, so y = 40 is clear of it.
    EXPECT_LT(at(58, 40).g, 12);
    // Three grid rows, left of where the samples start (x < 8).
    const Rgba8 background = at(3, 45);
    for (double y : {30.0, 60.0, 90.0}) EXPECT_GT(at(3, y).r, background.r + 20) << y;
    EXPECT_NEAR(at(3, 15).r, background.r, 2);
}

// A single sample (a live session's first, a still preview) is drawn as a dot at x = 8 and its
// height; no samples draw nothing but the grid.
TEST_F(CardFixture, RenderedGraphSingleSampleIsADot) {
    const Color line = Color::fromHex("#e44a4f");
    struct Case {
        std::vector<double> values;
        int inked; // pixels of the line's colour expected: none, or a dot's worth
    };
    for (const Case& c : {Case{{0.5}, 1}, Case{{1.0}, 1}, Case{{}, 0}}) {
        SCOPED_TRACE(c.values.size());
        OffscreenHost host({{236, 140}, 2.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
        auto graph = View::make<LinearGraphView>(line);
        graph->setFrame({10, 10, 216, 120});
        graph->values = c.values;
        host.window()->addSubview(graph);
        const Image& img = host.renderFrame();
        if (!c.values.empty() && c.values[0] == 0.5) {
            ASSERT_TRUE(host.writePng(qvtest::artifactPath("metric-graph-one-sample.png", "dashboard")).has_value());
        }
        int inked = 0;
        double minX = 1e9, maxX = -1;
        for (double y = 0; y < 120; y += 0.5)
            for (double x = 0; x < 216; x += 0.5) {
                const Rgba8 px = img.pixelAt({10 + x, 10 + y});
                if (std::abs(px.r - int(line.r * 255)) < 30 && std::abs(px.g - int(line.g * 255)) < 30 &&
                    std::abs(px.b - int(line.b * 255)) < 30) {
                    ++inked;
                    minX = std::min(minX, x), maxX = std::max(maxX, x);
                }
            }
        if (c.inked == 0) {
            EXPECT_EQ(inked, 0);
            continue;
        }
        // A round dot of the line's width (3 pt) centred on the point.
        EXPECT_GE(inked, 8);
        EXPECT_GE(minX, 5.5);
        EXPECT_LE(maxX, 10.5);
        const Point p = graphPoints(graph->values, 216, 120).front();
        const Rgba8 centre = img.pixelAt({10 + p.x, 10 + p.y});
        EXPECT_NEAR(centre.r, int(line.r * 255), 6);
        EXPECT_NEAR(centre.g, int(line.g * 255), 6);
    }
}

} // namespace
} // namespace quorvellan
