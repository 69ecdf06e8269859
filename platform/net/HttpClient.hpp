#pragma once
// The URL session: one HTTP/1.1 request per call over TCP or TLS, on a serial queue of its own.
// Completions run on that queue; callers hop to the main loop themselves.
//
// Trust: TrustPolicy::system() verifies the chain against the default CA paths and the name against
// the host; TrustPolicy::pinned(fp) checks only the leaf's SHA-256, after the TLS handshake and
// before any byte of the request is written. Redirects are never followed: a 3xx answer is the
// result. Nothing here logs a URL, a header or a body.
#include "platform/foundation/Expected.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/net/NetError.hpp"
#include "platform/net/TlsTrust.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
    std::string method = "GET";
    // Absolute "http" or "https" URL, already encoded.
    std::string url;
    HttpHeaders headers;
    std::optional<std::string> body;
    // The whole exchange, from resolving to the last body byte.
    Seconds timeout{60.0};
};

struct HttpResponse {
    int status = 0;
    HttpHeaders headers;
    std::string body;
    // First header of that name (case-insensitive).
    std::optional<std::string> header(std::string_view name) const;
};

using HttpResult = platform::expected<HttpResponse, NetError>;

// Where a request for a URL goes. The resolver is handed the decoded host: a name stays the name the URL
// gives, however it begins, and a name the resolver would read as some other address is refused, so a
// URL never sends a request to a host other than the one it names.
struct HttpTarget {
    bool secure = false;
    std::string host;       // decoded, without brackets: what the resolver and TLS name checks get
    std::string hostHeader; // as sent in Host
    std::uint16_t port = 0;
    std::string target;     // encoded path and query
};
// Nothing for a URL that is not absolute "http"/"https" with a usable host and a port other than 0.
std::optional<HttpTarget> httpTarget(std::string_view url);

class HttpClient {
public:
    // The shared session (used with the system policy by callers without a pin).
    static HttpClient& shared();

    explicit HttpClient(std::string label);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // Starts one request; the completion runs once, on queue().
    void send(HttpRequest request, TrustPolicy trust, std::function<void(HttpResult)> completion);

    SerialQueue& queue() { return *queue_; }

    // Largest body accepted; a longer one fails the request with dataLengthExceedsMaximum.
    static constexpr std::size_t maxBodyBytes = 32u << 20;

private:
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace platform
