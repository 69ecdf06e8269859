// The nearby computer list of the pairing panel: rows kept across lists, search feedback, the
// selection's grace period, the scroll rail, and tapping a row.
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include <algorithm>
#include <map>

namespace quorvellan {

namespace {
constexpr const char* kNoResultText = "No computers found\nOffice Wi-Fi? Use manual address";
} // namespace

// Keeps only arranged subviews that are NearbyDesktopButton rows, in stack order; with no stack
// the result is empty.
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
        // A row counts as trusted when the trusted store holds a credential for its id; with no
        // store, every row is untrusted.
        const bool trusted = env_.trustedDesktops && env_.trustedDesktops->credential(row->desktop->id).has_value();
        row->configure(row->desktop->name, trusted, tablet);
        row->setSelected(nearby_->selectedDesktopId() == row->desktop->id);
        row->applyAppearance();
    }
}

void MainViewController::renderNearbyDesktops(const std::vector<NearbyDesktop>& desktops, bool forceRebuild) {
    // The model is updated first, so isListed below already reflects the new list when stale rows
    // are pruned.
    nearby_->update(desktops);
    renderPreferences();

    if (nearbyStatusLabel_) {
        // The USB message outranks everything. Otherwise the label is hidden whenever computers
        // are listed, and with none it shows the timeout text or the searching text.
        nearbyStatusLabel_->setHidden(!desktops.empty() && !sessionStatus_.usbPairingRequired());
        if (sessionStatus_.usbPairingRequired()) nearbyStatusLabel_->setText("USB connected\nOpen Add a device on the computer");
        else if (!desktops.empty()) nearbyStatusLabel_->setText("");
        else nearbyStatusLabel_->setText(nearby_->searchTimedOut() ? kNoResultText : "Searching local network");
    }
    if (nearbyListContainer_) nearbyListContainer_->setHidden(desktops.empty());

    if (!nearbyListStack_) return;
    if (forceRebuild) {
        for (const auto& row : nearbyRows()) {
            nearbyListStack_->removeArrangedSubview(row.get());
            row->removeFromSuperview();
        }
    }
    std::map<std::string, std::shared_ptr<NearbyDesktopButton>> rowsById;
    for (const auto& row : nearbyRows()) {
        // Rows without a desktop, or whose id has left the list, are removed. The survivors are
        // keyed by id for reuse, so an existing row keeps its view and position.
        if (!row->desktop || !nearby_->isListed(row->desktop->id)) {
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
            // A reused row only takes the new data. Its name, trust and selection are applied by
            // the restyle after the loop.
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
        // The index is clamped to the stack's current count. If the third desktop is new while the
        // stack has two rows, it goes in at index 2.
        nearbyListStack_->insertArrangedSubview(row, std::min(i, nearbyListStack_->arrangedSubviews().size()));
        rowsById[desktop.id] = row;
    }
    restyleNearbyRows();

    // Posted to the loop so the list is laid out on a later turn, after the inserted rows, before
    // the rail reads content size.
    loop().post([weak = weakSelf()] {
        auto s = weak.lock();
        if (!s) return;
        s->nearbyListContainer_->layoutIfNeeded();
        s->updateNearbyListAffordance();
    });
}

void MainViewController::beginNearbySearchFeedback() {
    nearby_->beginSearch();
    if (nearbyStatusLabel_) {
        nearbyStatusLabel_->setText("Searching local network");
        nearbyStatusLabel_->setHidden(false);
    }
}

std::shared_ptr<NearbyDesktopList> MainViewController::makeNearbyList() {
    // Built in the constructor; the list never outlives the controller that owns it.
    NearbyDesktopList::Host host;
    // The closures capture this directly, with no weak reference, unlike the other callbacks in
    // this file.
    host.usbPairingRequired = [this] { return sessionStatus_.usbPairingRequired(); };
    host.searchTimedOut = [this] {
        if (nearbyStatusLabel_) nearbyStatusLabel_->setText(kNoResultText);
    };
    // When the selection lapses, the label resets and the pair button is disabled, unless the
    // manual-address form is showing.
    host.selectionLapsed = [this] {
        if (selectedDesktopLabel_) selectedDesktopLabel_->setText("Select a computer");
        if (!isShowingManualAddress_ && pairButton_) setPairButtonEnabled(false);
        restyleNearbyRows();
    };
    return std::make_shared<NearbyDesktopList>(std::move(host), env_.loop);
}

void MainViewController::refreshNearbyDesktops() {
    beginNearbySearchFeedback();
    restartNearbyBrowser();
}

void MainViewController::restartNearbyBrowser() {
    if (!env_.browser) return;
    // The browser is always stopped, then restarted only when no session is held.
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
    // An overflow of 1 point or less does not count as scrollable. When not scrollable, the rail
    // and hint are hidden and scrolling is off.
    const bool scrollable = rail > 0 && visible > 0 && overflow > 1;
    nearbyScrollRail_->setHidden(!scrollable);
    nearbyListHintLabel_->setHidden(!scrollable);
    nearbyListScrollView_->setScrollEnabled(scrollable);
    nearbyListScrollView_->alwaysBounceVertical = scrollable;
    if (!scrollable) return;
    // Example: visible 200, content 500 and rail 180 give an overflow of 300 and a thumb of 200 ×
    // 180 / 500 = 72, never under 20. An offset of 150 gives progress 0.5, so the thumb's top is
    // (180 − 72) × 0.5 = 54.
    const double thumb = std::min(std::max(visible * rail / content, 20.0), rail);
    const double progress = std::min(std::max(nearbyListScrollView_->contentOffset().y / overflow, 0.0), 1.0);
    nearbyScrollThumbHeightConstraint_->setConstant(thumb);
    nearbyScrollThumbTopConstraint_->setConstant((rail - thumb) * progress);
    nearbyListHintLabel_->setText(std::to_string(nearby_->desktops().size()) + " COMPUTERS  /  " +
                                  (progress >= 0.98 ? "END OF LIST" : "SCROLL FOR MORE"));
}

void MainViewController::nearbyDesktopTapped(NearbyDesktopButton& row) {
    if (!row.desktop) return;
    const auto desktop = *row.desktop;
    nearby_->select(desktop.id);
    serverField_->setText(desktop.url.string());
    selectedDesktopLabel_->setText(desktop.name);
    isShowingManualAddress_ = false;
    serverField_->setHidden(true);
    advancedPairingButton_->setTitle("Can't find your computer?");
    restyleNearbyRows();
    const auto credential = env_.trustedDesktops ? env_.trustedDesktops->credential(desktop.id) : std::nullopt;
    // Without a stored credential, pairing needs a PIN, so the PIN field is shown and the pair
    // button is enabled.
    if (!credential) {
        pinField_->setHidden(false);
        setPairButtonEnabled(true);
        restyleNearbyRows();
        return;
    }
    statusLabel_->setText("CONNECTING");
    // The connection runs on a later loop turn, only if this desktop is still selected. It prefers
    // the address now listed for that id over the one captured at tap time.
    loop().post([weak = weakSelf(), desktop, credential = *credential] {
        auto s = weak.lock();
        if (!s || s->nearby_->selectedDesktopId() != desktop.id) return;
        const auto* listed = s->nearby_->find(desktop.id);
        s->connectToTrustedDesktop(credential, listed ? listed->url : desktop.url);
    });
}

} // namespace quorvellan
