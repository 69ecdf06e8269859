// The nearby computer list of the pairing panel: rows kept across lists, search feedback, the
// selection's grace period, the scroll rail, and tapping a row.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include <algorithm>
#include <map>

namespace quorvellan {

namespace {
constexpr double kNearbySearchTimeout = 4.5;
constexpr double kSelectionGrace = 6.0;
constexpr const char* kNoResultText = "No computers found\nOffice Wi-Fi? Use manual address";
} // namespace

std::vector<std::shared_ptr<NearbyDesktopButton>> MainViewController::nearbyRows() const {
    std::vector<std::shared_ptr<NearbyDesktopButton>> rows;
    if (!nearbyListStack_) return rows;
    for (const auto& v : nearbyListStack_->arrangedSubviews())
        if (auto row = std::dynamic_pointer_cast<NearbyDesktopButton>(v)) rows.push_back(row);
    return rows;
}

void MainViewController::restyleNearbyRows() {
    const bool tablet = usesTabletLayout();
    for (const auto& row : nearbyRows()) {
        if (!row->desktop) continue;
        const bool trusted = env_.trustedDesktops && env_.trustedDesktops->credential(row->desktop->id).has_value();
        row->configure(row->desktop->name, trusted, tablet);
        row->setSelected(selectedDesktopId_ == row->desktop->id);
        row->applyAppearance();
    }
}

void MainViewController::renderNearbyDesktops(const std::vector<NearbyDesktop>& desktops, bool forceRebuild) {
    nearbyDesktops_ = desktops;
    renderPreferences();

    if (nearbyStatusLabel_) {
        nearbyStatusLabel_->setHidden(!desktops.empty() && !usbPairingRequired_);
        if (usbPairingRequired_) nearbyStatusLabel_->setText("USB connected\nOpen Add a device on the computer");
        else if (!desktops.empty()) nearbyStatusLabel_->setText("");
        else nearbyStatusLabel_->setText(nearbySearchTimedOut_ ? kNoResultText : "Searching local network");
    }
    if (nearbyListContainer_) nearbyListContainer_->setHidden(desktops.empty());

    auto listed = [this](const std::string& id) {
        return std::any_of(nearbyDesktops_.begin(), nearbyDesktops_.end(), [&](const NearbyDesktop& d) { return d.id == id; });
    };
    if (selectedDesktopId_) {
        if (listed(*selectedDesktopId_)) {
            if (selectedDesktopDisappearanceWorkItem_) selectedDesktopDisappearanceWorkItem_->cancel();
            selectedDesktopDisappearanceWorkItem_.reset();
        } else if (!selectedDesktopDisappearanceWorkItem_) {
            selectedDesktopDisappearanceWorkItem_ = loop().postDelayed(
                platform::Seconds(kSelectionGrace), [weak = weakSelf(), id = *selectedDesktopId_] {
                    auto s = weak.lock();
                    if (!s || s->selectedDesktopId_ != id) return;
                    if (std::any_of(s->nearbyDesktops_.begin(), s->nearbyDesktops_.end(),
                                    [&](const NearbyDesktop& d) { return d.id == id; }))
                        return;
                    s->selectedDesktopId_.reset();
                    s->selectedDesktopDisappearanceWorkItem_.reset();
                    s->selectedDesktopLabel_->setText("Select a computer");
                    if (!s->isShowingManualAddress_) s->setPairButtonEnabled(false);
                    s->restyleNearbyRows();
                });
        }
    }

    if (!nearbyListStack_) return;
    if (forceRebuild) {
        for (const auto& row : nearbyRows()) {
            nearbyListStack_->removeArrangedSubview(row.get());
            row->removeFromSuperview();
        }
    }
    std::map<std::string, std::shared_ptr<NearbyDesktopButton>> rowsById;
    for (const auto& row : nearbyRows()) {
        if (!row->desktop || !listed(row->desktop->id)) {
            nearbyListStack_->removeArrangedSubview(row.get());
            row->removeFromSuperview();
            continue;
        }
        rowsById[row->desktop->id] = row;
    }
    const bool tablet = usesTabletLayout();
    for (std::size_t i = 0; i < desktops.size(); ++i) {
        const auto& desktop = desktops[i];
        if (auto it = rowsById.find(desktop.id); it != rowsById.end()) {
            it->second->desktop = desktop;
            continue;
        }
        auto row = platform::View::make<NearbyDesktopButton>();
        row->desktop = desktop;
        row->setTranslatesAutoresizingMaskIntoConstraints(false);
        row->addTarget(platform::ControlEvent::touchUpInside,
                       [weak = weakSelf(), rowWeak = std::weak_ptr<NearbyDesktopButton>(row)] {
                           auto s = weak.lock();
                           auto r = rowWeak.lock();
                           if (s && r) s->nearbyDesktopTapped(*r);
                       });
        row->heightAnchor().constraintEqualToConstant(tablet ? 58 : 48)->setActive(true);
        nearbyListStack_->insertArrangedSubview(row, std::min(i, nearbyListStack_->arrangedSubviews().size()));
        rowsById[desktop.id] = row;
    }
    restyleNearbyRows();

    loop().post([weak = weakSelf()] {
        auto s = weak.lock();
        if (!s) return;
        s->nearbyListContainer_->layoutIfNeeded();
        s->updateNearbyListAffordance();
    });
}

void MainViewController::beginNearbySearchFeedback() {
    if (nearbySearchTimeoutWorkItem_) nearbySearchTimeoutWorkItem_->cancel();
    nearbySearchTimedOut_ = false;
    if (nearbyStatusLabel_) {
        nearbyStatusLabel_->setText("Searching local network");
        nearbyStatusLabel_->setHidden(false);
    }
    nearbySearchTimeoutWorkItem_ = loop().postDelayed(platform::Seconds(kNearbySearchTimeout), [weak = weakSelf()] {
        auto s = weak.lock();
        if (!s || !s->nearbyDesktops_.empty() || s->usbPairingRequired_) return;
        s->nearbySearchTimedOut_ = true;
        if (s->nearbyStatusLabel_) s->nearbyStatusLabel_->setText(kNoResultText);
    });
}

void MainViewController::refreshNearbyDesktops() {
    beginNearbySearchFeedback();
    restartNearbyBrowser();
}

void MainViewController::restartNearbyBrowser() {
    if (!env_.browser) return;
    env_.browser->stop();
    // Demo and preview touch no network: no DNS-SD browse, no probe.
    if (!sessionHeld()) env_.browser->start();
}

void MainViewController::updateNearbyListAffordance() {
    if (!nearbyListScrollView_ || !nearbyScrollRail_) return;
    const double visible = nearbyListScrollView_->bounds().size.height;
    const double content = nearbyListScrollView_->contentSize().height;
    const double rail = nearbyScrollRail_->bounds().size.height;
    const double overflow = std::max(content - visible, 0.0);
    const bool scrollable = rail > 0 && visible > 0 && overflow > 1;
    nearbyScrollRail_->setHidden(!scrollable);
    nearbyListHintLabel_->setHidden(!scrollable);
    nearbyListScrollView_->setScrollEnabled(scrollable);
    nearbyListScrollView_->alwaysBounceVertical = scrollable;
    if (!scrollable) return;
    const double thumb = std::min(std::max(visible * rail / content, 20.0), rail);
    const double progress = std::min(std::max(nearbyListScrollView_->contentOffset().y / overflow, 0.0), 1.0);
    nearbyScrollThumbHeightConstraint_->setConstant(thumb);
    nearbyScrollThumbTopConstraint_->setConstant((rail - thumb) * progress);
    nearbyListHintLabel_->setText(std::to_string(nearbyDesktops_.size()) + " COMPUTERS  /  " +
                                  (progress >= 0.98 ? "END OF LIST" : "SCROLL FOR MORE"));
}

void MainViewController::nearbyDesktopTapped(NearbyDesktopButton& row) {
    if (!row.desktop) return;
    const auto desktop = *row.desktop;
    if (selectedDesktopDisappearanceWorkItem_) selectedDesktopDisappearanceWorkItem_->cancel();
    selectedDesktopDisappearanceWorkItem_.reset();
    selectedDesktopId_ = desktop.id;
    serverField_->setText(desktop.url.string());
    selectedDesktopLabel_->setText(desktop.name);
    isShowingManualAddress_ = false;
    serverField_->setHidden(true);
    advancedPairingButton_->setTitle("Can't find your computer?");
    restyleNearbyRows();
    const auto credential = env_.trustedDesktops ? env_.trustedDesktops->credential(desktop.id) : std::nullopt;
    if (!credential) {
        pinField_->setHidden(false);
        setPairButtonEnabled(true);
        restyleNearbyRows();
        return;
    }
    statusLabel_->setText("CONNECTING");
    loop().post([weak = weakSelf(), desktop, credential = *credential] {
        auto s = weak.lock();
        if (!s || s->selectedDesktopId_ != desktop.id) return;
        platform::Url url = desktop.url;
        for (const auto& d : s->nearbyDesktops_)
            if (d.id == desktop.id) {
                url = d.url;
                break;
            }
        s->connectToTrustedDesktop(credential, url);
    });
}

} // namespace quorvellan
