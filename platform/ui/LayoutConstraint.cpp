/*
 * Implements constraints and the items they join. A constraint holds its two items only through
 * weak pointers, while each item it joins keeps it alive in its own list once it is active:
 * activation adds it to both lists, and deactivation or an item's destruction takes it out of
 * them. A change of constant or priority bumps the revision and clears the unsatisfiable report,
 * so the engine re-reads the constraint and logs it again should it fail. It also marks the views
 * at both ends, their superviews and the root for layout.
 */
#include "platform/ui/LayoutConstraint.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/ui/View.hpp"

#include <cxxabi.h>

#include <cstdlib>
#include <typeinfo>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <sstream>

namespace platform {
namespace {
// One counter serves items and constraints alike, so serials increase in order of creation and
// never repeat. Starting at 1 means no item or constraint that was made keeps the default serial
// 0.
std::atomic<std::uint64_t> nextSerial{1};

const char* attributeName(LayoutAttribute a) {
    switch (a) {
    case LayoutAttribute::notAnAttribute: return "none";
    case LayoutAttribute::left: return "left";
    case LayoutAttribute::right: return "right";
    case LayoutAttribute::top: return "top";
    case LayoutAttribute::bottom: return "bottom";
    case LayoutAttribute::leading: return "leading";
    case LayoutAttribute::trailing: return "trailing";
    case LayoutAttribute::width: return "width";
    case LayoutAttribute::height: return "height";
    case LayoutAttribute::centerX: return "centerX";
    case LayoutAttribute::centerY: return "centerY";
    }
    return "?";
}
// Falls back to the raw mangled name when demangling fails. The demangled buffer is malloc'ed by
// the runtime, hence std::free.
std::string typeName(const LayoutItem& item) {
    const char* raw = typeid(item).name();
    int status = 0;
    char* demangled = abi::__cxa_demangle(raw, nullptr, nullptr, &status);
    std::string name = status == 0 && demangled ? demangled : raw;
    std::free(demangled);
    return name;
}

// weak_from_this() is empty until a shared_ptr owns the item, which is not yet the case inside
// the view's own constructor: a constraint made there would hold nothing and never take part.
void reportUnowned(LayoutItem* item) {
    // A null item, or one already owned by a shared_ptr, needs no report.
    if (!item || !item->weak_from_this().expired()) return;
    Log::line("[Layout] A constraint on " + typeName(*item) + " (" + item->layoutDebugName() +
              ") was made before the view is owned, inside its constructor: it refers to nothing and "
              "never holds; make it in didMake() or later");
}
} // namespace

LayoutItem::LayoutItem() : serial_(nextSerial++) {}

LayoutItem::~LayoutItem() {
    // The constraints this item joined cannot hold any more; the other side forgets them too.
    structureChanged();
    // The local list keeps each constraint alive while the loop erases it from the other item's
    // list, which may hold its last reference. This item's own weak pointer no longer locks during
    // destruction, so only the other end is touched.
    auto list = std::move(constraints_);
    for (auto& c : list) {
        c->active_ = false;
        for (auto* w : {&c->first_, &c->second_}) {
            if (auto other = w->lock()) {
                auto& v = other->constraints_;
                v.erase(std::remove(v.begin(), v.end(), c), v.end());
            }
        }
    }
}

ConstraintPtr LayoutConstraint::make(LayoutItem* first, LayoutAttribute a1, LayoutRelation rel, LayoutItem* second,
                                     LayoutAttribute a2, double multiplier, double constant) {
    reportUnowned(first);
    // A constraint from an item to itself is reported once.
    if (second != first) reportUnowned(second);
    auto c = std::shared_ptr<LayoutConstraint>(new LayoutConstraint());
    if (first) c->first_ = first->weak_from_this();
    if (second) c->second_ = second->weak_from_this();
    c->firstAttribute_ = a1;
    // Without a second item, a2 is ignored and the constraint compares against the constant alone.
    c->secondAttribute_ = second ? a2 : LayoutAttribute::notAnAttribute;
    c->relation_ = rel;
    c->multiplier_ = multiplier;
    c->constant_ = constant;
    // The engine breaks ties between constraints by this serial, so constraints made earlier enter
    // the solver first.
    c->serial_ = nextSerial++;
    return c;
}

LayoutConstraint::~LayoutConstraint() = default;

LayoutItem* LayoutConstraint::firstItem() const { return first_.lock().get(); }
LayoutItem* LayoutConstraint::secondItem() const { return second_.lock().get(); }

void LayoutConstraint::setConstant(double c) {
    // An unchanged constant leaves the revision alone, so the engine does not re-add the
    // constraint.
    if (c == constant_) return;
    constant_ = c;
    ++revision_;
    reported_ = false;
    if (active_) markLayoutNeeded();
}

void LayoutConstraint::setPriority(float p) {
    // For example, 0 becomes 1 and 2000 becomes 1000.
    p = std::clamp(p, 1.0f, LayoutPriority::required);
    if (p == priority_) return;
    priority_ = p;
    ++revision_;
    reported_ = false;
    if (active_) markLayoutNeeded();
}

void LayoutConstraint::markLayoutNeeded() {
    for (auto* w : {&first_, &second_}) {
        if (auto item = w->lock()) {
            if (View* v = item->owningView()) {
                v->setNeedsLayout();
                if (v->superview()) v->superview()->setNeedsLayout();
                v->rootView()->needsSolve_ = true;
            }
        }
    }
}

void LayoutConstraint::setActive(bool active) {
    if (active == active_) return;
    LayoutItem::structureChanged();
    auto first = first_.lock();
    auto second = second_.lock();
    auto self = shared_from_this();
    if (active) {
        // Activation quietly does nothing when an end it needs has died; active_ stays false.
        if (!first) return;
        if (secondAttribute_ != LayoutAttribute::notAnAttribute && !second) return;
        active_ = true;
        first->constraints_.push_back(self);
        // A constraint from an item to itself is listed once, not twice.
        if (second && second != first) second->constraints_.push_back(self);
        markLayoutNeeded();
    } else {
        // The ends still resolve here, so their views get the layout pass that drops the
        // constraint.
        markLayoutNeeded();
        active_ = false;
        for (auto& item : {first, second}) {
            if (!item) continue;
            auto& v = item->constraints_;
            // When both ends are the same item, the second erase finds nothing.
            v.erase(std::remove(v.begin(), v.end(), self), v.end());
        }
    }
}

void LayoutConstraint::activate(const std::vector<ConstraintPtr>& list) {
    for (auto& c : list)
        if (c) c->setActive(true);
}

void LayoutConstraint::deactivate(const std::vector<ConstraintPtr>& list) {
    for (auto& c : list)
        if (c) c->setActive(false);
}

// Reads like "a.width == 2*b.width + 8 @750 'id'". A multiplier of 1, a zero constant and a
// required priority are left out, and a constant of -8 prints as " - 8".
std::string LayoutConstraint::debugDescription() const {
    std::ostringstream s;
    auto name = [](const std::weak_ptr<LayoutItem>& w) {
        auto p = w.lock();
        return p ? p->layoutDebugName() : std::string("(gone)");
    };
    s << name(first_) << "." << attributeName(firstAttribute_) << " "
      << (relation_ == LayoutRelation::equal ? "==" : relation_ == LayoutRelation::lessThanOrEqual ? "<=" : ">=") << " ";
    if (secondAttribute_ != LayoutAttribute::notAnAttribute) {
        if (multiplier_ != 1) s << multiplier_ << "*";
        s << name(second_) << "." << attributeName(secondAttribute_);
        if (constant_ != 0) s << (constant_ > 0 ? " + " : " - ") << std::abs(constant_);
    } else {
        s << constant_;
    }
    if (priority_ < LayoutPriority::required) s << " @" << priority_;
    if (!identifier_.empty()) s << " '" << identifier_ << "'";
    return s.str();
}

ConstraintPtr LayoutAnchorBase::make(LayoutRelation rel, const LayoutAnchorBase* other, double multiplier,
                                     double constant) const {
    // A null other yields a constraint against the constant alone.
    return LayoutConstraint::make(item_, attribute_, rel, other ? other->item_ : nullptr,
                                  other ? other->attribute_ : LayoutAttribute::notAnAttribute, multiplier, constant);
}

} // namespace platform
