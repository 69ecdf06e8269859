/*
 * Checks the constraint layout engine by building small windows, activating constraints on their
 * subviews, running layoutIfNeeded and comparing the resulting frames with values worked out by
 * hand. LayoutFixture installs a main loop driven by a virtual clock before each test body builds
 * any view, and its window helper gives a window framed at the origin with chosen safe-area
 * insets. The tests cover pinning to edges and the safe area at three window sizes, a preferred
 * width held between required bounds, constant changes, intrinsic sizes with hugging and
 * compression resistance, constrained views inside frame-placed parents, how an unsatisfiable
 * constraint is reported, and which constraints removal drops.
 */
#include "platform/ui/LayoutEngine.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Window.hpp"

#include "tests/support/ui/SizedView.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

using testing::SizedView;

// Turning off autoresizing-mask translation leaves the view placed only by explicit constraints;
// the id is the accessibility identifier, which the conflict test expects to find in the log as
// "pill.width".
ViewPtr constrained(const ViewPtr& parent, const std::string& id = {}) {
    auto v = View::make();
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    v->setAccessibilityIdentifier(id);
    parent->addSubview(v);
    return v;
}

// Each test gets a fresh virtual clock installed as the main loop, so nothing scheduled by one
// test carries into the next.
struct LayoutFixture : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<VirtualClock>();
        MainLoop::installForTesting(clock);
    }
    // Nothing is laid out here; frames of subviews come only from a later layoutIfNeeded.
    std::shared_ptr<Window> window(Size size, EdgeInsets safe = {}) {
        auto w = View::make<Window>();
        w->setFrame({0, 0, size.width, size.height});
        w->setSafeAreaInsets(safe);
        return w;
    }
    std::shared_ptr<VirtualClock> clock;
};

// Insets read top, left, bottom, right, as the expected frames below use them.
struct WindowCase {
    Size size;
    EdgeInsets safe;
};

class PinsAtSizes : public LayoutFixture, public ::testing::WithParamInterface<WindowCase> {};

TEST_P(PinsAtSizes, EdgesSafeAreaCentringAndMultiplier) {
    auto [size, safe] = GetParam();
    auto w = window(size, safe);
    auto full = constrained(w, "full");
    auto safeView = constrained(w, "safe");
    auto centred = constrained(w, "centred");
    auto& g = w->safeAreaLayoutGuide();
    LayoutConstraint::activate({
        full->leadingAnchor().constraintEqualTo(w->leadingAnchor()),
        full->trailingAnchor().constraintEqualTo(w->trailingAnchor()),
        full->topAnchor().constraintEqualTo(w->topAnchor()),
        full->bottomAnchor().constraintEqualTo(w->bottomAnchor()),
        safeView->leadingAnchor().constraintEqualTo(g.leadingAnchor(), 16),
        safeView->trailingAnchor().constraintEqualTo(g.trailingAnchor(), -16),
        safeView->topAnchor().constraintEqualTo(g.topAnchor()),
        safeView->bottomAnchor().constraintEqualTo(g.bottomAnchor()),
        centred->centerXAnchor().constraintEqualTo(w->centerXAnchor()),
        centred->centerYAnchor().constraintEqualTo(g.centerYAnchor()),
        centred->widthAnchor().constraintEqualTo(w->widthAnchor(), 0.48),
        centred->heightAnchor().constraintEqualToConstant(44),
    });
    w->layoutIfNeeded();
    EXPECT_EQ(full->frame(), (Rect{0, 0, size.width, size.height}));
    // For 390 x 844 with insets {47, 0, 34, 0} this gives {16, 47, 358, 763}: 390 - 32 wide and
    // 844 - 47 - 34 tall.
    EXPECT_EQ(safeView->frame(), (Rect{safe.left + 16, safe.top, size.width - safe.left - safe.right - 32,
                                       size.height - safe.top - safe.bottom}));
    Rect c = centred->frame();
    // The multiplier gives fractional widths (0.48 * 390 = 187.2), hence the tolerance instead of
    // exact equality.
    EXPECT_NEAR(c.width(), 0.48 * size.width, 1e-6);
    EXPECT_NEAR(c.midX(), size.width / 2, 1e-6);
    // The centre follows the safe-area guide, not the window: for the portrait case 47 + 763 / 2 =
    // 428.5.
    EXPECT_NEAR(c.midY(), safe.top + (size.height - safe.top - safe.bottom) / 2, 1e-6);
    EXPECT_EQ(c.height(), 44);
    // Views inside a constrained view see the part of the window's insets they overlap.
    EXPECT_EQ(full->safeAreaInsets(), safe);
}

INSTANTIATE_TEST_SUITE_P(Windows, PinsAtSizes,
                         ::testing::Values(WindowCase{{390, 844}, {47, 0, 34, 0}},
                                           WindowCase{{844, 390}, {0, 47, 21, 47}},
                                           WindowCase{{1180, 820}, {24, 0, 20, 0}}));

TEST_F(LayoutFixture, PreferredWidthBetweenBoundsWithHighPriority) {
    // A panel that wants 480 wide but never more than the window less 16 each side.
    for (auto [W, expected] : std::vector<std::pair<double, double>>{{1180, 480}, {390, 358}, {500, 468}}) {
        auto w = window({W, 800});
        auto panel = constrained(w, "panel");
        LayoutConstraint::activate({
            panel->centerXAnchor().constraintEqualTo(w->centerXAnchor()),
            panel->topAnchor().constraintEqualTo(w->topAnchor(), 20),
            panel->heightAnchor().constraintEqualToConstant(300),
            panel->widthAnchor().constraintLessThanOrEqualToConstant(480),
            panel->widthAnchor().constraintLessThanOrEqualTo(w->widthAnchor(), 1, -32),
            panel->widthAnchor().constraintEqualToConstant(480)->withPriority(750),
            panel->leadingAnchor().constraintGreaterThanOrEqualTo(w->leadingAnchor(), 16),
        });
        w->layoutIfNeeded();
        EXPECT_NEAR(panel->frame().width(), expected, 1e-6) << W;
        EXPECT_NEAR(panel->frame().midX(), W / 2, 1e-6) << W;
    }
}

TEST_F(LayoutFixture, ChangingAConstantMovesTheViewOnTheNextPass) {
    auto w = window({400, 600});
    auto v = constrained(w, "v");
    auto top = v->topAnchor().constraintEqualTo(w->topAnchor(), 10);
    auto height = v->heightAnchor().constraintEqualToConstant(50);
    LayoutConstraint::activate({top, height, v->leadingAnchor().constraintEqualTo(w->leadingAnchor()),
                                v->widthAnchor().constraintEqualToConstant(100)});
    w->layoutIfNeeded();
    EXPECT_EQ(v->frame(), (Rect{0, 10, 100, 50}));
    // Changing constants only marks the window as needing layout; the frame keeps its old value
    // until the next pass.
    top->setConstant(120);
    height->setConstant(80);
    EXPECT_EQ(top->constant(), 120);
    EXPECT_TRUE(w->needsLayout());
    w->layoutIfNeeded();
    EXPECT_EQ(v->frame(), (Rect{0, 120, 100, 80}));
    // The old top pin is turned off first so the two required top constraints are never active
    // together; the new one places the top at 600 - 80 = 520.
    top->setActive(false);
    v->topAnchor().constraintEqualTo(w->bottomAnchor(), -80)->setActive(true);
    w->layoutIfNeeded();
    EXPECT_EQ(v->frame(), (Rect{0, 520, 100, 80}));
}

TEST_F(LayoutFixture, IntrinsicSizesWithHuggingAndCompression) {
    auto w = window({300, 100});
    auto left = View::make<SizedView>(Size{120, 20});
    auto right = View::make<SizedView>(Size{100, 20});
    for (auto& v : {ViewPtr(left), ViewPtr(right)}) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        w->addSubview(v);
    }
    // The right view hugs harder, so the 300 - 10 = 290 points left over go to the left view
    // growing from 120 to 190, with the right view starting at 200.
    right->setContentHuggingPriority(251, LayoutAxis::horizontal);
    LayoutConstraint::activate({
        left->leadingAnchor().constraintEqualTo(w->leadingAnchor()),
        right->leadingAnchor().constraintEqualTo(left->trailingAnchor(), 10),
        right->trailingAnchor().constraintEqualTo(w->trailingAnchor()),
        left->topAnchor().constraintEqualTo(w->topAnchor()),
        right->topAnchor().constraintEqualTo(w->topAnchor()),
    });
    w->layoutIfNeeded();
    // The lower-hugging view takes the slack; heights follow intrinsic sizes.
    EXPECT_EQ(left->frame(), (Rect{0, 0, 190, 20}));
    EXPECT_EQ(right->frame(), (Rect{200, 0, 100, 20}));
    // Too little room: the view with less compression resistance gives way.
    left->setContentCompressionResistancePriority(740, LayoutAxis::horizontal);
    // Now 120 + 10 + 250 = 380 exceeds 300; with its resistance lowered to 740 the left view
    // shrinks to 300 - 10 - 250 = 40.
    right->setSize({250, 20});
    w->layoutIfNeeded();
    EXPECT_EQ(right->frame().width(), 250);
    EXPECT_EQ(left->frame().width(), 40);
}

TEST_F(LayoutFixture, ChildOfConstrainedViewAndFramedParents) {
    auto w = window({400, 400});
    auto box = constrained(w, "box");
    LayoutConstraint::activate({box->leadingAnchor().constraintEqualTo(w->leadingAnchor(), 50),
                                box->topAnchor().constraintEqualTo(w->topAnchor(), 60),
                                box->widthAnchor().constraintEqualToConstant(200),
                                box->heightAnchor().constraintEqualToConstant(100)});
    // A view placed by its frame inside the box, and a constrained view pinned to it.
    auto framed = View::make();
    // This view is never passed to constrained, so layout keeps the frame set here, as the check
    // below shows.
    framed->setFrame({10, 10, 80, 40});
    box->addSubview(framed);
    auto inner = constrained(framed, "inner");
    // Inner mixes anchors from its own parent and from box, so the engine has to convert between
    // the two coordinate spaces.
    LayoutConstraint::activate({inner->leadingAnchor().constraintEqualTo(framed->leadingAnchor(), 5),
                                inner->trailingAnchor().constraintEqualTo(box->trailingAnchor(), -10),
                                inner->topAnchor().constraintEqualTo(framed->bottomAnchor()),
                                inner->heightAnchor().constraintEqualToConstant(7)});
    w->layoutIfNeeded();
    EXPECT_EQ(box->frame(), (Rect{50, 60, 200, 100}));
    EXPECT_EQ(framed->frame(), (Rect{10, 10, 80, 40}));
    // In framed's coordinates: x = 5; right edge at box's 190 => width 190 - 15 = 175; y = 40.
    EXPECT_EQ(inner->frame(), (Rect{5, 40, 175, 7}));
}

TEST_F(LayoutFixture, UnsatisfiableRequiredConstraintIsReportedOnceAndLayoutGoesOn) {
    LogCapture log;
    auto w = window({400, 400});
    auto v = constrained(w, "pill");
    LayoutConstraint::activate({v->leadingAnchor().constraintEqualTo(w->leadingAnchor()),
                                v->topAnchor().constraintEqualTo(w->topAnchor()),
                                v->heightAnchor().constraintEqualToConstant(10),
                                v->widthAnchor().constraintEqualToConstant(100)});
    // Two required widths on the same view cannot both hold; the test does not fix which one
    // survives.
    auto conflict = v->widthAnchor().constraintEqualToConstant(150);
    conflict->setActive(true);
    w->layoutIfNeeded();
    EXPECT_EQ(v->frame().height(), 10);
    EXPECT_TRUE(v->frame().width() == 100 || v->frame().width() == 150);
    EXPECT_TRUE(log.contains("pill.width"));
    auto count = log.lines().size();
    // A further pass with the same conflict still in place adds nothing to the log: each conflict
    // is reported once.
    v->setNeedsLayout();
    w->layoutIfNeeded();
    EXPECT_EQ(log.lines().size(), count);
    // Resolving the conflict brings the constraint back without complaint.
    conflict->setActive(false);
    w->layoutIfNeeded();
    EXPECT_EQ(v->frame().width(), 100);
}

TEST_F(LayoutFixture, RemovingAViewDropsConstraintsThatLeaveItsSubtree) {
    auto w = window({400, 400});
    auto a = constrained(w, "a");
    auto inner = constrained(a, "inner");
    auto c1 = a->widthAnchor().constraintEqualToConstant(30);
    auto across = inner->leadingAnchor().constraintEqualTo(w->leadingAnchor(), 4);
    auto within = inner->widthAnchor().constraintEqualTo(a->widthAnchor());
    LayoutConstraint::activate({c1, across, within});
    // Removing a subtree deactivates constraints that reach outside it (inner to the window) and
    // keeps those wholly inside it (inner to a, and a's own width).
    a->removeFromSuperview();
    EXPECT_FALSE(across->isActive());
    EXPECT_TRUE(within->isActive());
    EXPECT_TRUE(c1->isActive());
}

} // namespace
} // namespace platform
