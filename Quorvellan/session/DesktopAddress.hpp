#pragma once
// The one base-URL form of a desktop address, and the light "is my token still good here?" probe
// used while looking for a paired desktop under its other addresses.
#include "platform/foundation/Url.hpp"
#include "platform/net/HttpClient.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace platform {
class MainLoop;
}

namespace quorvellan::DesktopAddress {

inline constexpr std::uint16_t kDefaultPort = 4177;
inline constexpr double kProbeTimeout = 2.5;

// Trimmed text as plain HTTP with host and port only (port 4177 when none is given); any scheme
// given is replaced, path, query and fragment are dropped, user name and password kept. Nothing
// when the text is blank, does not parse, or names no host.
std::optional<platform::Url> normalizedServerUrl(std::string_view text);

struct ProbeEnvironment {
    // Default: HttpClient::shared().
    platform::HttpClient* http = nullptr;
    // Default: MainLoop::main().
    platform::MainLoop* loop = nullptr;
};

// GET "device/status" with the token at the candidate; true exactly for HTTP 200. Pinned to the
// fingerprint when the candidate is "https" and one is held. Without a token (or a usable URL) the
// answer is false at once, on the caller's thread; otherwise it arrives on the main loop. One log
// line names the host, the status and the error, never the token.
void probeAccess(const platform::Url& candidate, const std::optional<std::string>& token,
                 const std::optional<std::string>& certificateSha256, std::function<void(bool)> completion,
                 ProbeEnvironment environment = {});

} // namespace quorvellan::DesktopAddress
