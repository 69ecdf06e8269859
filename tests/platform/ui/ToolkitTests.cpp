#include "platform/ui/View.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Button.hpp"
#include "platform/ui/Label.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct ToolkitFixture : ::testing::Test {
    void SetUp() override { MainLoop::installForTesting(std::make_shared<VirtualClock>()); }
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

} // namespace
} // namespace platform
