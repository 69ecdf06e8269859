// The input overlay: the layout plan as a table, presentation and mode changes through a recording
// delegate on the virtual clock, the guide, and a rendered picture of each mode.
#include "Quorvellan/input/KeyNames.hpp"
#include "Quorvellan/input/TrackpadOverlayView.hpp"

#include "platform/device/Haptics.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

namespace quorvellan {
namespace {

using platform::Point;
using platform::Rect;
using platform::Size;
using M = TrackpadInputMode;
using Kind = TrackpadLayoutPlan::Kind;

// Records every delegate callback as one short string in call order, so a test can compare the
// whole sequence with a single vector. Points and chord modifiers are dropped; only the flags,
// finger count, names and mode are kept.
class RecordingDelegate final : public TrackpadOverlayViewDelegate {
public:
    std::vector<std::string> calls;
    void trackpadOverlayDidChangeContactActive(TrackpadOverlayView&, bool a, int f, Point) override {
        // A two-finger contact starting is recorded as "contact on 2".
        calls.push_back(std::string("contact ") + (a ? "on " : "off ") + std::to_string(f));
    }
    void trackpadOverlayDidMovePointerBy(TrackpadOverlayView&, Point) override { calls.push_back("move"); }
    void trackpadOverlayDidScrollBy(TrackpadOverlayView&, Point) override { calls.push_back("scroll"); }
    void trackpadOverlayDidClickButton(TrackpadOverlayView&, const std::string& b) override { calls.push_back("click " + b); }
    void trackpadOverlayDidChangeDragButtonDown(TrackpadOverlayView&, bool d) override {
        calls.push_back(d ? "drag down" : "drag up");
    }
    void trackpadOverlayDidPressKey(TrackpadOverlayView&, const std::string& k, const std::vector<std::string>&) override {
        calls.push_back("chord " + k);
    }
    void trackpadOverlayDidChangeKey(TrackpadOverlayView&, const std::string& k, bool d, bool r) override {
        calls.push_back("key " + k + (d ? " down" : " up") + (r ? " repeat" : ""));
    }
    void trackpadOverlayDidResetKeyboard(TrackpadOverlayView&) override { calls.push_back("reset keyboard"); }
    void trackpadOverlayDidEnterText(TrackpadOverlayView&, const std::string& t) override { calls.push_back("text " + t); }
    void trackpadOverlayDidChangeGamepadState(TrackpadOverlayView&, const GamepadControlState&) override {
        calls.push_back("gamepad");
    }
    void trackpadOverlayDidChangeInputMode(TrackpadOverlayView&, TrackpadInputMode m) override {
        // The mode is recorded as its integer value; ModeChangeTimeline expects "mode 2" after
        // segment 2 is picked, which gives numpad.
        calls.push_back("mode " + std::to_string(int(m)));
    }
    void trackpadOverlayDidRequestOrientation(TrackpadOverlayView&, platform::InterfaceOrientationMask m) override {
        calls.push_back("orientation " + std::to_string(platform::rawValue(m)));
    }
    void trackpadOverlayDidRequestClose(TrackpadOverlayView&) override { calls.push_back("close"); }
    void trackpadOverlayDidRequestComputerSwitch(TrackpadOverlayView&) override { calls.push_back("switch"); }
};

// ---- the layout plan ----

TrackpadLayoutInput input(bool tablet, M mode, bool combined, Size size = {1024, 768}) {
    // The safe area here always equals the full bounds, so rows that need insets build the input
    // by hand instead.
    return {size, Rect{0, 0, size.width, size.height}, tablet, mode, combined};
}

// Each row gives the inputs and the visibility flags the plan must produce. The numpad, gamepad
// and close-alpha columns are derived from the mode inside the loop rather than stored. A phone
// with combined on still gets the standard plan, and only a tablet honours it. A tablet with
// combined off keeps the keyboard toggle while hiding the keyboard. Numpad and controller hide
// every shared control.
TEST(OverlayLayoutPlan, DeviceModeTable) {
    struct Row {
        bool tablet;
        M mode;
        bool combined;
        Kind kind;
        bool keyboardHidden, surfaceHidden, palmsHidden, toggleHidden, settingsHidden, computerHidden;
    };
    const Row rows[] = {
        {false, M::trackpad, true, Kind::standard, true, false, true, true, false, false},
        {true, M::trackpad, true, Kind::combined, false, false, false, false, false, false},
        {true, M::trackpad, false, Kind::standard, true, false, true, false, false, false},
        {false, M::keyboard, true, Kind::standard, false, true, true, true, true, false},
        {true, M::keyboard, true, Kind::standard, false, true, true, true, true, false},
        {false, M::numpad, true, Kind::hidden, true, true, true, true, true, true},
        {true, M::controller, true, Kind::hidden, true, true, true, true, true, true},
    };
    for (const auto& r : rows) {
        // SCOPED_TRACE tags any failure with the row's inputs, since all rows share the same
        // expectations.
        SCOPED_TRACE(std::to_string(r.tablet) + " mode " + std::to_string(int(r.mode)) + " combined " +
                     std::to_string(r.combined));
        const auto p = planTrackpadLayout(input(r.tablet, r.mode, r.combined));
        EXPECT_EQ(p.kind, r.kind);
        EXPECT_EQ(p.keyboardHidden, r.keyboardHidden);
        EXPECT_EQ(p.surfaceHidden, r.surfaceHidden);
        EXPECT_EQ(p.palmsHidden, r.palmsHidden);
        EXPECT_EQ(p.keyboardToggleHidden, r.toggleHidden);
        EXPECT_EQ(p.settingsHidden, r.settingsHidden);
        EXPECT_EQ(p.computerHidden, r.computerHidden);
        EXPECT_EQ(p.numpadHidden, r.mode != M::numpad);
        EXPECT_EQ(p.gamepadHidden, r.mode != M::controller);
        EXPECT_EQ(p.gamepadActive, r.mode == M::controller);
        EXPECT_EQ(p.modeControlHidden, r.mode == M::controller);
        // Only the controller dims the close button and pins the gamepad to the top edge with no
        // offset. Every other mode uses a top of 54 and a trailing offset of -12.
        EXPECT_DOUBLE_EQ(p.closeAlpha, r.mode == M::controller ? 0.42 : 1.0);
        EXPECT_DOUBLE_EQ(p.gamepadTop, r.mode == M::controller ? 0 : 54);
        EXPECT_DOUBLE_EQ(p.gamepadTrailing, r.mode == M::controller ? 0 : -12);
    }
}

TEST(OverlayLayoutPlan, KeyboardHeights) {
    // Combined on a 1024 x 768 tablet: min(0.53 x 768, 1004 x 1149 / 2789) = 407.04.
    auto p = planTrackpadLayout(input(true, M::trackpad, true));
    EXPECT_NEAR(*p.keyboardHeight, 407.04, 1e-9);
    EXPECT_EQ(*p.keyboardTop, 52);
    EXPECT_EQ(*p.computerWidth, 190);
    // A 300 pt safe width gives the 170 pt minimum.
    p = planTrackpadLayout({{300, 768}, Rect{0, 0, 300, 768}, true, M::trackpad, true});
    EXPECT_EQ(*p.keyboardHeight, 170);
    // Keys: safe height - 64, at least 120.
    p = planTrackpadLayout({{844, 390}, Rect{47, 0, 750, 369}, false, M::keyboard, true});
    EXPECT_EQ(*p.keyboardHeight, 305);
    EXPECT_EQ(*p.keyboardTop, 54);
    EXPECT_EQ(*p.computerWidth, 164);
    // 150 - 64 = 86 is below the floor, so the height is raised to 120.
    p = planTrackpadLayout({{844, 150}, Rect{0, 0, 844, 150}, false, M::keyboard, true});
    EXPECT_EQ(*p.keyboardHeight, 120);
}

// Every row has a phone in trackpad mode with combined on, so only the bounds and the safe width
// vary. On 844 x 390, safe widths of 680 and 750 both give 300, while 600 gives 220. No row here
// goes above 300.
TEST(OverlayLayoutPlan, ModeControlWidth) {
    struct Row { Size bounds; double safeWidth; double width; };
    const Row rows[] = {
        {{844, 390}, 680, 300}, {{844, 390}, 750, 300}, {{844, 390}, 600, 220}, {{700, 390}, 500, 210},
        {{320, 700}, 320, 210}, {{390, 844}, 390, 276}, {{430, 932}, 430, 300},
    };
    for (const auto& r : rows) {
        const auto p = planTrackpadLayout({r.bounds, Rect{0, 0, r.safeWidth, r.bounds.height}, false, M::trackpad, true});
        EXPECT_DOUBLE_EQ(p.modeWidth, r.width) << r.bounds.width << " safe " << r.safeWidth;
    }
}

// ---- the overlay in a window ----

struct OverlayFixture : ::testing::Test {
    // Can be called more than once per test, as the loops do. Each call replaces the host and the
    // overlay. The defaults, delegate and haptics stay the same, so stored flags and recorded
    // calls carry over between calls.
    void make(platform::UserInterfaceIdiom idiom, Size size = {844, 390}, platform::EdgeInsets insets = {}) {
        platform::OffscreenHostConfig config;
        config.size = size;
        config.idiom = idiom;
        config.safeAreaInsets = insets;
        host = std::make_unique<platform::OffscreenHost>(config);
        // The overlay is built on the fixture's in-memory defaults, so setting kGuideCompletedKey
        // before make or beginPresentation decides whether the guide opens.
        overlay = platform::View::make<TrackpadOverlayView>(defaults);
        overlay->setFrame({0, 0, size.width, size.height});
        overlay->setAutoresizingMask(platform::AutoresizingMask::flexibleWidth | platform::AutoresizingMask::flexibleHeight);
        host->window()->addSubview(overlay);
        host->window()->makeKeyAndVisible();
        overlay->delegate = delegate;
        // The first frame lays the overlay out, so later frame and hidden-state checks see
        // positioned views.
        host->renderFrame();
    }
    // The virtual clock is installed before any view exists, so every delay and animation only
    // moves when advance() is called.
    void SetUp() override {
        clock = std::make_shared<platform::VirtualClock>();
        platform::MainLoop::installForTesting(clock);
        platform::Haptics::setShared(haptics);
    }
    // The overlay is released before the host that holds its window. The shared haptics are
    // cleared so the recorder does not outlive the test.
    void TearDown() override {
        overlay.reset();
        host.reset();
        platform::Haptics::setShared(nullptr);
    }
    void advance(double s) { platform::MainLoop::main().advance(platform::Seconds(s)); }
    void render(const std::string& name) {
        host->renderFrame();
        // The test stops here if the PNG could not be written.
        ASSERT_TRUE(host->writePng(qvtest::artifactPath(name, "input")).has_value());
    }

    std::shared_ptr<platform::VirtualClock> clock;
    std::shared_ptr<platform::RecordingHaptics> haptics = std::make_shared<platform::RecordingHaptics>();
    std::shared_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    std::unique_ptr<platform::OffscreenHost> host;
    std::shared_ptr<TrackpadOverlayView> overlay;
};

// A numpad key is held while the presentation ends twice. Exactly one key-up must go out, and the
// later finger lift must add nothing.
TEST_F(OverlayFixture, EndingWithAHeldNumpadKeySendsOneKeyUp) {
    make(platform::UserInterfaceIdiom::phone, {390, 844});
    overlay->beginPresentation("windows", std::string("Studio"), true, M::numpad);
    host->renderFrame();
    auto button = overlay->numpadView()->buttonFor(keys::numpadDigit(7));
    ASSERT_TRUE(button);
    // TouchScript works in window coordinates, so the key's centre is converted from the button's
    // own space.
    const auto p = button->convertPointTo(button->bounds().center(), host->window().get());
    platform::testing::TouchScript script(*host->window());
    script.down(1, p);
    const auto key = keys::numpadDigit(7);
    ASSERT_EQ(delegate->calls, std::vector<std::string>{"key " + key + " down"});
    overlay->endPresentation();
    // The second end must be a no-op; the next expectation still lists a single key up.
    overlay->endPresentation();
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"key " + key + " down", "key " + key + " up"}));
    script.up(1);
    EXPECT_EQ(delegate->calls.size(), 2u);
}

// The phone builds its key deck lazily and drops it when the presentation ends. The tablet builds
// it at once and keeps it.
TEST_F(OverlayFixture, PhoneReleasesTheDeckATabletKeepsIt) {
    for (auto idiom : {platform::UserInterfaceIdiom::phone, platform::UserInterfaceIdiom::pad}) {
        make(idiom, idiom == platform::UserInterfaceIdiom::pad ? Size{1024, 768} : Size{844, 390});
        const bool tablet = idiom == platform::UserInterfaceIdiom::pad;
        overlay->beginPresentation("macos", std::nullopt, true, M::trackpad);
        ASSERT_EQ(bool(overlay->keyboardDeck()), tablet) << "a phone builds its deck on the first Keys pick";
        overlay->modeControl()->setSelectedSegmentIndex(1);
        // modeChanged is called directly after setting segment 1 (Keys), the same handler the
        // control's value-changed action reaches.
        overlay->modeChanged();
        ASSERT_TRUE(overlay->keyboardDeck());
        overlay->endPresentation();
        EXPECT_EQ(bool(overlay->keyboardDeck()), idiom == platform::UserInterfaceIdiom::pad);
    }
}

TEST_F(OverlayFixture, ModeChangeTimeline) {
    make(platform::UserInterfaceIdiom::phone);
    // The guide is marked done so its delayed opening cannot interfere with the transition being
    // checked.
    defaults->setBool(TrackpadOverlayView::kGuideCompletedKey, true);
    overlay->beginPresentation("macos", std::string("Mac"), true, M::trackpad);
    host->renderFrame();
    overlay->modeControl()->setSelectedSegmentIndex(2);
    // A real value-changed event is sent here, unlike the direct modeChanged calls elsewhere, to
    // exercise the control's action path.
    overlay->modeControl()->sendActions(platform::ControlEvent::valueChanged);
    // The new content waits transparent; the control is locked; the delegate hears later.
    EXPECT_TRUE(overlay->isInputModeTransitioning());
    EXPECT_FALSE(overlay->modeControl()->isUserInteractionEnabled());
    EXPECT_EQ(overlay->numpadView()->alpha(), 0);
    EXPECT_FALSE(overlay->numpadView()->isHidden());
    EXPECT_TRUE(overlay->surfaceView()->isHidden());
    EXPECT_TRUE(delegate->calls.empty());
    // A second pick during the transition is ignored.
    overlay->modeControl()->setSelectedSegmentIndex(1);
    overlay->modeChanged();
    EXPECT_EQ(overlay->activeInputMode(), M::numpad);
    // The delegate and the selection haptic fire only once the main loop turns, so a 1 ms advance
    // is enough to see them.
    advance(0.001);
    EXPECT_EQ(delegate->calls, std::vector<std::string>{"mode 2"});
    EXPECT_EQ(haptics->count(platform::RecordingHaptics::Kind::selection), 1u);
    // The transition is finished by hand rather than waited out, which starts the content fade.
    overlay->finishInputModeTransition();
    EXPECT_FALSE(overlay->isInputModeTransitioning());
    EXPECT_TRUE(overlay->modeControl()->isUserInteractionEnabled());
    // The content fades in over 0.18 s.
    EXPECT_TRUE(platform::Animator::shared().isAnimating(overlay->numpadView().get()));
    // The fade lasts 0.18 s, so after 0.1 s it is still running and after 0.2 s it has finished at
    // alpha 1.
    advance(0.1);
    EXPECT_TRUE(platform::Animator::shared().isAnimating(overlay->numpadView().get()));
    advance(0.1);
    EXPECT_FALSE(platform::Animator::shared().isAnimating(overlay->numpadView().get()));
    EXPECT_EQ(overlay->numpadView()->alpha(), 1);
    // A second finish does nothing.
    overlay->finishInputModeTransition();
    EXPECT_EQ(delegate->calls.size(), 1u);
}

// A controller presentation leaves segment 0 selected and hides the control. The close button is
// dimmed to the 0.42 given by the plan.
TEST_F(OverlayFixture, ControllerPresentationKeepsSegmentZero) {
    make(platform::UserInterfaceIdiom::phone);
    overlay->beginPresentation("windows", std::nullopt, true, M::controller);
    EXPECT_EQ(overlay->modeControl()->selectedSegmentIndex(), 0);
    EXPECT_TRUE(overlay->modeControl()->isHidden());
    EXPECT_TRUE(overlay->gamepadView()->isControllerActive());
    EXPECT_DOUBLE_EQ(overlay->closeButton()->alpha(), 0.42);
    // Fresh defaults would normally open the guide after a main-loop turn, so this wait shows the
    // gamepad presentation suppresses it.
    advance(0.5);
    EXPECT_FALSE(overlay->isGuideShowing()) << "a gamepad presentation never opens the guide";
    overlay->endPresentation();
    EXPECT_FALSE(overlay->gamepadView()->isControllerActive());
}

// Runs on fresh defaults, so the guide has not been completed yet.
TEST_F(OverlayFixture, GuideOpensOnceAndFollowsThePlatform) {
    make(platform::UserInterfaceIdiom::phone);
    overlay->beginPresentation("windows", std::nullopt, true, M::trackpad);
    EXPECT_FALSE(overlay->isGuideShowing()) << "it opens on the next turn of the main queue";
    advance(0.3);
    ASSERT_TRUE(overlay->isGuideShowing());
    EXPECT_EQ(overlay->guideStepLabel()->text(), "TRACKPAD GUIDE  1 OF 4");
    EXPECT_TRUE(overlay->guideBackButton()->isHidden());
    // On the first step the back button is hidden, and going back stays at index 0.
    overlay->previousGuideStep();
    EXPECT_EQ(overlay->guideStepIndex(), 0);
    overlay->nextGuideStep();
    EXPECT_EQ(overlay->guideTitleLabel()->accessibilityLabel(), "2 of 4. Scroll and right-click");
    overlay->nextGuideStep();
    overlay->nextGuideStep();
    // The fourth step's title comes from the desktop platform. On that last step the next button
    // reads Done and skip is hidden.
    EXPECT_EQ(overlay->guideTitleLabel()->text(), "Windows gestures");
    EXPECT_EQ(overlay->guideNextButton()->currentTitle(), "Done");
    EXPECT_TRUE(overlay->guideSkipButton()->isHidden());
    // Changing the platform while the guide is open retitles the step in place. "macOS" is matched
    // regardless of case, and an unknown name such as "plan9" falls back to "More controls".
    overlay->updateDesktopPlatform("macOS");
    EXPECT_EQ(overlay->guideTitleLabel()->text(), "Mac gestures");
    EXPECT_TRUE(overlay->isGuideShowing());
    overlay->updateDesktopPlatform("plan9");
    EXPECT_EQ(overlay->guideTitleLabel()->text(), "More controls");
    overlay->nextGuideStep(); // Done
    // Done hides the guide after its dismissal delay and stores the completion flag, so the next
    // presentation does not open it again.
    advance(0.3);
    EXPECT_FALSE(overlay->isGuideShowing());
    EXPECT_TRUE(defaults->getBool(TrackpadOverlayView::kGuideCompletedKey));
    overlay->endPresentation();
    overlay->beginPresentation("windows", std::nullopt, true, M::trackpad);
    advance(0.3);
    EXPECT_FALSE(overlay->isGuideShowing());
}

TEST_F(OverlayFixture, SamePlatformIsHandedToTheDeckAgainAndCaseIsIgnored) {
    make(platform::UserInterfaceIdiom::pad, {1024, 768});
    // The mixed-case "Windows" is stored and passed to the deck in lower case.
    overlay->beginPresentation("Windows", std::nullopt, true, M::trackpad);
    ASSERT_TRUE(overlay->keyboardDeck());
    EXPECT_EQ(overlay->configuredDesktopPlatform(), "windows");
    EXPECT_EQ(overlay->keyboardDeck()->platform(), "windows");
    overlay->endPresentation();
    overlay->beginPresentation("linux", std::nullopt, true, M::trackpad);
    EXPECT_EQ(overlay->keyboardDeck()->platform(), "linux");
    overlay->endPresentation();
    // Presenting again with the same platform still sets it.
    overlay->beginPresentation("linux", std::nullopt, true, M::trackpad);
    EXPECT_EQ(overlay->configuredDesktopPlatform(), "linux") << "a presentation always re-applies the platform";
}

TEST_F(OverlayFixture, KeyboardToggleSwitchesTheTabletLayout) {
    make(platform::UserInterfaceIdiom::pad, {1024, 768});
    defaults->setBool(TrackpadOverlayView::kGuideCompletedKey, true);
    overlay->beginPresentation("macos", std::string("Mac"), true, M::trackpad);
    host->renderFrame();
    EXPECT_FALSE(overlay->palmRestLeft()->isHidden());
    // Matches the plan's tablet keyboard height of 407.04. The surface takes 0.48 of the width,
    // 491.52 pt.
    EXPECT_NEAR(overlay->keyboardContainer()->frame().height(), 407.04, 0.01);
    EXPECT_NEAR(overlay->surfaceView()->frame().width(), 0.48 * 1024, 0.01);
    overlay->settingsControls().keyboardToggle()->setOn(false);
    // The handler is called directly after flipping the switch, as a user toggle would. The palm
    // rests and keyboard hide at once.
    overlay->settingsControls().keyboardToggleChanged();
    EXPECT_FALSE(overlay->combinedTrackpadEnabled());
    EXPECT_TRUE(overlay->palmRestLeft()->isHidden());
    EXPECT_TRUE(overlay->keyboardContainer()->isHidden());
    // The surface's widening is animated, so it only reaches 1024 - 20 = 1004 after the wait and a
    // new frame.
    advance(0.3);
    host->renderFrame();
    EXPECT_NEAR(overlay->surfaceView()->frame().width(), 1024 - 20, 0.01);
}

TEST_F(OverlayFixture, CloseAndComputerButtonsReachTheDelegate) {
    make(platform::UserInterfaceIdiom::phone);
    overlay->beginPresentation("macos", std::string("Mac"), true, M::keyboard);
    overlay->closeButton()->sendActions(platform::ControlEvent::touchUpInside);
    overlay->computerButton()->sendActions(platform::ControlEvent::touchUpInside);
    // Both buttons reach the delegate even in keyboard mode, in the order they were tapped.
    EXPECT_EQ(delegate->calls, (std::vector<std::string>{"close", "switch"}));
}

TEST_F(OverlayFixture, RenderedModes) {
    struct Shot { const char* name; platform::UserInterfaceIdiom idiom; Size size; M mode; };
    const Shot shots[] = {
        {"overlay-phone-trackpad.png", platform::UserInterfaceIdiom::phone, {844, 390}, M::trackpad},
        {"overlay-phone-keys.png", platform::UserInterfaceIdiom::phone, {844, 390}, M::keyboard},
        {"overlay-phone-numpad.png", platform::UserInterfaceIdiom::phone, {390, 844}, M::numpad},
        {"overlay-phone-controller.png", platform::UserInterfaceIdiom::phone, {844, 390}, M::controller},
        {"overlay-tablet-combined.png", platform::UserInterfaceIdiom::pad, {1180, 820}, M::trackpad},
    };
    // The guide is marked done before the loop, so none of the five shots shows it. It is cleared
    // again for the final guide shot.
    defaults->setBool(TrackpadOverlayView::kGuideCompletedKey, true);
    for (const auto& s : shots) {
        // Landscape sizes get side and bottom insets, and portrait sizes get top and bottom
        // insets, to imitate a notched phone.
        make(s.idiom, s.size, s.size.width > s.size.height ? platform::EdgeInsets{0, 47, 21, 47} : platform::EdgeInsets{47, 0, 34, 0});
        overlay->beginPresentation("macos", std::string("Studio Mac"), true, M::trackpad);
        // Each shot starts in trackpad mode. Keys and numpad are reached by picking the segment
        // whose index equals the mode's value and finishing the transition at once. The controller
        // has no visible segment, so it is reached by presenting again in that mode.
        if (s.mode != M::trackpad && s.mode != M::controller) {
            overlay->modeControl()->setSelectedSegmentIndex(int(s.mode));
            overlay->modeChanged();
            overlay->finishInputModeTransition();
        } else if (s.mode == M::controller) {
            overlay->endPresentation();
            overlay->beginPresentation("macos", std::string("Studio Mac"), true, M::controller);
        }
        // Half a second lets the remaining fades and layout animations settle before the picture
        // is taken.
        advance(0.5);
        render(s.name);
    }
    defaults->setBool(TrackpadOverlayView::kGuideCompletedKey, false);
    make(platform::UserInterfaceIdiom::phone, {844, 390}, {0, 47, 21, 47});
    overlay->beginPresentation("windows", std::string("Studio PC"), true, M::trackpad);
    advance(0.5);
    render("overlay-phone-guide.png");
}

} // namespace
} // namespace quorvellan
