// The dashboard in the main controller, on recording fakes, a virtual clock and an offscreen window.
#include "Quorvellan/dashboard/PreviewDocuments.hpp"

#include "tests/dashboard/pages/DashboardFixture.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/graphics/Text.hpp"

using namespace qvtest;
using namespace quorvellan;
using platform::UserInterfaceIdiom;
using platform::testing::TouchScript;

namespace {

// Thursday 10 December 2026, 13:50 UTC.
constexpr std::int64_t kThursday = 1796910600LL * 1000000;

// Adds haptics recording, helpers that push states through the controller, and a virtual clock set
// to kThursday, so clock and date labels always read the same time.
class DashboardPagesTest : public DashboardFixture {
protected:
    void SetUp() override {
        DashboardFixture::SetUp();
        // Installed after the base SetUp, so this virtual clock replaces whatever loop the base
        // set up.
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>(1000.0, kThursday));
    }
    MainEnvironment environment() override {
        auto env = DashboardFixture::environment();
        // The recording haptics let the demo-mode tests count impacts.
        env.haptics = haptics;
        return env;
    }

    // Passes the state in as if the fake client had reported it, so it goes through the
    // controller's normal state handling and not straight to the dashboard.
    void deliver(const QuorvellanState& s) { controller->companionClientDidUpdateState(*client, s); }
    void show(int page) {
        controller->snapPager(page);
        // Rendering a frame after the snap lays out the page, so frames and visible cells are
        // current when the test reads them.
        host->renderFrame();
    }
    // Casts every arranged view of the page bar to DeckPageButton; the bar is expected to hold
    // only page tabs.
    std::vector<std::shared_ptr<DeckPageButton>> tabs() {
        std::vector<std::shared_ptr<DeckPageButton>> out;
        for (const auto& v : pages->deckPageBar()->arrangedSubviews()) out.push_back(std::static_pointer_cast<DeckPageButton>(v));
        return out;
    }
    std::size_t analyticsCount(const std::string& name) const {
        return std::count_if(analyticsClient->events.begin(), analyticsClient->events.end(),
                             [&](const auto& e) { return e.name == name; });
    }

    std::shared_ptr<platform::RecordingHaptics> haptics = std::make_shared<platform::RecordingHaptics>();
};

// ---- deck ----

TEST_F(DashboardPagesTest, AStateThatOnlyMovesTheMusicKeepsTheGridAndItsOffset) {
    startDashboard();
    auto state = makeDeckPreviewState({.denseDeck = true, .longText = false, .updatedAt = {}});
    deliver(state);
    show(3);
    // The first delivery and showing the deck give exactly one reload; the dense preview deck has
    // 40 buttons.
    EXPECT_EQ(pages->deckReloads(), 1);
    auto& grid = *pages->collectionView();
    EXPECT_EQ(grid.numberOfItemsInSection(0), 40);
    // Scrolls the grid down by one screen height, so the next checks can tell whether a reload
    // reset the offset.
    grid.setContentOffset({0, grid.bounds().size.height}, false);
    // Only the music position changes; the deck does not reload and the grid keeps its offset.
    state.music.positionMs = 99000;
    deliver(state);
    host->renderFrame();
    EXPECT_EQ(pages->deckReloads(), 1);
    EXPECT_EQ(grid.contentOffset().y, grid.bounds().size.height);
    // Renaming a page changes what the deck shows, so the grid reloads and returns to offset 0.
    state.profiles[0].pages[0].name = "Nav"; // a visible change reloads and goes back to the first page
    deliver(state);
    EXPECT_EQ(pages->deckReloads(), 2);
    EXPECT_EQ(grid.contentOffset().y, 0);
}

TEST_F(DashboardPagesTest, FourFingersOnTheTabStripHoldInsteadOfScrolling) {
    startDashboard();
    client->cableConnected = true;
    auto state = makeDeckPreviewState({.denseDeck = false, .longText = false, .updatedAt = {}});
    auto& deckPages = state.profiles[0].pages;
    // Copies the first page under new ids and names until there are 14 pages, enough tabs for the
    // strip to overflow its width by more than 60 pt.
    for (int i = 0; deckPages.size() < 14; ++i) {
        auto page = deckPages[0];
        page.id = "extra" + std::to_string(i);
        page.name = "Extra page " + std::to_string(i);
        deckPages.push_back(page);
    }
    deliver(state);
    show(3);
    auto& strip = *pages->deckPageScroll();
    ASSERT_GT(strip.contentSize().width, strip.bounds().width() + 60) << "the tabs must overflow";
    // Touch points are in window coordinates, so the strip's centre is converted to the window
    // first.
    const auto centre = strip.convertPointTo(strip.bounds().center(), nullptr);
    TouchScript script(*host->window());
    // Finger f sits at centre + (10f − 25 + dx, 0); with four fingers the offsets are −15, −5, 5
    // and 15, and dx moves them all together.
    auto fingers = [&](int count, double dx) {
        for (int f = 1; f <= count; ++f) script.move(f, centre + platform::Point{f * 10.0 - 25 + dx, 0});
    };
    // Two fingers still scroll the tabs.
    for (int f = 1; f <= 2; ++f) script.down(f, centre + platform::Point{f * 10.0 - 25, 0});
    // Steps of 5 pt up to a travel of 40 pt leftwards; two fingers scroll the strip by more than
    // 10 pt.
    for (double dx = -5; dx >= -40; dx -= 5) fingers(2, dx);
    for (int f = 1; f <= 2; ++f) script.up(f);
    EXPECT_GT(strip.contentOffset().x, 10);
    strip.setContentOffset({0, 0}, false);
    // Lets a second pass before the four-finger gesture starts, so the two-finger gesture does not
    // carry into it.
    advance(1);
    // Four fingers wandering 40 pt do not; held 3 s they open the trackpad.
    for (int f = 1; f <= 4; ++f) script.down(f, centre + platform::Point{f * 10.0 - 25, 0});
    // The same 40 pt of travel with four fingers leaves the offset at 0, and the trackpad stays
    // hidden until the hold passes 3 s.
    for (double dx = -5; dx >= -40; dx -= 5) fingers(4, dx);
    EXPECT_EQ(strip.contentOffset().x, 0);
    EXPECT_TRUE(trackpad->view()->isHidden());
    advance(3.1);
    EXPECT_FALSE(trackpad->view()->isHidden());
    for (int f = 1; f <= 4; ++f) script.up(f);
}

// Fingers put down on the pager or on the deck grid, moved a little (a hold) or far (a swipe),
// kept down until `lift` seconds after the first one landed.
struct FourFingerHoldCase {
    const char* name;
    int page;
    bool onGrid;
    int fingers;
    // Total movement of the fingers, reached in eight equal steps.
    platform::Point travel;
    // Seconds after the first finger landed at which all fingers lift.
    double lift;
    bool opensTrackpad;
    // The page the pager must show after the gesture ends.
    int pageAfter;
};

// Held 3.1 s opens the trackpad on the pager or on the grid; lifting at 2.5 s is before the 3 s
// hold; two fingers travelling 600 pt left in 0.4 s turn to page 1.
const FourFingerHoldCase kFourFingerHoldCases[] = {
    {"FourFingersHeld3sOnThePager", 0, false, 4, {-40, 0}, 3.1, true, 0},
    {"FourFingersHeld3sOnTheDeckGrid", 3, true, 4, {0, -40}, 3.1, true, 3},
    {"FourFingersLiftedSooner", 0, false, 4, {-40, 0}, 2.5, false, 0},
    {"TwoFingerSwipePages", 0, false, 2, {-600, 0}, 0.4, false, 1},
};

// Gives gtest the case's name to print instead of the struct's raw bytes.
void PrintTo(const FourFingerHoldCase& c, std::ostream* out) {
    *out << c.name;
}

class FourFingerHold : public DashboardPagesTest, public ::testing::WithParamInterface<FourFingerHoldCase> {};

TEST_P(FourFingerHold, OpensTheTrackpadWhileTwoFingersStillPage) {
    const auto& c = GetParam();
    startDashboard();
    client->cableConnected = true;
    deliver(makeDeckPreviewState({.denseDeck = true, .longText = false, .updatedAt = {}}));
    show(c.page);
    auto& pager = *controller->pager();
    auto& grid = *pages->collectionView();
    // The grid must be taller than its bounds by more than 60 pt, so a 40 pt vertical travel would
    // scroll it if nothing stopped it.
    ASSERT_GT(grid.contentSize().height, grid.bounds().height() + 60)
        << "the grid must have pages to scroll to";
    platform::View& target = c.onGrid ? static_cast<platform::View&>(grid) : pager;
    const auto centre = target.convertPointTo(target.bounds().center(), nullptr);
    const double width = pager.bounds().width();
    // Finger f starts at centre + (30f − 75, 0): four fingers at −45, −15, 15 and 45, two at −45
    // and −15, then each moves share of the travel.
    auto at = [&](int f, double share) {
        return centre + platform::Point{f * 30.0 - 75 + c.travel.x * share, c.travel.y * share};
    };

    TouchScript script(*host->window());
    for (int f = 1; f <= c.fingers; ++f)
        script.down(f, at(f, 0));
    // Eight moves 0.02 s apart, each adding an eighth of the travel, so the travel is complete
    // after 0.16 s.
    for (int step = 1; step <= 8; ++step) {
        script.wait(0.02);
        for (int f = 1; f <= c.fingers; ++f)
            script.move(f, at(f, step / 8.0));
    }
    // Only four fingers are held in place; a two-finger swipe is expected to move the pager.
    if (c.fingers == 4) {
        // Four fingers wandering a little scroll neither the pager nor the grid under them.
        EXPECT_EQ(pager.contentOffset().x, c.page * width);
        EXPECT_EQ(grid.contentOffset().y, 0);
    }
    // Moves the script on to lift seconds after the first touch, while all fingers are still down.
    script.at(c.lift);
    EXPECT_EQ(!trackpad->view()->isHidden(), c.opensTrackpad);
    for (int f = 1; f <= c.fingers; ++f)
        script.up(f);
    // 3.5 s after the lift, so a hold lifted at 2.5 s has had time to open the trackpad if it
    // still could; it must not, and an opened one must stay open.
    advance(3.5);
    EXPECT_EQ(!trackpad->view()->isHidden(), c.opensTrackpad);
    EXPECT_EQ(controller->visibleModeIndex(), c.pageAfter);
    EXPECT_EQ(pager.contentOffset().x, c.pageAfter * width);
}

INSTANTIATE_TEST_SUITE_P(Cases, FourFingerHold, ::testing::ValuesIn(kFourFingerHoldCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DashboardPagesTest, ColumnsAndInvalidations) {
    startDashboard();
    struct Case {
        const char* name;
        std::int64_t columns;
        bool dropActivePage;
        int expectedColumns;
        int invalidations;
    };
    // Worked cases: 2 rises to 3, and 12 and INT64_MAX fall to 8; every delivery counts one layout
    // invalidation, and a change in column count adds a second; with no active page the layout
    // uses 4 columns.
    const Case cases[] = {
        {"4 stays 4", 4, false, 4, 1},     {"2 becomes 3", 2, false, 3, 2}, {"12 becomes 8", 12, false, 8, 2},
        {"int64 max becomes 8", INT64_MAX, false, 8, 1}, {"no active page: 4", 4, true, 4, 2},
    };
    // The same state object is reused, so each case changes only the column count and the active
    // page on top of the case before.
    auto state = makeDeckPreviewState();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        state.profiles[0].pages[0].columns = c.columns;
        state.profiles[0].activePageId = c.dropActivePage ? "missing" : "preview-navigation";
        const int before = pages->deckLayoutInvalidations();
        deliver(state);
        EXPECT_EQ(pages->deckCollectionLayout()->columns, c.expectedColumns);
        EXPECT_EQ(pages->deckLayoutInvalidations() - before, c.invalidations);
    }
    // The missing page keeps the bar (no tab selected) and empties the grid.
    EXPECT_EQ(tabs().size(), 2u);
    for (const auto& t : tabs()) EXPECT_FALSE(t->isSelected());
    EXPECT_EQ(pages->collectionView()->numberOfItemsInSection(0), 0);
    // An active profile id that matches no profile leaves no tabs.
    state.activeProfileId = "nobody";
    deliver(state);
    EXPECT_TRUE(tabs().empty());
}

TEST_F(DashboardPagesTest, PageTabsAndTilesInAndOutOfDemo) {
    startDashboard();
    deliver(makeDeckPreviewState());
    show(3);
    ASSERT_EQ(tabs().size(), 2u);
    EXPECT_TRUE(tabs()[0]->isSelected());
    EXPECT_EQ(tabs()[1]->titleForState(platform::ControlState::normal), "System");

    // Outside demo mode a tab tap only sends the request; selection stays on the first tab until
    // the desktop's next state says otherwise.
    tabs()[1]->sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_EQ(count("client.selectDeckPage(preview-system)"), 1u);
    EXPECT_TRUE(tabs()[0]->isSelected()); // until the desktop's next state

    auto& grid = *pages->collectionView();
    // Tile 5 sends its button's invoke and logs one deck analytics event.
    pages->didSelectItemAt(grid, {0, 5});
    EXPECT_EQ(count("client.invokeButton(preview-save)"), 1u);
    EXPECT_EQ(analyticsCount("tolvaren_deck_action"), 1u);

    controller->setDemoMode(true);
    // Log entries from this index on are the ones made in demo mode.
    const auto sent = log->size();
    // In demo mode the tap changes the controller's state locally: the second tab is selected and
    // the grid shows that page's 4 buttons.
    tabs()[1]->sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_EQ(controller->currentState()->profiles[0].activePageId, "preview-system");
    EXPECT_TRUE(tabs()[1]->isSelected());
    EXPECT_EQ(grid.numberOfItemsInSection(0), 4);
    // A demo tile tap plays one light impact, sends nothing to the client and logs no further deck
    // event, so the count stays 1.
    pages->didSelectItemAt(grid, {0, 0});
    EXPECT_EQ(haptics->count(platform::RecordingHaptics::Kind::impact), 1u);
    EXPECT_TRUE(entries("client.", sent).empty());
    EXPECT_EQ(analyticsCount("tolvaren_deck_action"), 1u);
}

TEST_F(DashboardPagesTest, AStateHeldBackDuringTheTrackpadNeverIndexesPastTheShownButtons) {
    startDashboard();
    deliver(makeDeckPreviewState());
    show(3);
    // With the trackpad shown, a new state is stored but its render is held back, so the grid
    // still shows the earlier buttons.
    trackpad->view()->setHidden(false);
    auto fewer = makeDeckPreviewState();
    fewer.profiles[0].pages[0].buttons.resize(2);
    deliver(fewer); // stored, render deferred
    ASSERT_TRUE(controller->hasDeferredStateRender());
    ASSERT_EQ(controller->currentState()->profiles[0].pages[0].buttons.size(), 2u);
    auto& grid = *pages->collectionView();
    grid.setNeedsLayout();
    // The forced layout draws cells from the shown state: 12 items, not the 2 now stored.
    host->renderFrame(); // cells for all twelve shown buttons
    EXPECT_EQ(grid.numberOfItemsInSection(0), 12);
    ASSERT_GE(grid.visibleCells().size(), 8u);
    // Item 7 must map to the shown tile's button, although the stored state has only 2 buttons.
    pages->didSelectItemAt(grid, {0, 7});
    EXPECT_EQ(count("client.invokeButton(preview-close)"), 1u); // the tile that was shown
    // Index 12 is one past the 12 shown items, so the tap must send nothing.
    pages->didSelectItemAt(grid, {0, 12});                         // out of range: nothing
    EXPECT_EQ(entries("client.invokeButton").size(), 1u);
}

TEST_F(DashboardPagesTest, AReusedCellIsNotGivenTheEarlierButtonsIcon) {
    startDashboard();
    std::vector<std::pair<std::string, SessionClient::ArtworkCompletion>> waiting;
    auto state = makeDeckPreviewState();
    state.profiles[0].pages[0].buttons = {DeckButton{"a", "Editor", "app-icon-editor", std::nullopt}};
    deliver(state);
    // Icon loads are held in waiting, so the first button's icon can be answered after its cell
    // has been reused for another button.
    client->onLoadArtwork = [&](const std::string& id, SessionClient::ArtworkCompletion c) { waiting.emplace_back(id, c); };
    show(3);
    ASSERT_EQ(waiting.size(), 1u);
    // The second button uses a built-in icon, so the only icon load in flight is the earlier one.
    state.profiles[0].pages[0].buttons = {DeckButton{"b", "Mail", "builtin:mail", std::nullopt}};
    deliver(state);
    host->renderFrame();
    auto cell = std::static_pointer_cast<DeckButtonCell>(pages->collectionView()->cellForItem({0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->representedButtonId(), "b");
    // The late answer for button a arrives after the cell shows button b, and the cell's custom
    // image must stay empty.
    waiting[0].second(platform::Image::create(4, 4));
    EXPECT_TRUE(cell->iconTile().customImageView().image().isNull());
}

// ---- music ----

TEST_F(DashboardPagesTest, MusicTextsFallbacksAndVolume) {
    startDashboard();
    show(1);
    // Before any state the volume reads "--%".
    EXPECT_EQ(pages->volumeValueLabel()->text(), "--%");
    MusicState m;
    // A duration of 0 ms shows "0:00", while an absent duration below shows "--:--".
    m.durationMs = 0;
    pages->renderMusic(m);
    EXPECT_EQ(pages->trackLabel()->text(), "No track");
    EXPECT_EQ(pages->artistLabel()->text(), "Unknown artist");
    EXPECT_EQ(pages->durationTimeLabel()->text(), "0:00");
    EXPECT_EQ(pages->volumeValueLabel()->text(), "--%"); // the first state without volume leaves it
    // Volume is clamped to 0–100: 130 shows "100%", and −3 below shows "0%".
    m.volumePercent = 130;
    m.durationMs.reset();
    pages->renderMusic(m);
    EXPECT_EQ(pages->volumeValueLabel()->text(), "100%");
    EXPECT_EQ(pages->durationTimeLabel()->text(), "--:--");
    m.volumePercent = -3;
    pages->renderMusic(m);
    EXPECT_EQ(pages->volumeValueLabel()->text(), "0%");
    // A state without volume keeps the last value shown instead of going back to "--%".
    m.volumePercent.reset();
    m.isPlaying = true;
    pages->renderMusic(m);
    EXPECT_EQ(pages->volumeValueLabel()->text(), "0%"); // kept
    EXPECT_EQ(pages->playPauseButton()->icon(), MusicIcon::pause);
}

TEST_F(DashboardPagesTest, TheProgressTickActsOnlyOnTheMusicPage) {
    startDashboard();
    // The preview starts at 78 s, so the elapsed label reads about 1:18 when it is first rendered.
    deliver(makeDeckPreviewState()); // 78,000 of 244,000, playing
    show(0);
    pages->renderMusic(controller->currentState()->music);
    const auto elapsed = pages->elapsedTimeLabel()->text();
    // On page 0 three seconds pass without the tick changing the elapsed label.
    advance(3);
    EXPECT_EQ(pages->elapsedTimeLabel()->text(), elapsed);
    show(1);
    const auto onMusic = pages->elapsedTimeLabel()->text();
    // On the music page the same three seconds change the label, because the tick runs there.
    advance(3);
    EXPECT_NE(pages->elapsedTimeLabel()->text(), onMusic);
}

TEST_F(DashboardPagesTest, TransportSendsOutsideDemoAndNeverInIt) {
    startDashboard();
    deliver(makeDeckPreviewState());
    show(1);
    // The button at index 4 is the mute control, and outside demo mode it sends mute to the
    // client.
    pages->transportButtons()[4]->sendActions(platform::ControlEvent::touchUpInside);
    EXPECT_EQ(count("client.sendMediaControl(mute)"), 1u);

    controller->setDemoMode(true);
    const auto sent = log->size();
    // Demo mode acts on the controller's state instead: play/pause stops the playing preview
    // track, and previous sets demo track index 2.
    pages->playPause();
    EXPECT_FALSE(controller->currentState()->music.isPlaying);
    pages->previousTrack();
    EXPECT_EQ(controller->demoTrackIndex(), 2);
    EXPECT_EQ(controller->currentState()->music.title, "Signal Flow");
    // The first mute sets the volume to 0, and the second restores 62.
    pages->volumeMute();
    EXPECT_EQ(controller->currentState()->music.volumePercent, 0);
    pages->volumeMute();
    EXPECT_EQ(controller->currentState()->music.volumePercent, 62);
    EXPECT_TRUE(entries("client.", sent).empty());
    // Every transport action is logged, both in and out of demo: one mute before and four actions
    // in demo mode make 5.
    EXPECT_EQ(analyticsCount("tolvaren_media_control"), 5u);
}

// Demo mode with no state to change: volumeUp sends nothing and leaves one log line naming the
// command.
TEST_F(DashboardPagesTest, DemoTransportWithoutAStateOnlyLogs) {
    startDashboard();
    controller->setDemoMode(true);
    platform::LogCapture capture;
    const auto sent = log->size();
    pages->volumeUp();
    EXPECT_TRUE(entries("client.", sent).empty());
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("volume_up"));
}

// ---- lyrics ----

QuorvellanState lyricState(std::int64_t position, bool playing = true) {
    // A preview state with three timed lines at 0, 5,000 and 9,000 ms, at a given position and
    // play state.
    auto s = makeDeckPreviewState();
    s.music.positionMs = position;
    s.music.isPlaying = playing;
    LyricsState l;
    l.isAvailable = true;
    l.lines = {{0, std::nullopt, "zero"}, {5000, std::nullopt, "five"}, {9000, std::nullopt, "nine"}};
    s.lyrics = l;
    return s;
}

TEST_F(DashboardPagesTest, LyricsSlideForwardAndBackOutsideTheOpeningSuppression) {
    startDashboard();
    deliver(lyricState(4000));
    show(1); // the lyrics open from the music page, which re-anchors the clock on every state
    pages->showLyrics();
    auto& overlay = *pages->lyricsOverlay();
    ASSERT_TRUE(pages->lyricsDisplayLink());
    EXPECT_EQ(overlay.renderedActiveIndex, 0);
    // The active line sits in label 2; labels 0 and 1 are above it, so label 0 is hidden at the
    // first line, and the next two lines fade to 0.42 and 0.22 alpha.
    EXPECT_EQ(overlay.lineLabels()[2]->text(), "zero");
    EXPECT_EQ(overlay.lineLabels()[0]->alpha(), 0);
    EXPECT_EQ(overlay.lineLabels()[3]->textColor().a, 0.42);
    EXPECT_EQ(overlay.lineLabels()[4]->textColor().a, 0.22);
    advance(1.1); // 5,100: still line 0
    EXPECT_EQ(overlay.renderedActiveIndex, 0);
    advance(0.1); // 5,200: line 1 rises into place
    EXPECT_EQ(overlay.renderedActiveIndex, 1);
    EXPECT_EQ(overlay.slides(), std::vector<double>{10});
    deliver(lyricState(4500, false)); // corrected back: line 1 stays
    advance(0.05);
    EXPECT_EQ(overlay.renderedActiveIndex, 1);
    deliver(lyricState(4300, false));
    advance(0.05);
    EXPECT_EQ(overlay.renderedActiveIndex, 0);
    EXPECT_EQ(overlay.slides(), (std::vector<double>{10, -10}));
}

TEST_F(DashboardPagesTest, LyricSlidesStayBoundedOverManyLineChanges) {
    startDashboard();
    const auto state = lyricState(0);
    auto& overlay = *pages->lyricsOverlay();
    for (int i = 0; i < 10000; ++i)
        overlay.configure(state.lyrics, state.music, platform::Image{}, i % 2 ? 5200 : 100);
    // The slide history keeps only the most recent kRecentSlides entries however many changes
    // occur.
    EXPECT_EQ(overlay.slides().size(), LyricsOverlayView::kRecentSlides);
    EXPECT_EQ(overlay.slides().back(), 10) << "the newest slide went forward to line 1";
    EXPECT_EQ(overlay.slides().front(), -10);
}

TEST_F(DashboardPagesTest, OpeningSuppressesTheSlideAndModesFollowTheState) {
    startDashboard();
    deliver(lyricState(4900));
    pages->showLyrics();
    auto& overlay = *pages->lyricsOverlay();
    advance(0.35); // 5,250 within 0.45 s of opening
    EXPECT_EQ(overlay.renderedActiveIndex, 1);
    EXPECT_TRUE(overlay.slides().empty());

    auto loading = lyricState(4900);
    // A loading status shows the loading stack and hides every line label.
    loading.lyrics->status = "loading";
    deliver(loading);
    advance(0.05);
    EXPECT_FALSE(overlay.loadingStack().isHidden());
    for (const auto& l : overlay.lineLabels()) EXPECT_EQ(l->alpha(), 0);
    auto none = lyricState(4900);
    // With lyrics unavailable, labels 0 and 2 carry the placeholder texts and no line is active.
    none.lyrics->isAvailable = false;
    deliver(none);
    advance(0.05);
    EXPECT_TRUE(overlay.loadingStack().isHidden());
    EXPECT_EQ(overlay.lineLabels()[0]->text(), "Lyrics unavailable");
    EXPECT_EQ(overlay.lineLabels()[2]->text(), "Tolvaren will animate them here");
    EXPECT_FALSE(overlay.renderedActiveIndex);
}

TEST_F(DashboardPagesTest, ShowingDuringTheFadeOutStaysShownWithALiveLink) {
    startDashboard();
    deliver(lyricState(1000));
    pages->showLyrics();
    advance(0.3);
    // Hidden 0.3 s after opening, then shown again 0.1 s into the fade-out; the overlay must end
    // up visible with a valid display link.
    pages->hideLyrics();
    advance(0.1);
    pages->showLyrics();
    advance(1);
    EXPECT_FALSE(pages->lyricsOverlay()->isHidden());
    ASSERT_TRUE(pages->lyricsDisplayLink());
    EXPECT_TRUE(pages->lyricsDisplayLink()->isValid());
    pages->hideLyrics();
    // After the final hide has run its course, the overlay is hidden and the display link is
    // released.
    advance(1);
    EXPECT_TRUE(pages->lyricsOverlay()->isHidden());
    EXPECT_FALSE(pages->lyricsDisplayLink());
}

// A host without a controller: the dashboard alone, to be destroyed mid-flight.
class LoneHost final : public DashboardHost {
public:
    std::optional<QuorvellanState> state;
    std::shared_ptr<SessionClient> session;
    // Reports page 1, the music page, as the visible mode.
    int visibleModeIndex() const override { return 1; }
    const std::string& connectionStatus() const override { return status; }
    const std::optional<QuorvellanState>& currentState() const override { return state; }
    bool usesTabletLayout() const override { return false; }
    const std::shared_ptr<SessionClient>& client() const override { return session; }
    std::string status = "CONNECTED";
    // Nothing here runs in demo mode or opens a mode: the dashboard alone.
    bool isDemoMode() const override { return false; }
    void logAnalytics(std::string_view, const boost::json::object&) override {}
    void playLightImpact() override {}
    int demoTrackIndex() const override { return 0; }
    void setDemoTrackIndex(int) override {}
    void updateDemoMusic(std::optional<bool>, std::optional<std::int64_t>, std::optional<std::int64_t>) override {}
    void replaceCurrentState(QuorvellanState s) override { state = std::move(s); }
    void trackpadLaunchTapped() override {}
    void gamepadLaunchTapped() override {}
    void secondScreenLaunchTapped() override {}
    void cameraLaunchTapped() override {}
};

// Builds a dashboard on LoneHost, leaves an artwork retry and a lyrics display link pending,
// destroys it, and then checks that 30 s of clock time add no session calls.
TEST(DashboardLifetime, DestroyedWithTheLinkAndARetryPendingNothingRunsLater) {
    platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    auto log = makeCallLog();
    auto session = std::make_shared<RecordingSessionClient>(log, *platform::Url::parse("http://127.0.0.1:1"), std::nullopt);
    // Every artwork load fails inside the call, so rendering the state below schedules a retry.
    session->onLoadArtwork = [](const std::string&, SessionClient::ArtworkCompletion c) { c(std::nullopt); };
    LoneHost host;
    host.session = session;
    host.state = lyricState(1000);
    host.state->music.artworkAssetId = "art";
    auto root = platform::View::make();
    {
        auto pages = Dashboard::make();
        pages->attach(host);
        MainScreenConstraints c;
        // Creates all four page views first, so rendering the state has every view it needs.
        for (int i = 0; i < 4; ++i) pages->pageView(DashboardPage(i), c);
        // The overlay goes into root, which outlives the dashboard made in the block below.
        pages->installLyricsOverlay(*root);
        pages->renderState(*host.state);
        pages->showLyrics();
        ASSERT_TRUE(pages->artwork().hasPendingRetry());
        ASSERT_TRUE(pages->lyricsDisplayLink());
    }
    // The dashboard is gone; any session call after this point would come from a callback it left
    // behind.
    const auto requests = log->size();
    platform::MainLoop::main().advance(platform::Seconds(30));
    EXPECT_EQ(log->size(), requests);
}

// ---- geometry ----

struct Device {
    const char* name;
    DeviceConfig config;
};

// Inset order is top, left, bottom, right: {0, 47, 21, 47} means 47 pt at each side and 21 pt at
// the bottom.
const std::vector<Device> kDevices = {
    {"phone-844x390", {{844, 390}, {0, 47, 21, 47}, UserInterfaceIdiom::phone}},
    {"phone-812x375", {{812, 375}, {0, 44, 21, 44}, UserInterfaceIdiom::phone}},
    {"phone-568x320", {{568, 320}, {}, UserInterfaceIdiom::phone}},
    {"tablet-1024x768", {{1024, 768}, {}, UserInterfaceIdiom::pad}},
    {"tablet-1366x1024", {{1366, 1024}, {0, 0, 20, 0}, UserInterfaceIdiom::pad}},
};

// Containment with a 0.5 pt tolerance, so fractional frames from rounding do not fail the check.
bool inside(const platform::Rect& inner, const platform::Rect& outer) {
    const double e = 0.5;
    return inner.minX() >= outer.minX() - e && inner.maxX() <= outer.maxX() + e && inner.minY() >= outer.minY() - e &&
           inner.maxY() <= outer.maxY() + e;
}

TEST_F(DashboardPagesTest, EveryPageStaysInsideItsSafeLimitsOnEveryDevice) {
    for (const auto& d : kDevices) {
        SCOPED_TRACE(d.name);
        platform::LogCapture capture;
        startDashboard(d.config);
        deliver(makeDeckPreviewState({.denseDeck = false, .longText = true, .updatedAt = {}}));
        const auto size = d.config.size;
        const auto in = d.config.insets;
        // The area inside the device's insets in window coordinates, which each page's content
        // must stay within.
        const platform::Rect safe{in.left, in.top, size.width - in.left - in.right, size.height - in.top - in.bottom};
        // Visits every page once and renders music and system while they are shown, so their long
        // texts are laid out before any frame is checked.
        for (int p = 0; p < 4; ++p) {
            show(p);
            if (p == 1) pages->renderMusic(controller->currentState()->music), host->renderFrame();
            if (p == 2) pages->renderSystem(*controller->currentState()->system), host->renderFrame();
        }
        show(0);
        EXPECT_TRUE(inside(inWindow(*pages->clockContentStack()), safe));
        const double face = pages->clockFaceView()->bounds().size.height;
        const bool tablet = d.config.idiom == UserInterfaceIdiom::pad;
        // Clock face height must fall within 150–268 pt on a phone and 260–430 pt on a tablet.
        EXPECT_GE(face, tablet ? 260 : 150);
        EXPECT_LE(face, tablet ? 430 : 268);
        show(1);
        const auto content = inWindow(*pages->musicContentStack());
        EXPECT_TRUE(inside(content, safe));
        const auto title = inWindow(*pages->trackLabel());
        const auto transport = inWindow(*pages->transportButtons()[1]);
        // The long title must end above the transport row, not overlap it.
        EXPECT_LE(title.maxY(), transport.minY());
        EXPECT_LT(pages->trackLabel()->font().size, tablet ? 34 : 25); // the long title shrank to fit
        show(2);
        EXPECT_TRUE(inside(inWindow(*pages->systemStack()), safe));
        show(3);
        EXPECT_TRUE(inside(inWindow(*pages->deckHeader()), safe));
        EXPECT_TRUE(inside(inWindow(*pages->collectionView()), safe));
        // No line from the run may report a constraint conflict.
        for (const auto& line : capture.lines()) EXPECT_EQ(line.find("Unable to satisfy"), std::string::npos) << line;
        // Releasing host and controller lets the next device's startDashboard build a fresh
        // window.
        host.reset();
        controller.reset();
    }
}

// On a 400 pt wide page the music controls panel starts at x 200, the page's midpoint, and the
// content stack is 152 pt wide.
TEST_F(DashboardPagesTest, MusicPanelOnAFourHundredPointPage) {
    startDashboard({{400, 330}, {}, UserInterfaceIdiom::phone});
    show(1);
    EXPECT_EQ(pages->musicControlsPanel()->frame().origin.x, 200);
    EXPECT_EQ(pages->musicContentStack()->bounds().size.width, 152);
}

TEST_F(DashboardPagesTest, DateLineFollowsTheSideAndBottomInsets) {
    struct Case {
        platform::EdgeInsets insets;
        const char* text;
    };
    // No inset, or a top-only inset, shows the full weekday; a side or bottom inset shortens it to
    // three letters.
    const Case cases[] = {
        {{}, "THURSDAY  10 DEC 2026"},
        {{20, 0, 0, 0}, "THURSDAY  10 DEC 2026"}, // top only
        {{0, 47, 0, 0}, "THU  10 DEC 2026"},
        {{0, 0, 21, 0}, "THU  10 DEC 2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        startDashboard({{844, 390}, c.insets, UserInterfaceIdiom::phone});
        pages->updateClock();
        EXPECT_EQ(pages->dateLabel()->text(), c.text);
        // The fixed time 13:50 shows as hour "01" and minute "50".
        EXPECT_EQ(pages->clockFaceView()->hourPanel().digitLabel().text(), "01");
        EXPECT_EQ(pages->clockFaceView()->minutePanel().digitLabel().text(), "50");
        host.reset();
        controller.reset();
    }
}

} // namespace

namespace {

TEST_F(DashboardPagesTest, ResetsThroughTheSeam) {
    startDashboard();
    auto state = makeDeckPreviewState();
    deliver(state);
    DashboardPages& seam = *pages;
    // Invalidating through the seam makes the same state reload the deck, giving two reloads.
    seam.invalidateDeckRender();
    deliver(state);
    EXPECT_EQ(pages->deckReloads(), 2);

    seam.showArtwork(previewAlbumArt());
    // Resetting artwork loading with false keeps the shown image; with true it clears it.
    seam.resetArtworkLoading(false);
    EXPECT_FALSE(pages->artworkView()->image().isNull());
    seam.resetArtworkLoading(true);
    EXPECT_TRUE(pages->artworkView()->image().isNull());

    show(1);
    pages->renderMusic(state.music);
    EXPECT_TRUE(pages->playbackClock().isInitialized);
    seam.resetPlaybackClock();
    EXPECT_FALSE(pages->playbackClock().isInitialized);

    pages->showLyrics();
    advance(0.1);
    // Hides at once, with no fade: the overlay is hidden at alpha 0 and the display link is
    // released, even though the fade-in started 0.1 s earlier.
    seam.hideLyricsNow();
    EXPECT_TRUE(pages->lyricsOverlay()->isHidden());
    EXPECT_EQ(pages->lyricsOverlay()->alpha(), 0);
    EXPECT_FALSE(pages->lyricsDisplayLink());
    advance(1); // the fade-in's completion changes nothing
    EXPECT_TRUE(pages->lyricsOverlay()->isHidden());
}

// Three cards of one row get one layout: every label at the same place and size and in the same
// type in each card, no label cut, and the title never squeezed, on every phone size.
TEST_F(DashboardPagesTest, IdenticalSystemCardsLayOutIdentically) {
    // The first three entries of kDevices plus two more phone sizes.
    const std::vector<Device> phones = {
        kDevices[0], kDevices[1], kDevices[2],
        {"phone-667x375", {{667, 375}, {}, UserInterfaceIdiom::phone}},
        {"phone-932x430", {{932, 430}, {0, 59, 21, 59}, UserInterfaceIdiom::phone}},
    };
    // Labels in card order: title, value, subtitle, so index i compares the same role across
    // cards.
    auto labelsOf = [](MetricCardView& card) {
        return std::vector<platform::Label*>{&card.titleLabel(), &card.valueLabel(), &card.subtitleLabel()};
    };
    // Compares each card's labels with the first card's by position, height, width and displayed
    // font size, keeps them at least 8.5 pt from the card's top and bottom, and checks that the
    // text measured at the label's width fits its height within 0.5 pt.
    auto check = [&](const std::vector<MetricCardView*>& cards, const std::string& what) {
        const auto first = labelsOf(*cards[0]);
        for (auto* card : cards) {
            const auto labels = labelsOf(*card);
            for (std::size_t i = 0; i < labels.size(); ++i) {
                auto& l = *labels[i];
                SCOPED_TRACE(what + " label " + std::to_string(i) + " \"" + l.text() + "\"");
                EXPECT_NEAR(l.frame().minY(), first[i]->frame().minY(), 0.01);
                EXPECT_NEAR(l.frame().height(), first[i]->frame().height(), 0.01);
                EXPECT_NEAR(l.frame().width(), first[i]->frame().width(), 0.01);
                EXPECT_NEAR(l.displayedFontSize(), first[i]->displayedFontSize(), 0.01);
                const auto box = l.convertRectTo(l.bounds(), card);
                EXPECT_GE(box.minY(), 8.5);
                EXPECT_LE(box.maxY(), card->bounds().height() - 8.5);
                const double textHeight = platform::TextLayout::measure(l.text(), l.displayedStyle(), l.bounds().width()).size.height;
                EXPECT_LE(textHeight, l.bounds().height() + 0.5) << "the text is cut";
            }
            // The title's displayed size must equal its font size, so only value and subtitle may
            // shrink to fit.
            EXPECT_EQ(labels[0]->displayedFontSize(), labels[0]->font().size) << "the title never shrinks";
        }
    };
    for (const auto& d : phones) {
        SCOPED_TRACE(d.name);
        startDashboard(d.config);
        deliver(makeDeckPreviewState({.denseDeck = false, .longText = false, .updatedAt = {}}));
        show(2);
        pages->renderSystem(*controller->currentState()->system);
        // The same texts and fraction in each card of a row, so any difference between them comes
        // from layout.
        for (auto* card : {pages->cpuCard().get(), pages->memoryCard().get(), pages->powerCard().get()})
            card->update("42%", "Processor load", 0.42);
        for (auto* card : {pages->cpuTempCard().get(), pages->gpuTempCard().get(), pages->networkCard().get()}) {
            card->valueLabel().setText("61 C");
            card->subtitleLabel().setText("Live sensor");
        }
        host->renderFrame();
        check({pages->cpuCard().get(), pages->memoryCard().get(), pages->powerCard().get()}, "bar cards");
        check({pages->cpuTempCard().get(), pages->gpuTempCard().get(), pages->networkCard().get()}, "graph cards");
        // Tears down the window and controller before the next phone size starts.
        host.reset();
        controller.reset();
    }
}

} // namespace
