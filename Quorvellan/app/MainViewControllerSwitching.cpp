// Back to the computer picker (Disconnect, revocation) and moving to another trusted desktop (the
// trackpad's "Switch Computer" alert, a trusted row of the nearby list).
#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/MainViewController.hpp"

#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/graphics/Color.hpp"
#include "platform/ui/AlertController.hpp"

namespace quorvellan {

// Asks before leaving the desktop. Unlike companionClientNeedsPairing, nothing is removed from the
// trusted store or the keychain, so the credential can reconnect later.
void MainViewController::disconnectComputerTapped() {
    auto alert = platform::AlertController::make(
        "Switch computer?", "Tolvaren will keep this computer trusted, so you can reconnect later without another PIN.",
        platform::AlertControllerStyle::alert);
    alert->addAction(platform::AlertAction::make("Cancel", platform::AlertActionStyle::cancel));
    alert->addAction(platform::AlertAction::make("Switch", platform::AlertActionStyle::defaultStyle,
                                                 [weak = weakSelf()](platform::AlertAction&) {
                                                     auto s = weak.lock();
                                                     if (!s) return;
                                                     // Forgets any pairing attempt in flight. Then the
                                                     // client keeps its address but loses the token and
                                                     // fingerprint, so no reconnect can use them.
                                                     s->pairingAttemptId_.reset();
                                                     s->client()->disconnect();
                                                     s->client()->update(s->client()->serverUrl(), std::nullopt, std::nullopt);
                                                     s->removePairingItems();
                                                     s->resetComputerPickerSelection();
                                                     s->returnToComputerPicker("SELECT COMPUTER");
                                                     s->restartNearbyBrowser();
                                                 }));
    present(alert, true);
}

// Resets the picker to its empty state. The other picker views are dereferenced without checks, so
// the code relies on them existing whenever selectedDesktopLabel_ does.
void MainViewController::resetComputerPickerSelection() {
    nearby_->clearSelection();
    isShowingManualAddress_ = false;
    if (!selectedDesktopLabel_) return;
    selectedDesktopLabel_->setText("Select a computer");
    serverField_->setHidden(true);
    pinField_->setHidden(false);
    pinField_->setText("");
    setPairButtonEnabled(false);
    advancedPairingButton_->setTitle("Can't find your computer?");
    restyleNearbyRows();
    nearbyListScrollView_->setContentOffset({0, 0}, false);
}

void MainViewController::closeModesForPicker() {
    // The desktop is being left: each open mode closes the way it does on its own, without a
    // message to the desktop.
    // The trackpad closes at once, without a fade: the display link stops, held keys and buttons
    // are released, the gamepad and gyro are left, and no "trackpad.mode" goes out.
    if (trackpadOverlayVisible()) {
        // The keyboard reset is skipped in demo mode. Closing also restores landscape-only
        // orientation and releases the held pager page.
        if (!isDemoMode_) client()->resetKeyboard();
        closeInputModeImmediately();
        AppDelegate::setSupportedOrientations(platform::InterfaceOrientationMask::landscape);
        holdPagerPage(std::nullopt);
    }
    if (secondScreenOverlayVisible() && env_.surfaces.modes) env_.surfaces.modes->dismissSecondScreenMode(false);
    if (cameraOverlayVisible() && env_.surfaces.modes) env_.surfaces.modes->dismissCameraMode(false);
}

// The status goes to the pill and to the watch without a desktop name. The state is dropped, the
// dashboard's playback clock, artwork and lyrics are reset, and open modes close. The pill gets a
// fixed dark background instead of the one from sessionStatus_.pill().
void MainViewController::returnToComputerPicker(const std::string& status) {
    sessionStatus_.show(status);
    if (env_.surfaces.watch) env_.surfaces.watch->updateConnection(status, std::nullopt, false);
    currentState_.reset();
    if (env_.surfaces.dashboard) {
        env_.surfaces.dashboard->resetPlaybackClock();
        env_.surfaces.dashboard->resetArtworkLoading(true);
        env_.surfaces.dashboard->hideLyricsNow();
    }
    closeModesForPicker();
    if (statusLabel_) {
        statusLabel_->setText(status);
        statusLabel_->setBackgroundColor(platform::Color::fromHex("#1d1d1e"));
    }
    updatePairedState();
    renderPreferences();
}

void MainViewController::presentTrackpadComputerSwitcher() {
    if (isDemoMode_) return;
    const auto activeId = keychain().string(activeDesktopIdKey);
    struct Entry {
        NearbyDesktop desktop;
        TrustedDesktopCredential credential;
    };
    std::vector<Entry> entries;
    // Lists only nearby desktops with a stored credential, keeping the discovery order.
    if (env_.trustedDesktops)
        for (const auto& desktop : nearby_->desktops())
            if (auto credential = env_.trustedDesktops->credential(desktop.id)) entries.push_back({desktop, *credential});
    std::string message = "No other paired computers are online.";
    // If the only entry is the active desktop, the message still says no other computer is online,
    // and that one row is disabled.
    if (!entries.empty()) {
        const bool other = std::any_of(entries.begin(), entries.end(),
                                       [&](const Entry& e) { return !activeId || e.desktop.id != *activeId; });
        if (other) message = "Choose another paired computer on this network.";
    }
    auto alert = platform::AlertController::make("Switch Computer", message, platform::AlertControllerStyle::alert);
    auto weak = weakSelf();
    for (const auto& entry : entries) {
        const bool active = activeId && entry.desktop.id == *activeId;
        auto action = platform::AlertAction::make(active ? entry.desktop.name + "  Connected" : entry.desktop.name,
                                                  platform::AlertActionStyle::defaultStyle,
                                                  [weak, entry](platform::AlertAction&) {
                                                      if (auto s = weak.lock()) s->switchTrackpad(entry.desktop, entry.credential);
                                                  });
        if (active) action->setEnabled(false);
        alert->addAction(action);
    }
    alert->addAction(platform::AlertAction::make("Search Again", platform::AlertActionStyle::defaultStyle,
                                                 [weak](platform::AlertAction&) {
                                                     if (auto s = weak.lock()) s->restartNearbyBrowser();
                                                 }));
    alert->addAction(platform::AlertAction::make("Cancel", platform::AlertActionStyle::cancel));
    present(alert, true);
}

// Order matters. Pending deltas and trackpad-off go to the old desktop, the relay is reset, the
// client moves, and only then does trackpad-on go to the new desktop.
void MainViewController::switchTrackpad(const NearbyDesktop& desktop, const TrustedDesktopCredential& credential) {
    // What is pending belongs to the desktop being left: it goes there before the client moves.
    flushTrackpadDeltas();
    client()->trackpadMode(false);
    if (env_.surfaces.trackpad) env_.surfaces.trackpad->reset();
    resetTrackpadRelay();
    sessionStatus_.show("CONNECTING");
    if (env_.surfaces.trackpad) env_.surfaces.trackpad->setComputer(desktop.name, false);
    platform::Url url = desktop.url;
    // A stored https URL that parses takes precedence over the discovered address. Otherwise the
    // discovered URL is used.
    if (credential.url.starts_with("https://"))
        if (auto parsed = platform::Url::parse(credential.url)) url = *parsed;
    auto renamed = credential;
    // The name the network announces replaces the stored one. Recovery instead keeps the stored
    // name.
    renamed.name = desktop.name;
    connectToTrustedDesktop(renamed, url);
    client()->trackpadMode(true);
    markTrackpadModeHeartbeat();
}

// The secure endpoint is built from the discovered address and fingerprint. The keychain then gets
// id, server and token, and the stored fingerprint is set or removed. The credential is saved with
// the new URL, and the client is repointed. Modes hear about the client change before connect is
// called.
void MainViewController::connectToTrustedDesktop(const TrustedDesktopCredential& credential,
                                                 const platform::Url& discoveredAt) {
    std::optional<std::string> fingerprint = credential.certificateSha256;
    // An empty stored fingerprint counts as none, so the stored keychain fingerprint is removed.
    if (fingerprint && fingerprint->empty()) fingerprint.reset();
    const auto endpoint = secureRecoveryUrl(discoveredAt, fingerprint);
    keychain().set(credential.id, activeDesktopIdKey);
    keychain().set(endpoint.string(), serverKey);
    keychain().set(credential.token, tokenKey);
    if (fingerprint) keychain().set(*fingerprint, KeychainStore::certificateSha256Account);
    else keychain().remove(KeychainStore::certificateSha256Account);
    auto saved = credential;
    saved.url = endpoint.string();
    saved.certificateSha256 = fingerprint;
    if (env_.trustedDesktops) env_.trustedDesktops->save(saved);
    if (serverField_) serverField_->setText(endpoint.string());
    client()->update(endpoint, credential.token, fingerprint);
    if (env_.surfaces.modes) env_.surfaces.modes->sessionClientChanged();
    updatePairedState();
    client()->connect();
}

} // namespace quorvellan
