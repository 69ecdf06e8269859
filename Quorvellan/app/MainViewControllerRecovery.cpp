// Connection recovery: finding the active desktop again at a new address by its id, the dashboard's
// reconnect alert, and a revoked pairing.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/AppText.hpp"

#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/ui/AlertController.hpp"

#include <algorithm>
#include <cctype>

namespace quorvellan {

namespace {

bool sameEndpoint(const platform::Url& a, const platform::Url& b) {
    return apptext::lowercased(a.host()) == apptext::lowercased(b.host()) && a.port() == b.port();
}

} // namespace

// Runs when discovery reports desktops, and only while a token is stored and the session is not
// connected. Only a desktop whose announced id equals the target id is probed. recoveryProbeIds_
// allows one probe chain per id at a time, so repeated discovery reports don't start duplicate
// chains.
void MainViewController::attemptPairedRecovery(const std::vector<NearbyDesktop>& desktops) {
    const auto token = keychain().string(tokenKey);
    if (!token || sessionStatus_.connected() || desktops.empty()) return;
    // The stored token goes only to the desktop it belongs to: the one whose id is active, or
    // (without an active id) the trusted desktop holding that token. Any other host that announces
    // itself could collect the token otherwise.
    auto targetId = keychain().string(activeDesktopIdKey);
    // With no active id, the first trusted credential whose token equals the stored token supplies
    // the target id.
    if (!targetId && env_.trustedDesktops) {
        for (const auto& credential : env_.trustedDesktops->allCredentials())
            if (credential.token == *token) {
                targetId = credential.id;
                break;
            }
    }
    // With no target id, no probe is made and the token is never sent.
    if (!targetId) return;
    for (const auto& desktop : desktops) {
        if (desktop.id != *targetId || recoveryProbeIds_.contains(desktop.id)) continue;
        // The id is marked before the chain starts. probeRecoveryCandidates erases it when the
        // chain ends without success, and takeRecoveredDesktop clears the whole set on success.
        recoveryProbeIds_.insert(desktop.id);
        probeRecoveryCandidates(desktop, 0);
    }
}

// Tries desktop.candidateUrls in order, one at a time: each probe's callback either takes the
// desktop or calls this again with index + 1. The chain ends, and frees the id for a later
// discovery report, when the list runs out, the token is gone, or the session is connected.
void MainViewController::probeRecoveryCandidates(const NearbyDesktop& desktop, std::size_t index) {
    const auto token = keychain().string(tokenKey);
    if (index >= desktop.candidateUrls.size() || !token || sessionStatus_.connected()) {
        recoveryProbeIds_.erase(desktop.id);
        return;
    }
    const auto& candidate = desktop.candidateUrls[index];
    // The live client's fingerprint is used first. The stored one is used only when the client has
    // none or an empty one. The same value builds the probe URL and travels with the probe.
    std::optional<std::string> fingerprint = client()->certificateSha256();
    if (!fingerprint || fingerprint->empty()) fingerprint = storedFingerprint();
    const auto probeUrl = secureRecoveryUrl(candidate, fingerprint);
    // A candidate at the client's current host and port (compared as sameEndpoint does) is
    // skipped, since the client already uses that endpoint.
    if (sameEndpoint(probeUrl, client()->serverUrl())) {
        probeRecoveryCandidates(desktop, index + 1);
        return;
    }
    // The callback holds the controller weakly and captures its own copies of desktop, index, URL
    // and token. The chain therefore stops quietly if the controller is gone.
    client()->probeAccess(probeUrl, fingerprint,
                         [weak = weakSelf(), desktop, index, probeUrl, token = *token, fingerprint](bool ok) {
                             auto s = weak.lock();
                             if (!s) return;
                             // A success counts only if the stored token is still the one probed
                             // with and no connection came up meanwhile. Otherwise the next
                             // candidate is tried.
                             if (ok && s->keychain().string(tokenKey) == token && !s->sessionStatus_.connected()) {
                                 s->takeRecoveredDesktop(desktop, probeUrl, token, fingerprint);
                                 return;
                             }
                             s->probeRecoveryCandidates(desktop, index + 1);
                         });
}

// Makes the probed address the active one. The trusted credential is saved with the new URL, the
// keychain gets the active id and server, the server field shows the URL, and the client is
// repointed and connected.
void MainViewController::takeRecoveredDesktop(const NearbyDesktop& desktop, const platform::Url& probeUrl,
                                              const std::string& token, const std::optional<std::string>& fingerprint) {
    platform::Log::line("Quorvellan recovered paired desktop at " + probeUrl.host());
    // The stored credential keeps its own id and name: what the network announces only locates it.
    std::string id = desktop.id, name = desktop.name;
    if (env_.trustedDesktops) {
        // Looked up first by the announced id, then by matching token. A credential saved under
        // another id therefore keeps that id and name.
        auto stored = env_.trustedDesktops->credential(desktop.id);
        if (!stored)
            for (const auto& credential : env_.trustedDesktops->allCredentials())
                if (credential.token == token) {
                    stored = credential;
                    break;
                }
        if (stored) id = stored->id, name = stored->name;
        // Without a stored match, the announced id and name are saved with the new URL, the token
        // and the fingerprint.
        env_.trustedDesktops->save({id, name, probeUrl.string(), token, fingerprint});
    }
    keychain().set(id, activeDesktopIdKey);
    keychain().set(probeUrl.string(), serverKey);
    if (serverField_) serverField_->setText(probeUrl.string());
    // Clearing every probe id lets discovery start fresh chains if this connection is later lost.
    recoveryProbeIds_.clear();
    client()->update(probeUrl, token, fingerprint);
    client()->connect();
}

void MainViewController::connectionRecoveryTapped() {
    auto alert = platform::AlertController::make("Connection lost", "Tolvaren cannot reach the paired computer.",
                                                 platform::AlertControllerStyle::alert);
    auto weak = weakSelf();
    alert->addAction(platform::AlertAction::make("Try Again", platform::AlertActionStyle::defaultStyle, [weak](auto&) {
        auto s = weak.lock();
        if (!s) return;
        // The probe ids are cleared so that reports from the restarted browser can probe the
        // paired desktop again. Then the client is asked to connect.
        s->recoveryProbeIds_.clear();
        s->restartNearbyBrowser();
        s->client()->ensureConnected(true);
    }));
    // Drops the connection and the token, then takes the same path a revocation report takes.
    alert->addAction(platform::AlertAction::make("Pair Again", platform::AlertActionStyle::destructive, [weak](auto&) {
        auto s = weak.lock();
        if (!s) return;
        s->client()->disconnect();
        // The client keeps its address but forgets the token, so no later reconnect, becoming
        // active or path change sends the revoked token anywhere.
        s->client()->update(s->client()->serverUrl(), std::nullopt, std::nullopt);
        s->companionClientNeedsPairing(*s->client());
    }));
    alert->addAction(platform::AlertAction::make("Cancel", platform::AlertActionStyle::cancel));
    present(alert, true);
}

// Returns to pairing. The active desktop's trusted credential is deleted, the pairing UI is
// cleared, the list is redrawn and scrolled to the top, and the browser restarts. Demo mode skips
// all of it.
void MainViewController::companionClientNeedsPairing(SessionClient&) {
    if (isDemoMode_) return;
    // Only the active desktop's credential is removed; other trusted desktops stay stored.
    if (auto activeId = keychain().string(activeDesktopIdKey); activeId && env_.trustedDesktops)
        env_.trustedDesktops->remove(*activeId);
    removePairingItems();
    nearby_->clearSelection();
    if (pinField_) pinField_->setText("");
    if (pairButton_) setPairButtonEnabled(false);
    renderNearbyDesktops(nearby_->desktops(), true);
    returnToComputerPicker("PAIR AGAIN");
    if (nearbyListScrollView_) nearbyListScrollView_->setContentOffset({0, 0}, false);
    restartNearbyBrowser();
}

} // namespace quorvellan
