// Layout that layout hooks ask for, constraints made too early, and safe areas of scrolled content.
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/Window.hpp"

#include <gtest/gtest.h>

namespace platform {
namespace {

struct RelayoutFixture : ::testing::Test {
    void SetUp() override { MainLoop::installForTesting(std::make_shared<VirtualClock>()); }
    static std::shared_ptr<Window> window(Size size, EdgeInsets safe = {}) {
        auto w = View::make<Window>();
        w->setFrame({0, 0, size.width, size.height});
        w->setSafeAreaInsets(safe);
        return w;
    }
    static ViewPtr constrained(const ViewPtr& parent, const ViewPtr& v = View::make()) {
        v->setTranslatesAutoresizingMaskIntoConstraints(false);
        parent->addSubview(v);
        return v;
    }
    static void pinEdges(const ViewPtr& v, View& to) {
        LayoutConstraint::activate({v->leadingAnchor().constraintEqualTo(to.leadingAnchor()),
                                    v->trailingAnchor().constraintEqualTo(to.trailingAnchor()),
                                    v->topAnchor().constraintEqualTo(to.topAnchor()),
                                    v->bottomAnchor().constraintEqualTo(to.bottomAnchor())});
    }
    static void fixSize(const ViewPtr& v, double w, double h) {
        LayoutConstraint::activate({v->widthAnchor().constraintEqualToConstant(w),
                                    v->heightAnchor().constraintEqualToConstant(h)});
    }
};

// Sets a gap between two views two levels down from its own layoutSubviews, as a screen does when
// its spacing follows its width.
class Spacer final : public View {
public:
    ConstraintPtr gap;
    void layoutSubviews() override {
        if (gap) gap->setConstant(bounds().width() / 4);
    }
};

TEST_F(RelayoutFixture, AConstantChangedInLayoutSubviewsTakesEffectInTheSamePass) {
    auto w = window({400, 300});
    auto spacer = std::make_shared<Spacer>();
    constrained(w, spacer);
    pinEdges(spacer, *w);
    auto box = constrained(spacer);
    pinEdges(box, *spacer);
    auto first = constrained(box);
    auto second = constrained(box);
    fixSize(first, 10, 10);
    fixSize(second, 10, 10);
    spacer->gap = second->leadingAnchor().constraintEqualTo(first->trailingAnchor());
    LayoutConstraint::activate({first->leadingAnchor().constraintEqualTo(box->leadingAnchor()),
                                first->topAnchor().constraintEqualTo(box->topAnchor()),
                                second->topAnchor().constraintEqualTo(box->topAnchor()), spacer->gap});
    w->layoutIfNeeded();
    EXPECT_EQ(second->frame().minX(), 10 + 100);
    EXPECT_FALSE(w->needsLayout());

    w->setFrame({0, 0, 600, 300}); // a rotation: the next pass, with nobody asking for more
    w->layoutIfNeeded();
    EXPECT_EQ(second->frame().minX(), 10 + 150);
}

class PinsItselfWhileBeingMade final : public View {
public:
    PinsItselfWhileBeingMade() { widthAnchor().constraintEqualToConstant(50)->setActive(true); }
};

TEST_F(RelayoutFixture, AConstraintMadeInTheViewsOwnConstructorIsReportedByName) {
    LogCapture log;
    auto w = window({400, 300});
    auto v = View::make<PinsItselfWhileBeingMade>();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("PinsItselfWhileBeingMade")) << log.lines()[0];
    EXPECT_TRUE(log.contains("constructor")) << log.lines()[0];

    // Made once the view is owned, the same constraint holds and nothing is reported.
    constrained(w, v);
    v->widthAnchor().constraintEqualToConstant(50)->setActive(true);
    w->layoutIfNeeded();
    EXPECT_EQ(v->frame().width(), 50);
    EXPECT_EQ(log.lines().size(), 1u);
}

// Three full-width pages side by side in a paging scroll view filling a landscape window with a
// notch on either side; each page pins a 100 x 100 tile to its safe area's leading edge.
struct PagingSafeArea : RelayoutFixture {
    static constexpr Size kWindow{844, 390};
    static constexpr EdgeInsets kSafe{0, 47, 21, 47};
    std::shared_ptr<Window> w = window(kWindow, kSafe);
    std::shared_ptr<ScrollView> scroll = View::make<ScrollView>();
    std::vector<ViewPtr> pages, tiles;

    void SetUp() override {
        RelayoutFixture::SetUp();
        scroll->setPagingEnabled(true);
        constrained(w, scroll);
        pinEdges(scroll, *w);
        auto& content = scroll->contentLayoutGuide();
        auto& frame = scroll->frameLayoutGuide();
        for (int i = 0; i < 3; ++i) {
            auto page = constrained(scroll);
            auto tile = constrained(page);
            LayoutConstraint::activate({
                page->topAnchor().constraintEqualTo(content.topAnchor()),
                page->leadingAnchor().constraintEqualTo(i == 0 ? content.leadingAnchor() : pages.back()->trailingAnchor()),
                page->widthAnchor().constraintEqualTo(frame.widthAnchor()),
                page->heightAnchor().constraintEqualTo(frame.heightAnchor()),
                tile->leadingAnchor().constraintEqualTo(page->safeAreaLayoutGuide().leadingAnchor()),
                tile->topAnchor().constraintEqualTo(page->safeAreaLayoutGuide().topAnchor()),
            });
            fixSize(tile, 100, 100);
            pages.push_back(page);
            tiles.push_back(tile);
        }
        LayoutConstraint::activate({pages.back()->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
                                    pages.back()->bottomAnchor().constraintEqualTo(content.bottomAnchor())});
        w->layoutIfNeeded();
    }
};

TEST_F(PagingSafeArea, EachPageTakesTheNotchInsetsWhereItIsShown) {
    ASSERT_EQ(scroll->contentSize(), (Size{3 * kWindow.width, kWindow.height}));
    for (int shown : {1, 2, 0, 2}) {
        SCOPED_TRACE(shown);
        scroll->setContentOffset({shown * kWindow.width, 0});
        w->layoutIfNeeded(); // the pass the next frame runs: nobody asks for it
        EXPECT_EQ(pages[shown]->safeAreaInsets(), (EdgeInsets{0, 47, 21, 47}));
        EXPECT_EQ(tiles[shown]->convertRectTo(tiles[shown]->bounds(), w.get()), (Rect{47, 0, 100, 100}));
        for (int other = 0; other < 3; ++other) {
            if (other == shown) continue;
            // A page out of sight is under none of the window's edges: its safe area is all of it,
            // so nothing in it is squeezed while it waits to come in.
            EXPECT_EQ(pages[other]->safeAreaInsets(), (EdgeInsets{})) << other;
            EXPECT_EQ(tiles[other]->frame(), (Rect{0, 0, 100, 100})) << other;
        }
    }
}

TEST_F(PagingSafeArea, APageHalfWayInIsCoveredOnlyWhereTheWindowEdgeIs) {
    scroll->setContentOffset({kWindow.width / 2, 0});
    w->layoutIfNeeded();
    // Page 0 shows its right half at the window's left edge; page 1 its left half at the right edge.
    EXPECT_EQ(pages[0]->safeAreaInsets(), (EdgeInsets{0, 422 + 47, 21, 0}));
    EXPECT_EQ(pages[1]->safeAreaInsets(), (EdgeInsets{0, 0, 21, 422 + 47}));
}

} // namespace
} // namespace platform
