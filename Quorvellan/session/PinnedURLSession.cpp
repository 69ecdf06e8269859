/*
 * Sends each request through the HttpClient with a trust policy pinned to the stored, normalised
 * fingerprint, and refuses new requests once invalidated.
 */
#include "Quorvellan/session/PinnedURLSession.hpp"

#include "Quorvellan/session/CertificateFingerprint.hpp"

namespace quorvellan {

PinnedURLSession::PinnedURLSession(std::string_view certificateSha256, platform::HttpClient& session)
    : session_(session), expected_(CertificateFingerprint::normalize(certificateSha256)) {}

void PinnedURLSession::dataTask(platform::HttpRequest request, std::function<void(platform::HttpResult)> completion) {
    if (invalidated_) {
        // After invalidation the completion still runs exactly once, asynchronously on the
        // client's queue, with a cancelled error.
        session_.queue().async([completion = std::move(completion)] {
            completion(platform::unexpected(platform::NetError::url(platform::URLErrorCode::cancelled)));
        });
        return;
    }
    // Captured in the completion so this object stays alive until the client answers, even if the
    // caller drops its pointer; it requires shared ownership.
    auto self = shared_from_this();
    session_.send(std::move(request), platform::TrustPolicy::pinned(expected_),
                  [self, completion = std::move(completion)](platform::HttpResult result) { completion(std::move(result)); });
}

} // namespace quorvellan
