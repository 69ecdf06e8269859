// The layout engine's incremental work against solving from scratch, at the toolkit level:
// - a changed constant on a settled tree of about 150 constrained views, against solving that tree
//   fresh (a new tree, the construction not timed);
// - a list of 60 rows (and 30 and 120, for how it scales) (icon, title, detail and a trailing value in a vertical stack) rebuilt with
//   new rows, against re-rendering the same rows with new texts.
// Counters give the solver's adds, removes and in-place constant moves per iteration.
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/ImageView.hpp"
#include "platform/ui/Label.hpp"
#include "platform/ui/LayoutEngine.hpp"
#include "platform/ui/StackView.hpp"
#include "platform/ui/Window.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace {

using namespace platform;

// Turns off autoresizing-mask translation, adds v to parent and returns the same pointer. Callers
// that pass a Label can static_pointer_cast the result back to its type. With no second argument a
// plain View is made.
ViewPtr constrained(View& parent, ViewPtr v = View::make()) {
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    parent.addSubview(v);
    return v;
}

// Gives per-iteration averages of the solver's adds, removes and constant moves: each counter's
// change since start, divided by the number of iterations. With no layout engine it sets no
// counters.
void report(benchmark::State& state, const LayoutEngine* engine, const LinearSolver::Counters& start) {
    if (!engine) return;
    // Read after the timed loop; start is a copy taken before it, so only work done inside the
    // loop counts.
    const auto& end = engine->solverCounters();
    double n = double(state.iterations());
    state.counters["adds"] = double(end.added - start.added) / n;
    state.counters["removes"] = double(end.removed - start.removed) / n;
    state.counters["moved"] = double(end.constantUpdates - start.constantUpdates) / n;
}

// A grid of cards, each a title and a value label inside a constrained card, under a header.
struct Grid {
    // The window is created as a default member, so it exists before the constructor body sets its
    // frame and safe-area insets.
    std::shared_ptr<Window> window = View::make<Window>();
    ConstraintPtr headerHeight;

    // Passing false builds and activates every constraint without solving, which lets
    // BM_FreshSolve time the first solve alone.
    explicit Grid(bool laidOut = true) {
        window->setFrame({0, 0, 1180, 820});
        window->setSafeAreaInsets({24, 0, 20, 0});
        auto header = constrained(*window);
        // Kept so BM_ConstantUpdate can change this one constant and force the whole grid below it
        // to move.
        headerHeight = header->heightAnchor().constraintEqualToConstant(60);
        LayoutConstraint::activate({header->topAnchor().constraintEqualTo(window->safeAreaLayoutGuide().topAnchor()),
                                    header->leadingAnchor().constraintEqualTo(window->leadingAnchor(), 16),
                                    header->trailingAnchor().constraintEqualTo(window->trailingAnchor(), -16),
                                    headerHeight});
        ViewPtr above = header;
        // Six rows of six cards. Each card hangs 12 below the previous row's last card (above =
        // left) and chains 16 after the card to its left, so one change at the header moves every
        // card.
        for (int r = 0; r < 6; ++r) {
            ViewPtr left;
            for (int c = 0; c < 6; ++c) {
                auto card = constrained(*window);
                auto title = std::static_pointer_cast<Label>(constrained(*card, View::make<Label>()));
                auto value = std::static_pointer_cast<Label>(constrained(*card, View::make<Label>()));
                title->setText("Tile " + std::to_string(r * 6 + c));
                value->setText(std::to_string(r * 17 + c * 3) + " %");
                LayoutConstraint::activate({
                    card->topAnchor().constraintEqualTo(above->bottomAnchor(), 12),
                    card->leadingAnchor().constraintEqualTo(left ? left->trailingAnchor() : window->leadingAnchor(), 16),
                    card->widthAnchor().constraintEqualTo(window->widthAnchor(), 1.0 / 6, -19),
                    card->heightAnchor().constraintEqualToConstant(100),
                    title->topAnchor().constraintEqualTo(card->topAnchor(), 10),
                    title->leadingAnchor().constraintEqualTo(card->leadingAnchor(), 10),
                    title->trailingAnchor().constraintLessThanOrEqualTo(card->trailingAnchor(), -10),
                    value->topAnchor().constraintEqualTo(title->bottomAnchor(), 6),
                    value->leadingAnchor().constraintEqualTo(title->leadingAnchor()),
                    value->trailingAnchor().constraintLessThanOrEqualTo(card->trailingAnchor(), -10),
                });
                left = card;
            }
            above = left;
        }
        if (laidOut) window->layoutIfNeeded();
    }
};

void BM_ConstantUpdate(benchmark::State& state) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    Grid grid;
    // Copied before the loop, so the solves done while building the grid are left out of the
    // counters.
    const auto start = grid.window->layoutEngine()->solverCounters();
    int frame = 0;
    for (auto _ : state) {
        // ++frame runs first, so the first iteration sets 64, the next 60, and so on. Each
        // iteration is a real change, which means layoutIfNeeded always has work.
        grid.headerHeight->setConstant((++frame & 1) ? 64 : 60);
        grid.window->layoutIfNeeded();
    }
    report(state, grid.window->layoutEngine(), start);
}
BENCHMARK(BM_ConstantUpdate)->Unit(benchmark::kMicrosecond);

void BM_FreshSolve(benchmark::State& state) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    for (auto _ : state) {
        // Building the grid and tearing it down both run with timing paused, so only the first
        // layoutIfNeeded on an unsolved tree is measured.
        state.PauseTiming();
        auto grid = std::make_unique<Grid>(false);
        state.ResumeTiming();
        grid->window->layoutIfNeeded();
        state.PauseTiming();
        grid.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_FreshSolve)->Unit(benchmark::kMicrosecond);

// A list of rows in a vertical stack.
struct Row {
    // Keeps the three labels so rerender can change texts without finding them again in the row
    // view.
    ViewPtr view;
    std::shared_ptr<Label> title, detail, value;
};

Row makeRow(int i, int generation) {
    Row r;
    r.view = View::make();
    auto icon = constrained(*r.view, View::make<ImageView>());
    r.title = std::static_pointer_cast<Label>(constrained(*r.view, View::make<Label>()));
    r.detail = std::static_pointer_cast<Label>(constrained(*r.view, View::make<Label>()));
    r.value = std::static_pointer_cast<Label>(constrained(*r.view, View::make<Label>()));
    r.title->setText("Desktop " + std::to_string(i + generation));
    r.detail->setText("192.168.1." + std::to_string((i * 7 + generation) % 250));
    r.value->setText(std::to_string((i * 13 + generation) % 90 + 10) + " ms");
    r.detail->setFont(Font::system(13));
    // High horizontal hugging keeps the value label at its text width, so the slack goes into the
    // gap of at least 8 between title and value.
    r.value->setContentHuggingPriority(LayoutPriority::defaultHigh, LayoutAxis::horizontal);
    // A row is at least 56 tall. The detail's bottom may not pass 8 above the row bottom, so two
    // tall labels can make the row taller than 56.
    LayoutConstraint::activate({
        r.view->heightAnchor().constraintGreaterThanOrEqualToConstant(56),
        icon->leadingAnchor().constraintEqualTo(r.view->leadingAnchor(), 16),
        icon->centerYAnchor().constraintEqualTo(r.view->centerYAnchor()),
        icon->widthAnchor().constraintEqualToConstant(32),
        icon->heightAnchor().constraintEqualToConstant(32),
        r.title->leadingAnchor().constraintEqualTo(icon->trailingAnchor(), 12),
        r.title->topAnchor().constraintEqualTo(r.view->topAnchor(), 8),
        r.detail->leadingAnchor().constraintEqualTo(r.title->leadingAnchor()),
        r.detail->topAnchor().constraintEqualTo(r.title->bottomAnchor(), 2),
        r.detail->bottomAnchor().constraintLessThanOrEqualTo(r.view->bottomAnchor(), -8),
        r.value->leadingAnchor().constraintGreaterThanOrEqualTo(r.title->trailingAnchor(), 8),
        r.value->trailingAnchor().constraintEqualTo(r.view->trailingAnchor(), -16),
        r.value->centerYAnchor().constraintEqualTo(r.view->centerYAnchor()),
    });
    return r;
}

struct List {
    std::shared_ptr<Window> window = View::make<Window>();
    std::shared_ptr<StackView> stack = View::make<StackView>();
    std::vector<Row> rows;
    // Shared by rebuild and rerender and bumped by each, so consecutive calls of either always
    // produce new texts.
    int generation = 0;

    int count;
    // The stack is pinned at top, leading and trailing only, with no bottom, so its height comes
    // from the rows.
    explicit List(int rows) : count(rows) {
        window->setFrame({0, 0, 390, 844});
        constrained(*window, stack);
        stack->setAxis(LayoutAxis::vertical);
        LayoutConstraint::activate({stack->topAnchor().constraintEqualTo(window->topAnchor()),
                                    stack->leadingAnchor().constraintEqualTo(window->leadingAnchor()),
                                    stack->trailingAnchor().constraintEqualTo(window->trailingAnchor())});
        // The first rows are built and laid out here, so a benchmark's first iteration is not the
        // first solve.
        rebuild();
        window->layoutIfNeeded();
    }
    void rebuild() {
        // Old rows leave their superview before the vector drops them. New rows bring fresh
        // constraints, which show up in the adds and removes counters.
        for (auto& r : rows) r.view->removeFromSuperview();
        rows.clear();
        ++generation;
        for (int i = 0; i < count; ++i) {
            rows.push_back(makeRow(i, generation));
            stack->addArrangedSubview(rows.back().view);
        }
    }
    // Same views and constraints, with only the label texts changed, so any solver work comes from
    // labels changing size.
    void rerender() {
        ++generation;
        for (int i = 0; i < count; ++i) {
            Row& r = rows[std::size_t(i)];
            r.title->setText("Desktop " + std::to_string(i + generation));
            r.detail->setText("192.168.1." + std::to_string((i * 7 + generation) % 250));
            r.value->setText(std::to_string((i * 13 + generation) % 90 + 10) + " ms");
        }
    }
};

void BM_ListRebuild(benchmark::State& state) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    // The row count comes from the benchmark argument: 60, 30 or 120.
    List list(int(state.range(0)));
    const auto start = list.window->layoutEngine()->solverCounters();
    for (auto _ : state) {
        list.rebuild();
        list.window->layoutIfNeeded();
    }
    report(state, list.window->layoutEngine(), start);
}
BENCHMARK(BM_ListRebuild)->Arg(60)->Arg(30)->Arg(120)->Unit(benchmark::kMillisecond);

void BM_ListRerenderReusingRows(benchmark::State& state) {
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    List list(int(state.range(0)));
    const auto start = list.window->layoutEngine()->solverCounters();
    for (auto _ : state) {
        list.rerender();
        list.window->layoutIfNeeded();
    }
    report(state, list.window->layoutEngine(), start);
}
BENCHMARK(BM_ListRerenderReusingRows)->Arg(60)->Arg(30)->Arg(120)->Unit(benchmark::kMillisecond);

} // namespace
