#include "platform/ui/Label.hpp"

#include "tests/platform/ui_render/RenderFixture.hpp"

#include <vector>

namespace platform {
namespace {

using platform::testing::RenderFixture;

bool samePixels(const Image& a, const Image& b) {
    if (a.pixelWidth() != b.pixelWidth() || a.pixelHeight() != b.pixelHeight()) return false;
    for (int y = 0; y < a.pixelHeight(); ++y)
        for (int x = 0; x < a.pixelWidth(); ++x)
            if (!(a.pixel(x, y) == b.pixel(x, y))) return false;
    return true;
}

// A label that takes its width from its own text draws all of it, whatever the letter spacing:
// drawn with tail truncation it must look exactly as drawn clipped (an ellipsis would differ).
TEST_F(RenderFixture, LetterSpacedLabelSizedByItsTextIsNotTruncated) {
    struct Case {
        double spacing, size;
        FontWeight weight;
    };
    const Case cases[] = {{0, 13, FontWeight::semibold}, {0.5, 11, FontWeight::regular},
                          {1.5, 13, FontWeight::semibold}, {3, 17, FontWeight::bold}};
    auto h = host({320, 40.0 * std::size(cases)});
    std::vector<std::shared_ptr<Label>> labels;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        auto l = View::make<Label>();
        l->setText("THURSDAY  10 DEC 2026");
        l->setFont(Font::system(cases[i].size, cases[i].weight));
        l->setLetterSpacing(cases[i].spacing);
        l->setTranslatesAutoresizingMaskIntoConstraints(false);
        h->window()->addSubview(l);
        LayoutConstraint::activate({l->leadingAnchor().constraintEqualTo(h->window()->leadingAnchor(), 10),
                                    l->topAnchor().constraintEqualTo(h->window()->topAnchor(), 10 + 40.0 * i)});
        labels.push_back(l);
    }
    Image truncating = render(*h, "letter-spacing.png");
    for (std::size_t i = 0; i < labels.size(); ++i)
        EXPECT_FALSE(labels[i]->isTruncated()) << "spacing " << cases[i].spacing;
    for (auto& l : labels) l->setLineBreakMode(LineBreakMode::clip);
    Image clipping = render(*h, "letter-spacing-clipped.png");
    EXPECT_TRUE(samePixels(truncating, clipping));
    // Still truncates when the text truly does not fit.
    labels[2]->setLineBreakMode(LineBreakMode::truncateTail);
    labels[2]->setBounds({0, 0, labels[2]->bounds().width() - 2, labels[2]->bounds().height()});
    EXPECT_TRUE(labels[2]->isTruncated());
}

} // namespace
} // namespace platform
