#include "platform/ui/BlurEffectView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/StackView.hpp"

#include "tests/platform/ui_render/RenderFixture.hpp"

namespace platform {
namespace {

using platform::testing::RenderFixture;

// A blur card placed by its frame, holding a stack pinned to its content view with insets: the
// stack spans the card from the first frame on (it used to stay 0 wide for good).
TEST_F(RenderFixture, BlurCardContentSpansTheCard) {
    auto h = host({300, 160}, 2.0, Color::fromHex("#3a6ea5"));
    auto card = View::make<BlurEffectView>(BlurEffectStyle::dark);
    card->setFrame({20, 20, 260, 120});
    card->layer().cornerRadius = 16;
    card->layer().maskedCorners = CornerMask::top;
    h->window()->addSubview(card);
    auto stack = View::make<StackView>();
    stack->setAxis(LayoutAxis::vertical);
    stack->setSpacing(8);
    stack->setTranslatesAutoresizingMaskIntoConstraints(false);
    const ViewPtr& content = card->contentView();
    content->addSubview(stack);
    LayoutConstraint::activate({stack->leadingAnchor().constraintEqualTo(content->leadingAnchor(), 16),
                                stack->trailingAnchor().constraintEqualTo(content->trailingAnchor(), -16),
                                stack->topAnchor().constraintEqualTo(content->topAnchor(), 16)});
    auto title = View::make<Label>();
    title->setText("THURSDAY  10 DEC 2026");
    title->setLetterSpacing(1.5);
    title->setFont(Font::system(13, FontWeight::semibold));
    title->setTextColor(Color::whiteColor());
    auto bar = View::make();
    bar->setBackgroundColor(Color{1, 0, 0, 1});
    bar->heightAnchor().constraintEqualToConstant(12)->setActive(true);
    stack->addArrangedSubview(title);
    stack->addArrangedSubview(bar);

    const Image& img = render(*h, "blur-card.png");
    EXPECT_EQ(stack->frame().width(), 228);
    EXPECT_FALSE(title->isTruncated());
    // The bar runs from 16 to 244 inside the card.
    double barY = 20 + 16 + title->frame().height() + 8 + 6;
    EXPECT_EQ(img.pixelAt({20 + 17, barY}), (Rgba8{255, 0, 0, 255}));
    EXPECT_EQ(img.pixelAt({20 + 243, barY}), (Rgba8{255, 0, 0, 255}));
    EXPECT_NE(img.pixelAt({20 + 246, barY}), (Rgba8{255, 0, 0, 255}));
}

} // namespace
} // namespace platform
