// The session and its status alone: the client behind the gate and how a demo and a preview hold
// it, which reports count as a connection made or lost, the USB pairing flag, and what the pill
// and the recovery button show for each word.
#include "Quorvellan/app/SessionStatus.hpp"
#include "tests/support/app/AppFakes.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using quorvellan::SessionStatus;

TEST(SessionStatusTests, TheClientSitsBehindTheGateThatOnlyADemoShuts) {
    auto log = qvtest::makeCallLog();
    auto inner = std::make_shared<qvtest::RecordingSessionClient>(log, *platform::Url::parse("http://10.0.0.5:4177"), "tok");
    SessionStatus session;
    session.hold(true, true); // before the client exists: nothing to hold
    session.attachClient(inner);
    ASSERT_TRUE(session.gate());
    EXPECT_EQ(session.client(), session.gate()); // the screen holds the client only as the gate
    EXPECT_EQ(session.gate()->inner(), inner);

    struct Case {
        const char* what;
        bool held, demo, reaches;
    };
    const std::vector<Case> cases{
        {"connected", false, false, true},
        {"preview", true, false, true},
        {"demo", true, true, false},
        {"after the demo", false, false, true},
    };
    for (const auto& c : cases) {
        session.hold(c.held, c.demo);
        EXPECT_EQ(inner->held, c.held) << c.what;
        inner->sentTypes.clear();
        session.client()->send(boost::json::object{{"type", "keyboard.event"}});
        EXPECT_EQ(inner->sentTypes.size(), c.reaches ? 1u : 0u) << c.what;
        EXPECT_EQ(inner->connectionsHeld(), session.client()->connectionsHeld()) << c.what; // queries pass
    }
}

TEST(SessionStatusTests, OnlyAMoveIntoOrOutOfConnectedChangesTheConnection) {
    struct Case {
        std::vector<std::string> before; // reports that set the scene
        std::string report;
        bool connected, changed;
    };
    const std::vector<Case> cases{
        {{}, "CONNECTING", false, false},             // OFFLINE -> CONNECTING
        {{}, "CONNECTED", true, true},                // the first connection
        {{"CONNECTED"}, "CONNECTED", true, false},    // a repeated report is no change
        {{"CONNECTED"}, "RECONNECTING", false, true}, // lost
        {{"CONNECTED", "RECONNECTING"}, "OFFLINE", false, false},
        {{"RECONNECTING"}, "CONNECTED", true, true}, // made again
        {{"CONNECTED"}, "USB PAIRING REQUIRED", false, true},
        {{}, "connected", false, false}, // the word is exact
    };
    for (const auto& c : cases) {
        SessionStatus status;
        for (const auto& b : c.before) status.report(b);
        const auto change = status.report(c.report);
        EXPECT_EQ(change.connected, c.connected) << c.report;
        EXPECT_EQ(change.connectionChanged, c.changed) << c.report << " after " << c.before.size() << " reports";
        EXPECT_EQ(status.status(), c.report);
        EXPECT_EQ(status.connected(), c.connected) << c.report;
    }
}

TEST(SessionStatusTests, PillShowsTheWordTheAccentOnlyWhileConnectedAndRecoveryOnlyWhileReconnecting) {
    struct Case {
        std::string word;
        const char* background;
        bool recoveryHidden;
    };
    const std::vector<Case> cases{
        {"OFFLINE", "#1d1d1e", true},
        {"CONNECTING", "#1d1d1e", true},
        {"CONNECTED", "#8a1a1d", true},
        {"RECONNECTING", "#1d1d1e", false},
        {"DEMO", "#1d1d1e", true},
        {"USB PAIRING REQUIRED", "#1d1d1e", true},
    };
    for (const auto& c : cases) {
        SessionStatus status;
        status.report(c.word);
        const auto pill = status.pill();
        EXPECT_EQ(pill.text, c.word);
        EXPECT_EQ(pill.backgroundHex, c.background) << c.word;
        EXPECT_EQ(pill.recoveryButtonHidden, c.recoveryHidden) << c.word;
        // A word the app shows in the client's place draws the same pill.
        SessionStatus shown;
        shown.show(c.word);
        EXPECT_EQ(shown.pill().backgroundHex, c.background) << c.word;
        EXPECT_EQ(shown.pill().recoveryButtonHidden, c.recoveryHidden) << c.word;
    }
    EXPECT_EQ(SessionStatus().status(), "OFFLINE"); // before any report
}

TEST(SessionStatusTests, UsbPairingIsOwedFromItsReportUntilThePairingOrTheNextReport) {
    SessionStatus status;
    EXPECT_FALSE(status.usbPairingRequired());
    status.report("USB PAIRING REQUIRED");
    EXPECT_TRUE(status.usbPairingRequired());
    // A word the app shows (switching computers) says nothing about the cable.
    status.show("CONNECTING");
    EXPECT_TRUE(status.usbPairingRequired());
    status.usbPairingDone();
    EXPECT_FALSE(status.usbPairingRequired());
    EXPECT_EQ(status.status(), "CONNECTING"); // the pairing's connection is shown separately

    status.report("USB PAIRING REQUIRED");
    status.report("OFFLINE"); // the cable gone: nothing is owed
    EXPECT_FALSE(status.usbPairingRequired());
}

} // namespace
