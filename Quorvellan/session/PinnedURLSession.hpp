#pragma once
// A one-request HTTPS session whose only trust rule is the pinned fingerprint: the SHA-256 of the
// server's leaf certificate must equal it (no chain, name or date check, so a self-signed desktop
// passes), and it is checked before a byte of the request is written. Redirects are never followed:
// the 3xx answer is the result.
//
// Use: make it (std::make_shared), start one dataTask, call finishTasksAndInvalidate() in the
// completion. The completion runs on the URL session's queue, never on the main thread; callers hop
// to the main loop themselves.
#include "platform/net/HttpClient.hpp"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace quorvellan {

class PinnedURLSession : public std::enable_shared_from_this<PinnedURLSession> {
public:
    // Stores the fingerprint in normal form (an empty result still pins: it matches nothing).
    explicit PinnedURLSession(std::string_view certificateSha256,
                              platform::HttpClient& session = platform::HttpClient::shared());

    const std::string& expected() const { return expected_; }

    // Starts the request; the completion runs once on the session's queue and keeps this object
    // alive until then. After finishTasksAndInvalidate() a new task completes with `cancelled`.
    void dataTask(platform::HttpRequest request, std::function<void(platform::HttpResult)> completion);
    void finishTasksAndInvalidate() { invalidated_ = true; }

private:
    platform::HttpClient& session_;
    const std::string expected_;
    std::atomic<bool> invalidated_{false};
};

} // namespace quorvellan
