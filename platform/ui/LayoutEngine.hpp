#pragma once
// Turns the active constraints of one view tree into solver constraints and the solution back into
// frames. Incremental: each pass adds and removes only what changed since the last one (new or
// deactivated constraints, changed constants or priorities, intrinsic sizes, pinned frames, safe
// areas). Required constraints that cannot hold are reported once in the log, with the views'
// accessibility identifiers, and left out; layout carries on with the rest.
#include "platform/ui/Solver.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>

namespace platform {

class View;
class LayoutItem;
class LayoutConstraint;

class LayoutEngine {
public:
    explicit LayoutEngine(View& root) : root_(root) {}
    // One pass; returns whether any frame changed.
    bool update();
    std::size_t solverConstraintCount() const { return solver_.constraintCount(); }

    // Solver weight for a priority below required.
    static double strengthFor(float priority);

private:
    struct Vars {
        SolverVariable left, top, width, height;
        std::weak_ptr<LayoutItem> item;
    };
    struct UserEntry {
        std::weak_ptr<LayoutConstraint> constraint;
        LinearSolver::ConstraintId id = 0;
        std::uint64_t revision = 0;
    };
    struct AutoEntry {
        LinearSolver::ConstraintId id = 0;
        double constant = 0;
        double strength = 0;
        std::uint64_t reference = 0;
    };
    enum AutoKind {
        pinLeft, pinTop, pinWidth, pinHeight, hugWidth, hugHeight, resistWidth, resistHeight,
        guideLeft, guideTop, guideWidth, guideHeight
    };

    bool runPass();
    Vars& varsFor(LayoutItem* item);
    void reset();

    View& root_;
    LinearSolver solver_;
    std::map<std::uint64_t, Vars> vars_;
    std::map<std::uint64_t, UserEntry> user_;
    std::map<std::pair<std::uint64_t, int>, AutoEntry> auto_;
    // Constraints that could not be satisfied, by serial, with the revision that failed.
    std::map<std::uint64_t, std::uint64_t> failed_;
    bool needsRebuild_ = false;
};

} // namespace platform
