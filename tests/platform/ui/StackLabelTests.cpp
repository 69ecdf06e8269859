/*
 * Checks how a stack view places its arranged subviews along and across its axis, and how a
 * label's measured text drives its size. StackFixture pins a 300-wide stack at 10,20 in a 400x300
 * window and arranges three fixed-size boxes; each test changes stack settings and reads frames
 * through frames(). LabelFixture only installs the virtual clock, and its tests build their own
 * window or a lone label.
 */
#include "platform/ui/StackView.hpp"

#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

// A view whose only trait is a fixed intrinsic size, so every expected frame below can be worked
// out by hand from 40x20, 60x30 and 100x10.
class Box : public View {
public:
    explicit Box(Size s) : size_(s) {}
    Size intrinsicContentSize() const override { return size_; }

private:
    Size size_;
};

struct StackFixture : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<VirtualClock>();
        MainLoop::installForTesting(clock);
        window = View::make<Window>();
        window->setFrame({0, 0, 400, 300});
        stack = View::make<StackView>();
        stack->setTranslatesAutoresizingMaskIntoConstraints(false);
        window->addSubview(stack);
        LayoutConstraint::activate({stack->leadingAnchor().constraintEqualTo(window->leadingAnchor(), 10),
                                    stack->topAnchor().constraintEqualTo(window->topAnchor(), 20)});
        // Kept so a test can switch the fixed width off and let the stack size itself from its
        // boxes.
        widthC = stack->widthAnchor().constraintEqualToConstant(300);
        widthC->setActive(true);
        for (Size s : {Size{40, 20}, Size{60, 30}, Size{100, 10}}) {
            auto b = View::make<Box>(s);
            boxes.push_back(b);
            stack->addArrangedSubview(b);
        }
        // Only box 2's horizontal hugging is changed; the fill test expects box 2 to be the one
        // that takes the spare width.
        boxes[2]->setContentHuggingPriority(200, LayoutAxis::horizontal);
    }
    // The window is laid out before the frames are read, so each read reflects the settings
    // changed just before it.
    std::vector<Rect> frames() {
        window->layoutIfNeeded();
        std::vector<Rect> out;
        for (auto& b : boxes) out.push_back(b->frame());
        return out;
    }
    std::shared_ptr<VirtualClock> clock;
    std::shared_ptr<Window> window;
    std::shared_ptr<StackView> stack;
    ConstraintPtr widthC;
    std::vector<ViewPtr> boxes;
};

// Widths 40 + 60 and two gaps of 10 leave 300 - 120 = 180 for box 2 at x 120; the tallest box (30)
// sets the stack's height, and centring puts box 0 at (30 - 20) / 2 = 5 and box 2 at (30 - 10) / 2
// = 10.
TEST_F(StackFixture, FillGivesSlackToTheLowestHuggingViewAndHugsTallestWhenCentred) {
    stack->setSpacing(10);
    stack->setAlignment(StackAlignment::center);
    auto f = frames();
    EXPECT_EQ(f[0], (Rect{0, 5, 40, 20}));
    EXPECT_EQ(f[1], (Rect{50, 0, 60, 30}));
    EXPECT_EQ(f[2], (Rect{120, 10, 180, 10}));
    EXPECT_EQ(stack->frame(), (Rect{10, 20, 300, 30}));
}

TEST_F(StackFixture, DistributionsAlongTheAxis) {
    struct Case {
        StackDistribution d;
        std::vector<double> x, w;
    };
    // Fill equally gives (300 - 2 * 15) / 3 = 90 each, so x steps by 90 + 15.
    const Case cases[] = {
        {StackDistribution::fillEqually, {0, 105, 210}, {90, 90, 90}},
        // Room after spacing (270) shared 40:60:100.
        {StackDistribution::fillProportionally, {0, 69, 165}, {54, 81, 135}},
        // Intrinsic widths, equal gaps of (300 - 200) / 2.
        {StackDistribution::equalSpacing, {0, 90, 200}, {40, 60, 100}},
        // First and last flush; centres equally spaced: 20, 135, 250.
        {StackDistribution::equalCentering, {0, 105, 200}, {40, 60, 100}},
    };
    stack->setSpacing(15);
    for (const auto& c : cases) {
        stack->setDistribution(c.d);
        auto f = frames();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f[i].x(), c.x[i], 1e-6) << int(c.d) << " view " << i;
            EXPECT_NEAR(f[i].width(), c.w[i], 1e-6) << int(c.d) << " view " << i;
        }
    }
}

TEST_F(StackFixture, AlignmentsAcrossTheAxis) {
    stack->setAxis(LayoutAxis::vertical);
    stack->setSpacing(4);
    // With the fixed width off, the stack takes the widest box's 100: fill stretches all three to
    // it, centre puts box 0 at (100 - 40) / 2 = 30, trailing at 100 - 40 = 60.
    widthC->setActive(false);
    struct Case {
        StackAlignment a;
        std::vector<double> x, w;
    };
    const Case cases[] = {
        {StackAlignment::fill, {0, 0, 0}, {100, 100, 100}},
        {StackAlignment::leading, {0, 0, 0}, {40, 60, 100}},
        {StackAlignment::center, {30, 20, 0}, {40, 60, 100}},
        {StackAlignment::trailing, {60, 40, 0}, {40, 60, 100}},
    };
    for (const auto& c : cases) {
        stack->setAlignment(c.a);
        auto f = frames();
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(f[i].x(), c.x[i], 1e-6) << int(c.a) << " view " << i;
            EXPECT_NEAR(f[i].width(), c.w[i], 1e-6) << int(c.a) << " view " << i;
        }
        // Along the axis nothing depends on alignment: box 1 starts at 20 + 4 = 24, box 2 at 24 +
        // 30 + 4 = 58, and the stack ends at 58 + 10 = 68.
        EXPECT_EQ(f[1].y(), 24);
        EXPECT_EQ(f[2].y(), 58);
        EXPECT_EQ(stack->frame().height(), 68);
    }
}

TEST_F(StackFixture, HiddenViewsCollapseAndCustomSpacingApplies) {
    stack->setSpacing(10);
    stack->setCustomSpacing(30, boxes[0].get());
    auto f = frames();
    // The custom spacing after box 0 replaces the 10: 40 + 30 = 70.
    EXPECT_EQ(f[1].x(), 70);
    boxes[1]->setHidden(true);
    f = frames();
    // The hidden view leaves no gap: box 2 follows box 0 after box 0's custom spacing.
    EXPECT_EQ(f[2].x(), 70);
    // Box 2 takes the rest of the width: 300 - 70 = 230.
    EXPECT_EQ(f[2].width(), 230);
    boxes[1]->setHidden(false);
    f = frames();
    // Shown again, box 1 is back in line: 70 + 60 + 10 = 140.
    EXPECT_EQ(f[2].x(), 140);
    // Removing a view from the stack's subviews also stops arranging it.
    boxes[0]->removeFromSuperview();
    EXPECT_EQ(stack->arrangedSubviews().size(), 2u);
    f = frames();
    EXPECT_EQ(f[1].x(), 0);
}

struct LabelFixture : ::testing::Test {
    void SetUp() override {
        clock = std::make_shared<VirtualClock>();
        MainLoop::installForTesting(clock);
    }
    std::shared_ptr<VirtualClock> clock;
};

TEST_F(LabelFixture, IntrinsicSizeDrivesLayoutAndMultiLineHeightFollowsWidth) {
    auto w = View::make<Window>();
    w->setFrame({0, 0, 300, 400});
    auto label = View::make<Label>();
    label->setTranslatesAutoresizingMaskIntoConstraints(false);
    label->setFont(Font::system(17, FontWeight::semibold));
    label->setText("Short");
    w->addSubview(label);
    LayoutConstraint::activate({label->leadingAnchor().constraintEqualTo(w->leadingAnchor(), 20),
                                label->topAnchor().constraintEqualTo(w->topAnchor(), 20)});
    w->layoutIfNeeded();
    double oneLineHeight = label->frame().height();
    EXPECT_GT(label->frame().width(), 30);
    EXPECT_LT(label->frame().width(), 80);
    EXPECT_GT(oneLineHeight, 17);

    label->setText("Several words that need more than one line at this width");
    label->setNumberOfLines(0);
    // The trailing bound caps the width at 300 - 20 - 20 = 260, which the long text fills before
    // wrapping.
    label->trailingAnchor().constraintLessThanOrEqualTo(w->trailingAnchor(), -20)->setActive(true);
    w->layoutIfNeeded();
    EXPECT_EQ(label->frame().width(), 260);
    // At least two lines, allowing up to 2 points under twice the one-line height.
    EXPECT_GE(label->frame().height(), 2 * oneLineHeight - 2);
    EXPECT_FALSE(label->isTruncated());

    label->setNumberOfLines(1);
    w->layoutIfNeeded();
    EXPECT_NEAR(label->frame().height(), oneLineHeight, 1);
    EXPECT_TRUE(label->isTruncated());
}

// The minimum scale 0.7 puts the floor at 20 * 0.7 = 14; at a width of 1000 the full size fits.
TEST_F(LabelFixture, ShrinksToFitDownToTheMinimumScale) {
    auto label = View::make<Label>();
    label->setFont(Font::system(20, FontWeight::heavy));
    label->setText("CONNECTED TO WORKSTATION");
    label->setAdjustsFontSizeToFitWidth(true);
    label->setMinimumScaleFactor(0.7);
    label->setFrame({0, 0, 1000, 30});
    EXPECT_EQ(label->displayedFontSize(), 20);
    double natural = label->intrinsicContentSize().width;
    // 85% of the natural width needs a scale near 0.85, above the floor, so the text shrinks and
    // still fits.
    label->setFrame({0, 0, natural * 0.85, 30});
    EXPECT_LT(label->displayedFontSize(), 20);
    EXPECT_GE(label->displayedFontSize(), 14);
    EXPECT_FALSE(label->isTruncated());
    // 40% would need 0.4, below the floor: the size stops at 14 and the text is cut.
    label->setFrame({0, 0, natural * 0.4, 30});
    EXPECT_EQ(label->displayedFontSize(), 14);
    EXPECT_TRUE(label->isTruncated());
}

} // namespace
} // namespace platform
