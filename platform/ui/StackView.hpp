#pragma once
// A view that lines up its arranged subviews along an axis by making constraints for them:
// distribution along the axis, alignment across it, spacing (with custom spacing after a view).
// Hidden arranged views drop out of the line, as if removed, and come back when shown.
#include "platform/ui/View.hpp"

#include <map>
#include <vector>

namespace platform {

enum class StackDistribution { fill, fillEqually, fillProportionally, equalSpacing, equalCentering };
// leading = top for a horizontal stack's cross axis, trailing = bottom.
enum class StackAlignment { fill, leading, center, trailing };

class StackView : public View {
public:
    StackView() = default;
    // The views become arranged subviews once the stack is made (View::make): a view cannot take
    // subviews before it is owned.
    explicit StackView(const std::vector<ViewPtr>& arranged);

    const std::vector<ViewPtr>& arrangedSubviews() const { return arranged_; }
    void addArrangedSubview(const ViewPtr& v);
    void insertArrangedSubview(const ViewPtr& v, std::size_t index);
    // Stops arranging the view; it stays a subview (as on the phone) until removed from it.
    void removeArrangedSubview(const View* v);

    LayoutAxis axis() const { return axis_; }
    void setAxis(LayoutAxis a) {
        if (axis_ == a) return;
        axis_ = a, rebuild();
    }
    StackDistribution distribution() const { return distribution_; }
    void setDistribution(StackDistribution d) {
        if (distribution_ == d) return;
        distribution_ = d, rebuild();
    }
    StackAlignment alignment() const { return alignment_; }
    void setAlignment(StackAlignment a) {
        if (alignment_ == a) return;
        alignment_ = a, rebuild();
    }
    double spacing() const { return spacing_; }
    void setSpacing(double s) {
        if (spacing_ == s) return;
        spacing_ = s, rebuild();
    }
    void setCustomSpacing(double s, const View* after);
    // The spacing after a view (the custom value when one is set).
    double customSpacingAfter(const View* v) const;

    // The constraints the stack made, for inspection.
    const std::vector<ConstraintPtr>& stackConstraints() const { return made_; }
    void didMake() override;

protected:
    void updateConstraints() override;
    void subviewHiddenDidChange(View* v) override;
    void willRemoveSubview(View* v) override;

private:
    void rebuild() { setNeedsUpdateConstraints(); }
    std::vector<ViewPtr> arranged_;
    std::map<const View*, double> custom_;
    std::vector<ConstraintPtr> made_;
    std::vector<LayoutGuidePtr> gaps_;
    LayoutAxis axis_ = LayoutAxis::horizontal;
    StackDistribution distribution_ = StackDistribution::fill;
    StackAlignment alignment_ = StackAlignment::fill;
    double spacing_ = 0;
};

} // namespace platform
