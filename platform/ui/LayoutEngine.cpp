#include "platform/ui/LayoutEngine.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/ui/View.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <unordered_map>
#include <unordered_set>

namespace platform {
namespace {

LinearExpression attributeExpression(SolverVariable l, SolverVariable t, SolverVariable w, SolverVariable h,
                                     LayoutAttribute a, double k) {
    LinearExpression e;
    switch (a) {
    case LayoutAttribute::left:
    case LayoutAttribute::leading: e.terms = {{l, k}}; break;
    case LayoutAttribute::right:
    case LayoutAttribute::trailing: e.terms = {{l, k}, {w, k}}; break;
    case LayoutAttribute::top: e.terms = {{t, k}}; break;
    case LayoutAttribute::bottom: e.terms = {{t, k}, {h, k}}; break;
    case LayoutAttribute::centerX: e.terms = {{l, k}, {w, 0.5 * k}}; break;
    case LayoutAttribute::centerY: e.terms = {{t, k}, {h, 0.5 * k}}; break;
    case LayoutAttribute::width: e.terms = {{w, k}}; break;
    case LayoutAttribute::height: e.terms = {{h, k}}; break;
    case LayoutAttribute::notAnAttribute: break;
    }
    return e;
}

void append(LinearExpression& into, const LinearExpression& e) {
    into.terms.insert(into.terms.end(), e.terms.begin(), e.terms.end());
    into.constant += e.constant;
}

SolverRelation toSolver(LayoutRelation r) {
    return r == LayoutRelation::equal             ? SolverRelation::equal
           : r == LayoutRelation::lessThanOrEqual ? SolverRelation::lessOrEqual
                                                  : SolverRelation::greaterOrEqual;
}

double clean(double v) { return std::round(v * 1e6) / 1e6; }

// A guide sits in its view; a view in its superview; the root in nothing.
LayoutItem* parentItem(LayoutItem* item, const View& root) {
    View* v = item->owningView();
    if (item != v) return v;
    return v == &root ? nullptr : v->superview();
}

// The items whose offsets add up to where `a` and `b` sit relative to their lowest common
// ancestor: each item's position is solved relative to the item it sits in, so what lies between
// two items is all a constraint between them needs to name. Without `b`, the path runs to the root.
std::pair<std::vector<LayoutItem*>, std::vector<LayoutItem*>> pathsBetween(LayoutItem* a, LayoutItem* b, const View& root) {
    std::vector<LayoutItem*> up;
    for (LayoutItem* i = a; i; i = parentItem(i, root)) up.push_back(i);
    if (!b) return {up, {}};
    std::vector<LayoutItem*> fromB;
    for (LayoutItem* i = b; i; i = parentItem(i, root)) {
        auto at = std::find(up.begin(), up.end(), i);
        if (at != up.end()) {
            up.erase(at, up.end());
            return {up, fromB};
        }
        fromB.push_back(i);
    }
    return {up, fromB}; // no common ancestor: both run to their roots
}

} // namespace

double LayoutEngine::strengthFor(float priority) {
    if (priority >= LayoutPriority::required) return LinearSolver::kRequired;
    // Each 250 steps of priority weigh ten times more: a higher priority wins over a lower one by
    // far, as the layout rules expect, while the weights (at most about 1e4) keep the simplex
    // arithmetic well conditioned.
    return std::pow(10.0, priority / 250.0);
}

LayoutEngine::Vars& LayoutEngine::varsFor(LayoutItem* item) {
    auto it = vars_.find(item->layoutSerial());
    if (it != vars_.end()) return it->second;
    Vars v{solver_.newVariable(), solver_.newVariable(), solver_.newVariable(), solver_.newVariable(),
           item->weak_from_this()};
    return vars_.emplace(item->layoutSerial(), v).first->second;
}

LinearExpression LayoutEngine::itemExpression(LayoutItem* item, const std::vector<LayoutItem*>& path, LayoutAttribute a,
                                              double k) {
    Vars& own = varsFor(item);
    LinearExpression e = attributeExpression(own.left, own.top, own.width, own.height, a, k);
    // The item's own offset stands for the sum of the offsets along its path (none when the item
    // is the common ancestor itself: its position is then the same on both sides).
    LinearExpression out;
    out.constant = e.constant;
    for (const LinearTerm& t : e.terms) {
        if (t.variable == own.left || t.variable == own.top) {
            const bool horizontal = t.variable == own.left;
            for (LayoutItem* p : path) {
                Vars& pv = varsFor(p);
                out.terms.push_back({horizontal ? pv.left : pv.top, t.coefficient});
            }
        } else {
            out.terms.push_back(t);
        }
    }
    return out;
}

void LayoutEngine::reset() {
    solver_.reset();
    vars_.clear();
    user_.clear();
    auto_.clear();
}

LayoutEngine::FrameSignature LayoutEngine::signatureOf(const LayoutConstraint& c) {
    FrameSignature sig{};
    std::size_t i = 0;
    auto put = [&](LayoutItem* item) {
        if (!item) return;
        View* v = item->owningView();
        if (!v) return;
        Point o = v->layoutSpaceOrigin();
        sig[i++] = o.x, sig[i++] = o.y, sig[i++] = v->bounds().width(), sig[i++] = v->bounds().height();
        if (item != v) {
            Rect g = static_cast<LayoutGuide*>(item)->layoutFrame();
            sig[i++] = g.x(), sig[i++] = g.y(), sig[i++] = g.width(), sig[i++] = g.height();
        } else {
            i += 4;
        }
    };
    put(c.firstItem());
    put(c.secondItem());
    return sig;
}

bool LayoutEngine::failedFramesMoved() const {
    for (auto& [serial, f] : failed_) {
        auto c = f.constraint.lock();
        if (c && c->isActive() && signatureOf(*c) != f.frames) return true;
    }
    return false;
}

bool LayoutEngine::update() {
    bool changed = false;
    // A failed constraint is retried once the frames it joins move; a pass can move them itself
    // (a container it pins to gets its size from a constraint solved in the same pass), so a few
    // more passes run while that happens.
    for (int pass = 0; pass < 4; ++pass) {
        failedNow_.clear();
        changed = runPass() || changed;
        if (needsRebuild_) {
            // A constraint was left out, or the solver lost its footing: start over without the
            // failed ones, the engine's own constraints (pins, guides) first, so the app's that
            // conflict with them are the ones left out.
            needsRebuild_ = false;
            reset();
            rebuilding_ = true;
            changed = runPass() || changed;
            rebuilding_ = false;
            needsRebuild_ = false;
        }
        // What a failed constraint is compared against later: its items' frames as the solution
        // without it left them.
        for (auto serial : failedNow_)
            if (auto f = failed_.find(serial); f != failed_.end())
                if (auto c = f->second.constraint.lock()) f->second.frames = signatureOf(*c);
        if (!failedFramesMoved()) break;
    }
    return changed;
}

void LayoutEngine::removeNewestFirst(std::vector<LinearSolver::ConstraintId>& ids) {
    // Constraints made later mostly build on earlier ones (a stack's chain of rows): taken out
    // from the newest, each one's marker is held by few rows, so a list of rows leaves in time
    // near its length rather than its square.
    std::sort(ids.begin(), ids.end(), std::greater<>());
    for (auto id : ids) (void)solver_.removeConstraint(id);
}

bool LayoutEngine::runPass() {
    // 1. The tree: every view and guide under the root, and 2. the effective constraints: active,
    // both ends alive and inside this tree. Gathered again only when some tree changed shape.
    ++passCount_;
    if (!gathered_.valid || gathered_.epoch != LayoutItem::structureEpoch()) {
        gathered_ = Gathered{};
        std::vector<View*>& views = gathered_.views;
        std::unordered_map<std::uint64_t, LayoutItem*> items;
        std::function<void(View*)> collect = [&](View* v) {
            views.push_back(v);
            items.emplace(v->layoutSerial(), v);
            for (auto& g : v->layoutGuides()) items.emplace(g->layoutSerial(), g.get());
            for (auto& s : v->subviews()) collect(s.get());
        };
        collect(&root_);
        std::unordered_set<LayoutConstraint*> seen;
        std::unordered_set<std::uint64_t>& need = gathered_.need;
        std::vector<LayoutItem*> between;
        std::unordered_map<LayoutConstraint*, int> order;
        for (auto& [serial, item] : items) {
            for (auto& c : item->constraintsReferencing()) {
                if (!c->isActive() || !seen.insert(c.get()).second) continue;
                LayoutItem* a = c->firstItem();
                LayoutItem* b = c->secondItem();
                bool wantsSecond = c->secondAttribute() != LayoutAttribute::notAnAttribute;
                if (!a || !items.count(a->layoutSerial())) continue;
                if (wantsSecond && (!b || !items.count(b->layoutSerial()))) continue;
                gathered_.effective.push_back(c.get());
                // Every item between the two ends takes part: its offset is part of the relation.
                auto [pa, pb] = pathsBetween(a, wantsSecond ? b : nullptr, root_);
                std::uint64_t key = 1469598103934665603ull;
                for (auto* path : {&pa, &pb}) {
                    for (LayoutItem* i : *path) {
                        between.push_back(i);
                        key = (key ^ i->layoutSerial()) * 1099511628211ull;
                    }
                    key = (key ^ 0xff) * 1099511628211ull;
                }
                need.insert(a->layoutSerial());
                if (wantsSecond) need.insert(b->layoutSerial());
                gathered_.paths[c->serial()] = key;
                // How deep the two ends meet: the item the path of `a` stops below.
                int depth = 0;
                for (LayoutItem* i = pa.empty() ? a : parentItem(pa.back(), root_); i; i = parentItem(i, root_)) ++depth;
                order[c.get()] = wantsSecond ? depth : -1;
            }
        }
        // A guide's position comes from its view, so the view takes part too.
        for (auto& [serial, item] : items)
            if (need.count(serial) && item->owningView() != item) need.insert(item->owningView()->layoutSerial());
        // A view that lies between the ends of a constraint but has no constraint of its own
        // stays where its frame puts it, as it would outside the solver.
        for (LayoutItem* i : between)
            if (need.insert(i->layoutSerial()).second) gathered_.fixed.insert(i->layoutSerial());
        // Into the solver in a fixed order: sizes given as constants first, so the relations that
        // follow find them settled; then from the outside in (by how deep a relation's two ends
        // meet), so where required constraints conflict, the inner one is left out and a
        // container keeps the size its own container gives it; then in the order the constraints
        // were made. A list of rows added this way keeps the tableau sparse; in the order of a
        // hash it took several times the pivots.
        std::stable_sort(gathered_.effective.begin(), gathered_.effective.end(), [&order](LayoutConstraint* a, LayoutConstraint* b) {
            const int da = order[a], db = order[b];
            if (da != db) return da < db;
            return a->serial() < b->serial();
        });
        for (auto* c : gathered_.effective) gathered_.current.insert(c->serial());
        gathered_.epoch = LayoutItem::structureEpoch();
        gathered_.valid = true;
    }
    const std::vector<View*>& views = gathered_.views;
    const std::vector<LayoutConstraint*>& effective = gathered_.effective;
    const std::unordered_set<std::uint64_t>& need = gathered_.need;
    const std::unordered_set<std::uint64_t>& current = gathered_.current;

    auto inSolver = [&](const View* v) { return v && need.count(v->layoutSerial()) != 0; };

    // 3. Engine-made constraints.
    // Called for every view on every pass: the terms stay on the stack until a constraint is made.
    auto setAuto = [&](std::uint64_t serial, int kind, std::initializer_list<LinearTerm> terms, SolverRelation rel,
                       double strength, double constant) {
        auto key = std::make_pair(serial, kind);
        auto it = auto_.find(key);
        if (it != auto_.end()) {
            it->second.pass = passCount_;
            if (it->second.constant == constant && it->second.strength == strength)
                return;
            // A moved pin or guide: the same constraint with another constant, updated in place.
            // An intrinsic size still goes out and back in: hugging and compression resistance
            // often tie with other preferences of the same priority, and where the optimum is not
            // unique a constant moved in place settles on another of the equally good layouts
            // than the one the screens were built against.
            const bool intrinsic = kind >= hugWidth && kind <= resistHeight;
            if (!intrinsic && it->second.id && it->second.strength == strength) {
                auto moved = solver_.setConstant(it->second.id, -constant);
                if (moved) {
                    it->second.constant = constant;
                    return;
                }
                if (moved.error() == LinearSolver::Error::internal) needsRebuild_ = true;
            }
            if (it->second.id) (void)solver_.removeConstraint(it->second.id);
            auto_.erase(it);
        }
        auto id = solver_.addConstraint(LinearExpression{std::vector<LinearTerm>(terms), -constant}, rel, strength);
        if (!id && id.error() == LinearSolver::Error::unsatisfiable && strength >= LinearSolver::kRequired)
            needsRebuild_ = true;
        auto_[key] = AutoEntry{id ? *id : 0, constant, strength, passCount_};
    };

    for (View* v : views) {
        if (!inSolver(v)) continue;
        Vars& vv = varsFor(v);
        const std::uint64_t s = v->layoutSerial();
        if (v == &root_ || v->translatesAutoresizingMaskIntoConstraints() || gathered_.fixed.count(s)) {
            // A view placed by its frame: pin it where its frame puts it in its superview.
            v->pinnedByLayout_ = true;
            Rect f = v == &root_ ? Rect{0, 0, v->bounds().width(), v->bounds().height()}
                                 : Rect{Point{v->center().x - v->bounds().width() / 2, v->center().y - v->bounds().height() / 2},
                                        v->bounds().size};
            setAuto(s, pinLeft, {{vv.left, 1}}, SolverRelation::equal, LinearSolver::kRequired, f.x());
            setAuto(s, pinTop, {{vv.top, 1}}, SolverRelation::equal, LinearSolver::kRequired, f.y());
            setAuto(s, pinWidth, {{vv.width, 1}}, SolverRelation::equal, LinearSolver::kRequired, f.width());
            setAuto(s, pinHeight, {{vv.height, 1}}, SolverRelation::equal, LinearSolver::kRequired, f.height());
        } else {
            Size ic = v->intrinsicContentSize();
            if (ic.width >= 0) {
                setAuto(s, hugWidth, {{vv.width, 1}}, SolverRelation::lessOrEqual,
                        strengthFor(v->contentHuggingPriority(LayoutAxis::horizontal)), ic.width);
                setAuto(s, resistWidth, {{vv.width, 1}}, SolverRelation::greaterOrEqual,
                        strengthFor(v->contentCompressionResistancePriority(LayoutAxis::horizontal)), ic.width);
            }
            if (ic.height >= 0) {
                setAuto(s, hugHeight, {{vv.height, 1}}, SolverRelation::lessOrEqual,
                        strengthFor(v->contentHuggingPriority(LayoutAxis::vertical)), ic.height);
                setAuto(s, resistHeight, {{vv.height, 1}}, SolverRelation::greaterOrEqual,
                        strengthFor(v->contentCompressionResistancePriority(LayoutAxis::vertical)), ic.height);
            }
            // Sizes are never negative.
            setAuto(s, 15, {{vv.width, 1}}, SolverRelation::greaterOrEqual, LinearSolver::kRequired, 0);
            setAuto(s, 14, {{vv.height, 1}}, SolverRelation::greaterOrEqual, LinearSolver::kRequired, 0);
        }
        for (auto& g : v->layoutGuides()) {
            if (!need.count(g->layoutSerial())) continue;
            Vars& gv = varsFor(g.get());
            const std::uint64_t gs = g->layoutSerial();
            switch (g->kind()) {
            case LayoutGuideKind::safeArea:
            case LayoutGuideKind::frame: {
                EdgeInsets in = g->kind() == LayoutGuideKind::safeArea ? v->safeAreaInsets() : EdgeInsets{};
                setAuto(gs, guideLeft, {{gv.left, 1}}, SolverRelation::equal, LinearSolver::kRequired, in.left);
                setAuto(gs, guideTop, {{gv.top, 1}}, SolverRelation::equal, LinearSolver::kRequired, in.top);
                setAuto(gs, guideWidth, {{gv.width, 1}, {vv.width, -1}}, SolverRelation::equal, LinearSolver::kRequired,
                        -(in.left + in.right));
                setAuto(gs, guideHeight, {{gv.height, 1}, {vv.height, -1}}, SolverRelation::equal, LinearSolver::kRequired,
                        -(in.top + in.bottom));
                break;
            }
            case LayoutGuideKind::content:
                // The content starts at the view's origin; its size is what the constraints make it.
                setAuto(gs, guideLeft, {{gv.left, 1}}, SolverRelation::equal, LinearSolver::kRequired, 0);
                setAuto(gs, guideTop, {{gv.top, 1}}, SolverRelation::equal, LinearSolver::kRequired, 0);
                setAuto(gs, guideWidth, {{gv.width, 1}}, SolverRelation::greaterOrEqual, LinearSolver::kRequired, 0);
                setAuto(gs, guideHeight, {{gv.height, 1}}, SolverRelation::greaterOrEqual, LinearSolver::kRequired, 0);
                break;
            case LayoutGuideKind::custom:
                setAuto(gs, guideWidth, {{gv.width, 1}}, SolverRelation::greaterOrEqual, LinearSolver::kRequired, 0);
                setAuto(gs, guideHeight, {{gv.height, 1}}, SolverRelation::greaterOrEqual, LinearSolver::kRequired, 0);
                break;
            }
        }
    }
    std::vector<LinearSolver::ConstraintId> gone;
    for (auto it = auto_.begin(); it != auto_.end();) {
        if (it->second.pass != passCount_) {
            if (it->second.id) gone.push_back(it->second.id);
            it = auto_.erase(it);
        } else {
            ++it;
        }
    }
    removeNewestFirst(gone);

    // 4. The app's constraints: drop the gone, re-add the changed, add the new.
    std::vector<LinearSolver::ConstraintId> leaving;
    // A constraint that left the tree or was deactivated starts afresh when it comes back.
    for (auto it = failed_.begin(); it != failed_.end();)
        it = current.count(it->first) ? std::next(it) : failed_.erase(it);
    for (auto it = user_.begin(); it != user_.end();) {
        auto c = it->second.constraint.lock();
        const auto path = gathered_.paths.find(it->first);
        const bool samePath = path != gathered_.paths.end() && path->second == it->second.path;
        if (c && current.count(it->first) && samePath && c->revision() != it->second.revision &&
            c->priority() == it->second.priority) {
            // Only the constant changed: the solver moves it in place. A required constant that
            // cannot hold is taken out below and goes the way of any failed constraint.
            auto moved = solver_.setConstant(it->second.id, -c->constant());
            if (moved) {
                it->second.revision = c->revision();
                ++it;
                continue;
            }
            if (moved.error() == LinearSolver::Error::internal) needsRebuild_ = true;
        }
        if (!current.count(it->first) || !c || !samePath || c->revision() != it->second.revision) {
            if (it->second.id) leaving.push_back(it->second.id);
            it = user_.erase(it);
        } else {
            ++it;
        }
    }
    removeNewestFirst(leaving);
    for (auto* c : effective) {
        if (user_.count(c->serial())) continue;
        if (auto f = failed_.find(c->serial()); f != failed_.end()) {
            if (f->second.revision == c->revision() && (rebuilding_ || f->second.frames == signatureOf(*c))) continue;
            failed_.erase(f);
        }
        const bool wantsSecond = c->secondAttribute() != LayoutAttribute::notAnAttribute;
        auto [pa, pb] = pathsBetween(c->firstItem(), wantsSecond ? c->secondItem() : nullptr, root_);
        LinearExpression e = itemExpression(c->firstItem(), pa, c->firstAttribute(), 1.0);
        if (wantsSecond) append(e, itemExpression(c->secondItem(), pb, c->secondAttribute(), -c->multiplier()));
        e.constant -= c->constant();
        auto id = solver_.addConstraint(e, toSolver(c->relation()), strengthFor(c->priority()));
        if (!id) {
            failed_[c->serial()] = Failed{c->weak_from_this(), c->revision(), {}};
            failedNow_.push_back(c->serial());
            // Solved afresh without it, the layout is the one a first solve would give; the
            // tableau the failure left could sit at another of the equally good solutions.
            needsRebuild_ = true;
            if (!c->reported_) {
                c->reported_ = true;
                Log::line("[Layout] Unable to satisfy constraint " + c->debugDescription() +
                          "; breaking it and carrying on");
            }
            continue;
        }
        user_[c->serial()] = UserEntry{c->weak_from_this(), *id, c->revision(), c->priority(), gathered_.paths[c->serial()]};
    }

    // Items that left the solver (their views left the tree or lost their constraints) give
    // back their variables; should they come back, they start afresh.
    for (auto it = vars_.begin(); it != vars_.end();) {
        if (need.count(it->first)) {
            ++it;
            continue;
        }
        for (SolverVariable v : {it->second.left, it->second.top, it->second.width, it->second.height})
            solver_.releaseVariable(v);
        it = vars_.erase(it);
    }

    // 5. Read the solution back into frames; not when a rebuild follows (it gives the frames).
    if (needsRebuild_ && !rebuilding_) return false;
    solver_.updateVariables();
    bool changed = false;
    for (View* v : views) {
        if (!inSolver(v)) continue;
        Vars& vv = varsFor(v);
        for (auto& g : v->layoutGuides()) {
            if (!need.count(g->layoutSerial())) continue;
            Vars& gv = varsFor(g.get());
            g->layoutFrame_ = Rect{clean(solver_.value(gv.left)), clean(solver_.value(gv.top)),
                                   clean(solver_.value(gv.width)), clean(solver_.value(gv.height))};
        }
        if (v == &root_ || v->translatesAutoresizingMaskIntoConstraints() || gathered_.fixed.count(v->layoutSerial())) continue;
        Size size{std::max(0.0, clean(solver_.value(vv.width))), std::max(0.0, clean(solver_.value(vv.height)))};
        Point c{clean(solver_.value(vv.left)) + size.width / 2, clean(solver_.value(vv.top)) + size.height / 2};
        if (!(size == v->bounds().size)) {
            Rect b = v->bounds();
            b.size = size;
            v->setBounds(b);
            changed = true;
        }
        if (!(c == v->center())) {
            v->setCenter(c);
            changed = true;
        }
    }
    return changed;
}

} // namespace platform
