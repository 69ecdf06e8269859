/*
 * Shows one round, fixed-size dot per page in a horizontal stack that is pinned to the view's
 * leading and trailing edges and centred vertically. The dots are built in didMake, after
 * construction, so the page count fixes how many exist; restyleDots only recolours and scales the
 * dots that are already there.
 */
#include "Quorvellan/appkit/PageDotsView.hpp"

#include <algorithm>

namespace quorvellan {

using platform::Color;
using platform::LayoutConstraint;

// A count below 1 becomes 1, so a count of 0 still gives one dot and setCurrentPage always has a
// valid range.
PageDotsView::PageDotsView(int pageCount) : pageCount_(std::max(pageCount, 1)) {}

void PageDotsView::didMake() {
    setUserInteractionEnabled(false);
    stack_ = View::make<platform::StackView>();
    stack_->setAxis(platform::LayoutAxis::horizontal);
    stack_->setAlignment(platform::StackAlignment::center);
    stack_->setDistribution(platform::StackDistribution::fill);
    stack_->setSpacing(kSpacing);
    stack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    addSubview(stack_);
    LayoutConstraint::activate({
        stack_->leadingAnchor().constraintEqualTo(leadingAnchor()),
        stack_->trailingAnchor().constraintEqualTo(trailingAnchor()),
        stack_->centerYAnchor().constraintEqualTo(centerYAnchor()),
    });
    for (int i = 0; i < pageCount_; ++i) {
        auto dot = View::make();
        // A radius of half the size makes each 8 by 8 dot a circle.
        dot->layer().cornerRadius = kDotSize * 0.5;
        dot->setTranslatesAutoresizingMaskIntoConstraints(false);
        LayoutConstraint::activate({
            dot->widthAnchor().constraintEqualToConstant(kDotSize),
            dot->heightAnchor().constraintEqualToConstant(kDotSize),
        });
        dots_.push_back(dot);
        stack_->addArrangedSubview(dot);
    }
    restyleDots();
}

bool PageDotsView::setCurrentPage(int page) {
    // With 3 pages, page 7 becomes 2 and -1 becomes 0; the false return lets callers skip work
    // when nothing moved.
    const int clamped = std::clamp(page, 0, pageCount_ - 1);
    if (clamped == currentPage_) return false;
    currentPage_ = clamped;
    restyleDots();
    return true;
}

void PageDotsView::restyleDots() {
    for (int i = 0; i < int(dots_.size()); ++i) {
        const bool current = i == currentPage_;
        dots_[i]->setBackgroundColor(current ? Color::whiteColor() : Color::white(1, kOtherAlpha));
        dots_[i]->setTransform(current ? platform::AffineTransform::scale(kCurrentScale, kCurrentScale)
                                       : platform::AffineTransform());
    }
}

} // namespace quorvellan
