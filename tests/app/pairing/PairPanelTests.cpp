// The pairing panel: its state table, device layouts, return key, toolbar and keyboard avoidance.
#include "tests/app/pairing/PairingFixture.hpp"

#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/device/Application.hpp"

namespace qvtest {
namespace {

using platform::UserInterfaceIdiom;

// An empty subclass of the pairing fixture, so these tests form their own suite.
class PairPanelTests : public PairingFixture {};

// One step of the state table: a trace name, an action applied to the live fixture, and what the
// panel must show after it.
struct PanelRow {
    const char* event;
    std::function<void(PairPanelTests&)> act;
    const char* label;
    bool serverHidden;
    const char* serverText; // nullptr: not checked
    bool connectEnabled;
    // In the rows, 0.45 goes with a disabled button, 1.0 with an enabled one, and 0.55 with the
    // disabled button while pairing runs.
    double connectAlpha;
    const char* pill;
};

// The rows run in order on one controller, so each row's expectations hold only after every
// earlier row has run.
TEST_F(PairPanelTests, StateTable) {
    start();
    trusted.save({"trusted-1", "Office", "http://10.0.0.9:4177", "tok-t", std::nullopt});
    publish({desktop("new-1", "Studio", {"http://192.168.1.20:4177"}),
             desktop("trusted-1", "Office", {"http://192.168.1.30:4177"})});
    // Completes the pending pairing with a 401 from /pair/confirm, lets the result be handled,
    // then dismisses what was presented.
    auto fail = [](PairPanelTests& t) {
        t.client->pairCompletion(platform::unexpected(quorvellan::PairingError(quorvellan::ClientError::httpFailure(
            "/pair/confirm", 401, ""))));
        t.loop().runPending();
        t.controller->dismiss(false);
    };
    // Toggling manual pairing twice returns to the built state. The padded " 123456 " code makes
    // Connect show PAIRING at 0.55. An empty publish plus 6 s clears the selection. A picker reset
    // clears the label but leaves the CONNECTING pill.
    const std::vector<PanelRow> rows = {
        {"built", [](auto&) {}, "Select a computer", true, "http://192.168.1.2:4177", false, 0.45, "OFFLINE"},
        {"manual on", [](auto& t) { t.controller->toggleManualPairing(); }, "Connect manually", false, nullptr, true, 1.0, "OFFLINE"},
        {"manual off", [](auto& t) { t.controller->toggleManualPairing(); }, "Connect manually", true, nullptr, false, 0.45, "OFFLINE"},
        {"untrusted tap", [](auto& t) { t.tap("new-1"); }, "Studio", true, "http://192.168.1.20:4177", true, 1.0, "OFFLINE"},
        {"Connect", [](auto& t) { t.controller->pinField()->setText(" 123456 "), t.controller->pairTapped(); },
         "Studio", true, "http://192.168.1.20:4177", false, 0.55, "PAIRING"},
        {"failure", fail, "Studio", true, nullptr, true, 1.0, "OFFLINE"},
        {"selection gone", [](auto& t) { t.publish({}), t.advance(6.0); }, "Select a computer", true, nullptr, false, 0.45, "OFFLINE"},
        {"trusted tap", [](auto& t) {
             // The previous row published an empty list, so the trusted desktop is published again
             // before its row can be tapped.
             t.publish({desktop("trusted-1", "Office", {"http://192.168.1.30:4177"})});
             t.tap("trusted-1");
         }, "Office", true, "http://192.168.1.30:4177", false, 0.45, "CONNECTING"},
        {"picker reset", [](auto& t) { t.controller->resetComputerPickerSelection(); }, "Select a computer", true, nullptr, false, 0.45, "CONNECTING"},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.event);
        r.act(*this);
        EXPECT_EQ(controller->selectedDesktopLabel()->text(), r.label);
        EXPECT_EQ(controller->serverField()->isHidden(), r.serverHidden);
        // A null serverText leaves the field's text unchecked for that row.
        if (r.serverText) {
            EXPECT_EQ(controller->serverField()->text(), r.serverText);
        }
        EXPECT_EQ(controller->pairButton()->isEnabled(), r.connectEnabled);
        EXPECT_DOUBLE_EQ(controller->pairButton()->alpha(), r.connectAlpha);
        EXPECT_EQ(controller->statusLabel()->text(), r.pill);
    }
    // After every row, the code field is empty, even though the Connect row typed a code, and it
    // stays visible.
    EXPECT_TRUE(controller->pinField()->text().empty());
    EXPECT_FALSE(controller->pinField()->isHidden());
}

TEST_F(PairPanelTests, PairingSuccessShowsTheEndpointAndEmptiesTheCode) {
    start();
    controller->toggleManualPairing();
    controller->serverField()->setText("10.0.0.8");
    controller->pinField()->setText("123456");
    controller->pairTapped();
    // The completion runs synchronously here, so the checks follow it without running the loop.
    client->pairCompletion(quorvellan::PairedDesktopAccess{"tok-new", "desk-1", "Den", url("http://10.0.0.8:4177"), std::nullopt});
    EXPECT_EQ(controller->serverField()->text(), "http://10.0.0.8:4177");
    EXPECT_TRUE(controller->pinField()->text().empty());
    EXPECT_TRUE(controller->pairScrollView()->isHidden());
    EXPECT_FALSE(controller->pager()->isHidden());
}

// Expected layout per device: whether the help text is hidden, the column spacing, the column's
// offset from the panel's top edge, the nearby list height and the panel's minimum height.
struct LayoutRow {
    const char* name;
    DeviceConfig device;
    bool helpHidden;
    double authorizeSpacing;
    double panelTop;
    double listHeight;
    double panelMin;
};

// The two tablets differ by one point of height: 699 gives a list height of 126 and a minimum of
// 336, while 700 gives 262 and 462.
TEST_F(PairPanelTests, LayoutRows) {
    const std::vector<LayoutRow> rows = {
        {"compact phone", {{812, 375}, {}, UserInterfaceIdiom::phone}, true, 4, 10, 104, 292},
        {"phone", {{926, 428}, {}, UserInterfaceIdiom::phone}, false, 6, 14, 104, 306},
        {"short tablet", {{1024, 699}, {}, UserInterfaceIdiom::pad}, false, 9, 22, 126, 336},
        {"tall tablet", {{1024, 700}, {}, UserInterfaceIdiom::pad}, false, 9, 22, 262, 462},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        host.reset();
        controller.reset();
        start(r.device);
        host->renderFrame();
        EXPECT_EQ(controller->pairHelpLabel()->isHidden(), r.helpHidden);
        EXPECT_DOUBLE_EQ(controller->authorizeColumn()->spacing(), r.authorizeSpacing);
        EXPECT_DOUBLE_EQ(controller->layoutConstraints().pairNearbyListHeightConstraint->constant(), r.listHeight);
        EXPECT_DOUBLE_EQ(controller->layoutConstraints().pairPanelMinHeightConstraint->constant(), r.panelMin);
        // The columns start the given distance below the panel's top edge.
        const auto panel = controller->pairPanel();
        const auto column = controller->authorizeColumn();
        // The column's origin is converted into panel coordinates to measure its distance below
        // the panel's top edge.
        const auto top = column->convertPointTo({0, 0}, panel.get()).y;
        EXPECT_DOUBLE_EQ(top, r.panelTop);
        EXPECT_GE(panel->bounds().size.height, r.panelMin);
        host->renderFrame();
        ASSERT_TRUE(host->writePng(artifactPath(std::string("pairing-panel-") + r.name + ".png", "app")));
    }
}

// Return in the server field moves focus to the code field, and nothing is sent to the client.
TEST_F(PairPanelTests, ReturnKeyAndToolbar) {
    start();
    controller->toggleManualPairing();
    controller->serverField()->setText("");
    ASSERT_TRUE(controller->serverField()->isFirstResponder());
    EXPECT_TRUE(controller->serverField()->shouldReturn(*controller->serverField()));
    EXPECT_TRUE(controller->pinField()->isFirstResponder());
    EXPECT_EQ(count("client.pairEffortlessly"), 0u);
    EXPECT_EQ(alert(), nullptr);

    // Return in the code field pairs (here: the empty address is refused with the alert).
    EXPECT_TRUE(controller->pinField()->shouldReturn(*controller->pinField()));
    // Return in the code field tries to pair. The empty address is refused with an alert rather
    // than a client call.
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->message(), "Enter the desktop IP or URL.");
    controller->dismiss(false);
    EXPECT_FALSE(controller->pinField()->isFirstResponder());

    auto toolbar = controller->keyboardToolbar();
    // Both fields share one toolbar of three items, with a flexible space at 1 and a done-style
    // item at 2.
    ASSERT_EQ(toolbar->items().size(), 3u);
    EXPECT_TRUE(toolbar->items()[1]->isFlexibleSpace());
    EXPECT_EQ(toolbar->items()[2]->style(), platform::BarButtonItemStyle::done);
    EXPECT_EQ(controller->serverField()->inputAccessoryView, toolbar);
    EXPECT_EQ(controller->pinField()->inputAccessoryView, toolbar);
    controller->pinField()->becomeFirstResponder();
    toolbar->item("Done")->trigger();
    EXPECT_FALSE(controller->pinField()->isFirstResponder());
    controller->serverField()->setText("10.0.0.4");
    // Connect on the toolbar pairs once an address is entered; the fixture counts one
    // "client.pairEffortlessly" call.
    toolbar->item("Connect")->trigger();
    EXPECT_EQ(count("client.pairEffortlessly"), 1u);
}

// For a keyboard 200 points tall, the bottom inset is 216, 16 points more than its height.
TEST_F(PairPanelTests, KeyboardRevealsTheFocusedField) {
    start();
    host->renderFrame();
    auto& center = platform::NotificationCenter::defaultCenter();
    const auto height = host->window()->bounds().size.height;
    // Posts a keyboard frame that runs from keyboardTop down to the window's bottom.
    auto post = [&](double keyboardTop) {
        center.post(platform::kKeyboardWillChangeFrame, nullptr,
                    platform::KeyboardFrameInfo{{0, keyboardTop, 926, height - keyboardTop}});
    };
    post(height - 200);
    EXPECT_DOUBLE_EQ(controller->pairScrollView()->contentInset().bottom, 216);
    EXPECT_DOUBLE_EQ(controller->pairScrollView()->scrollIndicatorInsets.bottom, 216);
    EXPECT_DOUBLE_EQ(controller->pairScrollView()->contentOffset().y, 0); // no field focused: insets only

    struct Reveal {
        const char* field;
        double margin;
    };
    // The code field is revealed with 80 points of margin and the server field with 24.
    for (const auto& r : {Reveal{"pin", 80}, Reveal{"server", 24}}) {
        SCOPED_TRACE(r.field);
        controller->pairScrollView()->setContentOffset({0, 0});
        auto field = std::string(r.field) == "pin" ? controller->pinField() : controller->serverField();
        // The server field is hidden until manual pairing is toggled on, so it is shown before
        // being focused.
        if (field == controller->serverField()) controller->toggleManualPairing();
        field->becomeFirstResponder();
        host->renderFrame();
        post(height - 200);
        host->renderFrame();
        // The virtual clock moves one second before the positions are measured.
        loop().advance(platform::Seconds(1));
        // The field with its margin is shown above the keyboard; a rectangle taller than the visible
        // part shows from its top.
        auto scroller = controller->pairScrollView();
        const auto top = field->convertPointTo({0, -r.margin}, scroller.get()).y;
        const auto bottom = field->convertPointTo({0, field->bounds().size.height + r.margin}, scroller.get()).y;
        const auto visibleTop = scroller->contentOffset().y;
        // The visible bottom excludes the keyboard inset, so it marks the keyboard's top edge in
        // scroll content coordinates.
        const auto visibleBottom = visibleTop + scroller->bounds().size.height - scroller->contentInset().bottom;
        EXPECT_GE(top, visibleTop - 0.5);
        // If the margined rectangle fits, its bottom is aligned with the keyboard's top. Otherwise
        // its top is aligned with the visible top.
        if (bottom - top <= visibleBottom - visibleTop) {
            EXPECT_NEAR(bottom, visibleBottom, 0.5);
        } else {
            EXPECT_NEAR(top, visibleTop, 0.5);
        }
        // The field's own bottom edge must always sit above the keyboard.
        EXPECT_LE(field->convertPointTo({0, field->bounds().size.height}, scroller.get()).y, visibleBottom + 0.5);
        field->resignFirstResponder();
    }
    // Hiding the keyboard returns both insets to zero.
    center.post(platform::kKeyboardWillHide);
    EXPECT_DOUBLE_EQ(controller->pairScrollView()->contentInset().bottom, 0);
    EXPECT_DOUBLE_EQ(controller->pairScrollView()->scrollIndicatorInsets.bottom, 0);
}

TEST_F(PairPanelTests, RendersUnpairedWithNearbyListAndFailure) {
    // A phone with safe-area insets. Images are written for the searching, nearby and failed
    // states.
    start({{926, 428}, {0, 47, 21, 47}, UserInterfaceIdiom::phone});
    host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("pairing-panel-searching.png", "app")));
    // Trusting d2 makes its row read as paired in the nearby image.
    trusted.save({"d2", "Design Mac", "http://10.0.0.9:4177", "t", std::nullopt});
    publish({desktop("d1", "Studio PC", {"http://192.168.1.20:4177"}), desktop("d2", "Design Mac", {"http://192.168.1.21:4177"}),
             desktop("d3", "Workshop", {"http://192.168.1.22:4177"}), desktop("d4", "Living Room", {"http://192.168.1.23:4177"})});
    tap("d1");
    host->renderFrame();
    loop().runPending();
    host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("pairing-panel-nearby.png", "app")));
    controller->pinField()->setText("999999");
    controller->pairTapped();
    // A 401 on /pair/confirm yields the incorrect-or-expired code message checked below.
    client->pairCompletion(platform::unexpected(quorvellan::PairingError(
        quorvellan::ClientError::httpFailure("/pair/confirm", 401, ""))));
    loop().runPending();
    host->renderFrame();
    ASSERT_TRUE(host->writePng(artifactPath("pairing-panel-failure.png", "app")));
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Pairing failed");
    EXPECT_EQ(alert()->message(), "That code is incorrect or has expired. Check the code on your computer.");
}

} // namespace
} // namespace qvtest
