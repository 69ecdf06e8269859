// Session client: pairing by code and the address helpers, on the client's URL session, main loop
// and device name.
#include "Quorvellan/session/CompanionClient.hpp"

#include "Quorvellan/session/DesktopAddress.hpp"

namespace quorvellan {

void CompanionClient::pairEffortlessly(std::optional<std::vector<platform::Url>> candidateUrls,
                                       std::optional<std::string> fallbackPin, std::string requestId,
                                       std::function<void(PairingResult)> completion) {
    std::weak_ptr<CompanionClient> weak = weak_from_this();
    PairingFlow::Environment env;
    env.owner = std::weak_ptr<const void>(weak);
    env.serverUrl = [weak, fallback = serverUrl_] {
        auto self = weak.lock();
        return self ? self->serverUrl_ : fallback;
    };
    env.deviceName = options_.deviceName;
    env.http = options_.http;
    env.loop = &loop_;
    PairingFlow::create(std::move(env))
        ->pairEffortlessly(std::move(candidateUrls), std::move(fallbackPin), std::move(requestId),
                           std::move(completion));
}

std::optional<platform::Url> CompanionClient::normalizedServerUrl(std::string_view text) {
    return DesktopAddress::normalizedServerUrl(text);
}

void CompanionClient::probeAccess(const platform::Url& candidate, const std::optional<std::string>& certificateSha256,
                                  std::function<void(bool)> completion) {
    // Held: no access check goes out; the candidate counts as not answering.
    if (connectionsHeld_) {
        completion(false);
        return;
    }
    DesktopAddress::probeAccess(candidate, token_, certificateSha256, std::move(completion),
                                DesktopAddress::ProbeEnvironment{options_.http, &loop_});
}

} // namespace quorvellan
