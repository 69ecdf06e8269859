#pragma once
// Turns the active constraints of one view tree into solver constraints and the solution back into
// frames. Incremental: each pass adds and removes only what changed since the last one (new or
// deactivated constraints, changed priorities or intrinsic sizes); a changed constant, safe area
// or pinned frame moves the constant of the constraint already in the solver, in place. Required constraints that cannot hold are reported once in the log, with the views'
// accessibility identifiers, and left out; layout carries on with the rest. A left-out constraint
// is tried again when it is edited or when the frame of an item it joins changes: a container
// placed by its frame is often 0 x 0 at the first pass and only later gets the size its content
// needs.
#include "platform/ui/Solver.hpp"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace platform {

class View;
class LayoutItem;
class LayoutConstraint;
enum class LayoutAttribute;

class LayoutEngine {
public:
    explicit LayoutEngine(View& root) : root_(root) {}
    // One pass; returns whether any frame changed.
    bool update();
    std::size_t solverConstraintCount() const { return solver_.constraintCount(); }
    // What the solver did so far: constraints added and removed, constants moved in place.
    const LinearSolver::Counters& solverCounters() const { return solver_.counters(); }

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
        float priority = 0;
        std::uint64_t path = 0;
    };
    struct AutoEntry {
        LinearSolver::ConstraintId id = 0;
        double constant = 0;
        double strength = 0;
        std::uint64_t pass = 0; // the last pass that wanted it
    };
    enum AutoKind {
        pinLeft, pinTop, pinWidth, pinHeight, hugWidth, hugHeight, resistWidth, resistHeight,
        guideLeft, guideTop, guideWidth, guideHeight
    };

    bool runPass();
    Vars& varsFor(LayoutItem* item);
    LinearExpression itemExpression(LayoutItem* item, const std::vector<LayoutItem*>& path, LayoutAttribute a, double k);
    void removeNewestFirst(std::vector<LinearSolver::ConstraintId>& ids);
    void reset();

    View& root_;
    LinearSolver solver_;
    std::map<std::uint64_t, Vars> vars_;
    std::map<std::uint64_t, UserEntry> user_;
    std::map<std::pair<std::uint64_t, int>, AutoEntry> auto_;
    // The frames a constraint joins, in layout space (for a guide, its view's frame and its own).
    using FrameSignature = std::array<double, 16>;
    static FrameSignature signatureOf(const LayoutConstraint& c);
    // Constraints that could not be satisfied, by serial: the revision that failed and the frames
    // of its items at the time.
    struct Failed {
        std::weak_ptr<LayoutConstraint> constraint;
        std::uint64_t revision = 0;
        FrameSignature frames{};
    };
    std::map<std::uint64_t, Failed> failed_;
    bool failedFramesMoved() const;
    std::vector<std::uint64_t> failedNow_;
    // What the last pass gathered from the tree, kept while its structure epoch stands.
    struct Gathered {
        std::uint64_t epoch = 0;
        bool valid = false;
        std::vector<View*> views;
        std::vector<LayoutConstraint*> effective;
        std::unordered_set<std::uint64_t> need;
        std::unordered_set<std::uint64_t> current;
        // By constraint serial: which items lie between its two ends (a view moved to another
        // superview changes it, and the constraint is made again).
        std::unordered_map<std::uint64_t, std::uint64_t> paths;
        std::unordered_set<std::uint64_t> fixed;
    };
    Gathered gathered_;
    std::uint64_t passCount_ = 0;
    bool rebuilding_ = false;
    bool needsRebuild_ = false;
};

} // namespace platform
