#include "platform/ui/StackView.hpp"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Views handed to the stack when it is made are arranged and shown, as if added one by one.
TEST(StackInitialViews, ViewsGivenAtCreationAreSubviewsAndLaidOut) {
    auto a = View::make(), b = View::make();
    a->widthAnchor().constraintEqualToConstant(30)->setActive(true);
    b->widthAnchor().constraintEqualToConstant(50)->setActive(true);
    auto stack = View::make<StackView>(std::vector<ViewPtr>{a, b});
    EXPECT_EQ(stack->arrangedSubviews(), (std::vector<ViewPtr>{a, b}));
    ASSERT_EQ(stack->subviews().size(), 2u);
    EXPECT_EQ(a->superview(), stack.get());
    EXPECT_FALSE(a->translatesAutoresizingMaskIntoConstraints());
    stack->setSpacing(10);
    stack->setFrame({0, 0, 90, 20});
    stack->layoutIfNeeded();
    EXPECT_EQ(b->frame().x(), 40);
    EXPECT_EQ(b->frame().height(), 20);
}

} // namespace
