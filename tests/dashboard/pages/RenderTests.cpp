// The pages rendered from the built-in preview documents, written out for a person to look at, and
// probed where a picture shows a fault that the view tree does not.
#include "Quorvellan/dashboard/PreviewDocuments.hpp"

#include "tests/dashboard/pages/DashboardFixture.hpp"

using namespace qvtest;
using namespace quorvellan;
using platform::UserInterfaceIdiom;

namespace {

// Renders dashboard pages on a phone and a tablet config from preview states, writes each frame
// out as a PNG artifact, and probes pixels where drawing can go wrong while the view tree looks
// right. The fixture's render helper snaps the pager to a page and replays what settling there
// does, refreshing the music or system views from the controller's current state. It then advances
// one second so that animations finish before the frame it returns. Pixel checks compare each
// channel against a colour within a tolerance, or use the brightest channel as a measure of ink.
// Tests that loop over devices reset the host and controller and make fresh pages between passes.
class DashboardRender : public DashboardFixture {
protected:
    // Launch switches for the controller (the preview tests set them before starting).
    quorvellan::MainEnvironment environment() override {
        // Starts from the fixture's environment and replaces only its launch field, so everything
        // else the fixture sets stays.
        auto env = DashboardFixture::environment();
        env.launch = launch;
        return env;
    }
    // Renders once after the snap, calls the page's render method by hand for page 1, and for page
    // 2 only when the state carries system data. It renders again, advances one second and returns
    // the third frame. Pages 0 and 3 get no manual call, and with no current state the manual step
    // is skipped.
    const platform::Image& render(int page) {
        controller->snapPager(page);
        host->renderFrame();
        // What the pager does when it settles on a page.
        if (const auto& state = controller->currentState()) {
            if (page == 1) pages->renderMusic(state->music);
            if (page == 2 && state->system) pages->renderSystem(*state->system);
        }
        host->renderFrame();
        advance(1); // animations settle
        return host->renderFrame();
    }
    // ASSERT_TRUE in a void helper only returns from this helper on failure; the calling test
    // keeps running.
    void save(const std::string& name) { ASSERT_TRUE(host->writePng(artifactPath(name + ".png", "dashboard"))); }
    // Reads the last rendered frame, so a render must come first; coordinates are the same ones
    // the tests get from inWindow.
    platform::Rgba8 at(double x, double y) { return host->lastFrame().pixelAt({x, y}); }
    // Uses the strongest colour channel, 0..255, and ignores alpha; thresholds such as 60 or 128
    // treat only fairly bright pixels as ink.
    static int brightness(platform::Rgba8 p) { return std::max({int(p.r), int(p.g), int(p.b)}); }
    // Each channel of the 0..1 colour is scaled to 0..255 by truncation and must lie within the
    // tolerance; alpha is not compared. For example, a channel of 0.725 targets 184, so 144..224
    // passes at the default of 40.
    static bool near(platform::Rgba8 p, platform::Color c, int tolerance = 40) {
        return std::abs(p.r - int(c.r * 255)) <= tolerance && std::abs(p.g - int(c.g * 255)) <= tolerance &&
               std::abs(p.b - int(c.b * 255)) <= tolerance;
    }

    // Empty by default; only the preview-system test fills it, and it stays set for every later
    // start in that test.
    platform::LaunchEnvironment launch;
};

// The name goes into SCOPED_TRACE and into the saved file names.
struct RenderDevice {
    const char* name;
    DeviceConfig config;
};

TEST_F(DashboardRender, PreviewDocumentPages) {
    // Both configs are landscape; the phone has nonzero insets and the tablet has none.
    const RenderDevice devices[] = {
        {"phone", {{844, 390}, {0, 47, 21, 47}, UserInterfaceIdiom::phone}},
        {"tablet", {{1024, 768}, {}, UserInterfaceIdiom::pad}},
    };
    const auto green = platform::Color::fromHex("#1DB954");
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        startDashboard(d.config);
        pages->artworkView()->setImage(previewAlbumArt(2));
        auto state = makeDeckPreviewState({.denseDeck = false, .longText = false, .updatedAt = "2026-12-10T13:50:00Z"});
        controller->companionClientDidUpdateState(*client, state);
        // A few samples so the graphs have a line.
        for (int i = 0; i < 12; ++i) {
            state.system->cpuTemperatureCelsius = 40 + i * 1.5;
            state.system->networkRxBytesPerSec = 1000u << i;
            pages->renderSystem(*state.system);
        }
        const std::string base = std::string("dashboard-") + d.name;
        render(0);
        save(base + "-clock");

        render(1);
        save(base + "-music");
        // Progress bar: 78,000 of 244,000; its fill ends where the fraction says, in the track green.
        auto bar = inWindow(*pages->trackProgressView());
        // The fill's right edge in window x is the bar's left edge plus its width times the
        // fraction; 78,000 / 244,000 is about 0.32.
        const double end = bar.minX() + bar.size.width * pages->trackProgressView()->progress();
        // Probing 1.5 points inside the edge and 2.5 outside it keeps the blended pixels at the
        // edge itself from deciding either check.
        EXPECT_TRUE(near(at(end - 1.5, bar.midY()), green)) << end;
        EXPECT_FALSE(near(at(end + 2.5, bar.midY()), green));
        EXPECT_EQ(pages->trackLabel()->text(), "Glasswater Hours");
        EXPECT_EQ(pages->volumeValueLabel()->text(), "62%");

        render(2);
        save(base + "-system");
        auto& cpuFill = pages->cpuCard()->bar().fillView();
        auto fill = inWindow(cpuFill);
        // The expected colour is read from the fill view instead of being written here; past the
        // edge the tolerance tightens to 20, so a merely similar colour fails.
        const auto fillColour = cpuFill.backgroundColor();
        EXPECT_TRUE(near(at(fill.maxX() - 1.5, fill.midY()), fillColour));
        EXPECT_FALSE(near(at(fill.maxX() + 2.5, fill.midY()), fillColour, 20));
        // The network graph's newest point sits at the right end of its line.
        auto& graph = pages->networkCard()->graphView();
        // Recomputes the line's points from the values and bounds with graphPoints, then converts
        // the last one with a null target into the coordinates that at() reads.
        const auto points = graphPoints(graph.values, graph.bounds().size.width, graph.bounds().size.height);
        ASSERT_FALSE(points.empty());
        const auto newest = graph.convertPointTo(points.back(), nullptr);
        bool found = false;
        // Searches a 3 by 5 block: from 2 points left of the point up to it, and from 2 above to 2
        // below. The looser tolerance of 60 allows for a thin stroke's blended end pixels.
        for (double dx = -2; dx <= 0 && !found; dx += 1)
            for (double dy = -2; dy <= 2 && !found; dy += 1) found = near(at(newest.x + dx, newest.y + dy), green, 60);
        EXPECT_TRUE(found);

        render(3);
        save(base + "-deck");
        // Drops the host and controller and makes fresh pages, so startDashboard at the top of the
        // loop builds the next device from nothing.
        host.reset();
        controller.reset();
        pages = Dashboard::make();
    }
}

// Uses the long-text preview on the phone, checks that the title leaves no ink above the progress
// bar, and then checks that the middle of the five lyric lines is drawn brightest.
TEST_F(DashboardRender, LongTextsStayInTheirLabelsAndLyricsBrightestInTheMiddle) {
    startDashboard({{844, 390}, {0, 47, 21, 47}, UserInterfaceIdiom::phone});
    pages->artworkView()->setImage(previewAlbumArt(2));
    auto state = makeDeckPreviewState({.denseDeck = false, .longText = true, .updatedAt = {}});
    controller->companionClientDidUpdateState(*client, state);
    render(1);
    save("dashboard-phone-music-long");
    // Nothing of the long title is drawn in the gap between it and the progress bar.
    auto title = inWindow(*pages->trackLabel());
    auto bar = inWindow(*pages->trackProgressView());
    int ink = 0;
    // Scans every point between one below the title and one above the bar, across the title's
    // width; any pixel brighter than 60 counts as ink.
    for (double y = title.maxY() + 1; y < bar.minY() - 1; y += 1)
        for (double x = title.minX(); x < title.maxX(); x += 1) ink += brightness(at(x, y)) > 60;
    EXPECT_EQ(ink, 0);

    pages->showLyrics();
    // One second of animation before the frame, so the overlay has finished appearing when it is
    // probed.
    advance(1);
    host->renderFrame();
    save("dashboard-phone-lyrics-long");
    auto& overlay = *pages->lyricsOverlay();
    // Peak brightness of each slot; slot 2 holds the active line, so it alone must exceed 240 and
    // outshine the other four.
    int brightest[5] = {};
    for (int i = 0; i < 5; ++i) {
        auto r = inWindow(*overlay.lineLabels()[std::size_t(i)]);
        for (double y = r.minY(); y < r.maxY(); y += 1)
            for (double x = r.minX(); x < r.maxX(); x += 1) brightest[i] = std::max(brightest[i], brightness(at(x, y)));
    }
    EXPECT_GT(brightest[2], 240);
    for (int i : {0, 1, 3, 4}) EXPECT_LT(brightest[i], brightest[2]) << i;
}

// Gives the title angle-bracket tags and measures how far its bright pixels spread, to tell the
// literal characters apart from text read as markup.
TEST_F(DashboardRender, DesktopTextIsNeverMarkup) {
    startDashboard({{844, 390}, {}, UserInterfaceIdiom::phone});
    auto state = makeDeckPreviewState();
    state.music.title = "<b>x</b>";
    controller->companionClientDidUpdateState(*client, state);
    render(1);
    save("dashboard-phone-music-markup");
    auto title = inWindow(*pages->trackLabel());
    // left starts far right and right starts at -1, so if nothing is bright the width is hugely
    // negative and the check fails.
    double left = 1e9, right = -1;
    for (double y = title.minY(); y < title.maxY(); y += 1)
        for (double x = title.minX(); x < title.maxX(); x += 1)
            if (brightness(at(x, y)) > 128) left = std::min(left, x), right = std::max(right, x);
    // Eight characters of heavy type, not one bold "x".
    EXPECT_GT(right - left, 60);
}

// Saves three tablet lyric states after checking that the active slot's font size is 50. The
// status is then set to loading, and finally the lyrics are removed, each with 0.2 s of animation
// before its frame.
TEST_F(DashboardRender, LyricsLoadingAndUnavailable) {
    startDashboard({{1024, 768}, {}, UserInterfaceIdiom::pad});
    auto state = makeDemoState();
    controller->companionClientDidUpdateState(*client, state);
    render(1);
    pages->showLyrics();
    advance(1);
    host->renderFrame();
    save("dashboard-tablet-lyrics");
    EXPECT_EQ(pages->lyricsOverlay()->lineLabels()[2]->font().size, 50);
    state.lyrics->status = "loading";
    controller->companionClientDidUpdateState(*client, state);
    advance(0.2);
    host->renderFrame();
    save("dashboard-tablet-lyrics-loading");
    // Clearing the optional lyrics entirely is the unavailable case, distinct from a loading
    // status.
    state.lyrics.reset();
    controller->companionClientDidUpdateState(*client, state);
    advance(0.2);
    host->renderFrame();
    save("dashboard-tablet-lyrics-unavailable");
}

// The still preview of the system page renders one sample per graph: each graph shows it in its
// line colour (before, a one-point line drew nothing and the three graphs stood empty).
TEST_F(DashboardRender, PreviewSystemPageGraphsShowTheirSample) {
    for (const RenderDevice& d :
         {RenderDevice{"phone", {{844, 390}, {0, 47, 21, 47}, UserInterfaceIdiom::phone}},
          RenderDevice{"tablet", {{1024, 768}, {}, UserInterfaceIdiom::pad}}}) {
        SCOPED_TRACE(d.name);
        // This must come before startDashboard, because the environment override hands the
        // switches to the controller only when it starts.
        launch = platform::LaunchEnvironment({"--preview", "--preview-page=system"}, {});
        startDashboard(d.config);
        host->renderFrame();
        advance(1);
        host->renderFrame();
        save(std::string("preview-system-") + d.name);
        // Index 2 is the system page, the same page that render(2) shows in the other tests.
        EXPECT_EQ(controller->pageDotsView()->currentPage(), 2);
        struct Graph {
            MetricGraphCardView* card;
            const char* colour;
        };
        for (const Graph& g : {Graph{pages->cpuTempCard().get(), "#e44a4f"}, Graph{pages->gpuTempCard().get(), "#f0b54b"},
                               Graph{pages->networkCard().get(), "#1DB954"}}) {
            SCOPED_TRACE(g.colour);
            auto& graph = g.card->graphView();
            // The still preview must carry exactly one sample per graph.
            EXPECT_EQ(graph.values.size(), 1u);
            const auto area = inWindow(graph);
            ASSERT_GT(area.size.width, 16);
            int inked = 0;
            // Half-point steps take four samples per point, so 8 hits only need a small dot or
            // stub of line.
            for (double y = area.minY(); y < area.maxY(); y += 0.5)
                for (double x = area.minX(); x < area.maxX(); x += 0.5) inked += near(at(x, y), platform::Color::fromHex(g.colour), 30);
            EXPECT_GE(inked, 8);
            // The sample's point is where the ink is.
            const auto p = graph.convertPointTo(graphPoints(graph.values, graph.bounds().size.width, graph.bounds().size.height).front(), nullptr);
            EXPECT_TRUE(near(at(p.x, p.y), platform::Color::fromHex(g.colour), 30));
        }
        host.reset();
        controller.reset();
        pages = Dashboard::make();
    }
}

} // namespace
