/*
 * Tests for the app's root view controller and its launch path, run on a main loop driven by a
 * virtual clock. The root shows at most one child controller, pins it to its own view with four
 * zero-constant edge constraints, and passes orientation questions to that child, with fixed
 * answers when it has none. Orientation state is static on AppDelegate, so the fixture resets it
 * both before and after each test so that one case cannot leak into the next. Launch tests inject
 * the delegate's services as callbacks that record their order, then inspect the window, root and
 * child those calls produced.
 */
#include "Quorvellan/app/AppDelegate.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Screen.hpp"

#include <gtest/gtest.h>

using namespace platform;
using quorvellan::AppDelegate;
using quorvellan::AppRootViewController;

namespace {

// A child with answers of its own, counting its lifecycle.
class Child : public ViewController {
public:
    // The answers the root is expected to pass through; tests change them before the child is
    // displayed.
    InterfaceOrientationMask mask = InterfaceOrientationMask::landscape;
    InterfaceOrientation preferred = InterfaceOrientation::landscapeLeft;
    bool autorotate = false;
    int loads = 0, moves = 0, appearances = 0;
    // Starts at a non-null sentinel, so finding nullptr here later proves didMoveToParent(nullptr)
    // was really called on removal, not merely left unset.
    ViewController* lastParent = reinterpret_cast<ViewController*>(1);

    void viewDidLoad() override { ++loads; }
    void viewDidAppear(bool) override { ++appearances; }
    // The comma operator runs both steps: it counts the move and keeps the parent it was given.
    void didMoveToParent(ViewController* p) override { ++moves, lastParent = p; }
    InterfaceOrientationMask supportedInterfaceOrientations() const override { return mask; }
    InterfaceOrientation preferredInterfaceOrientationForPresentation() const override { return preferred; }
    bool shouldAutorotate() const override { return autorotate; }
};

struct StartFixture : ::testing::Test {
    StartFixture() {
        // Each test gets a fresh virtual clock before any controller is built, so no timing
        // carries over from an earlier test.
        MainLoop::installForTesting(std::make_shared<VirtualClock>());
        // Reset on entry and again in the destructor: legacy-rule and transition flags set by one
        // test would otherwise reach the next.
        AppDelegate::resetOrientationState();
    }
    ~StartFixture() override { AppDelegate::resetOrientationState(); }
};

using RootTest = StartFixture;
using LaunchTest = StartFixture;

TEST_F(RootTest, OneChildPinnedByFourZeroConstraints) {
    auto root = std::make_shared<AppRootViewController>();
    root->view()->setFrame({0, 0, 926, 428});
    auto first = std::make_shared<Child>();
    root->display(first);

    ASSERT_EQ(root->children().size(), 1u);
    EXPECT_EQ(root->displayedController(), first);
    EXPECT_EQ(first->view()->superview(), root->view().get());
    EXPECT_FALSE(first->view()->translatesAutoresizingMaskIntoConstraints());
    EXPECT_EQ(first->lastParent, root.get());
    const auto& pins = root->displayedConstraints();
    // The pins come in the order leading, trailing, top, bottom, which is why the edges array
    // below is checked index by index.
    ASSERT_EQ(pins.size(), 4u);
    const LayoutAttribute edges[] = {LayoutAttribute::leading, LayoutAttribute::trailing, LayoutAttribute::top,
                                     LayoutAttribute::bottom};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(pins[i]->firstItem(), first->view().get());
        EXPECT_EQ(pins[i]->secondItem(), root->view().get());
        EXPECT_EQ(pins[i]->firstAttribute(), edges[i]);
        EXPECT_EQ(pins[i]->secondAttribute(), edges[i]);
        EXPECT_EQ(pins[i]->relation(), LayoutRelation::equal);
        EXPECT_EQ(pins[i]->constant(), 0);
        EXPECT_TRUE(pins[i]->isActive());
    }
    // Laying out resolves the four pins, so the child fills the root exactly: 926x428 at the
    // origin.
    root->view()->layoutIfNeeded();
    EXPECT_EQ(first->view()->frame(), (Rect{0, 0, 926, 428}));

    // Replacing: the old child leaves the tree and the children, its pins go inactive.
    auto second = std::make_shared<Child>();
    // A copy is taken before replacing, because pins refers to the root's live list, which
    // display(second) rebuilds.
    auto oldPins = pins;
    root->display(second);
    EXPECT_EQ(root->children().size(), 1u);
    EXPECT_EQ(root->children().front(), second);
    EXPECT_EQ(first->view()->superview(), nullptr);
    EXPECT_EQ(first->lastParent, nullptr);
    for (auto& c : oldPins) EXPECT_FALSE(c->isActive());
    // Only the new child's view remains under the root; the old view was removed, not just hidden.
    EXPECT_EQ(root->view()->subviews().size(), 1u);
    root->view()->setFrame({0, 0, 1024, 768});
    root->view()->layoutIfNeeded();
    EXPECT_EQ(second->view()->frame(), (Rect{0, 0, 1024, 768}));
}

TEST_F(RootTest, AnswersWithoutAChild) {
    AppRootViewController root;
    // With no child the root reports the same raw mask that AppDelegate::supportedOrientations()
    // reports by default in the launch test.
    EXPECT_EQ(rawValue(root.supportedInterfaceOrientations()), 24u);
    EXPECT_EQ(root.preferredInterfaceOrientationForPresentation(), InterfaceOrientation::landscapeRight);
    EXPECT_TRUE(root.shouldAutorotate());
    EXPECT_TRUE(root.prefersStatusBarHidden());
    EXPECT_TRUE(root.prefersHomeIndicatorAutoHidden());
    root.loadViewIfNeeded();
    EXPECT_EQ(root.view()->backgroundColor(), Color::black());
    EXPECT_TRUE(root.children().empty());
}

TEST_F(RootTest, AnswersAreTheChildsWithAChild) {
    auto root = std::make_shared<AppRootViewController>();
    auto child = std::make_shared<Child>();
    child->mask = InterfaceOrientationMask::portrait;
    child->preferred = InterfaceOrientation::portrait;
    root->display(child);
    // With a child, its own mask and preferred orientation come straight through, while status bar
    // and home indicator stay hidden either way.
    EXPECT_EQ(root->supportedInterfaceOrientations(), InterfaceOrientationMask::portrait);
    EXPECT_EQ(root->preferredInterfaceOrientationForPresentation(), InterfaceOrientation::portrait);
    EXPECT_TRUE(root->prefersStatusBarHidden());
    EXPECT_TRUE(root->prefersHomeIndicatorAutoHidden());
}

TEST_F(RootTest, AutorotationUnderBothRules) {
    struct Case {
        bool legacyRules;
        bool withChild;
        InterfaceOrientationMask childMask;
        bool childAutorotates;
        bool legacyTransition;
        bool expected;
    };
    using M = InterfaceOrientationMask;
    // Example: under legacy rules, a portrait child that autorotates, with no transition active,
    // gets false. The child's yes is ignored there, and only exact landscape may turn back, which
    // is why M::all and M::landscapeRight are also refused.
    const Case cases[] = {
        // Rules of the window hosts here: the child's own answer, yes without child.
        {false, false, M::landscape, false, false, true},
        {false, true, M::landscape, false, false, false},
        {false, true, M::portrait, true, false, true},
        {false, true, M::portrait, false, true, false}, // the flag means nothing under these rules
        // Older rules: yes during a requested turn, else only back into exact landscape.
        {true, false, M::landscape, false, false, true},
        {true, true, M::landscape, false, false, true},
        {true, true, M::portrait, true, false, false},
        {true, true, M::all, true, false, false},
        {true, true, M::landscapeRight, true, false, false},
        {true, true, M::portrait, false, true, true},
    };
    for (const auto& c : cases) {
        // These are static flags that stay set across iterations; each case sets both, so no value
        // carries over from the previous case.
        AppDelegate::setUsesLegacyOrientationRules(c.legacyRules);
        AppDelegate::setLegacyOrientationTransitionActive(c.legacyTransition);
        auto root = std::make_shared<AppRootViewController>();
        if (c.withChild) {
            auto child = std::make_shared<Child>();
            child->mask = c.childMask;
            child->autorotate = c.childAutorotates;
            root->display(child);
        }
        EXPECT_EQ(root->shouldAutorotate(), c.expected)
            << "legacy " << c.legacyRules << " child " << c.withChild << " mask " << rawValue(c.childMask)
            << " flag " << c.legacyTransition;
    }
}

TEST_F(LaunchTest, AnalyticsFirstThenOneWindowShowingTheMainScreen) {
    std::vector<std::string> steps;
    std::shared_ptr<Child> main;
    auto haptics = std::make_shared<RecordingHaptics>();
    AppDelegate::Services services;
    // Each service appends its name, so the order recorded by the first launch shows analytics
    // first, then window placement, then the main controller.
    services.configureAnalytics = [&] { steps.push_back("analytics"); };
    services.makeMainController = [&] {
        steps.push_back("main");
        main = std::make_shared<Child>();
        return main;
    };
    services.placeWindow = [&](const std::shared_ptr<quorvellan::TactileWindow>& w) {
        steps.push_back("place");
        w->setFrame({0, 0, 844, 390});
        w->setSafeAreaInsets({0, 47, 21, 47});
    };
    services.haptics = haptics;
    AppDelegate app(services);
    EXPECT_EQ(rawValue(AppDelegate::supportedOrientations()), 24u);
    EXPECT_FALSE(AppDelegate::isLegacyOrientationTransitionActive());

    EXPECT_TRUE(app.didFinishLaunching());
    EXPECT_EQ(steps, (std::vector<std::string>{"analytics", "place", "main"}));
    ASSERT_TRUE(app.window());
    EXPECT_TRUE(app.window()->isKeyWindow());
    EXPECT_EQ(app.window()->rootViewController(), app.rootViewController());
    EXPECT_EQ(app.rootViewController()->displayedController(), main);
    EXPECT_EQ(main->loads, 1);
    EXPECT_EQ(main->appearances, 1);
    // The child's frame and insets equal what placeWindow gave the window, reaching it through the
    // root's edge pins.
    EXPECT_EQ(main->view()->frame(), (Rect{0, 0, 844, 390}));
    EXPECT_EQ(main->view()->safeAreaInsets(), (EdgeInsets{0, 47, 21, 47}));
    // The window plays its taps on the haptics it was given.
    EXPECT_EQ(haptics->count(RecordingHaptics::Kind::prepare), 1u);

    auto window = app.window();
    // A second launch call changes nothing: it returns the same window and runs no service again,
    // so the step count stays at three.
    EXPECT_TRUE(app.didFinishLaunching());
    EXPECT_EQ(app.window(), window);
    EXPECT_EQ(steps.size(), 3u);

    // What the modes set is what every window is told.
    AppDelegate::setSupportedOrientations(InterfaceOrientationMask::all);
    // The mask is stored statically and read back through the per-window query.
    EXPECT_EQ(app.supportedInterfaceOrientations(window.get()), InterfaceOrientationMask::all);
}

TEST_F(LaunchTest, WithoutAHostTheWindowTakesTheScreen) {
    // With default services there is no placeWindow, so the window takes the configured main
    // screen's size, and with no makeMainController nothing is displayed.
    Screen::main().configure({1024, 768}, 2.0, 60);
    AppDelegate app({});
    app.didFinishLaunching();
    EXPECT_EQ(app.window()->frame(), (Rect{0, 0, 1024, 768}));
    EXPECT_EQ(app.rootViewController()->displayedController(), nullptr);
}

} // namespace
