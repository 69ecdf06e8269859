#include "platform/ui/Solver.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace platform {
namespace {

LinearExpression expr(std::vector<LinearTerm> t, double c = 0) { return {std::move(t), c}; }

TEST(LinearSolver, RequiredEqualitiesAndWeightedPreferences) {
    LinearSolver s;
    auto x = s.newVariable(), y = s.newVariable();
    // x + y == 100 (required); x == 30 weak, y == 90 strong: y wins, x takes the rest.
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}, {y, 1}}, -100), SolverRelation::equal, LinearSolver::kRequired));
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -30), SolverRelation::equal, 10));
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}}, -90), SolverRelation::equal, 1000));
    s.updateVariables();
    EXPECT_NEAR(s.value(y), 90, 1e-9);
    EXPECT_NEAR(s.value(x), 10, 1e-9);
}

TEST(LinearSolver, InequalitiesBoundPreferences) {
    LinearSolver s;
    auto w = s.newVariable();
    auto upper = s.addConstraint(expr({{w, 1}}, -480), SolverRelation::lessOrEqual, LinearSolver::kRequired);
    ASSERT_TRUE(upper);
    ASSERT_TRUE(s.addConstraint(expr({{w, 1}}, -1000), SolverRelation::equal, 100));
    s.updateVariables();
    EXPECT_NEAR(s.value(w), 480, 1e-9);
    // Removing the bound lets the preference through.
    ASSERT_TRUE(s.removeConstraint(*upper));
    s.updateVariables();
    EXPECT_NEAR(s.value(w), 1000, 1e-9);
}

TEST(LinearSolver, ConflictingRequiredConstraintIsRefused) {
    LinearSolver s;
    auto x = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), SolverRelation::equal, LinearSolver::kRequired));
    auto bad = s.addConstraint(expr({{x, 1}}, -20), SolverRelation::equal, LinearSolver::kRequired);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), LinearSolver::Error::unsatisfiable);
    auto badIneq = s.addConstraint(expr({{x, 1}}, -50), SolverRelation::greaterOrEqual, LinearSolver::kRequired);
    EXPECT_FALSE(badIneq);
}

// Views come and go for as long as the program runs: the ids of their released variables are
// given out again, so the solver's tables stay as large as what is alive, and a reused id starts
// afresh.
TEST(LinearSolver, ReleasedVariablesAreGivenOutAgain) {
    LinearSolver s;
    auto base = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{base, 1}}, -100), SolverRelation::equal, LinearSolver::kRequired));
    std::uint32_t highest = 0;
    for (int round = 0; round < 500; ++round) {
        auto x = s.newVariable(), w = s.newVariable(), unused = s.newVariable();
        highest = std::max({highest, x.id, w.id, unused.id});
        auto pin = s.addConstraint(expr({{x, 1}, {base, -1}}, -round), SolverRelation::equal, LinearSolver::kRequired);
        auto size = s.addConstraint(expr({{w, 1}}, -7), SolverRelation::greaterOrEqual, LinearSolver::kRequired);
        ASSERT_TRUE(pin && size);
        s.updateVariables();
        ASSERT_NEAR(s.value(x), 100 + round, 1e-9);
        ASSERT_NEAR(s.value(w), 7, 1e-9);
        ASSERT_TRUE(s.removeConstraint(*pin));
        ASSERT_TRUE(s.removeConstraint(*size));
        for (auto v : {x, w, unused}) s.releaseVariable(v);
        s.releaseVariable(x); // a second release must not hand the id out twice
    }
    EXPECT_LE(highest, 4u);
    auto a = s.newVariable(), b = s.newVariable(), c = s.newVariable(), d = s.newVariable();
    EXPECT_EQ((std::set<std::uint32_t>{a.id, b.id, c.id, d.id}.size()), 4u);
    EXPECT_NE(a.id, base.id);
    s.updateVariables();
    EXPECT_EQ(s.value(a), 0); // nothing of the variable that held the id before
}

// A refused constraint leaves nothing behind: what was possible before it stays possible.
TEST(LinearSolver, ARefusedConstraintLeavesTheOthersAsTheyWere) {
    LinearSolver s;
    auto x = s.newVariable(), y = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}, {y, 1}}, -10), SolverRelation::equal, LinearSolver::kRequired));
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}), SolverRelation::greaterOrEqual, LinearSolver::kRequired));
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}}), SolverRelation::greaterOrEqual, LinearSolver::kRequired));
    // x <= -5 cannot hold with x >= 0; the solver needs its artificial variable to find out.
    auto bad = s.addConstraint(expr({{x, 1}, {y, -1}}, 25), SolverRelation::lessOrEqual, LinearSolver::kRequired);
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), LinearSolver::Error::unsatisfiable);
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}}, -7), SolverRelation::equal, LinearSolver::kRequired));
    s.updateVariables();
    EXPECT_NEAR(s.value(x), 3, 1e-9);
    EXPECT_NEAR(s.value(y), 7, 1e-9);
}

// Many rows that all hold one symbol (a list's rows all hang off its container's width): rows
// leave in a scattered order and the one they share moves, and every row still reads right.
TEST(LinearSolver, ALongColumnStaysExactAsRowsComeAndGo) {
    LinearSolver s;
    auto base = s.newVariable();
    auto pin = s.addConstraint(expr({{base, 1}}, -100), SolverRelation::equal, LinearSolver::kRequired);
    ASSERT_TRUE(pin);
    std::vector<SolverVariable> xs;
    std::vector<LinearSolver::ConstraintId> ids;
    for (int i = 0; i < 300; ++i) {
        xs.push_back(s.newVariable());
        auto id = s.addConstraint(expr({{xs.back(), 1}, {base, -1}}, -i), SolverRelation::equal, LinearSolver::kRequired);
        ASSERT_TRUE(id);
        ids.push_back(*id);
    }
    std::vector<bool> kept(xs.size(), true);
    for (std::size_t i = 0; i < xs.size(); i += (i % 3) + 2) {
        ASSERT_TRUE(s.removeConstraint(ids[i]));
        kept[i] = false;
    }
    ASSERT_TRUE(s.setConstant(*pin, -250));
    s.updateVariables();
    for (std::size_t i = 0; i < xs.size(); ++i)
        if (kept[i]) EXPECT_NEAR(s.value(xs[i]), 250 + double(i), 1e-9) << i;
}

TEST(LinearSolver, EditVariablesFollowSuggestionsWithinBounds) {
    LinearSolver s;
    auto x = s.newVariable(), y = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}, {x, -2}}), SolverRelation::equal, LinearSolver::kRequired));
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -40), SolverRelation::lessOrEqual, LinearSolver::kRequired));
    ASSERT_TRUE(s.addEditVariable(x, 1e6));
    for (double v : {5.0, 25.0, 60.0, 0.0}) {
        ASSERT_TRUE(s.suggestValue(x, v));
        s.updateVariables();
        EXPECT_NEAR(s.value(x), std::min(v, 40.0), 1e-9) << v;
        EXPECT_NEAR(s.value(y), 2 * std::min(v, 40.0), 1e-9) << v;
    }
}

// A constant moved in place gives what a solver built with that constant gives, for each kind of
// constraint (its marker is a slack, an error pair or a dummy, basic or not), without taking the
// constraint out.
TEST(LinearSolver, ConstantsMoveInPlaceAsAFreshSolveWouldPlaceThem) {
    struct Case {
        SolverRelation relation;
        double strength;
        double from, to;
    };
    const Case cases[] = {
        {SolverRelation::equal, LinearSolver::kRequired, 40, 70},   {SolverRelation::equal, LinearSolver::kRequired, 40, 5},
        {SolverRelation::lessOrEqual, LinearSolver::kRequired, 90, 20}, {SolverRelation::lessOrEqual, LinearSolver::kRequired, 20, 90},
        {SolverRelation::greaterOrEqual, LinearSolver::kRequired, 10, 60}, {SolverRelation::equal, 1000, 30, 85},
        {SolverRelation::lessOrEqual, 500, 50, 15},                 {SolverRelation::greaterOrEqual, 500, 15, 75},
    };
    // x + y == 100, x >= 0, y >= 0 (required); x == 25 and y == 50 weakly; then the case's
    // constraint on x with its constant.
    auto build = [](LinearSolver& s, SolverVariable x, SolverVariable y, const Case& c, double constant) {
        EXPECT_TRUE(s.addConstraint(expr({{x, 1}, {y, 1}}, -100), SolverRelation::equal, LinearSolver::kRequired));
        EXPECT_TRUE(s.addConstraint(expr({{x, 1}}), SolverRelation::greaterOrEqual, LinearSolver::kRequired));
        EXPECT_TRUE(s.addConstraint(expr({{y, 1}}), SolverRelation::greaterOrEqual, LinearSolver::kRequired));
        EXPECT_TRUE(s.addConstraint(expr({{x, 1}}, -25), SolverRelation::equal, 1));
        EXPECT_TRUE(s.addConstraint(expr({{y, 1}}, -50), SolverRelation::equal, 2));
        return s.addConstraint(expr({{x, 1}}, -constant), c.relation, c.strength);
    };
    for (const Case& c : cases) {
        LinearSolver moved, fresh;
        auto mx = moved.newVariable(), my = moved.newVariable();
        auto fx = fresh.newVariable(), fy = fresh.newVariable();
        auto id = build(moved, mx, my, c, c.from);
        ASSERT_TRUE(id);
        ASSERT_TRUE(build(fresh, fx, fy, c, c.to));
        const auto before = moved.counters();
        ASSERT_TRUE(moved.setConstant(*id, -c.to)) << c.from << " -> " << c.to;
        EXPECT_EQ(moved.counters().added, before.added);
        EXPECT_EQ(moved.counters().removed, before.removed);
        moved.updateVariables(), fresh.updateVariables();
        EXPECT_NEAR(moved.value(mx), fresh.value(fx), 1e-9) << c.from << " -> " << c.to;
        EXPECT_NEAR(moved.value(my), fresh.value(fy), 1e-9) << c.from << " -> " << c.to;
    }
}

TEST(LinearSolver, AnImpossibleConstantIsRefusedAndTheOldOneKept) {
    LinearSolver s;
    auto x = s.newVariable(), y = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -100), SolverRelation::lessOrEqual, LinearSolver::kRequired));
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}, {x, -1}}, -10), SolverRelation::equal, LinearSolver::kRequired));
    auto low = s.addConstraint(expr({{x, 1}}, -40), SolverRelation::greaterOrEqual, LinearSolver::kRequired);
    ASSERT_TRUE(low);
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -70), SolverRelation::equal, 1));
    auto moved = s.setConstant(*low, -150);
    ASSERT_FALSE(moved);
    EXPECT_EQ(moved.error(), LinearSolver::Error::unsatisfiable);
    s.updateVariables();
    EXPECT_NEAR(s.value(x), 70, 1e-9);
    EXPECT_NEAR(s.value(y), 80, 1e-9);
    // The constraint still holds with its old constant, and takes a possible one.
    ASSERT_TRUE(s.setConstant(*low, -90));
    s.updateVariables();
    EXPECT_NEAR(s.value(x), 90, 1e-9);
    EXPECT_NEAR(s.value(y), 100, 1e-9);
}

// A variable of a view that left the tree is given back; what remains solves as before, and a
// constraint whose marker only the released rows held still comes out cleanly.
TEST(LinearSolver, ReleasedVariablesLeaveTheRestAsItWas) {
    LinearSolver s;
    auto x = s.newVariable(), y = s.newVariable(), gone = s.newVariable();
    ASSERT_TRUE(s.addConstraint(expr({{x, 1}}, -10), SolverRelation::equal, LinearSolver::kRequired));
    auto link = s.addConstraint(expr({{y, 1}, {x, -1}}, -5), SolverRelation::equal, LinearSolver::kRequired);
    ASSERT_TRUE(link);
    auto pin = s.addConstraint(expr({{gone, 1}, {y, -1}}, -20), SolverRelation::equal, LinearSolver::kRequired);
    ASSERT_TRUE(pin);
    s.updateVariables();
    EXPECT_NEAR(s.value(gone), 35, 1e-9);
    ASSERT_TRUE(s.removeConstraint(*pin));
    s.releaseVariable(gone);
    s.updateVariables();
    EXPECT_EQ(s.value(gone), 0);
    EXPECT_NEAR(s.value(y), 15, 1e-9);
    ASSERT_TRUE(s.removeConstraint(*link));
    ASSERT_TRUE(s.addConstraint(expr({{y, 1}}, -3), SolverRelation::equal, LinearSolver::kRequired));
    s.updateVariables();
    EXPECT_NEAR(s.value(x), 10, 1e-9);
    EXPECT_NEAR(s.value(y), 3, 1e-9);
}

} // namespace
} // namespace platform
