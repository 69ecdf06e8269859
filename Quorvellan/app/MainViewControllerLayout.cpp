// The device-dependent constants of the main screen, given on every layout pass and safe-area change:
// the phone/tablet choice, side margins that add the safe-area insets (content clears a notch), the
// clock face's height, the music page's type and button sizes, and the pairing panel's heights.
// Setting a constant to the value it has is free (the solver sees no edit), so re-applying them on
// every pass costs little.
#include "Quorvellan/app/MainViewController.hpp"

#include <algorithm>

namespace quorvellan {

using platform::FontWeight;

namespace {

// Writes only when the constraint exists and its constant differs, so a pass that re-applies an
// unchanged value makes no edit; the comparison is exact, so any differing double counts as a
// change.
void setConstant(const platform::ConstraintPtr& c, double value) {
    if (c && c->constant() != value) c->setConstant(value);
}

} // namespace

// Before the view is loaded there are no bounds to measure, so only the interface idiom decides;
// once loaded, the current bounds go to the size-based overload.
bool MainViewController::usesTabletLayout() const {
    if (!isViewLoaded()) return traitCollection().userInterfaceIdiom == platform::UserInterfaceIdiom::pad;
    return usesTabletLayout(const_cast<MainViewController*>(this)->view()->bounds().size);
}

// A pad idiom is always tablet; otherwise the shorter side decides, so a 390 by 844 view (390 <
// 600) is phone and a 744 by 1133 view (744 >= 600) is tablet. viewWillTransitionToSize passes the
// incoming size here, before the bounds change.
bool MainViewController::usesTabletLayout(platform::Size size) const {
    if (traitCollection().userInterfaceIdiom == platform::UserInterfaceIdiom::pad) return true;
    return std::min(size.width, size.height) >= 600;
}

void MainViewController::applyLayoutConstants() {
    // The phone/tablet choice is made once per pass.
    const bool tablet = usesTabletLayout();
    // Before the notch-aware constants: a change of class swaps the preferences row's edge form.
    applyPreferencesSizes(tablet);
    // Runs before updateClockSafeAreaLayout, which owns the clock's vertical offset; this call
    // sets only its horizontal constants.
    updateNotchAwareLayout(tablet);
    // An optional callback: the deck grid's insets are zeroed only when one has been set.
    if (constraints_.zeroDeckGridInsets) constraints_.zeroDeckGridInsets();
    setConstant(constraints_.pageIndicatorBottomConstraint, -8);
    updateClockSafeAreaLayout(tablet);
    updateMusicSafeAreaLayout(tablet);
    updatePairHeaderLayout(tablet);
}

// New insets change the side margins and can change the nearby list's visible height, so the
// constants are re-applied before the scroll rail is recomputed.
void MainViewController::viewSafeAreaInsetsDidChange() {
    ViewController::viewSafeAreaInsetsDidChange();
    applyLayoutConstants();
    updateNearbyListAffordance();
}

// When appliesLayoutConstants_ is false, only the pager alignment runs: no constants, preview
// pages, deck grid invalidation or held-page snap.
void MainViewController::viewDidLayoutSubviews() {
    ViewController::viewDidLayoutSubviews();
    if (!appliesLayoutConstants_) {
        alignPagerAfterWidthChange();
        return;
    }
    applyLayoutConstants();
    if (pager_) applyPreviewPages(pager_->bounds().size.width);
    if (auto grid = constraints_.deckGrid.lock()) {
        const auto size = grid->bounds().size;
        // The deck grid is invalidated only when its bounds differ from the last size seen, so
        // passes that leave the grid's size alone do not invalidate it again.
        if (size != lastDeckCollectionSize_) {
            lastDeckCollectionSize_ = size;
            if (constraints_.invalidateDeckGridLayout) constraints_.invalidateDeckGridLayout();
        }
    }
    // A held page is re-snapped only once the pager has a nonzero width.
    if (const auto& held = pagerPosition_.heldPage(); held && pager_ && pager_->bounds().size.width > 0) snapPager(*held);
    alignPagerAfterWidthChange();
}

// L and R are added only on the side they belong to. For example, a phone with a left inset of 47
// gets a clock leading constant of 47 + 20 = 67. shortView means under 410 points tall, and
// tallTablet means a tablet at least 700 tall.
void MainViewController::updateNotchAwareLayout(bool tablet) {
    auto& c = constraints_;
    const auto insets = view()->safeAreaInsets();
    const double L = insets.left;
    const double R = insets.right;
    const double height = view()->bounds().size.height;
    const bool shortView = height < 410;
    const bool tallTablet = tablet && height >= 700;

    setConstant(c.clockLeadingConstraint, L + (tablet ? 48 : 20));
    setConstant(c.clockTrailingConstraint, -(R + (tablet ? 48 : 20)));
    setConstant(c.clockCenterXConstraint, 0);
    // The clock's vertical offset is the clock face's (updateClockSafeAreaLayout): writing it here as
    // well would change it twice per pass on a tablet and ask for another pass every frame.
    setConstant(c.musicArtworkLeadingConstraint, 0);
    setConstant(c.musicControlsLeadingConstraint, 0);
    setConstant(c.musicControlsTrailingConstraint, 0);
    setConstant(c.musicContentLeadingConstraint, tablet ? 48 : 24);
    setConstant(c.musicContentTrailingConstraint, -(R + (tablet ? 48 : 24)));
    setConstant(c.musicLyricsTrailingConstraint, -(R + (tablet ? 28 : 18)));
    setConstant(c.deckHeaderLeadingConstraint, L + (tablet ? 32 : 18));
    setConstant(c.deckHeaderTrailingConstraint, -(R + (tablet ? 32 : 18)));
    // Deck header spacing has four cases. A phone 375 tall is short, so it gets a top of 5 and a
    // height of 40, and a tablet 820 tall gets 16 and 56.
    setConstant(c.deckHeaderTopConstraint, tablet ? (shortView ? 10 : 16) : (shortView ? 5 : 8));
    setConstant(c.deckHeaderHeightConstraint, tablet ? (shortView ? 50 : 56) : (shortView ? 40 : 44));
    setConstant(c.deckCollectionTopConstraint, tablet ? (shortView ? 17 : 28) : (shortView ? 11 : 20));
    setConstant(c.deckCollectionBottomConstraint, tablet ? (shortView ? -42 : -50) : (shortView ? -27 : -34));
    setConstant(c.deckCollectionLeadingConstraint, L);
    setConstant(c.deckCollectionTrailingConstraint, -R);
    setConstant(c.systemLeadingConstraint, L + (tablet ? 36 : 18));
    setConstant(c.systemTrailingConstraint, -(R + (tablet ? 36 : 18)));
    setConstant(c.systemTopConstraint, tablet ? 24 : 14);
    setConstant(c.systemBottomConstraint, tablet ? -58 : -44);
    // On a tablet the preferences side margin is 48 at any height; on a phone it is 16 when the
    // view is short and 24 otherwise.
    const double preferencesSide = tablet ? 48 : (shortView ? 16 : 24);
    setConstant(c.preferencesLeadingConstraint, L + preferencesSide);
    setConstant(c.preferencesTrailingConstraint, -(R + preferencesSide));
    setConstant(c.preferencesTopConstraint, tablet ? 32 : (shortView ? 10 : 18));
    setConstant(c.preferencesBottomConstraint, tablet ? -58 : (shortView ? -34 : -42));
    // The nearby list is 262 tall on a tablet of at least 700 points, 126 on a shorter tablet and
    // 104 on any phone.
    setConstant(c.pairNearbyListHeightConstraint, tablet ? (tallTablet ? 262 : 126) : 104);
    setConstant(c.pairPanelMinHeightConstraint, tablet ? (tallTablet ? 462 : 336) : (shortView ? 292 : 306));
    setConstant(c.pageIndicatorCenterXConstraint, 0);

    if (pageDotsView_) {
        // A stack rebuilds its constraints on every spacing write, even an unchanged one.
        if (pageDotsView_->stack().spacing() != PageDotsView::kSpacing) pageDotsView_->stack().setSpacing(PageDotsView::kSpacing);
        // Width is one dot per page plus one gap between each pair. With 4 dots of size 8 that is
        // 32 + 3 × kSpacing. A count of 0 gives 0, because max keeps the gap count from going
        // negative.
        const int count = pageDotsView_->pageCount();
        setConstant(c.pageDotsWidthConstraint,
                    pageDotsView_->dotSize() * count + PageDotsView::kSpacing * std::max(count - 1, 0));
    }
}

// The clock page's own height is used once it has been laid out, and the root view's height before
// that. The page's top and bottom insets are subtracted, and the result never goes below zero.
void MainViewController::updateClockSafeAreaLayout(bool tablet) {
    double available = view()->bounds().size.height;
    double insetTop = 0, insetBottom = 0;
    if (!pages_.empty()) {
        const auto& clockPage = pages_[int(DashboardPage::clock)];
        if (clockPage->bounds().size.height > 0) available = clockPage->bounds().size.height;
        insetTop = clockPage->safeAreaInsets().top;
        insetBottom = clockPage->safeAreaInsets().bottom;
    }
    const double inner = std::max(available - insetTop - insetBottom, 0.0);
    const double spacing = tablet ? 18 : 14;
    const double reserve = tablet ? 74 : 58;
    const double dateLine = tablet ? 44 : 32;
    const double lower = tablet ? 260 : 150;
    const double upper = tablet ? 430 : 268;
    // The face gets what is left after spacing, reserve and date line, clamped to the range. On a
    // phone: an inner height of 700 gives 596, capped to 268; 300 gives 196, which is kept; 200
    // gives 96, which is raised to 150.
    setConstant(constraints_.clockFaceHeightConstraint,
                std::min(std::max(inner - (spacing + reserve + dateLine), lower), upper));
    setConstant(constraints_.clockFaceMinimumConstraint, lower);
    setConstant(constraints_.clockFaceMaximumConstraint, upper);
    setConstant(constraints_.clockWidthConstraint, tablet ? 900 : 660);
    setConstant(constraints_.dateLabelHeightConstraint, dateLine);
    // Spacing and font are compared before writing, as with the page dots stack, so an unchanged
    // pass makes no write.
    if (auto stack = constraints_.clockContentStack.lock(); stack && stack->spacing() != spacing) stack->setSpacing(spacing);
    if (auto date = constraints_.dateLabel.lock()) {
        const auto font = platform::Font::system(tablet ? 32 : 25, FontWeight::heavy);
        if (date->font() != font) date->setFont(font);
    }
    setConstant(constraints_.clockCenterYConstraint, tablet ? -12 : -6);
}

void MainViewController::updateMusicSafeAreaLayout(bool tablet) {
    auto& c = constraints_;
    if (auto stack = c.musicContentStack.lock(); stack && stack->spacing() != (tablet ? 24 : 16))
        stack->setSpacing(tablet ? 24 : 16);
    if (auto row = c.musicVolumeRow.lock(); row && row->spacing() != (tablet ? 18 : 12)) row->setSpacing(tablet ? 18 : 12);
    // The minimum is capped at the preferred size, so the shrink floor can never exceed the
    // starting size.
    auto fitted = [](double preferred, double minimum, FontWeight weight) {
        return FittedLabelStyle{preferred, std::min(preferred, minimum), weight};
    };
    if (c.styleTrackLabel)
        c.styleTrackLabel(tablet ? fitted(34, 18, FontWeight::heavy) : fitted(25, 12, FontWeight::heavy));
    if (c.styleArtistLabel)
        c.styleArtistLabel(tablet ? fitted(23, 14, FontWeight::bold) : fitted(18, 10, FontWeight::bold));
    setConstant(c.musicArtistHeightConstraint, tablet ? 36 : 31);
    setConstant(c.musicTrackHeightConstraint, tablet ? 58 : 44);
    setConstant(c.musicContentCenterYConstraint, tablet ? 0 : 8);
    setConstant(c.musicContentBottomConstraint, tablet ? -54 : -26);
    // Sizes are matched to constraints by index. Only the first six constraints are set, and with
    // fewer than six only those present are set.
    static constexpr double tabletTransport[6] = {88, 88, 96, 96, 88, 88};
    static constexpr double phoneTransport[6] = {72, 72, 78, 78, 72, 72};
    for (std::size_t i = 0; i < c.musicTransportSizeConstraints.size() && i < 6; ++i)
        setConstant(c.musicTransportSizeConstraints[i], tablet ? tabletTransport[i] : phoneTransport[i]);
    for (const auto& volume : c.musicVolumeSizeConstraints) setConstant(volume, tablet ? 70 : 58);
}

void MainViewController::viewWillTransitionToSize(platform::Size size, platform::TransitionCoordinator& coordinator) {
    ViewController::viewWillTransitionToSize(size, coordinator);
    // The preferences page takes the new size's phone or tablet sizes before the first solve at
    // that size (the other class's sizes may not fit it).
    applyPreferencesSizes(usesTabletLayout(size));
    // Re-snaps the held page inside the rotation animation, with the same nonzero-width check
    // viewDidLayoutSubviews uses.
    if (pagerPosition_.heldPage()) {
        coordinator.animateAlongsideTransition([weak = weakSelf()](const platform::TransitionContext&) {
            auto s = weak.lock();
            if (s && s->pagerPosition_.heldPage() && s->pager_ && s->pager_->bounds().size.width > 0)
                s->snapPager(*s->pagerPosition_.heldPage());
        });
    }
    if (secondScreenOverlayVisible()) {
        auto& second = env_.surfaces.secondScreen;
        // The descriptor is taken at the old bounds now and at the new size on completion. A
        // second-screen start is requested only when the two differ and input modes exist.
        const auto before = second->currentNativeDisplayDescriptor(view()->bounds().size);
        coordinator.animateAlongsideTransition(
            [weak = weakSelf()](const platform::TransitionContext&) {
                if (auto s = weak.lock()) s->env_.surfaces.secondScreen->view()->layoutIfNeeded();
            },
            [weak = weakSelf(), before, size](const platform::TransitionContext&) {
                auto s = weak.lock();
                if (!s) return;
                auto& overlay = s->env_.surfaces.secondScreen;
                const auto after = overlay->currentNativeDisplayDescriptor(size);
                overlay->updatePresentation(after);
                if (!(after == before) && s->env_.surfaces.modes) s->env_.surfaces.modes->requestSecondScreenStart(after);
            });
    }
    // The layout is driven inside the animation, and finishInputOrientationTransition runs only in
    // the completion.
    if (trackpadOverlayVisible()) {
        // Finishing the input orientation change belongs to the input modes; the layout comes along.
        coordinator.animateAlongsideTransition(
            [weak = weakSelf()](const platform::TransitionContext&) {
                if (auto s = weak.lock()) s->view()->layoutIfNeeded();
            },
            [weak = weakSelf()](const platform::TransitionContext&) {
                if (auto s = weak.lock()) s->finishInputOrientationTransition();
            });
    }
}

} // namespace quorvellan
