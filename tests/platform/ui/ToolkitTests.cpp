#include "platform/ui/View.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Animation.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <vector>

namespace platform {
namespace {

struct ToolkitFixture : ::testing::Test {
    void SetUp() override { MainLoop::installForTesting(clock); }
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
};

TEST_F(ToolkitFixture, AccessibilityTraitsAndModalityAreKeptAndFoundByIdentifier) {
    auto root = View::make();
    auto slider = View::make();
    slider->setAccessibilityIdentifier("volume");
    slider->setAccessibilityTraits(AccessibilityTraits::adjustable | AccessibilityTraits::updatesFrequently);
    auto title = View::make<Label>();
    title->setAccessibilityIdentifier("title");
    title->setAccessibilityTraits(AccessibilityTraits::header);
    auto button = View::make<Button>();
    button->setAccessibilityIdentifier("ok");
    auto panel = View::make();
    panel->setAccessibilityIdentifier("panel");
    for (auto& v : {slider, static_cast<ViewPtr>(title)}) root->addSubview(v);
    panel->addSubview(button);
    root->addSubview(panel);

    View* found = root->findByAccessibilityIdentifier("volume");
    ASSERT_EQ(found, slider.get());
    EXPECT_TRUE(any(found->accessibilityTraits(), AccessibilityTraits::adjustable));
    EXPECT_FALSE(any(found->accessibilityTraits(), AccessibilityTraits::button));
    EXPECT_EQ(root->findByAccessibilityIdentifier("title")->accessibilityTraits(), AccessibilityTraits::header);
    EXPECT_EQ(root->findByAccessibilityIdentifier("ok")->accessibilityTraits(), AccessibilityTraits::button);
    EXPECT_EQ(View::make<Label>()->accessibilityTraits(), AccessibilityTraits::staticText);

    // A shown modal panel hides its siblings' subtrees, not its own.
    EXPECT_FALSE(root->findByAccessibilityIdentifier("panel")->accessibilityViewIsModal());
    panel->setAccessibilityViewIsModal(true);
    EXPECT_TRUE(root->findByAccessibilityIdentifier("panel")->accessibilityViewIsModal());
    EXPECT_TRUE(slider->isAccessibilityHiddenByModal());
    EXPECT_TRUE(title->isAccessibilityHiddenByModal());
    EXPECT_FALSE(button->isAccessibilityHiddenByModal());
    EXPECT_FALSE(panel->isAccessibilityHiddenByModal());
    panel->setHidden(true);
    EXPECT_FALSE(slider->isAccessibilityHiddenByModal());
}

TEST_F(ToolkitFixture, AutoresizingMasksFollowTheSuperviewSize) {
    using M = AutoresizingMask;
    struct Case {
        const char* name;
        M mask;
        Rect after;
    };
    // A 20,10 100x50 view in a 200x100 superview that grows to 300x160.
    const Case cases[] = {
        {"none", M::none, {20, 10, 100, 50}},
        {"flexible width and height", M::flexibleWidth | M::flexibleHeight, {20, 10, 200, 110}},
        {"flexible left margin (pinned right)", M::flexibleLeftMargin, {120, 10, 100, 50}},
        {"flexible bottom margin", M::flexibleBottomMargin, {20, 10, 100, 50}},
        {"flexible top margin (pinned bottom)", M::flexibleTopMargin, {20, 70, 100, 50}},
        // Width 100 and right margin 80 share the 100 points: 100 * 100/180 and 100 * 80/180.
        {"flexible width and right margin", M::flexibleWidth | M::flexibleRightMargin, {20, 10, 100 + 100 * 100.0 / 180, 50}},
        // Both margins: centred stays centred.
        {"flexible margins", M::flexibleLeftMargin | M::flexibleRightMargin | M::flexibleTopMargin | M::flexibleBottomMargin,
         {20 + 100 * 20.0 / 100, 10 + 60 * 10.0 / 50, 100, 50}},
    };
    for (const auto& c : cases) {
        auto parent = View::make();
        parent->setFrame({0, 0, 200, 100});
        auto v = View::make();
        v->setFrame({20, 10, 100, 50});
        v->setAutoresizingMask(c.mask);
        parent->addSubview(v);
        parent->setFrame({0, 0, 300, 160});
        EXPECT_EQ(v->frame(), c.after) << c.name;
        // And back again.
        parent->setFrame({0, 0, 200, 100});
        EXPECT_NEAR(v->frame().width(), 100, 1e-9) << c.name;
        EXPECT_NEAR(v->frame().minX(), 20, 1e-9) << c.name;
    }
    // A constrained view and a parent that does not autoresize leave frames alone.
    auto parent = View::make();
    parent->setFrame({0, 0, 200, 100});
    parent->setAutoresizesSubviews(false);
    auto v = View::make();
    v->setFrame({0, 0, 10, 10});
    v->setAutoresizingMask(M::flexibleWidth);
    parent->addSubview(v);
    parent->setFrame({0, 0, 300, 100});
    EXPECT_EQ(v->frame().width(), 10);
}

// A spring moves what is shown along a damped oscillation: under-damped springs overshoot and
// settle back, a critically damped one does not; the initial velocity speeds up the start; the
// model value is final at once and the picture lands on it exactly at the end.
TEST_F(ToolkitFixture, SpringAnimationsOvershootBySpringAndLandOnTime) {
    struct Case {
        double damping, velocity;
        bool overshoots;
    };
    const Case cases[] = {{0.4, 0, true}, {0.7, 0, true}, {1, 0, false}, {1, 30, true}};
    std::vector<double> early;
    for (const auto& c : cases) {
        auto v = View::make();
        v->setFrame({0, 0, 10, 10});
        bool done = false;
        Animator::shared().animateWithSpring(0.5, 0, c.damping, c.velocity, {}, [&] {
            v->setTransform(AffineTransform::translation(100, 0));
        }, [&](bool finished) { done = finished; });
        EXPECT_EQ(v->transform().tx, 100);
        double peak = 0, previous = 0;
        bool monotonic = true;
        for (int i = 1; i <= 30; ++i) {
            MainLoop::main().advance(Seconds(1.0 / 60));
            double x = v->presentationTransform().tx;
            if (i == 3) early.push_back(x);
            peak = std::max(peak, x);
            monotonic = monotonic && x >= previous - 1e-9;
            previous = x;
        }
        MainLoop::main().advance(Seconds(0.01));
        SCOPED_TRACE(c.damping);
        EXPECT_EQ(peak > 100.5, c.overshoots) << peak;
        if (!c.overshoots) {
            EXPECT_TRUE(monotonic);
        }
        EXPECT_TRUE(done);
        EXPECT_EQ(v->presentationTransform().tx, 100);
    }
    // Three frames in, the push of the initial velocity shows (critically damped, 30 vs 0 per second).
    EXPECT_GT(early[3], early[2] + 10);
    // Curves are untouched by the spring's presence.
    EXPECT_DOUBLE_EQ(Animator::springValue({0.5, 0}, 0.3, 0), 0);
    EXPECT_DOUBLE_EQ(Animator::springValue({0.5, 0}, 0.3, 1), 1);
}

} // namespace
} // namespace platform
