/*
 * Turns text a user typed into one base URL for a desktop, and checks whether a held token still
 * works at a candidate address. The probe builds a GET for "device/status" carrying the token,
 * sends it through a certificate-pinned session or the given HTTP client, logs one line, and posts
 * the yes/no answer onto the main loop.
 */
#include "Quorvellan/session/DesktopAddress.hpp"

#include "Quorvellan/session/PinnedURLSession.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/foundation/Unicode.hpp"
#include "platform/loop/MainLoop.hpp"

#include <algorithm>
#include <memory>

namespace quorvellan::DesktopAddress {

std::optional<platform::Url> normalizedServerUrl(std::string_view text) {
    std::string trimmed = platform::unicode::trimmingWhitespaceAndNewlines(text);
    if (trimmed.empty()) return std::nullopt;
    if (trimmed.find("://") == std::string::npos) trimmed.insert(0, "http://");
    auto parsed = platform::Url::parse(trimmed);
    if (!parsed || !parsed->hasAuthority() || parsed->host().empty()) return std::nullopt;
    auto http = parsed->withScheme("http");
    if (!http) return std::nullopt;
    platform::Url url = http->withoutPath().withoutQuery().withoutFragment();
    if (!url.port()) url = url.withPort(kDefaultPort);
    return url;
}

namespace {
bool isHttps(const platform::Url& url) {
    std::string scheme = url.scheme();
    // The scheme is lower-cased first, so "HTTPS" also counts as https.
    std::ranges::transform(scheme, scheme.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme == "https";
}
} // namespace

void probeAccess(const platform::Url& candidate, const std::optional<std::string>& token,
                 const std::optional<std::string>& certificateSha256, std::function<void(bool)> completion,
                 ProbeEnvironment environment) {
    // Both early exits call the completion at once on the caller's thread, not through the loop.
    if (!token) return completion(false);
    if (!candidate.hasAuthority() || candidate.host().empty()) return completion(false);
    const platform::Url url =
        candidate.appendingPathSegment("device").appendingPathSegment("status").withQueryItems({{"token", *token}});

    platform::HttpRequest request;
    request.method = "GET";
    request.url = url.string();
    request.timeout = platform::Seconds(kProbeTimeout);

    platform::HttpClient& http = environment.http ? *environment.http : platform::HttpClient::shared();
    platform::MainLoop* loop = environment.loop ? environment.loop : &platform::MainLoop::main();
    const std::string host = candidate.host().empty() ? std::string("unknown") : candidate.host();
    auto finish = [loop, host, completion = std::move(completion)](const platform::HttpResult& result) mutable {
        // A request that failed outright logs status 0; only exactly 200 counts as access, so 401,
        // 404 or a redirect all answer false.
        const int status = result ? result->status : 0;
        platform::Log::line("Quorvellan recovery probe host=" + host + " status=" + std::to_string(status) +
                            " error=" + (result ? std::string("none") : result.error().description()));
        // The answer is always delivered through the loop, whatever thread the HTTP callback ran
        // on.
        loop->post([completion = std::move(completion), ok = status == 200] { completion(ok); });
    };

    // An http candidate goes through the shared session even when a fingerprint is held: there is no
    // certificate to pin.
    if (isHttps(candidate) && certificateSha256) {
        // The callback holds the pinned session, so it outlives this function until the reply
        // arrives, and is invalidated only after the answer is handed on.
        auto pinned = std::make_shared<PinnedURLSession>(*certificateSha256, http);
        pinned->dataTask(std::move(request), [pinned, finish = std::move(finish)](platform::HttpResult result) mutable {
            finish(result);
            pinned->finishTasksAndInvalidate();
        });
    } else {
        http.send(std::move(request), platform::TrustPolicy::system(), std::move(finish));
    }
}

} // namespace quorvellan::DesktopAddress
