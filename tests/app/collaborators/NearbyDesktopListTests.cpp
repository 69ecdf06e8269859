// The picker's list alone: the chosen desktop's grace period, the fruitless-search notice, and the
// list kept in the order discovery reports it.
#include "Quorvellan/app/NearbyDesktopList.hpp"

#include "platform/loop/MainLoop.hpp"

#include <gtest/gtest.h>

namespace {

using quorvellan::NearbyDesktop;
using quorvellan::NearbyDesktopList;

// The desktop's address list holds only its own parsed URL. Dereferencing the parse result relies
// on the literal parsing.
NearbyDesktop desktop(const std::string& id, const std::string& address) {
    const auto url = *platform::Url::parse(address);
    return {id, "Desk " + id, url, {url}};
}

class NearbyDesktopListTests : public ::testing::Test {
protected:
    // The host callbacks capture this, so they read and count through the fixture's fields. Tests
    // call SetUp again to get a fresh clock and list, but they reset those fields by hand.
    void SetUp() override {
        platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
        NearbyDesktopList::Host host;
        host.usbPairingRequired = [this] { return usbPairing; };
        host.searchTimedOut = [this] { ++timeouts; };
        host.selectionLapsed = [this] { ++lapses; };
        list = std::make_shared<NearbyDesktopList>(std::move(host));
    }
    void advance(double s) { platform::MainLoop::main().advance(platform::Seconds(s)); }

    std::shared_ptr<NearbyDesktopList> list;
    bool usbPairing = false;
    int timeouts = 0, lapses = 0;
    NearbyDesktop a = desktop("a", "http://10.0.0.5:4177"), b = desktop("b", "http://10.0.0.6:4177");
};

TEST_F(NearbyDesktopListTests, AChosenDesktopMayBeMissingForSixSecondsBeforeTheChoiceLapses) {
    list->update({a, b});
    list->select("a");
    list->update({b}); // gone from one report
    // The grace period starts at the first report that lacks the chosen desktop, at time 0. At 4 +
    // 1.9 = 5.9 s nothing has lapsed; the step to 6.1 s crosses six seconds.
    advance(4);
    list->update({b}); // still gone: the grace period does not start again
    advance(1.9);
    EXPECT_EQ(lapses, 0);
    EXPECT_EQ(list->selectedDesktopId(), "a");
    advance(0.2);
    EXPECT_EQ(lapses, 1);
    EXPECT_EQ(list->selectedDesktopId(), std::nullopt);
    // Back within the grace period: the choice stays, and no lapse comes later.
    list->update({a, b});
    list->select("a");
    list->update({b});
    advance(3);
    // Reappearing anywhere in the report stops the grace timer, so the following ten seconds bring
    // no second lapse.
    list->update({b, a});
    EXPECT_FALSE(list->selectionGraceRunning());
    advance(10);
    EXPECT_EQ(lapses, 1);
    EXPECT_EQ(list->selectedDesktopId(), "a");
    // Choosing another or clearing ends a running grace period.
    list->update({b});
    list->select("b");
    // Here b is missing and its grace has started; clearing the selection ends it, so the lapse
    // count stays at 1.
    list->update({a});
    list->clearSelection();
    advance(10);
    EXPECT_EQ(lapses, 1);
}

TEST_F(NearbyDesktopListTests, ASearchWithoutResultsSaysSoAfterFourAndAHalfSeconds) {
    struct Case {
        const char* what;
        std::function<void()> during;
        int timeouts;
    };
    const std::vector<Case> cases{
        {"nothing found", [] {}, 1},
        {"a desktop found", [this] { list->update({a}), list->found(); }, 0},
        {"the cable asks for pairing", [this] { usbPairing = true; }, 0},
    };
    for (const auto& c : cases) {
        // Each case rebuilds the list and clock, so every search starts at time 0 with no timer
        // left from the previous case.
        SetUp();
        usbPairing = false, timeouts = 0;
        list->beginSearch();
        advance(2);
        // Each case acts at 2 s. The notice is due at 4.5 s, so 4.4 s stays quiet and 4.6 s
        // decides.
        c.during();
        advance(2.4);
        EXPECT_EQ(timeouts, 0) << c.what;
        advance(0.2);
        EXPECT_EQ(timeouts, c.timeouts) << c.what;
        EXPECT_EQ(list->searchTimedOut(), c.timeouts == 1) << c.what;
    }
    // A refresh starts the clock again and clears the notice.
    SetUp();
    usbPairing = false, timeouts = 0;
    list->beginSearch();
    advance(3);
    // The second search at 3 s restarts the 4.5 s clock, so the notice is due at 7.5 s: nothing at
    // 6 s, one at 8 s.
    list->beginSearch();
    EXPECT_FALSE(list->searchTimedOut());
    advance(3);
    EXPECT_EQ(timeouts, 0);
    advance(2);
    EXPECT_EQ(timeouts, 1);
}

TEST_F(NearbyDesktopListTests, TheListKeepsDiscoverysOrderAndAddresses) {
    auto moved = desktop("a", "http://10.0.0.9:4177");
    list->update({b, a});
    ASSERT_EQ(list->desktops().size(), 2u);
    EXPECT_EQ(list->desktops()[0].id, "b");
    // The report's order wins over the earlier one, and the same id now carries the new URL.
    list->update({moved, b});
    EXPECT_EQ(list->desktops()[0].id, "a");
    ASSERT_NE(list->find("a"), nullptr);
    EXPECT_EQ(list->find("a")->url.string(), moved.url.string()) << "a desktop that moved is reached at its new address";
    EXPECT_EQ(list->find("c"), nullptr);
}

} // namespace
