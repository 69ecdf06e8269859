/*
 * StackView lays out its arranged subviews along one axis by building layout constraints in
 * updateConstraints. Each pass deactivates the previous set (made_) and removes the gap guides
 * (gaps_), then rebuilds from the visible arranged views. The mutators keep arranged_ ordered and
 * free of duplicates, make each view a subview and then call rebuild, so changes to membership,
 * spacing and hiddenness all lead to that one rebuild. The distribution sets sizes and gaps along
 * the axis; the alignment pins edges or centres across it.
 */
#include "platform/ui/StackView.hpp"

#include <algorithm>

namespace platform {

StackView::StackView(const std::vector<ViewPtr>& arranged) : arranged_(arranged) {}

void StackView::didMake() {
    View::didMake();
    // The constructor stored views without making them subviews, so each is re-added through
    // addArrangedSubview to get the same setup as a later add.
    auto initial = std::move(arranged_);
    arranged_.clear();
    for (auto& v : initial) addArrangedSubview(v);
}

void StackView::addArrangedSubview(const ViewPtr& v) { insertArrangedSubview(v, arranged_.size()); }

void StackView::insertArrangedSubview(const ViewPtr& v, std::size_t index) {
    if (!v) return;
    // An already arranged view is moved rather than duplicated: arranged [A,B,C], insert A at 2
    // erases it to [B,C], then inserts at min(2,2) giving [B,C,A]; an index past the end appends.
    auto it = std::find(arranged_.begin(), arranged_.end(), v);
    if (it != arranged_.end()) arranged_.erase(it);
    arranged_.insert(arranged_.begin() + std::min(index, arranged_.size()), v);
    v->setTranslatesAutoresizingMaskIntoConstraints(false);
    if (v->superview() != this) addSubview(v);
    rebuild();
}

// Only arrangement and custom spacing are dropped; the view stays a subview. A view that is not
// arranged changes nothing.
void StackView::removeArrangedSubview(const View* v) {
    auto it = std::find_if(arranged_.begin(), arranged_.end(), [&](auto& p) { return p.get() == v; });
    if (it == arranged_.end()) return;
    arranged_.erase(it);
    custom_.erase(v);
    rebuild();
}

void StackView::willRemoveSubview(View* v) {
    // A view taken out of the stack's subviews is no longer arranged either.
    removeArrangedSubview(v);
}

void StackView::setCustomSpacing(double s, const View* after) {
    // Setting an unchanged value returns early and skips the rebuild.
    if (auto it = custom_.find(after); it != custom_.end() && it->second == s) return;
    custom_[after] = s;
    rebuild();
}

double StackView::customSpacingAfter(const View* v) const {
    auto it = custom_.find(v);
    return it != custom_.end() ? it->second : spacing_;
}

// Hiding a subview that is not arranged needs no new layout.
void StackView::subviewHiddenDidChange(View* v) {
    if (std::any_of(arranged_.begin(), arranged_.end(), [&](auto& p) { return p.get() == v; })) rebuild();
}

void StackView::updateConstraints() {
    // Every pass starts from nothing, so constraints from a previous axis, distribution or set of
    // views never linger.
    LayoutConstraint::deactivate(made_);
    made_.clear();
    for (auto& g : gaps_) removeLayoutGuide(g.get());
    gaps_.clear();

    std::vector<View*> shown;
    // Hidden views take no part, and their neighbours close the gap over them.
    for (auto& v : arranged_)
        if (!v->isHidden() && v->superview() == this) shown.push_back(v.get());
    if (shown.empty()) return;

    // The a* attributes run along the axis and the c* attributes run across it.
    const bool h = axis_ == LayoutAxis::horizontal;
    const LayoutAttribute aLead = h ? LayoutAttribute::leading : LayoutAttribute::top;
    const LayoutAttribute aTrail = h ? LayoutAttribute::trailing : LayoutAttribute::bottom;
    const LayoutAttribute aMid = h ? LayoutAttribute::centerX : LayoutAttribute::centerY;
    const LayoutAttribute aSize = h ? LayoutAttribute::width : LayoutAttribute::height;
    const LayoutAttribute cLead = h ? LayoutAttribute::top : LayoutAttribute::leading;
    const LayoutAttribute cTrail = h ? LayoutAttribute::bottom : LayoutAttribute::trailing;
    const LayoutAttribute cMid = h ? LayoutAttribute::centerY : LayoutAttribute::centerX;
    const LayoutAttribute cSize = h ? LayoutAttribute::height : LayoutAttribute::width;
    // Each constraint is active at once, tagged "stack" and recorded in made_ so the next pass can
    // deactivate it.
    auto add = [&](LayoutItem* a, LayoutAttribute aa, LayoutRelation r, LayoutItem* b, LayoutAttribute ba,
                   double constant, float priority = LayoutPriority::required, double multiplier = 1) {
        auto c = LayoutConstraint::make(a, aa, r, b, ba, multiplier, constant);
        c->setPriority(priority);
        c->setIdentifier("stack");
        c->setActive(true);
        made_.push_back(c);
    };
    const auto EQ = LayoutRelation::equal, GE = LayoutRelation::greaterThanOrEqual, LE = LayoutRelation::lessThanOrEqual;

    // Along the axis: ends flush with the stack.
    add(shown.front(), aLead, EQ, this, aLead, 0);
    add(shown.back(), aTrail, EQ, this, aTrail, 0);

    double totalSpacing = 0;
    // Gaps follow every shown view but the last: three views with a custom 8 after the first and
    // the default 4 after the second give 12.
    for (std::size_t i = 0; i + 1 < shown.size(); ++i) totalSpacing += customSpacingAfter(shown[i]);

    StackDistribution dist = distribution_;
    double intrinsicSum = 0;
    std::vector<double> intrinsic;
    if (dist == StackDistribution::fillProportionally) {
        for (View* v : shown) {
            Size s = v->intrinsicContentSize();
            double d = std::max(0.0, h ? s.width : s.height);
            intrinsic.push_back(d);
            intrinsicSum += d;
        }
        // With no positive intrinsic size there is no share to divide, so the stack falls back to
        // fill instead of dividing by zero.
        if (intrinsicSum <= 0) dist = StackDistribution::fill;
    }

    for (std::size_t i = 0; i + 1 < shown.size(); ++i) {
        View* a = shown[i];
        View* b = shown[i + 1];
        double gap = customSpacingAfter(a);
        switch (dist) {
        case StackDistribution::fill:
        case StackDistribution::fillEqually:
        case StackDistribution::fillProportionally: add(b, aLead, EQ, a, aTrail, gap); break;
        case StackDistribution::equalSpacing:
        case StackDistribution::equalCentering: {
            // Gaps are guides of equal size between edges (equal spacing) or centres (equal centring).
            auto g = addLayoutGuide(LayoutGuideKind::custom, "stack.gap");
            gaps_.push_back(g);
            bool centres = dist == StackDistribution::equalCentering;
            add(g.get(), aLead, EQ, a, centres ? aMid : aTrail, 0);
            add(g.get(), aTrail, EQ, b, centres ? aMid : aLead, 0);
            // Besides the guide, b's leading edge stays at least the spacing past a's trailing
            // edge.
            add(b, aLead, GE, a, aTrail, gap);
            // Each later guide matches the first in size; for centring this is 999, so it gives
            // way to required constraints.
            if (gaps_.size() > 1)
                add(g.get(), aSize, EQ, gaps_.front().get(), aSize, 0,
                    centres ? 999.0f : LayoutPriority::required);
            break;
        }
        }
    }
    if (dist == StackDistribution::fillEqually) {
        for (std::size_t i = 1; i < shown.size(); ++i) add(shown[i], aSize, EQ, shown[0], aSize, 0);
    } else if (dist == StackDistribution::fillProportionally) {
        // Each view's share of the room left after spacing follows its intrinsic size.
        for (std::size_t i = 0; i < shown.size(); ++i) {
            // Intrinsic sizes 100 and 300 give m of 0.25 and 0.75; a 420 stack with 20 spacing
            // gives 0.25·420 − 0.25·20 = 100, and 300.
            double m = intrinsic[i] / intrinsicSum;
            add(shown[i], aSize, EQ, this, aSize, -m * totalSpacing, 999.0f, m);
        }
    }

    // Across the axis.
    for (View* v : shown) {
        switch (alignment_) {
        case StackAlignment::fill:
            add(v, cLead, EQ, this, cLead, 0);
            add(v, cTrail, EQ, this, cTrail, 0);
            break;
        case StackAlignment::leading:
            add(v, cLead, EQ, this, cLead, 0);
            add(v, cTrail, LE, this, cTrail, 0);
            break;
        case StackAlignment::center:
            add(v, cMid, EQ, this, cMid, 0);
            add(v, cLead, GE, this, cLead, 0);
            break;
        case StackAlignment::trailing:
            add(v, cTrail, EQ, this, cTrail, 0);
            add(v, cLead, GE, this, cLead, 0);
            break;
        }
    }
    // A zero size at fitting priority pulls the stack as small as the views' edge constraints
    // across the axis allow.
    if (alignment_ != StackAlignment::fill) {
        // Without a size of its own the stack hugs its tallest (widest) view across the axis.
        auto c = LayoutConstraint::make(this, cSize, EQ, nullptr, LayoutAttribute::notAnAttribute, 1, 0);
        c->setPriority(LayoutPriority::fittingSizeLevel);
        c->setIdentifier("stack.fit");
        c->setActive(true);
        made_.push_back(c);
    }
}

} // namespace platform
