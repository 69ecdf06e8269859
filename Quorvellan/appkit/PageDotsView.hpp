#pragma once
// The dashboard's page indicator: one dot per page of the main pager, the current one white and a
// little larger, the others faint. It ignores touches. Main thread.
#include "platform/ui/StackView.hpp"
#include "platform/ui/View.hpp"

#include <memory>
#include <vector>

namespace quorvellan {

class PageDotsView : public platform::View {
public:
    static constexpr double kDotSize = 8;
    static constexpr double kSpacing = 5;
    static constexpr double kCurrentScale = 1.18;
    static constexpr double kOtherAlpha = 0.26;

    // Make with platform::View::make<PageDotsView>(pageCount).
    explicit PageDotsView(int pageCount);

    int pageCount() const { return pageCount_; }
    int currentPage() const { return currentPage_; }
    // Clamps to 0...pageCount-1; false (and nothing restyled) when that page is current already.
    bool setCurrentPage(int page);
    double dotSize() const { return kDotSize; }
    platform::StackView& stack() { return *stack_; }
    const std::vector<platform::ViewPtr>& dots() const { return dots_; }
    // Current dot white at scale 1.18, the others white at alpha 0.26, unscaled; no animation.
    void restyleDots();

    void didMake() override;

private:
    int pageCount_;
    int currentPage_ = 0;
    std::shared_ptr<platform::StackView> stack_;
    std::vector<platform::ViewPtr> dots_;
};

} // namespace quorvellan
