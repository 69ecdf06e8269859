// Code pairing: the Connect action of the pairing panel, through the session client's pairing flow.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/app/AppText.hpp"

#include "Quorvellan/session/DesktopAddress.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/foundation/Uuid.hpp"

namespace quorvellan {

// The text comes from describePairingError alone.
std::string MainViewController::userFacingError(const PairingError& error) { return describePairingError(error); }

void MainViewController::pairTapped() {
    view()->endEditing(true);
    // Only one attempt runs at a time: while an attempt id is set, further taps are ignored.
    if (pairingAttemptId_) return;
    const auto url = DesktopAddress::normalizedServerUrl(serverField_->text());
    // An empty field and an address that normalizedServerUrl rejects get the same alert.
    if (serverField_->text().empty() || !url) {
        showAlert("Pairing failed", "Enter the desktop IP or URL.");
        return;
    }
    // Without random bytes there is no request id to match the answer by; nothing starts.
    const auto uuid = platform::Uuid::random();
    if (!uuid) {
        showAlert("Pairing failed", "The pairing could not start. Try again.");
        return;
    }
    statusLabel_->setText("PAIRING");
    const auto attemptId = uuid->string();
    // The id is stored before the asynchronous pairing starts, so only this attempt's answer
    // passes the check in the callback.
    pairingAttemptId_ = attemptId;
    logAnalytics("tolvaren_pairing_result", {{"result", "started"}, {"transport", pairingTransport()}});
    setPairButtonEnabled(false, 0.55);
    // The normalized address goes to the client and back into the field before pairing.
    client()->update(*url, std::nullopt, std::nullopt);
    serverField_->setText(url->string());
    const auto pin = apptext::trimmed(pinField_->text());

    // The typed address is tried first. The selected nearby desktop's own addresses follow, taken
    // from the first entry whose id matches. If no entry matches, only the typed address is tried.
    std::vector<platform::Url> candidates;
    candidates.push_back(*url);
    if (nearby_->selectedDesktopId()) {
        for (const auto& desktop : nearby_->desktops()) {
            if (desktop.id != *nearby_->selectedDesktopId()) continue;
            candidates.insert(candidates.end(), desktop.candidateUrls.begin(), desktop.candidateUrls.end());
            break;
        }
    }

    client()->pairEffortlessly(std::move(candidates), pin, attemptId, [weak = weakSelf(), attemptId](PairingResult result) {
        auto s = weak.lock();
        // An answer for an older attempt, or one arriving after the controller is gone, is
        // ignored. The id is cleared before handling, so a new tap works even after a failure.
        if (!s || s->pairingAttemptId_ != attemptId) return;
        s->pairingAttemptId_.reset();
        if (!result) {
            s->logAnalytics("tolvaren_pairing_result", {{"result", "failed"}, {"transport", s->pairingTransport()}});
            s->statusLabel_->setText("OFFLINE");
            s->setPairButtonEnabled(true);
            s->showAlert("Pairing failed", userFacingError(result.error()));
            return;
        }
        const auto& access = *result;
        s->logAnalytics("tolvaren_pairing_result", {{"result", "success"}, {"transport", s->pairingTransport()}});
        // The id comes from the answer's desktop id, else the selected desktop, else the endpoint.
        // For example, host h with no port gives "url:h:4177". If the host is empty, the whole
        // endpoint string takes its place.
        std::string id;
        if (access.desktopId && !access.desktopId->empty()) id = *access.desktopId;
        else if (s->nearby_->selectedDesktopId()) id = *s->nearby_->selectedDesktopId();
        else {
            const auto host = access.endpoint.host();
            id = "url:" + (host.empty() ? access.endpoint.string() : host) + ":" +
                 std::to_string(access.endpoint.port().value_or(4177));
        }
        // The selected-computer label names the desktop only while one is selected; otherwise it
        // reads "Connect manually" or a prompt, so the address's host names it.
        std::string name;
        if (access.desktopName && !access.desktopName->empty()) name = *access.desktopName;
        else if (s->nearby_->selectedDesktopId() && !s->selectedDesktopLabel_->text().empty()) name = s->selectedDesktopLabel_->text();
        else if (!access.endpoint.host().empty()) name = access.endpoint.host();
        else name = "Tolvaren Desktop";
        std::optional<std::string> fingerprint = access.certificateSha256;
        // An empty fingerprint is treated the same as none.
        if (fingerprint && fingerprint->empty()) fingerprint.reset();
        const auto endpoint = access.endpoint.string();
        // The trusted-desktops store is optional. The keychain entries are written either way.
        if (s->env_.trustedDesktops) s->env_.trustedDesktops->save({id, name, endpoint, access.token, fingerprint});
        s->keychain().set(id, activeDesktopIdKey);
        s->keychain().set(endpoint, serverKey);
        s->keychain().set(access.token, tokenKey);
        // A fingerprint belongs to the credential it came with: one left by an earlier desktop would
        // pin this one's endpoint after a relaunch.
        if (fingerprint) s->keychain().set(*fingerprint, KeychainStore::certificateSha256Account);
        else s->keychain().remove(KeychainStore::certificateSha256Account);
        s->pinField_->setText("");
        s->serverField_->setText(endpoint);
        // The client gets the new token and fingerprint before connect is called, so the
        // connection uses the fresh credential.
        s->client()->update(access.endpoint, access.token, fingerprint);
        s->updatePairedState();
        s->client()->connect();
    });
}

} // namespace quorvellan
