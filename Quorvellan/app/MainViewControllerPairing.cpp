// The pairing items of the active desktop, the trusted-desktop list, the choice between pairing
// panel and dashboard, the secure-endpoint rule and the migration of an older single pairing.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/AppText.hpp"

#include "Quorvellan/session/DesktopAddress.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"

#include <algorithm>
#include <cctype>

namespace quorvellan {

namespace {

constexpr std::string_view kFingerprintKey = KeychainStore::certificateSha256Account;

} // namespace

std::optional<std::string> MainViewController::storedFingerprint() const {
    // An empty fingerprint text pins nothing, so it counts as absent everywhere.
    auto value = keychain().string(kFingerprintKey);
    if (value && value->empty()) return std::nullopt;
    return value;
}

void MainViewController::removePairingItems() {
    keychain().remove(tokenKey);
    keychain().remove(serverKey);
    keychain().remove(kFingerprintKey);
    keychain().remove(activeDesktopIdKey);
}

void MainViewController::clearOrphanedPairingAfterFreshInstall() {
    // Secret-store items outlive an uninstallation, preferences do not: the marker tells a new
    // installation from a relaunch.
    if (!env_.defaults || env_.defaults->getBool(installPairingMarkerKey)) return;
    if (keychain().string(tokenKey)) {
        platform::Log::line("Quorvellan fresh install detected; clearing pairing retained by Keychain");
        keychain().remove(tokenKey);
        keychain().remove(serverKey);
        keychain().remove(kFingerprintKey);
    }
    keychain().remove(activeDesktopIdKey);
    if (env_.trustedDesktops) env_.trustedDesktops->removeAll();
    env_.defaults->setBool(installPairingMarkerKey, true);
}

void MainViewController::updatePairedState() {
    const bool paired = keychain().string(tokenKey).has_value() || isDemoMode_ ||
                        (isPreviewMode() && !isPairingPreviewMode());
    if (header_) header_->setHidden(paired);
    if (pairScrollView_) pairScrollView_->setHidden(paired);
    if (pager_) pager_->setHidden(!paired);
    if (pageIndicatorContainer_) pageIndicatorContainer_->setHidden(!paired);
    if (paired) {
        if (connectionRecoveryButton_) connectionRecoveryButton_->setHidden(sessionStatus_.pill().recoveryButtonHidden);
        if (env_.browser) {
            // Demo and preview touch no network: no DNS-SD browse, no probe.
            if (sessionHeld()) env_.browser->stop();
            else env_.browser->start();
        }
        if (pager_) pager_->setContentOffset({0, 0}, false);
        if (pageDotsView_) {
            pageDotsView_->setCurrentPage(0);
            pageDotsView_->restyleDots();
        }
    } else {
        if (connectionRecoveryButton_) connectionRecoveryButton_->setHidden(true);
        recoveryProbeIds_.clear();
        // The pairing preview is a still picture: no search feedback and no discovery.
        if (!isPreviewMode()) {
            beginNearbySearchFeedback();
            if (env_.browser) env_.browser->start();
        }
    }
    renderPreferences();
}

std::optional<std::string> MainViewController::activeDesktopName() const {
    const auto activeId = keychain().string(activeDesktopIdKey);
    if (!activeId) return std::nullopt;
    for (const auto& d : nearby_->desktops())
        if (d.id == *activeId) return d.name;
    if (env_.trustedDesktops)
        if (auto credential = env_.trustedDesktops->credential(*activeId)) return credential->name;
    return std::nullopt;
}

platform::Url MainViewController::noAddressUrl() { return *platform::Url::parse("http:"); }

platform::Url MainViewController::secureRecoveryUrl(const platform::Url& url,
                                                    const std::optional<std::string>& certificateSha256) const {
    if (!certificateSha256 || certificateSha256->empty()) return url;
    auto secure = url.withScheme("https");
    if (!secure) return url;
    return secure->withPort(env_.securePort);
}

void MainViewController::migrateCurrentDesktopCredential(const std::vector<NearbyDesktop>& desktops) {
    if (keychain().string(activeDesktopIdKey)) return;
    const auto token = keychain().string(tokenKey);
    const auto server = keychain().string(serverKey);
    if (!token || !server) return;
    const auto stored = DesktopAddress::normalizedServerUrl(*server);
    if (!stored) return;
    const auto storedHost = apptext::lowercased(stored->host());
    const auto storedPort = stored->port().value_or(4177);
    for (const auto& desktop : desktops) {
        for (const auto& candidate : desktop.candidateUrls) {
            if (apptext::lowercased(candidate.host()) != storedHost || candidate.port().value_or(4177) != storedPort) continue;
            // Only the id is adopted from the network: the address stays the one the pairing stored
            // (a host listing it among its own is not thereby the desktop the token belongs to).
            const auto fingerprint = storedFingerprint();
            const auto endpoint = secureRecoveryUrl(*stored, fingerprint);
            if (env_.trustedDesktops)
                env_.trustedDesktops->save({desktop.id, desktop.name, endpoint.string(), *token, fingerprint});
            keychain().set(desktop.id, activeDesktopIdKey);
            return;
        }
    }
}

} // namespace quorvellan
