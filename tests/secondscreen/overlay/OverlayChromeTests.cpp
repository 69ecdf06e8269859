/*
 * Drives SecondScreenOverlayView on an OverlayFixture. It checks where the trigger and menu card
 * land, which points hit-testing keeps, how taps and mode buttons change the card and report to
 * the recording delegate, and how the edge handle's ink follows the picture's luminance with
 * hysteresis. It also checks when the four-finger pan may begin and the HUD texts through a
 * presentation. Frames go in through the fixture's FakeVideoSink, and time moves only when a test
 * advances the virtual MainLoop clock.
 */
#include "Quorvellan/secondscreen/SecondScreenOverlayView.hpp"

#include "tests/secondscreen/overlay/OverlayFixture.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;
using namespace quorvellan::testing;
using namespace platform;

namespace {

void expectRect(const Rect& r, double x, double y, double w, double h, const char* what) {
    EXPECT_NEAR(r.origin.x, x, 1e-6) << what;
    EXPECT_NEAR(r.origin.y, y, 1e-6) << what;
    EXPECT_NEAR(r.size.width, w, 1e-6) << what;
    EXPECT_NEAR(r.size.height, h, 1e-6) << what;
}

TEST(OverlayChrome, TriggerAndCardPlacement) {
    struct Case {
        const char* name;
        Size size;
        EdgeInsets insets;
        Rect trigger, card;
    };
    // The 52x72 trigger sits at the right edge, centred at 34% of the height below the top inset:
    // 844x390 gives x 792 and y 390 * 0.34 - 36 = 96.6. The 330x164 card ends 10 points left of
    // it, centred on the same line at 132.6 - 82 = 50.6, then held inside margins: with inset 47
    // it would sit near 37.4 and is held at 53; at 390x300 its -2 and 20 become 22.
    const Case cases[] = {
        {"844x390 without insets", {844, 390}, {}, {792, 96.6, 52, 72}, {452, 50.6, 330, 164}},
        {"top inset 47 keeps the card at 53", {844, 260}, {47, 0, 0, 0}, {792, 47 + 213 * 0.34 - 36, 52, 72},
         {452, 53, 330, 164}},
        {"narrow: clamped to the left and top margins", {390, 300}, {}, {338, 66, 52, 72}, {22, 22, 330, 164}},
    };
    for (const auto& c : cases) {
        OverlayFixture f(c.size, c.insets);
        f.overlay->showMenuCard(false);
        f.overlay->layoutIfNeeded();
        // Only the origins come from the case; the sizes are checked against the fixed 52x72 and
        // 330x164.
        expectRect(f.overlay->floatingTriggerView->frame(), c.trigger.origin.x, c.trigger.origin.y, 52, 72, c.name);
        expectRect(f.overlay->floatingMenuCard->frame(), c.card.origin.x, c.card.origin.y, 330, 164, c.name);
    }
}

TEST(OverlayChrome, HitTestKeepsOnlyTriggerAndOpenCard) {
    OverlayFixture f;
    auto* overlay = f.overlay.get();
    // (820, 132) lies in the trigger and (600, 120) in the card's frame; the overlay itself
    // answers for the picture and for the hidden card's area.
    EXPECT_EQ(overlay->hitTest({100, 100}), overlay) << "the picture";
    EXPECT_NE(overlay->hitTest({820, 132}), overlay) << "the trigger keeps its touch";
    EXPECT_EQ(overlay->hitTest({600, 120}), overlay) << "where the hidden card would be";
    f.overlay->showMenuCard(false);
    View* onCard = overlay->hitTest({600, 120});
    ASSERT_NE(onCard, overlay);
    EXPECT_TRUE(onCard->isDescendant(f.overlay->floatingMenuCard.get()));
    // At alpha 0.005 hit-testing returns nothing, even over the picture.
    f.overlay->setAlpha(0.005);
    EXPECT_EQ(overlay->hitTest({100, 100}), nullptr);
}

TEST(OverlayChrome, HandleTapTogglesAndModeButtonsRestyle) {
    OverlayFixture f;
    // Each trigger tap toggles the card; the handle's alpha is 0.96 open and 0.74 closed, read
    // after animations have run.
    f.script->tap(1, {820, 132});
    f.settleAnimations();
    EXPECT_TRUE(f.overlay->isMenuCardOpen());
    EXPECT_DOUBLE_EQ(f.overlay->floatingEdgeHandle->alpha(), 0.96);
    f.script->tap(1, {820, 132});
    f.settleAnimations();
    EXPECT_FALSE(f.overlay->isMenuCardOpen());
    EXPECT_TRUE(f.overlay->floatingMenuCard->isHidden());
    EXPECT_DOUBLE_EQ(f.overlay->floatingEdgeHandle->alpha(), 0.74);
    // The handle's touches are never tracked; the tap's cancel of them ends any gesture (none here).
    EXPECT_EQ(f.delegate->take(), (std::vector<std::string>{"contact off 0 v(0,0)", "contact off 0 v(0,0)"}));

    f.overlay->showMenuCard(false);
    // Mode 1 is pencil: its button gets translucent white, the trackpad button turns clear with
    // grey text, and the card stays open. Each setTouchMode(1) reports again, and setTouchMode(2)
    // reports nothing.
    f.overlay->setTouchMode(1);
    EXPECT_TRUE(f.overlay->isMenuCardOpen()) << "the card stays open";
    EXPECT_EQ(f.overlay->pencilModeButton->backgroundColor(), Color::white(1, 0.22));
    EXPECT_EQ(f.overlay->trackpadModeButton->backgroundColor(), Color::clear());
    EXPECT_EQ(f.overlay->trackpadModeButton->currentTitleColor(), Color::fromHex("#8e8e93"));
    EXPECT_EQ(f.delegate->take(), std::vector<std::string>{"mode pencil"});
    f.overlay->setTouchMode(1);
    EXPECT_EQ(f.delegate->take(), std::vector<std::string>{"mode pencil"}) << "repeated on purpose";
    f.overlay->setTouchMode(2);
    EXPECT_TRUE(f.delegate->log.empty());
    f.overlay->closeTapped();
    EXPECT_EQ(f.delegate->take(), std::vector<std::string>{"close"});
    EXPECT_FALSE(f.overlay->isMenuCardOpen());
}

// Ink hysteresis on a picture filling the overlay with one luma level.
TEST(OverlayChrome, HandleInkHysteresisAndBarsReadBlack) {
    OverlayFixture f;
    auto show = [&](int w, int h, std::uint8_t luma) {
        f.sink->showFrame(makeI420Frame(w, h, std::vector<std::uint8_t>(w * h, luma),
                                        std::vector<std::uint8_t>(w * h / 4, 128), std::vector<std::uint8_t>(w * h / 4, 128),
                                        true));
    };
    // 140/255 is 0.549.
    show(844, 390, 140);
    f.overlay->updateConnectionState(true, std::nullopt);
    EXPECT_EQ(f.overlay->floatingHandleUsesDarkInk(), false) << "0.549 keeps light";
    EXPECT_TRUE(f.overlay->hasContrastTimer());
    struct Step {
        std::uint8_t luma;
        bool dark;
    };
    // From light, 147 stays light and 150 turns dark; from dark, 115 stays dark and 105 turns
    // light, so the two switch points are far apart.
    const Step steps[] = {{153, true}, {115, true}, {105, false}, {147, false}, {150, true}};
    for (auto s : steps) {
        show(844, 390, s.luma);
        // Advancing 0.45 s lets the contrast timer started by updateConnectionState run before the
        // ink is read.
        MainLoop::main().advance(Seconds(0.45));
        EXPECT_EQ(f.overlay->floatingHandleUsesDarkInk(), s.dark) << int(s.luma);
    }
    EXPECT_DOUBLE_EQ(f.overlay->floatingEdgeHandle->backgroundColor().a, 220 / 255.0);
    // A 4:3 white picture leaves black bars at the sides: the handle sits over a bar.
    show(400, 300, 235);
    MainLoop::main().advance(Seconds(0.45));
    EXPECT_EQ(f.overlay->floatingHandleUsesDarkInk(), false);
    // Inactive: the status colour, no ink, no timer.
    f.overlay->updateConnectionState(false, std::string("USB disconnected. Reconnecting…"));
    EXPECT_FALSE(f.overlay->floatingHandleUsesDarkInk());
    EXPECT_FALSE(f.overlay->hasContrastTimer());
    EXPECT_EQ(f.overlay->simulatedTitleLabel->text(), "Reconnecting Second Screen");
    EXPECT_EQ(f.overlay->hudStatusBadge->text(), "USB RECONNECTING");
}

TEST(OverlayChrome, FourFingerRecognizerGate) {
    OverlayFixture f;
    // The accessor yields a const reference; the cast only lets it be passed to
    // gestureRecognizerShouldBegin.
    auto& pan = const_cast<GestureRecognizer&>(static_cast<const GestureRecognizer&>(
        *f.overlay->gestures().fourFingerPanRecognizer()));
    struct Case {
        const char* platform;
        int mode;
        bool begins;
    };
    // Only macOS and Windows 11 desktops in mode 0 let the pan begin.
    const Case cases[] = {{"macos", 0, true}, {"windows 11", 0, true}, {"linux", 0, false}, {"macos", 1, false}};
    for (const auto& c : cases) {
        f.overlay->setConfiguredDesktopPlatform(c.platform);
        f.overlay->setTouchMode(c.mode);
        EXPECT_EQ(f.overlay->gestureRecognizerShouldBegin(pan), c.begins) << c.platform << " mode " << c.mode;
    }
}

TEST(OverlayPresentation, LooksAndTexts) {
    // The overlay is wider than tall while the screen is portrait 393x852 at 3x, so the label
    // reads 2556×1179 and 120 Hz from the screen.
    OverlayFixture f({852, 393});
    Screen::main().configure({393, 852}, 3.0, 120);
    EXPECT_EQ(f.overlay->hudResolutionLabel->text(), "Retina 2.0x");
    f.overlay->beginPresentation();
    EXPECT_EQ(f.overlay->hudResolutionLabel->text(), "2556×1179 @ 120Hz");
    EXPECT_EQ(f.overlay->hudStatusBadge->text(), "USB RECONNECTING");
    EXPECT_EQ(f.overlay->simulatedSubLabel->text(), "Starting the USB display…\nDIRECT USB  ·  SECURE SESSION");
    EXPECT_TRUE(f.overlay->streamLoadingIndicator->isAnimating());
    f.overlay->updateConnectionState(true, std::nullopt);
    EXPECT_EQ(f.overlay->hudStatusBadge->text(), "SECOND SCREEN");
    EXPECT_EQ(f.overlay->simulatedSubLabel->text(), "Waiting for the desktop video stream…\nDIRECT USB  ·  SECURE SESSION");
    EXPECT_TRUE(f.overlay->isShowingPlaceholder());
    // The placeholder stays until revealStream, which also stops the indicator; endPresentation
    // clears the stream, the contrast timer and the feedback dot.
    f.overlay->revealStream();
    EXPECT_FALSE(f.overlay->isShowingPlaceholder());
    EXPECT_FALSE(f.overlay->streamLoadingIndicator->isAnimating());
    f.overlay->endPresentation();
    EXPECT_FALSE(f.overlay->streamIsActive());
    EXPECT_FALSE(f.overlay->hasContrastTimer());
    EXPECT_TRUE(f.overlay->touchFeedbackDot->isHidden());
    Screen::main().configure({390, 844}, 3.0, 60);
}

} // namespace
