#pragma once
// An incremental simplex solver for linear equalities and inequalities with strengths, in the
// manner of Cassowary: required constraints must hold; each non-required one adds its weighted
// error to the objective, which is kept minimal as constraints come and go and as edit variables
// are given new values. Used by the layout engine; it knows nothing of views.
#include "platform/foundation/Expected.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace platform {

struct SolverVariable {
    std::uint32_t id = 0;
    friend bool operator==(const SolverVariable&, const SolverVariable&) = default;
    friend auto operator<=>(const SolverVariable&, const SolverVariable&) = default;
};

struct LinearTerm {
    SolverVariable variable;
    double coefficient;
};

// sum(terms) + constant
struct LinearExpression {
    std::vector<LinearTerm> terms;
    double constant = 0;
};

enum class SolverRelation { lessOrEqual, equal, greaterOrEqual };

class LinearSolver {
public:
    // Strengths: any value below kRequired is a weight; kRequired means it must hold.
    static constexpr double kRequired = 1e9;
    enum class Error { unsatisfiable, duplicate, unknown, notEditable, internal };
    using ConstraintId = std::uint64_t;

    LinearSolver();
    ~LinearSolver();
    LinearSolver(const LinearSolver&) = delete;
    LinearSolver& operator=(const LinearSolver&) = delete;

    SolverVariable newVariable();
    // expression (relation) 0.
    platform::expected<ConstraintId, Error> addConstraint(const LinearExpression& e, SolverRelation r, double strength);
    platform::expected<void, Error> removeConstraint(ConstraintId id);
    bool hasConstraint(ConstraintId id) const;
    // Gives a constraint's expression a new constant in place: the rows holding its marker move
    // and the dual simplex restores feasibility, without taking the constraint out. A required
    // constraint that cannot hold with the new constant keeps the old one (unsatisfiable).
    platform::expected<void, Error> setConstant(ConstraintId id, double constant);

    // Edit variables: a variable given a suggested value that it follows with the given strength.
    platform::expected<void, Error> addEditVariable(SolverVariable v, double strength);
    platform::expected<void, Error> removeEditVariable(SolverVariable v);
    bool hasEditVariable(SolverVariable v) const;
    platform::expected<void, Error> suggestValue(SolverVariable v, double value);

    // Forgets a variable no constraint names any more (its view left the tree), so the tableau
    // and each update stop carrying it, and gives its id back for a later newVariable. Kept while
    // other rows still depend on it; releasing it twice does nothing.
    void releaseVariable(SolverVariable v);

    // Copies the solution into the variables' values.
    void updateVariables();
    double value(SolverVariable v) const;

    std::size_t constraintCount() const;
    // Forgets every constraint and variable.
    void reset();

    // What the solver has done since it was made (kept across reset), for tests and benchmarks.
    struct Counters {
        std::uint64_t added = 0;
        std::uint64_t removed = 0;
        std::uint64_t constantUpdates = 0;
        std::uint64_t pivots = 0;
        std::uint64_t resets = 0;
    };
    const Counters& counters() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace platform
