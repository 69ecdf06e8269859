// A changed constant, safe area or pinned frame is moved in place in the solver:
// the frames match a tree solved from scratch with the change already made, and the engine adds
// and removes no solver constraint for it.
#include "platform/ui/LayoutEngine.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/ScrollView.hpp"
#include "platform/ui/Solver.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/Window.hpp"

#include "tests/support/ui/SizedView.hpp"

#include <gtest/gtest.h>

#include <functional>

namespace platform {
namespace {

using testing::SizedView;

ViewPtr constrained(View& parent, ViewPtr v = View::make()) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent.addSubview(v);
    return v;
}

void pinEdges(const ViewPtr& v, LayoutItem& to, double inset = 0) {
    LayoutConstraint::activate({v->leadingAnchor().constraintEqualTo(to.leadingAnchor(), inset),
                                v->trailingAnchor().constraintEqualTo(to.trailingAnchor(), -inset),
                                v->topAnchor().constraintEqualTo(to.topAnchor(), inset),
                                v->bottomAnchor().constraintEqualTo(to.bottomAnchor(), -inset)});
}

// Every view's frame and every guide's layout frame, depth first.
std::vector<Rect> frames(View& v) {
    std::vector<Rect> out{v.frame()};
    for (auto& g : v.layoutGuides()) out.push_back(g->layoutFrame());
    for (auto& s : v.subviews()) {
        auto more = frames(*s);
        out.insert(out.end(), more.begin(), more.end());
    }
    return out;
}

struct Built {
    std::shared_ptr<Window> window;
    std::function<void()> change;
};

struct IncrementalCase {
    const char* name;
    std::function<Built()> build;
};

Built makeWindow(Size size, EdgeInsets safe = {}) {
    auto w = View::make<Window>();
    w->setFrame({0, 0, size.width, size.height});
    w->setSafeAreaInsets(safe);
    return {w, {}};
}

// Edges, safe area, centring and a multiplier; the inset changes.
Built pins() {
    Built b = makeWindow({390, 844}, {47, 0, 34, 0});
    auto full = constrained(*b.window), safe = constrained(*b.window), centred = constrained(*b.window);
    pinEdges(full, *b.window);
    auto inset = safe->topAnchor().constraintEqualTo(b.window->safeAreaLayoutGuide().topAnchor(), 8);
    LayoutConstraint::activate({inset, safe->leadingAnchor().constraintEqualTo(b.window->safeAreaLayoutGuide().leadingAnchor(), 8),
                                safe->trailingAnchor().constraintEqualTo(b.window->safeAreaLayoutGuide().trailingAnchor(), -8),
                                safe->heightAnchor().constraintEqualTo(b.window->heightAnchor(), 0.25),
                                centred->centerXAnchor().constraintEqualTo(b.window->centerXAnchor()),
                                centred->topAnchor().constraintEqualTo(safe->bottomAnchor(), 12),
                                centred->widthAnchor().constraintEqualTo(safe->widthAnchor(), 0.5, 10),
                                centred->heightAnchor().constraintEqualToConstant(44)});
    b.change = [inset] { inset->setConstant(30); };
    return b;
}

// A preferred width at high priority between required bounds; the preference moves past a bound.
Built preferredWidth() {
    Built b = makeWindow({400, 300});
    auto panel = constrained(*b.window);
    auto width = panel->widthAnchor().constraintEqualToConstant(300)->withPriority(750);
    LayoutConstraint::activate({panel->centerXAnchor().constraintEqualTo(b.window->centerXAnchor()),
                                panel->topAnchor().constraintEqualTo(b.window->topAnchor(), 20),
                                panel->widthAnchor().constraintLessThanOrEqualTo(b.window->widthAnchor(), 1, -32),
                                panel->heightAnchor().constraintEqualToConstant(50), width});
    b.change = [width] { width->setConstant(520); };
    return b;
}

// A filled stack with spacing and a low-hugging view; the stack's width changes.
Built stackWidth() {
    Built b = makeWindow({400, 300});
    auto stack = View::make<StackView>();
    constrained(*b.window, stack);
    stack->setSpacing(10);
    stack->setAlignment(StackAlignment::center);
    auto width = stack->widthAnchor().constraintEqualToConstant(300);
    LayoutConstraint::activate({stack->leadingAnchor().constraintEqualTo(b.window->leadingAnchor(), 10),
                                stack->topAnchor().constraintEqualTo(b.window->topAnchor(), 20), width});
    for (Size s : {Size{40, 20}, Size{60, 30}, Size{100, 10}}) stack->addArrangedSubview(View::make<SizedView>(s));
    stack->arrangedSubviews()[2]->setContentHuggingPriority(200, LayoutAxis::horizontal);
    b.change = [width] { width->setConstant(240); };
    return b;
}

// A frame-placed container (a pager's page strip) with constrained content; the strip moves.
Built pinnedFrame() {
    Built b = makeWindow({390, 844});
    auto strip = View::make();
    strip->setFrame({0, 100, 1170, 400});
    b.window->addSubview(strip);
    for (int i = 0; i < 3; ++i) {
        auto card = constrained(*strip);
        LayoutConstraint::activate({card->leadingAnchor().constraintEqualTo(strip->leadingAnchor(), 390 * i + 16),
                                    card->widthAnchor().constraintEqualToConstant(358),
                                    card->topAnchor().constraintEqualTo(strip->topAnchor(), 12),
                                    card->bottomAnchor().constraintEqualTo(strip->bottomAnchor(), -12)});
        auto title = constrained(*card);
        pinEdges(title, *card, 10);
    }
    // A move alone asks for no layout (the content moves with its superview); the next pass,
    // whatever brings it about, takes the new pins.
    b.change = [strip] {
        strip->setFrame({-390, 100, 1170, 400});
        strip->setNeedsLayout();
    };
    return b;
}

// Pages of a paging scroll view pinned to the content guide, tiles at each page's safe area; the
// offset brings another page under the notch.
Built pagerOffset() {
    Built b = makeWindow({844, 390}, {0, 47, 21, 47});
    auto scroll = View::make<ScrollView>();
    scroll->setPagingEnabled(true);
    constrained(*b.window, scroll);
    pinEdges(scroll, *b.window);
    auto& content = scroll->contentLayoutGuide();
    auto& frame = scroll->frameLayoutGuide();
    ViewPtr last;
    for (int i = 0; i < 3; ++i) {
        auto page = constrained(*scroll), tile = constrained(*page);
        LayoutConstraint::activate({page->topAnchor().constraintEqualTo(content.topAnchor()),
                                    page->leadingAnchor().constraintEqualTo(last ? last->trailingAnchor() : content.leadingAnchor()),
                                    page->widthAnchor().constraintEqualTo(frame.widthAnchor()),
                                    page->heightAnchor().constraintEqualTo(frame.heightAnchor()),
                                    tile->leadingAnchor().constraintEqualTo(page->safeAreaLayoutGuide().leadingAnchor()),
                                    tile->topAnchor().constraintEqualTo(page->safeAreaLayoutGuide().topAnchor()),
                                    tile->widthAnchor().constraintEqualToConstant(100),
                                    tile->heightAnchor().constraintEqualToConstant(100)});
        last = page;
    }
    LayoutConstraint::activate({last->trailingAnchor().constraintEqualTo(content.trailingAnchor()),
                                last->bottomAnchor().constraintEqualTo(content.bottomAnchor())});
    b.change = [s = scroll.get()] { s->setContentOffset({844, 0}, false); };
    return b;
}

// The window's safe area changes (a rotation's insets).
Built safeArea() {
    Built b = pins();
    b.change = [w = b.window.get()] { w->setSafeAreaInsets({0, 47, 21, 47}); };
    return b;
}

class IncrementalLayout : public ::testing::TestWithParam<IncrementalCase> {
protected:
    void SetUp() override { MainLoop::installForTesting(std::make_shared<VirtualClock>()); }
};

TEST_P(IncrementalLayout, MovesConstantsInPlaceAndMatchesAFreshSolve) {
    Built moved = GetParam().build();
    moved.window->layoutIfNeeded();
    const auto before = frames(*moved.window);
    const LinearSolver::Counters start = moved.window->layoutEngine()->solverCounters();
    moved.change();
    moved.window->layoutIfNeeded();
    const LinearSolver::Counters& end = moved.window->layoutEngine()->solverCounters();
    EXPECT_EQ(end.added, start.added);
    EXPECT_EQ(end.removed, start.removed);
    EXPECT_EQ(end.resets, start.resets);
    EXPECT_GT(end.constantUpdates, start.constantUpdates);

    Built fresh = GetParam().build();
    fresh.change();
    fresh.window->layoutIfNeeded();
    const auto after = frames(*moved.window), expected = frames(*fresh.window);
    EXPECT_NE(after, before) << "the change moves something";
    ASSERT_EQ(after.size(), expected.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_NEAR(after[i].x(), expected[i].x(), 1e-6) << i;
        EXPECT_NEAR(after[i].y(), expected[i].y(), 1e-6) << i;
        EXPECT_NEAR(after[i].width(), expected[i].width(), 1e-6) << i;
        EXPECT_NEAR(after[i].height(), expected[i].height(), 1e-6) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, IncrementalLayout,
                         ::testing::Values(IncrementalCase{"pins", pins}, IncrementalCase{"preferredWidth", preferredWidth},
                                           IncrementalCase{"stackWidth", stackWidth},
                                           IncrementalCase{"pinnedFrame", pinnedFrame}, IncrementalCase{"pagerOffset", pagerOffset},
                                           IncrementalCase{"safeArea", safeArea}),
                         [](const auto& info) { return std::string(info.param.name); });

// A required constant that cannot hold is refused as when it is first added: reported once, left
// out, and layout carries on with the rest; set back, it holds again.
TEST(IncrementalLayoutFailure, AnImpossibleRequiredConstantIsReportedAndLeftOut) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    LogCapture log;
    Built b = makeWindow({400, 300});
    auto v = constrained(*b.window);
    auto width = v->widthAnchor().constraintEqualToConstant(100);
    LayoutConstraint::activate({v->leadingAnchor().constraintEqualTo(b.window->leadingAnchor(), 10),
                                v->trailingAnchor().constraintLessThanOrEqualTo(b.window->trailingAnchor(), -10),
                                v->topAnchor().constraintEqualTo(b.window->topAnchor()),
                                v->heightAnchor().constraintEqualToConstant(20), width});
    b.window->layoutIfNeeded();
    width->setConstant(500);
    b.window->layoutIfNeeded();
    ASSERT_EQ(log.lines().size(), 1u);
    EXPECT_TRUE(log.contains("Unable to satisfy constraint"));
    EXPECT_EQ(v->frame(), (Rect{10, 0, 0, 20})); // its width is left to the rest: nothing asks for more
    width->setConstant(150);
    b.window->layoutIfNeeded();
    EXPECT_EQ(v->frame(), (Rect{10, 0, 150, 20}));
    EXPECT_EQ(log.lines().size(), 1u);
}

} // namespace
} // namespace platform
