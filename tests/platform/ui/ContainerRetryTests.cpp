#include "platform/ui/LayoutEngine.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/BlurEffectView.hpp"
#include "platform/ui/CollectionView.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace platform {
namespace {

class Fixed : public View {
public:
    explicit Fixed(Size s) : size_(s) {}
    Size intrinsicContentSize() const override { return size_; }

private:
    Size size_;
};

// A frame-placed view that sizes its one child in layoutSubviews, so the child is 0 x 0 when
// constraints are first solved.
class Holder : public View {
public:
    ViewPtr inner = View::make();
    void didMake() override { addSubview(inner); }

protected:
    void layoutSubviews() override { inner->setFrame({10, 10, bounds().width() - 20, 100}); }
};

struct ContainerCase {
    const char* name;
    // Builds the container in the window and returns the view content goes into.
    std::function<ViewPtr(Window&)> make;
    // Runs after the first layout pass (a cell gets its size from its collection view then).
    std::function<void()> later;
    Size containerSize;
    // Whether the content is solved together with the container from the first pass on.
    bool solvedAtOnce;
};

// Content pinned inside a container that is 0 x 0 at the first solve: a bar pinned to both sides
// (impossible at width 0) and a pill sized by its content with a maximum width.
TEST(ContainerLayout, ContentPinnedWithInsetsRecoversWhenTheContainerGetsItsSize) {
    auto clock = std::make_shared<VirtualClock>();
    MainLoop::installForTesting(clock);
    std::shared_ptr<CollectionViewCell> cell;
    const ContainerCase cases[] = {
        {"frame-placed container sized in layoutSubviews",
         [](Window& w) {
             auto h = View::make<Holder>();
             h->setFrame({0, 0, 300, 200});
             w.addSubview(h);
             return h->inner;
         },
         {}, {280, 100}, false},
        {"blur card with a frame",
         [](Window& w) {
             auto b = View::make<BlurEffectView>();
             w.addSubview(b);
             b->setFrame({20, 100, 300, 120});
             return b->contentView();
         },
         {}, {300, 120}, true},
        {"blur view laid out by constraints",
         [](Window& w) {
             auto b = View::make<BlurEffectView>();
             b->setTranslatesAutoresizingMaskIntoConstraints(false);
             w.addSubview(b);
             LayoutConstraint::activate({b->leadingAnchor().constraintEqualTo(w.leadingAnchor(), 20),
                                         b->trailingAnchor().constraintEqualTo(w.trailingAnchor(), -20),
                                         b->topAnchor().constraintEqualTo(w.topAnchor(), 100),
                                         b->heightAnchor().constraintEqualToConstant(120)});
             return b->contentView();
         },
         {}, {350, 120}, true},
        {"collection cell",
         [&cell](Window& w) {
             cell = View::make<CollectionViewCell>();
             w.addSubview(cell);
             return cell->contentView();
         },
         [&cell] {
             CollectionViewLayoutAttributes a;
             a.frame = {0, 40, 390, 90};
             cell->applyLayoutAttributes(a);
         },
         {390, 90}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        auto w = View::make<Window>();
        w->setFrame({0, 0, 390, 844});
        ViewPtr container = c.make(*w);
        auto bar = View::make();
        auto pill = View::make();
        auto text = View::make<Fixed>(Size{60, 12});
        for (View* v : {bar.get(), pill.get(), static_cast<View*>(text.get())}) v->setTranslatesAutoresizingMaskIntoConstraints(false);
        container->addSubview(bar);
        container->addSubview(pill);
        pill->addSubview(text);
        LayoutConstraint::activate({
            bar->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 16),
            bar->trailingAnchor().constraintEqualTo(container->trailingAnchor(), -16),
            bar->topAnchor().constraintEqualTo(container->topAnchor(), 16),
            bar->heightAnchor().constraintEqualToConstant(20),
            pill->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 16),
            pill->trailingAnchor().constraintLessThanOrEqualTo(container->trailingAnchor(), -16),
            pill->topAnchor().constraintEqualTo(bar->bottomAnchor(), 8),
            text->leadingAnchor().constraintEqualTo(pill->leadingAnchor(), 8),
            text->trailingAnchor().constraintEqualTo(pill->trailingAnchor(), -8),
            text->topAnchor().constraintEqualTo(pill->topAnchor(), 4),
            text->bottomAnchor().constraintEqualTo(pill->bottomAnchor(), -4),
        });
        w->layoutIfNeeded();
        if (c.later) {
            c.later();
            w->layoutIfNeeded();
        }
        EXPECT_EQ(container->bounds().size, c.containerSize);
        EXPECT_EQ(bar->frame(), (Rect{16, 16, c.containerSize.width - 32, 20}));
        EXPECT_EQ(pill->frame(), (Rect{16, 44, 76, 20}));
        EXPECT_EQ(text->frame(), (Rect{8, 4, 60, 12}));
        if (c.solvedAtOnce) {
            EXPECT_FALSE(log.contains("Unable to satisfy"));
        }
        cell.reset();
    }
}

// Only the impossible constraint is left out: the ones added after it in the same pass are judged
// on their own, not against what its failed insertion left in the solver. Here the pill's
// maximum width cannot hold in a container that stays 0 wide; the text pinned inside the pill
// still can, and sizes the pill.
TEST(ContainerLayout, AConstraintAfterAnImpossibleOneStillHolds) {
    LogCapture log;
    auto w = View::make<Window>();
    w->setFrame({0, 0, 390, 844});
    auto container = View::make();
    w->addSubview(container);
    auto pill = View::make();
    auto text = View::make<Fixed>(Size{60, 12});
    for (View* v : {pill.get(), static_cast<View*>(text.get())}) v->setTranslatesAutoresizingMaskIntoConstraints(false);
    container->addSubview(pill);
    pill->addSubview(text);
    LayoutConstraint::activate({
        pill->leadingAnchor().constraintEqualTo(container->leadingAnchor(), 16),
        pill->trailingAnchor().constraintLessThanOrEqualTo(container->trailingAnchor(), -16),
        pill->topAnchor().constraintEqualTo(container->topAnchor()),
        text->leadingAnchor().constraintEqualTo(pill->leadingAnchor(), 8),
        text->trailingAnchor().constraintEqualTo(pill->trailingAnchor(), -8),
        text->topAnchor().constraintEqualTo(pill->topAnchor(), 4),
        text->bottomAnchor().constraintEqualTo(pill->bottomAnchor(), -4),
    });
    w->layoutIfNeeded();
    EXPECT_EQ(pill->frame(), (Rect{16, 0, 76, 20}));
    EXPECT_EQ(text->frame(), (Rect{8, 4, 60, 12}));
    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("trailing <="), std::string::npos) << lines[0];
}

} // namespace
} // namespace platform
