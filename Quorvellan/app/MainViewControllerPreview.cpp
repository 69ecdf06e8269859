// Preview modes on the main screen: the built-in document, and the page (or second screen) the
// preview switches (PreviewSwitches) ask for, once each.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/dashboard/PreviewDocuments.hpp"
#include "platform/foundation/DateFormat.hpp"

#include <algorithm>

namespace quorvellan {

QuorvellanState MainViewController::makeDeckPreviewState() const {
    return quorvellan::makeDeckPreviewState(PreviewOptions{
        .denseDeck = isDenseDeckPreview(), .longText = isLongTextPreview(), .updatedAt = platform::iso8601Utc(loop().clock().wallMicros())});
}

void MainViewController::showPreviewState() {
    // The session stays closed, even with a stored pairing.
    holdSession(true);
    currentState_ = makeDeckPreviewState();
    if (auto& dashboard = env_.surfaces.dashboard) {
        dashboard->renderState(*currentState_);
        // As demo mode does: the music and system pages are filled now, not when first swiped to.
        dashboard->renderMusic(currentState_->music);
        if (currentState_->system) dashboard->renderSystem(*currentState_->system);
        dashboard->showArtwork(previewAlbumArt(std::max(1.0, traitCollection().displayScale)));
    }
}

void MainViewController::jumpToPreviewPage(int page) {
    const int last = kPageCount - 1;
    pager_->setContentOffset({page * pager_->bounds().size.width, 0}, false);
    if (pageDotsView_) pageDotsView_->setCurrentPage(std::min(page, last));
}

void MainViewController::applyPreviewPages(double pagerWidth) {
    if (pagerWidth <= 0) return;
    using Step = PreviewSwitches::Step;
    const auto step = preview_.takeNextStep(!secondScreenOverlayVisible() && env_.surfaces.modes);
    switch (step) {
    case Step::none: return;
    case Step::deck: jumpToPreviewPage(int(DashboardPage::deck)); return;
    case Step::preferences:
        jumpToPreviewPage(int(DashboardPage::preferences));
        renderPreferences();
        return;
    case Step::system: jumpToPreviewPage(int(DashboardPage::system)); return;
    case Step::music: jumpToPreviewPage(int(DashboardPage::music)); return;
    case Step::secondScreen:
    case Step::secondScreenWithMenu: break;
    }
    // The second screen in its waiting look, without a cable or its alert.
    env_.surfaces.modes->activateSecondScreenMode(false, true);
    if (step != Step::secondScreenWithMenu) return;
    loop().postDelayed(platform::Seconds(0.3), [weak = weakSelf()] {
        auto s = weak.lock();
        if (!s || !s->env_.surfaces.secondScreen) return;
        s->env_.surfaces.secondScreen->showFloatingMenu();
        if (s->env_.haptics) s->env_.haptics->impactOccurred(platform::ImpactStyle::light);
    });
}

} // namespace quorvellan
