#include "platform/ui/Solver.hpp"

#include <gtest/gtest.h>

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

} // namespace
} // namespace platform
