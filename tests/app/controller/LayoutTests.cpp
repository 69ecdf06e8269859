/*
 * Checks the controller's layout against a table of devices, then what size changes do to the
 * second screen and to a held pager page, and writes rendered screens to PNG files. Each device
 * runs the same sequence: store the token, start the controller, read its layout constraints and
 * compare every constant with the value the device's flags select, and tear everything down so the
 * next device starts fresh. Expected values come from three booleans (tablet, short, tall tablet)
 * plus the clock face height, so a changed threshold shows up as a wrong flag in one named row.
 */
#include "ControllerFixture.hpp"

#include "platform/graphics/Image.hpp"

using namespace qvtest;
using platform::UserInterfaceIdiom;

namespace {

// Adds nothing to ControllerFixture; the host, controller, recording dashboard, log and keychain
// all come from it.
class LayoutTests : public ControllerFixture {};

// One table row: the configuration passed to start and the layout class the controller must pick.
// The large phone row has phone idiom but expects the tablet layout. tallTablet splits at height
// 700: the 1024x700 row is tall and the 1024x699 row is not. clockFace is not a function of the
// flags: 268 on phones, 430 on tablets, 226 at 568x330 and 150 at 568x240.
struct Device {
    const char* name;
    DeviceConfig config;
    bool tablet;
    bool shortView;
    bool tallTablet;
    double clockFace;
};

// A missing constraint yields -99999 instead of being dereferenced, so a null pointer fails the
// comparison with a readable value rather than crashing the loop.
double k(const platform::ConstraintPtr& c) { return c ? c->constant() : -99999; }

TEST_F(LayoutTests, EveryConstantPerDevice) {
    const std::vector<Device> devices = {
        {"phone", {{926, 428}, {}, UserInterfaceIdiom::phone}, false, false, false, 268},
        {"short phone", {{844, 390}, {}, UserInterfaceIdiom::phone}, false, true, false, 268},
        {"tablet", {{1024, 768}, {}, UserInterfaceIdiom::pad}, true, false, true, 430},
        {"tablet 700 high", {{1024, 700}, {}, UserInterfaceIdiom::pad}, true, false, true, 430},
        {"tablet 699 high", {{1024, 699}, {}, UserInterfaceIdiom::pad}, true, false, false, 430},
        {"large phone", {{960, 600}, {}, UserInterfaceIdiom::phone}, true, false, false, 430},
        {"notch", {{926, 428}, {0, 47, 21, 47}, UserInterfaceIdiom::phone}, false, false, false, 268},
        {"small phone face in range", {{568, 330}, {}, UserInterfaceIdiom::phone}, false, true, false, 226},
        {"tiny phone face at lower bound", {{568, 240}, {}, UserInterfaceIdiom::phone}, false, true, false, 150},
    };
    // SCOPED_TRACE adds the device name to each failure, so a mismatch names the row it came from.
    for (const auto& d : devices) {
        SCOPED_TRACE(d.name);
        storeToken();
        start(d.config);
        auto& c = controller->layoutConstraints();
        // Insets are listed as top, left, bottom, right, so the notch row gives L = R = 47 and a
        // clock leading constant of 47 + 20 = 67 and a trailing constant of -67.
        const double L = d.config.insets.left, R = d.config.insets.right;
        const bool t = d.tablet, s = d.shortView;
        EXPECT_EQ(controller->usesTabletLayout(), t);
        EXPECT_EQ(k(c.clockLeadingConstraint), L + (t ? 48 : 20));
        EXPECT_EQ(k(c.clockTrailingConstraint), -(R + (t ? 48 : 20)));
        EXPECT_EQ(k(c.clockCenterXConstraint), 0);
        EXPECT_EQ(k(c.clockCenterYConstraint), t ? -12 : -6);
        EXPECT_EQ(k(c.clockFaceHeightConstraint), d.clockFace);
        EXPECT_EQ(k(c.clockWidthConstraint), t ? 900 : 660);
        EXPECT_EQ(k(c.dateLabelHeightConstraint), t ? 44 : 32);
        EXPECT_EQ(c.clockContentStack.lock()->spacing(), t ? 18 : 14);
        EXPECT_EQ(c.dateLabel.lock()->font(), platform::Font::system(t ? 32 : 25, platform::FontWeight::heavy));
        EXPECT_EQ(k(c.musicArtworkLeadingConstraint), 0);
        EXPECT_EQ(k(c.musicControlsLeadingConstraint), 0);
        EXPECT_EQ(k(c.musicControlsTrailingConstraint), 0);
        // The music content's leading constant takes no left inset, but the trailing one does. For
        // the notch phone that gives 24 and -(47 + 24) = -71.
        EXPECT_EQ(k(c.musicContentLeadingConstraint), t ? 48 : 24);
        EXPECT_EQ(k(c.musicContentTrailingConstraint), -(R + (t ? 48 : 24)));
        EXPECT_EQ(k(c.musicLyricsTrailingConstraint), -(R + (t ? 28 : 18)));
        EXPECT_EQ(k(c.musicArtistHeightConstraint), t ? 36 : 31);
        EXPECT_EQ(k(c.musicTrackHeightConstraint), t ? 58 : 44);
        EXPECT_EQ(k(c.musicContentCenterYConstraint), t ? 0 : 8);
        EXPECT_EQ(k(c.musicContentBottomConstraint), t ? -54 : -26);
        EXPECT_EQ(c.musicContentStack.lock()->spacing(), t ? 24 : 16);
        EXPECT_EQ(c.musicVolumeRow.lock()->spacing(), t ? 18 : 12);
        ASSERT_EQ(c.musicTransportSizeConstraints.size(), 6u);
        // Six transport buttons are expected, with the middle pair larger: 96 versus 88 on tablets
        // and 78 versus 72 on phones.
        const std::vector<double> transport = t ? std::vector<double>{88, 88, 96, 96, 88, 88}
                                                : std::vector<double>{72, 72, 78, 78, 72, 72};
        for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(k(c.musicTransportSizeConstraints[i]), transport[i]) << i;
        for (const auto& v : c.musicVolumeSizeConstraints) EXPECT_EQ(k(v), t ? 70 : 58);
        ASSERT_FALSE(dashboard->trackStyles.empty());
        // back() is used because the dashboard records a style on every layout pass, and only the
        // last one applied matters.
        EXPECT_EQ(dashboard->trackStyles.back(),
                  (quorvellan::FittedLabelStyle{t ? 34.0 : 25.0, t ? 18.0 : 12.0, platform::FontWeight::heavy}));
        EXPECT_EQ(dashboard->artistStyles.back(),
                  (quorvellan::FittedLabelStyle{t ? 23.0 : 18.0, t ? 14.0 : 10.0, platform::FontWeight::bold}));
        EXPECT_EQ(k(c.deckHeaderLeadingConstraint), L + (t ? 32 : 18));
        EXPECT_EQ(k(c.deckHeaderTrailingConstraint), -(R + (t ? 32 : 18)));
        // A two-level choice, first tablet and then short. The short phone gets 5, the plain phone
        // 8, and the tablet rows 16, since none of them is short.
        EXPECT_EQ(k(c.deckHeaderTopConstraint), t ? (s ? 10 : 16) : (s ? 5 : 8));
        EXPECT_EQ(k(c.deckHeaderHeightConstraint), t ? (s ? 50 : 56) : (s ? 40 : 44));
        EXPECT_EQ(k(c.deckCollectionTopConstraint), t ? (s ? 17 : 28) : (s ? 11 : 20));
        EXPECT_EQ(k(c.deckCollectionBottomConstraint), t ? (s ? -42 : -50) : (s ? -27 : -34));
        EXPECT_EQ(k(c.deckCollectionLeadingConstraint), L);
        EXPECT_EQ(k(c.deckCollectionTrailingConstraint), -R);
        EXPECT_EQ(k(c.systemLeadingConstraint), L + (t ? 36 : 18));
        EXPECT_EQ(k(c.systemTrailingConstraint), -(R + (t ? 36 : 18)));
        EXPECT_EQ(k(c.systemTopConstraint), t ? 24 : 14);
        EXPECT_EQ(k(c.systemBottomConstraint), t ? -58 : -44);
        EXPECT_EQ(k(c.preferencesLeadingConstraint), L + (t ? 48 : (s ? 16 : 24)));
        EXPECT_EQ(k(c.preferencesTrailingConstraint), -(R + (t ? 48 : (s ? 16 : 24))));
        EXPECT_EQ(k(c.preferencesTopConstraint), t ? 32 : (s ? 10 : 18));
        EXPECT_EQ(k(c.preferencesBottomConstraint), t ? -58 : (s ? -34 : -42));
        // 262 only for tablets at least 700 high; the 1024x699 tablet and the large phone get 126,
        // and every phone gets 104.
        EXPECT_EQ(k(c.pairNearbyListHeightConstraint), t ? (d.tallTablet ? 262 : 126) : 104);
        EXPECT_EQ(k(c.pairPanelMinHeightConstraint), t ? (d.tallTablet ? 462 : 336) : (s ? 292 : 306));
        EXPECT_EQ(k(c.pageIndicatorBottomConstraint), -8);
        EXPECT_EQ(k(c.pageIndicatorCenterXConstraint), 0);
        EXPECT_EQ(k(c.pageDotsWidthConstraint), 60);
        EXPECT_EQ(controller->pageDotsView()->stack().spacing(), 5);

        // Passes with an unchanged grid size leave the grid's layout alone (after one pass that sees
        // the size the constants above gave it).
        controller->view()->setNeedsLayout();
        host->renderFrame();
        // The first forced pass must invalidate the grid at least once. The three passes that
        // follow keep the same size, so the count must not move.
        const int invalidations = dashboard->deckGridInvalidations;
        EXPECT_GE(invalidations, 1);
        for (int i = 0; i < 3; ++i) {
            controller->view()->setNeedsLayout();
            host->renderFrame();
        }
        EXPECT_EQ(dashboard->deckGridInvalidations, invalidations);
        // The host goes before the controller, and a fresh RecordingDashboard replaces the old
        // one, so the next row's style lists and invalidation count start empty.
        host.reset();
        controller.reset();
        dashboard = std::make_shared<RecordingDashboard>(log);
    }
}

// A size change restarts the second screen only when its display descriptor changes.
TEST_F(LayoutTests, SizeTransitionsRestartTheSecondScreenOnlyForANewDescriptor) {
    storeToken();
    start();
    secondScreen->view()->setHidden(false);
    log->clear();
    // Showing the second screen's view is what marks it open. Clearing the log keeps only entries
    // made by the resize.
    host->resize({844, 390}, {}, 0.3);
    EXPECT_TRUE(entries("second.updatePresentation").empty()); // on completion
    advance(0.3);
    EXPECT_EQ(entries("second.updatePresentation").size(), 1u);
    // 926x428 to 844x390 changes the size, so the descriptor changes and exactly one restart is
    // requested.
    EXPECT_EQ(entries("modes.requestSecondScreenStart"), std::vector<std::string>{"modes.requestSecondScreenStart(descriptor)"});
    log->clear();
    host->resize({844, 390}, {0, 47, 21, 47}, 0.3); // the same size, other insets
    advance(0.3);
    EXPECT_EQ(entries("second.updatePresentation").size(), 1u);
    // Only the insets changed, so the presentation is still updated once but no restart is asked
    // for.
    EXPECT_TRUE(entries("modes.requestSecondScreenStart").empty());
    // With the overlay closed nothing is asked of it.
    secondScreen->view()->setHidden(true);
    log->clear();
    host->resize({926, 428}, {}, 0.3);
    advance(0.3);
    // The prefixes match every second-screen and mode entry, so any call at all would fail here.
    EXPECT_TRUE(entries("second.").empty());
    EXPECT_TRUE(entries("modes.").empty());
}

// A page held across a size change is where the pager lands.
TEST_F(LayoutTests, AHeldPageIsRestoredAfterASizeChange) {
    storeToken();
    start();
    controller->holdPagerPage(3);
    host->resize({844, 390}, {}, 0.3);
    advance(0.3);
    host->renderFrame();
    // Page 3 at width 844 puts the pager's offset at 3 * 844 = 2532, and the page dots follow it.
    EXPECT_EQ(controller->pager()->contentOffset().x, 3 * 844.0);
    EXPECT_EQ(controller->pageDotsView()->currentPage(), 3);
}

// The main screen as the program shows it, for a person to look at; the status pill and page 0's
// label are probed.
TEST_F(LayoutTests, MainScreenRenders) {
    storeToken();
    // Same notch insets as the table row, so the PNGs show the inset layout.
    start({{926, 428}, {0, 47, 21, 47}, UserInterfaceIdiom::phone});
    controller->companionClientDidChangeStatus(sessionClient(), "CONNECTED");
    quorvellan::QuorvellanState state;
    state.desktopPlatform = "windows";
    state.music.title = "Night Drive";
    state.music.artist = "The Example Band";
    controller->companionClientDidUpdateState(sessionClient(), state);
    const auto& image = host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("main-screen-clock.png", "app")));
    // The text is read through inner(), the dashboard that the recording one wraps, to check the
    // status, platform and title lines.
    EXPECT_EQ(dashboard->inner().pageLabel(quorvellan::DashboardPage::clock)->text(), "CONNECTED\nwindows\nNight Drive");
    (void)image;
    // Page 1 is snapped to so that the second PNG shows the music page.
    controller->snapPager(1);
    host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("main-screen-music.png", "app")));

    // Unpaired: the header with its status pill.
    host.reset();
    controller.reset();
    // Without the stored token, the next start shows the unpaired screen with the header and
    // status pill.
    keychain.remove(quorvellan::MainViewController::tokenKey);
    dashboard = std::make_shared<RecordingDashboard>(log);
    // A tablet with left and right insets of 24 and 20, so the pairing screen gets its own layout.
    start({{1024, 768}, {24, 0, 20, 0}, UserInterfaceIdiom::pad});
    host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("main-screen-pairing.png", "app")));
    EXPECT_FALSE(controller->header()->isHidden());
    EXPECT_EQ(controller->statusLabel()->text(), "OFFLINE");
}

} // namespace
