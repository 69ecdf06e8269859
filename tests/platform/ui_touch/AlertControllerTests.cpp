/*
 * Tests alert controllers end to end: presenting and dismissing them, running action handlers,
 * laying out alert and sheet buttons, and showing a tablet popover. AlertTest builds on
 * TouchFixture. It gives the window safe-area insets and makes a root controller key and visible.
 * Each alert comes from make(), whose handlers append the action title to `chosen`. Taps go
 * through TouchScript at a button's centre in window coordinates. loop_ advances virtual time so
 * presentation and dismissal animations finish before views are checked.
 */
#include "Fixture.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/ui/AlertController.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/ViewController.hpp"

#include <string>
#include <vector>

namespace platform::testing {
namespace {

using Actions = std::vector<std::pair<std::string, AlertActionStyle>>;
constexpr auto kDefault = AlertActionStyle::defaultStyle;
constexpr auto kCancel = AlertActionStyle::cancel;

class AlertTest : public TouchFixture {
protected:
    AlertTest() {
        // The layout checks measure the card and the cancel card against the window bounds inset
        // by these 47 top and 34 bottom points.
        window_->setSafeAreaInsets({47, 0, 34, 0});
        window_->setRootViewController(root);
        // Presentation is refused unless the presenter is in a window, so the root must be
        // installed and visible before any test presents.
        window_->makeKeyAndVisible();
    }
    // Each action writes its title to `chosen`.
    std::shared_ptr<AlertController> make(AlertControllerStyle style, const Actions& actions) {
        auto a = AlertController::make("Camera lens", "Choose a lens available on this device", style);
        for (auto& [title, s] : actions)
            a->addAction(AlertAction::make(title, s, [this](AlertAction& act) { chosen.push_back(act.title()); }));
        return a;
    }
    // Converting to window coordinates lets rects from different card views be compared directly.
    Rect inWindow(View& v) { return v.convertRectTo(v.bounds(), window_.get()); }
    Point centerOf(View& v) {
        Rect r = inWindow(v);
        return {r.midX(), r.midY()};
    }

    std::shared_ptr<ViewController> root = std::make_shared<ViewController>();
    // Looping tests clear this at the start of each case, because the fixture is shared across
    // cases.
    std::vector<std::string> chosen;
};

TEST_F(AlertTest, AnEnabledActionDismissesAndRunsItsHandlerOnceADisabledOneDoesNothing) {
    struct Case {
        const char* name;
        bool enabled;
    };
    for (const Case& c : {Case{"enabled", true}, Case{"disabled", false}}) {
        chosen.clear();
        auto alert = make(AlertControllerStyle::alert, {{"Cancel", kCancel}, {"OK", kDefault}});
        root->present(alert, false);
        // Disabling happens after presentation, and the drawn button must follow the action's
        // state.
        alert->actions()[1]->setEnabled(c.enabled);
        EXPECT_EQ(alert->buttonForAction(1)->isEnabled(), c.enabled) << c.name;
        // Through the drawn button, as a finger would.
        TouchScript(*window_).tap(1, centerOf(*alert->buttonForAction(1)));
        EXPECT_EQ(chosen, c.enabled ? std::vector<std::string>{"OK"} : std::vector<std::string>{}) << c.name;
        EXPECT_EQ(root->presentedViewController(), c.enabled ? nullptr : alert.get()) << c.name;
        // Only one choice per presentation.
        EXPECT_EQ(alert->actions()[0]->trigger(), !c.enabled) << c.name;
        EXPECT_EQ(chosen.size(), 1u) << c.name;
        EXPECT_EQ(root->presentedViewController(), nullptr) << c.name;
        // Waiting the full presentation duration lets the dismissal animation end, which is when
        // the view leaves its superview.
        loop_.advance(Seconds(ViewController::kPresentationDuration));
        EXPECT_EQ(alert->view()->superview(), nullptr) << c.name;
    }
}

TEST_F(AlertTest, AHandlerCanPresentTheNextAlert) {
    auto second = make(AlertControllerStyle::alert, {{"OK", kDefault}});
    auto first = AlertController::make("Audio setup needed", std::nullopt, AlertControllerStyle::alert);
    // The handler runs while `first` is being dismissed, and presenting `second` from inside it
    // must still be accepted.
    first->addAction(AlertAction::make("Next", kDefault, [&](AlertAction&) { root->present(second, true); }));
    root->present(first, true);
    // Lets the presentation of `first` finish before its action is triggered.
    loop_.advance(Seconds(0.3));
    first->actions()[0]->trigger();
    EXPECT_EQ(root->presentedViewController(), second.get());
    // After another 0.3 s, the view of `first` has been removed and `second` is in the window.
    loop_.advance(Seconds(0.3));
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(second->view()->superview(), window_.get());
}

TEST_F(AlertTest, PresentationIsRefusedWhileSomethingIsPresentedOrOutsideAWindow) {
    LogCapture log;
    int completions = 0;
    auto a = make(AlertControllerStyle::alert, {{"OK", kDefault}});
    // An animated presentation runs its completion only after kPresentationDuration has elapsed,
    // so the count goes from 0 to 1.
    root->present(a, true, [&] { ++completions; });
    EXPECT_EQ(completions, 0);
    loop_.advance(Seconds(ViewController::kPresentationDuration));
    EXPECT_EQ(completions, 1);
    EXPECT_DOUBLE_EQ(a->view()->presentationAlpha(), 1.0);

    auto b = make(AlertControllerStyle::alert, {{"OK", kDefault}});
    root->present(b, false, [&] { ++completions; });
    auto detached = std::make_shared<ViewController>();
    // Two refusals: root already presents `a`, and `detached` is in no window. Each logs one line
    // and runs no completion.
    detached->present(b, false, [&] { ++completions; });
    EXPECT_EQ(completions, 1);
    EXPECT_EQ(root->presentedViewController(), a.get());
    EXPECT_EQ(b->view()->superview(), nullptr);
    EXPECT_EQ(log.lines().size(), 2u);

    // Dismissing from the presented side works too.
    a->dismiss(false, [&] { ++completions; });
    // A dismissal without animation runs its completion at once.
    EXPECT_EQ(completions, 2);
    EXPECT_EQ(root->presentedViewController(), nullptr);
    EXPECT_EQ(a->view()->superview(), nullptr);
}

TEST_F(AlertTest, ButtonsAreLaidOutAsOnThePhone) {
    struct Case {
        const char* name;
        AlertControllerStyle style;
        Actions actions;
        // An index here is a position in `actions`, not a row number.
        std::vector<std::size_t> topToBottom; // action indices by row; equal rows left to right
        bool sideBySide;
    };
    const Case cases[] = {
        {"two alert actions: cancel left", AlertControllerStyle::alert, {{"Delete", AlertActionStyle::destructive}, {"Cancel", kCancel}}, {1, 0}, true},
        {"three alert actions: cancel last", AlertControllerStyle::alert, {{"Cancel", kCancel}, {"A", kDefault}, {"B", kDefault}}, {1, 2, 0}, false},
        {"sheet", AlertControllerStyle::actionSheet, {{"Cancel", kCancel}, {"Wide", kDefault}, {"Ultra Wide", kDefault}}, {1, 2, 0}, false},
    };
    for (const Case& c : cases) {
        auto a = make(c.style, c.actions);
        root->present(a, false);
        window_->layoutIfNeeded();
        // The safe area of the window, used to place the cards.
        const Rect screen = window_->bounds().inset(window_->safeAreaInsets());
        // Consecutive pairs only: each row must lie below or to the right of the one before it.
        for (std::size_t i = 1; i < c.topToBottom.size(); ++i) {
            Rect prev = inWindow(*a->buttonForAction(c.topToBottom[i - 1]));
            Rect next = inWindow(*a->buttonForAction(c.topToBottom[i]));
            if (c.sideBySide) {
                EXPECT_DOUBLE_EQ(prev.y(), next.y()) << c.name;
                EXPECT_LE(prev.maxX(), next.minX()) << c.name;
            } else {
                EXPECT_LE(prev.maxY(), next.minY()) << c.name;
            }
        }
        Rect card = inWindow(*a->cardViews().front());
        if (c.style == AlertControllerStyle::alert) {
            // The alert card is centred horizontally at x 195 and vertically on the safe area.
            EXPECT_DOUBLE_EQ(card.midX(), 195) << c.name;
            EXPECT_NEAR(card.midY(), screen.midY(), 0.5) << c.name;
            EXPECT_EQ(a->cardViews().size(), 1u);
        } else {
            // The cancel action sits on its own card at the bottom of the safe area.
            ASSERT_EQ(a->cardViews().size(), 2u) << c.name;
            Rect cancelCard = inWindow(*a->cardViews()[1]);
            EXPECT_TRUE(cancelCard.contains(centerOf(*a->buttonForAction(0)))) << c.name;
            // The cancel card sits 8 points above the bottom of the safe area.
            EXPECT_DOUBLE_EQ(cancelCard.maxY(), screen.maxY() - 8) << c.name;
            EXPECT_LT(card.maxY(), cancelCard.minY()) << c.name;
        }
        // A dismissal without animation, so the next case's present is not refused while this
        // alert is still shown.
        root->dismiss(false);
    }
}

TEST_F(AlertTest, TappingBesideASheetCancelsButBesideAnAlertDoesNothing) {
    for (auto style : {AlertControllerStyle::actionSheet, AlertControllerStyle::alert}) {
        chosen.clear();
        auto a = make(style, {{"Wide", kDefault}, {"Cancel", kCancel}});
        root->present(a, false);
        window_->layoutIfNeeded();
        // A point well above where either card is laid out, so the tap lands on the backdrop.
        TouchScript(*window_).tap(1, {195, 80});
        const bool sheet = style == AlertControllerStyle::actionSheet;
        EXPECT_EQ(chosen, sheet ? std::vector<std::string>{"Cancel"} : std::vector<std::string>{});
        EXPECT_EQ(root->presentedViewController(), sheet ? nullptr : a.get());
        root->dismiss(false);
    }
}

TEST_F(AlertTest, OnATabletASheetWithASourceViewIsAPopoverBesideItWithoutCancel) {
    TraitCollection traits = window_->traitCollection();
    traits.userInterfaceIdiom = UserInterfaceIdiom::pad;
    window_->setTraitCollection(traits);
    // The source view ends at y 140, which the popover card must not overlap.
    auto button = add<View>({300, 100, 60, 40}, root->view().get());
    auto a = make(AlertControllerStyle::actionSheet, {{"Wide", kDefault}, {"Cancel", kCancel}});
    a->popoverPresentationController().sourceView = button;
    a->popoverPresentationController().sourceRect = button->bounds();
    root->present(a, false);
    window_->layoutIfNeeded();
    EXPECT_TRUE(a->isShownAsPopover());
    // A popover shows no Cancel button. A tap outside it on the clear backdrop still runs the
    // Cancel handler.
    EXPECT_EQ(a->buttonForAction(1), nullptr);
    Rect card = inWindow(*a->cardViews().front());
    EXPECT_GE(card.minY(), 140);
    EXPECT_LE(card.maxX(), 390 - 8);
    EXPECT_EQ(a->backdropView()->backgroundColor(), Color::clear());
    TouchScript(*window_).tap(1, {20, 700});
    EXPECT_EQ(chosen, std::vector<std::string>{"Cancel"});
}

TEST_F(AlertTest, ASecondCancelActionIsRefused) {
    auto a = make(AlertControllerStyle::actionSheet, {{"Cancel", kCancel}});
    // Only one cancel action is allowed; a second one throws std::logic_error.
    EXPECT_THROW(a->addAction(AlertAction::make("Close", kCancel)), std::logic_error);
}

} // namespace
} // namespace platform::testing
