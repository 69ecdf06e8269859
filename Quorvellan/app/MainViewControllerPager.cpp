// The dashboard pager: five full-screen pages swiped sideways, the page dots under them, and the
// recovery button floating over them. A page the user settles on is rendered from the stored state
// and reported to analytics; programmatic moves (snaps) never render or report.
#include "Quorvellan/app/MainViewController.hpp"

#include "platform/graphics/Color.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using platform::Color;
using platform::LayoutConstraint;

// Builds the pager, the dots pill and the recovery button. Pages sit side by side in a stack that
// is pinned to the scroller's content guide, and each page is sized to the frame guide. The
// content is therefore kPageCount screens wide, and paging stops on whole pages.
void MainViewController::buildPagerInterface() {
    auto root = view();
    pager_ = platform::View::make<PagerScrollView>();
    // The weak capture keeps the pager's callback from owning the controller. Every layout pass of
    // the pager reaches alignPagerAfterWidthChange, which decides whether a re-snap is needed.
    pager_->onLayoutSubviews = [weak = weakSelf()] {
        if (auto s = weak.lock()) s->alignPagerAfterWidthChange();
    };
    pager_->setPagingEnabled(true);
    pager_->setAccessibilityIdentifier("modes.pager");
    pager_->showsHorizontalScrollIndicator = false;
    pager_->showsVerticalScrollIndicator = false;
    pager_->bounces = false;
    pager_->alwaysBounceVertical = false;
    pager_->directionalLockEnabled = true;
    // With no automatic inset, content offset x equals page index times bounds width, which is
    // exactly what snapPager computes and what pageAt is given.
    pager_->contentInsetAdjustmentBehavior = platform::ContentInsetAdjustmentBehavior::never;
    // The controller is also the delegate of the pair panel and nearby list scrollers, so each
    // delegate method below first checks which scroll view is calling.
    pager_->setDelegate(std::static_pointer_cast<platform::ScrollViewDelegate>(self()));
    pager_->setTranslatesAutoresizingMaskIntoConstraints(false);
    root->addSubview(pager_);

    pagerStack_ = platform::View::make<platform::StackView>();
    pagerStack_->setAxis(platform::LayoutAxis::horizontal);
    pagerStack_->setAlignment(platform::StackAlignment::fill);
    pagerStack_->setDistribution(platform::StackDistribution::fill);
    pagerStack_->setSpacing(0);
    pagerStack_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pager_->addSubview(pagerStack_);

    // Pages are made in DashboardPage order, so index i in pages_, in the stack and in the dots
    // all means DashboardPage(i). Without a dashboard surface a plain ModeView takes the slot.
    for (int i = 0; i < kPageCount; ++i) {
        // The preferences page is the controller's own; the others come from the dashboard.
        platform::ViewPtr page = DashboardPage(i) == DashboardPage::preferences ? preferencesView()
                                 : env_.surfaces.dashboard
                                     ? env_.surfaces.dashboard->pageView(DashboardPage(i), constraints_)
                                     : platform::View::make<ModeView>();
        pagerStack_->addArrangedSubview(page);
        // Width and height equal to the frame guide make each page exactly one visible screen.
        LayoutConstraint::activate({
            page->widthAnchor().constraintEqualTo(pager_->frameLayoutGuide().widthAnchor()),
            page->heightAnchor().constraintEqualTo(pager_->frameLayoutGuide().heightAnchor()),
        });
        pages_.push_back(page);
    }
    for (int i = 0; i < kPageCount; ++i) pages_[i]->setAccessibilityIdentifier(std::string("mode.") + dashboardPageName(i));

    pageDotsView_ = platform::View::make<PageDotsView>(kPageCount);
    pageDotsView_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pageIndicatorContainer_ = platform::View::make();
    pageIndicatorContainer_->setBackgroundColor(Color::rgba(0, 0, 0, 0.46));
    pageIndicatorContainer_->layer().cornerRadius = 13;
    pageIndicatorContainer_->setClipsToBounds(true);
    pageIndicatorContainer_->setTranslatesAutoresizingMaskIntoConstraints(false);
    pageIndicatorContainer_->addSubview(pageDotsView_);
    root->addSubview(pageIndicatorContainer_);

    connectionRecoveryButton_ = platform::View::make<platform::Button>(platform::ButtonType::system);
    connectionRecoveryButton_->setTitle("CONNECTION LOST");
    connectionRecoveryButton_->setTitleColor(Color::whiteColor());
    connectionRecoveryButton_->titleLabel().setFont(platform::Font::system(11, platform::FontWeight::heavy));
    connectionRecoveryButton_->setBackgroundColor(Color::fromHex("#8a1a1d"));
    connectionRecoveryButton_->layer().cornerRadius = 7;
    connectionRecoveryButton_->setContentEdgeInsets({0, 12, 0, 12});
    connectionRecoveryButton_->setHidden(true);
    connectionRecoveryButton_->setTranslatesAutoresizingMaskIntoConstraints(false);
    connectionRecoveryButton_->addTarget(platform::ControlEvent::touchUpInside, [weak = weakSelf()] {
        if (auto s = weak.lock()) s->connectionRecoveryTapped();
    });
    root->addSubview(connectionRecoveryButton_);

    // The dots row is kPageCount dots plus one gap fewer. With five pages, dot size 8 and spacing
    // 6 it is 5*8 + 4*6 = 64, which fits the 70-wide pill. std::max keeps a zero page count from
    // giving minus one gap.
    const double dotsWidth = pageDotsView_->dotSize() * kPageCount +
                             pageDotsView_->stack().spacing() * std::max(kPageCount - 1, 0);
    // These three are kept in constraints_ as well as activated, so they stay reachable after
    // building.
    constraints_.pageIndicatorBottomConstraint = pageIndicatorContainer_->bottomAnchor().constraintEqualTo(root->bottomAnchor(), -8);
    constraints_.pageIndicatorCenterXConstraint = pageIndicatorContainer_->centerXAnchor().constraintEqualTo(root->centerXAnchor());
    constraints_.pageDotsWidthConstraint = pageDotsView_->widthAnchor().constraintEqualToConstant(dotsWidth);
    auto& safe = root->safeAreaLayoutGuide();
    // The stack's height is tied to the frame guide, so there is no vertical content and the pager
    // only moves sideways.
    LayoutConstraint::activate({
        pager_->leadingAnchor().constraintEqualTo(root->leadingAnchor()),
        pager_->trailingAnchor().constraintEqualTo(root->trailingAnchor()),
        pager_->topAnchor().constraintEqualTo(root->topAnchor()),
        pager_->bottomAnchor().constraintEqualTo(root->bottomAnchor()),
        pagerStack_->leadingAnchor().constraintEqualTo(pager_->contentLayoutGuide().leadingAnchor()),
        pagerStack_->trailingAnchor().constraintEqualTo(pager_->contentLayoutGuide().trailingAnchor()),
        pagerStack_->topAnchor().constraintEqualTo(pager_->contentLayoutGuide().topAnchor()),
        pagerStack_->bottomAnchor().constraintEqualTo(pager_->contentLayoutGuide().bottomAnchor()),
        pagerStack_->heightAnchor().constraintEqualTo(pager_->frameLayoutGuide().heightAnchor()),
        constraints_.pageIndicatorBottomConstraint,
        constraints_.pageIndicatorCenterXConstraint,
        pageIndicatorContainer_->widthAnchor().constraintEqualToConstant(70),
        pageIndicatorContainer_->heightAnchor().constraintEqualToConstant(26),
        pageDotsView_->centerXAnchor().constraintEqualTo(pageIndicatorContainer_->centerXAnchor()),
        pageDotsView_->centerYAnchor().constraintEqualTo(pageIndicatorContainer_->centerYAnchor()),
        constraints_.pageDotsWidthConstraint,
        pageDotsView_->heightAnchor().constraintEqualToConstant(10),
        connectionRecoveryButton_->topAnchor().constraintEqualTo(safe.topAnchor(), 8),
        connectionRecoveryButton_->trailingAnchor().constraintEqualTo(safe.trailingAnchor(), -10),
        connectionRecoveryButton_->heightAnchor().constraintEqualToConstant(30),
    });
}

// Moves the pager without animation to a page clamped by pagerPosition_ and sets the dots
// directly. Updating the dots here rather than through updatePageIndicator is why a snap neither
// renders nor logs. A zero width, which is the case before the first layout, makes it a no-op.
void MainViewController::snapPager(int page) {
    if (!pager_) return;
    const double width = pager_->bounds().size.width;
    if (width <= 0) return;
    const int clamped = pagerPosition_.clamp(page);
    const double x = clamped * width;
    const auto offset = pager_->contentOffset();
    // Example: width 390 and page 2 give x 780; an offset of 779.8 is within 0.5, so the offset is
    // not rewritten. A stray vertical offset is reset to 0 along with x.
    if (std::abs(offset.x - x) > 0.5 || std::abs(offset.y) > 0.5) pager_->setContentOffset({x, 0}, false);
    pageDotsView_->setCurrentPage(clamped);
    pageDotsView_->restyleDots();
}

// Returns 0 until the pager exists; otherwise the page comes from pagerPosition_ for the current
// offset and width.
int MainViewController::visibleModeIndex() const {
    if (!pager_) return 0;
    return pagerPosition_.pageAt(pager_->contentOffset().x, pager_->bounds().size.width);
}

// Acts only for the pager, only once it has a width, and not while pagerPosition_ holds a page.
// Rendering and logging happen only on calls where setCurrentPage returns true.
void MainViewController::updatePageIndicator(platform::ScrollView& scrollView) {
    if (&scrollView != pager_.get()) return;
    const double width = pager_->bounds().size.width;
    if (width <= 0 || pagerPosition_.heldPage()) return;
    const int page = pagerPosition_.pageAt(pager_->contentOffset().x, width);
    if (!pageDotsView_->setCurrentPage(page)) return;
    // Rendering needs both a stored state and a dashboard surface. The system page also needs
    // system data in that state, and the clock and deck pages render nothing here.
    if (currentState_ && env_.surfaces.dashboard) {
        auto& dashboard = *env_.surfaces.dashboard;
        switch (DashboardPage(page)) {
        case DashboardPage::music: dashboard.renderMusic(currentState_->music); break;
        case DashboardPage::system:
            if (currentState_->system) dashboard.renderSystem(*currentState_->system);
            break;
        case DashboardPage::preferences: renderPreferences(); break;
        case DashboardPage::clock:
        case DashboardPage::deck: break;
        }
    }
    // The view is logged even when nothing could be rendered.
    logAnalytics("tolvaren_mode_viewed", {{"mode", dashboardPageName(page)}});
}

// Acts only when pagerPosition_ accepts the new width. A drag or deceleration in progress is left
// alone so the user's gesture is not overridden. The target is the held page if there is one,
// otherwise the page the dots show.
void MainViewController::alignPagerAfterWidthChange() {
    if (!pager_) return;
    if (!pagerPosition_.takeWidthChange(pager_->bounds().size.width)) return;
    if (pager_->isDragging() || pager_->isDecelerating()) return;
    snapPager(pagerPosition_.heldPage().value_or(pageDotsView_->currentPage()));
}

// Stores a page that updatePageIndicator will defer to; passing nullopt is forwarded unchanged.
void MainViewController::holdPagerPage(std::optional<int> page) {
    pagerPosition_.hold(page);
}

// The start of a user drag is reported to pagerPosition_ before the drag's scroll events arrive.
void MainViewController::scrollViewWillBeginDragging(platform::ScrollView& scrollView) {
    if (&scrollView != pager_.get()) return;
    pagerPosition_.userDragged();
}

// For the pager, only user-driven movement updates the page, so programmatic offset changes such
// as snaps do not render or log. Any other scroll view reaches updatePageIndicator, which acts
// only for the pager.
void MainViewController::scrollViewDidScroll(platform::ScrollView& scrollView) {
    if (&scrollView == pager_.get()) {
        if (pager_->isDragging() || pager_->isDecelerating()) updatePageIndicator(scrollView);
        return;
    }
    if (&scrollView == pairScrollView_.get()) return;
    if (&scrollView == nearbyListScrollView_.get()) {
        updateNearbyListAffordance();
        return;
    }
    updatePageIndicator(scrollView);
}

// The settle after a fling is the final update for that swipe.
void MainViewController::scrollViewDidEndDecelerating(platform::ScrollView& scrollView) { updatePageIndicator(scrollView); }

// An animated offset change ending also settles the page; calls from other scroll views stop at
// the pager check inside.
void MainViewController::scrollViewDidEndScrollingAnimation(platform::ScrollView& scrollView) {
    updatePageIndicator(scrollView);
}

} // namespace quorvellan
