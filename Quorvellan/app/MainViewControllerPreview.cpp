// Preview modes: the app started in a fixed, reproducible look for screenshots and layout checks,
// without a desktop. The switches are the program's launch arguments and environment, read anew at
// every use; the environment wins when a variable is exactly "1" (the page: whatever it holds).
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/dashboard/PreviewDocuments.hpp"
#include "platform/foundation/DateFormat.hpp"

#include <algorithm>

namespace quorvellan {

namespace {

bool environmentIsOne(const platform::LaunchEnvironment& launch, std::string_view name) {
    const auto value = launch.environment(name);
    return value && *value == "1";
}

} // namespace

bool MainViewController::isPairingPreviewMode() const {
    return environmentIsOne(env_.launch, "QUOR_VELLAN_PREVIEW_PAIRING") || env_.launch.hasArgument("--pairing-preview");
}

bool MainViewController::isPreviewMode() const {
    return environmentIsOne(env_.launch, "QUOR_VELLAN_PREVIEW") || env_.launch.hasArgument("--preview") ||
           isPairingPreviewMode();
}

std::optional<std::string> MainViewController::previewPage() const {
    if (auto page = env_.launch.environment("QUOR_VELLAN_PREVIEW_PAGE")) return page;
    return env_.launch.argumentValue("--preview-page=");
}

bool MainViewController::isDenseDeckPreview() const {
    return isPreviewMode() && environmentIsOne(env_.launch, "QUOR_VELLAN_PREVIEW_DECK_DENSE");
}

bool MainViewController::isLongTextPreview() const {
    return environmentIsOne(env_.launch, "QUOR_VELLAN_PREVIEW_LONG_TEXT");
}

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
    if (!isPreviewMode() || pagerWidth <= 0) return;
    const auto page = previewPage();
    // Each named page is applied once; the pager is the user's afterwards.
    if (page == "deck" && !didApplyPreviewDeckPage_) {
        didApplyPreviewDeckPage_ = true;
        jumpToPreviewPage(int(DashboardPage::deck));
    }
    if (page == "preferences" && !didApplyPreviewPreferencesPage_) {
        didApplyPreviewPreferencesPage_ = true;
        jumpToPreviewPage(int(DashboardPage::preferences));
        renderPreferences();
    }
    if (page == "system" && !didApplyPreviewSystemPage_) {
        didApplyPreviewSystemPage_ = true;
        jumpToPreviewPage(int(DashboardPage::system));
    }
    // The second-screen pages open the mode once, in its waiting look: a preview has no cable, and
    // asking for one would bring the "USB Required" alert back at every layout pass.
    if ((page == "second-screen" || page == "second-screen-menu") && !didApplyPreviewSecondScreenPage_ &&
        !secondScreenOverlayVisible() && env_.surfaces.modes) {
        didApplyPreviewSecondScreenPage_ = true;
        env_.surfaces.modes->activateSecondScreenMode(false, true);
        if (page == "second-screen-menu") {
            loop().postDelayed(platform::Seconds(0.3), [weak = weakSelf()] {
                auto s = weak.lock();
                if (!s || !s->env_.surfaces.secondScreen) return;
                s->env_.surfaces.secondScreen->showFloatingMenu();
                if (s->env_.haptics) s->env_.haptics->impactOccurred(platform::ImpactStyle::light);
            });
        }
    }
    if ((!page || page == "music") && !didShowPreviewMusic_) {
        didShowPreviewMusic_ = true;
        jumpToPreviewPage(int(DashboardPage::music));
    }
}

} // namespace quorvellan
