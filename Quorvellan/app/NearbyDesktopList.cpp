/*
 * Keeps the discovered desktops, the chosen id and two timers on a main loop. The loop is the
 * given one, or the main one when none is given. update starts a one-time grace timer when the
 * chosen desktop is missing, and beginSearch starts a search timeout. Both timer blocks hold the
 * list weakly and check the state again before telling the host.
 */
#include "Quorvellan/app/NearbyDesktopList.hpp"

#include <algorithm>

namespace quorvellan {

NearbyDesktopList::NearbyDesktopList(Host host, platform::MainLoop* loop) : host_(std::move(host)), loop_(loop) {}

// Both blocks hold only weak references; cancelling them here means they are never run at all.
NearbyDesktopList::~NearbyDesktopList() {
    cancelGrace();
    if (searchTimeoutItem_) searchTimeoutItem_->cancel();
}

const NearbyDesktop* NearbyDesktopList::find(const std::string& id) const {
    auto it = std::find_if(desktops_.begin(), desktops_.end(), [&](const NearbyDesktop& d) { return d.id == id; });
    return it == desktops_.end() ? nullptr : &*it;
}

void NearbyDesktopList::cancelGrace() {
    if (graceItem_) graceItem_->cancel();
    graceItem_.reset();
}

void NearbyDesktopList::update(std::vector<NearbyDesktop> desktops) {
    desktops_ = std::move(desktops);
    if (!selectedId_) return;
    if (isListed(*selectedId_)) {
        cancelGrace();
        return;
    }
    // A grace period already running is not restarted. A desktop missing from reports at 0 s and 2
    // s therefore lapses at 6.0 s.
    if (graceItem_) return;
    graceItem_ = loop().postDelayed(platform::Seconds(kSelectionGrace), [weak = weak_from_this(), id = *selectedId_] {
        auto s = weak.lock();
        // The block checks again in case the choice changed or the desktop came back without a new
        // update.
        if (!s || s->selectedId_ != id || s->isListed(id)) return;
        s->selectedId_.reset();
        s->graceItem_.reset();
        if (s->host_.selectionLapsed) s->host_.selectionLapsed();
    });
}

void NearbyDesktopList::found() {
    searchTimedOut_ = false;
    if (searchTimeoutItem_) searchTimeoutItem_->cancel();
}

void NearbyDesktopList::beginSearch() {
    if (searchTimeoutItem_) searchTimeoutItem_->cancel();
    searchTimedOut_ = false;
    searchTimeoutItem_ = loop().postDelayed(platform::Seconds(kNearbySearchTimeout), [weak = weak_from_this()] {
        auto s = weak.lock();
        // The timeout reports only an empty list while pairing over the cable is not required;
        // otherwise nothing is flagged.
        if (!s || !s->desktops_.empty() || (s->host_.usbPairingRequired && s->host_.usbPairingRequired())) return;
        s->searchTimedOut_ = true;
        if (s->host_.searchTimedOut) s->host_.searchTimedOut();
    });
}

void NearbyDesktopList::select(const std::string& id) {
    cancelGrace();
    selectedId_ = id;
}

void NearbyDesktopList::clearSelection() {
    cancelGrace();
    selectedId_.reset();
}

} // namespace quorvellan
