// The nearby list fed by the real nearby browser over a scripted DNS-SD browser, on virtual time.
#include "tests/app/pairing/RealClientFixture.hpp"

namespace qvtest {
namespace {

// Adds two helpers to the real-client fixture: the desktop names of the drawn rows, and a settle
// step to run before layout sizes are read.
class NearbyList : public RealClientFixture {
protected:
    // Reads the rows in the controller's current order, so a comparison checks order as well as
    // membership.
    std::vector<std::string> rowNames() const {
        std::vector<std::string> out;
        for (const auto& r : controller->nearbyRows()) out.push_back(r->desktop->name);
        return out;
    }
    // Pending work runs both before and after the frame, so anything the render queues also runs
    // before the scroll view's sizes are read.
    void settleList() {
        loop().runPending();
        host->renderFrame();
        loop().runPending();
    }
};

// On virtual time, the status switches from searching to "No computers found" at 4.5 s: it still
// reads searching at 4.4 s and has switched 0.1 s later.
TEST_F(NearbyList, SearchFeedback) {
    start();
    EXPECT_EQ(controller->nearbyStatusLabel()->text(), "Searching local network");
    EXPECT_FALSE(controller->nearbyStatusLabel()->isHidden());
    EXPECT_TRUE(controller->nearbyListContainer()->isHidden());
    advance(4.4);
    EXPECT_EQ(controller->nearbyStatusLabel()->text(), "Searching local network");
    advance(0.1);
    EXPECT_EQ(controller->nearbyStatusLabel()->text(), "No computers found\nOffice Wi-Fi? Use manual address");
    EXPECT_TRUE(controller->nearbySearchTimedOut());

    // A list arriving first cancels the switch.
    controller->refreshNearbyDesktops();
    // A refresh puts the searching text back at once, even after a timeout.
    EXPECT_EQ(controller->nearbyStatusLabel()->text(), "Searching local network");
    // The announcement is delivered by runPending; a listed desktop hides the status label.
    announce("Studio", "d1", 4177);
    loop().runPending();
    EXPECT_TRUE(controller->nearbyStatusLabel()->isHidden());
    // Five more seconds pass the 4.5 s mark, yet the timeout never fires, because a list arrived
    // before it.
    advance(5);
    EXPECT_FALSE(controller->nearbySearchTimedOut());
    EXPECT_EQ(rowNames(), std::vector<std::string>{"Studio"});

    // USB pairing required: its text stays up even with desktops listed.
    controller->companionClientDidChangeStatus(*real, "USB PAIRING REQUIRED");
    // With the USB pairing status set, a second announced desktop does not hide the label, and the
    // USB text replaces the searching text.
    announce("Annex", "d2", 4178);
    loop().runPending();
    EXPECT_FALSE(controller->nearbyStatusLabel()->isHidden());
    EXPECT_EQ(controller->nearbyStatusLabel()->text(), "USB connected\nOpen Add a device on the computer");
}

// A vanished selection has a 6 s grace: at 5.9 s it is still selected and Connect is still
// enabled; at 6.0 s it is cleared.
TEST_F(NearbyList, SelectionSurvivesAShortAbsence) {
    start();
    auto studio = announce("Studio", "d1", 4177);
    loop().runPending();
    tap("d1");
    EXPECT_EQ(controller->selectedDesktopId(), "d1");
    dnsSd->remove(studio);
    loop().runPending();
    advance(5.9);
    EXPECT_EQ(controller->selectedDesktopId(), "d1");
    EXPECT_TRUE(controller->pairButton()->isEnabled());
    // This reaches exactly 6.0 s after the removal: the selection, label and Connect button all
    // reset.
    advance(0.1);
    EXPECT_FALSE(controller->selectedDesktopId());
    EXPECT_EQ(controller->selectedDesktopLabel()->text(), "Select a computer");
    EXPECT_FALSE(controller->pairButton()->isEnabled());

    // Back within the grace period: kept.
    announce("Studio", "d1", 4177);
    loop().runPending();
    tap("d1");
    // The removal uses a new fake service with the same name, not the object that announce
    // returned.
    auto again = std::make_shared<discovery_test::FakeDnsSdService>("Studio");
    dnsSd->remove(again);
    loop().runPending();
    // The desktop is gone for 3 s and then comes back, well inside the 6 s grace, so the selection
    // still stands 10 s later.
    advance(3);
    announce("Studio", "d1", 4177);
    loop().runPending();
    advance(10);
    EXPECT_EQ(controller->selectedDesktopId(), "d1");
}

// Without a rebuild, existing rows keep their row objects and positions. With {a,b} then {b,c,a},
// Alpha stays at 0, Beta moves to 2, and Gamma goes in at index 1.
TEST_F(NearbyList, RowsAreKeptAcrossListsAndRebuiltOnDemand) {
    start();
    const auto a = desktop("a", "Alpha", {"http://192.168.1.1:4177"});
    const auto b = desktop("b", "Beta", {"http://192.168.1.2:4177"});
    const auto c = desktop("c", "Gamma", {"http://192.168.1.3:4177"});
    controller->renderNearbyDesktops({a, b}, false);
    const auto first = controller->nearbyRows();
    controller->renderNearbyDesktops({b, c, a}, false);
    const auto second = controller->nearbyRows();
    ASSERT_EQ(second.size(), 3u);
    EXPECT_EQ(second[0], first[0]); // Alpha stays where it was
    EXPECT_EQ(second[2], first[1]); // Beta too; Gamma is inserted at its list position
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Alpha", "Gamma", "Beta"}));
    // Passing true rebuilds the rows in list order, so the row at index 2 is a new object rather
    // than Alpha's old one.
    controller->renderNearbyDesktops({b, c, a}, true);
    EXPECT_EQ(rowNames(), (std::vector<std::string>{"Beta", "Gamma", "Alpha"}));
    EXPECT_NE(controller->nearbyRows()[2], first[0]);
    // A desktop trusted after pairing reads as paired on the next render.
    trusted.save({"c", "Gamma", "http://192.168.1.3:4177", "t", std::nullopt});
    // Trust is read at render time: Gamma at index 1 turns paired, while Beta at 0 stays
    // code-required.
    controller->renderNearbyDesktops({b, c, a}, false);
    EXPECT_EQ(controller->nearbyRows()[1]->detailLabel()->text(), "PAIRED  /  READY TO CONNECT");
    EXPECT_EQ(controller->nearbyRows()[0]->detailLabel()->text(), "AVAILABLE  /  CODE REQUIRED");
}

// Scrollable means the content is more than one point taller than the scroller. The rail, the hint
// and scrolling all follow that flag.
TEST_F(NearbyList, ScrollAffordance) {
    struct Row {
        const char* name;
        int desktops;
        bool scrollable;
    };
    for (const auto& r : {Row{"two fit", 2, false}, Row{"twelve scroll", 12, true}}) {
        SCOPED_TRACE(r.name);
        // Each case drops the previous host and controller before start, so it measures a freshly
        // built panel.
        host.reset();
        controller.reset();
        start();
        std::vector<NearbyDesktop> list;
        for (int i = 0; i < r.desktops; ++i)
            list.push_back(desktop("d" + std::to_string(i), "Desk " + std::to_string(10 + i), {"http://192.168.1." + std::to_string(i + 1) + ":4177"}));
        controller->renderNearbyDesktops(list, false);
        settleList();
        auto scroller = controller->nearbyListScrollView();
        const double overflow = scroller->contentSize().height - scroller->bounds().size.height;
        EXPECT_EQ(overflow > 1, r.scrollable);
        EXPECT_EQ(controller->nearbyScrollRail()->isHidden(), !r.scrollable);
        EXPECT_EQ(controller->nearbyListHintLabel()->isHidden(), !r.scrollable);
        EXPECT_EQ(scroller->isScrollEnabled(), r.scrollable);
        if (!r.scrollable) continue;
        const double rail = controller->nearbyScrollRail()->bounds().size.height;
        const double thumb = controller->nearbyScrollThumb()->bounds().size.height;
        // The thumb never shrinks below 20 points, even with twelve rows.
        EXPECT_GE(thumb, 20);
        EXPECT_EQ(controller->nearbyListHintLabel()->text(), "12 COMPUTERS  /  SCROLL FOR MORE");
        // At 98.5% of the overflow, the hint already reads END OF LIST, before the exact bottom is
        // reached.
        scroller->setContentOffset({0, overflow * 0.985});
        controller->updateNearbyListAffordance();
        host->renderFrame();
        EXPECT_EQ(controller->nearbyListHintLabel()->text(), "12 COMPUTERS  /  END OF LIST");
        // At full overflow, the thumb's bottom meets the rail's bottom within half a point.
        scroller->setContentOffset({0, overflow});
        controller->updateNearbyListAffordance();
        host->renderFrame();
        const auto thumbFrame = controller->nearbyScrollThumb()->frame();
        EXPECT_NEAR(thumbFrame.maxY(), rail, 0.5); // the thumb reaches the rail's bottom
        ASSERT_TRUE(host->writePng(artifactPath("pairing-panel-long-list.png", "app")));
    }
}

} // namespace
} // namespace qvtest
