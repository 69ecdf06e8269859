#pragma once
// Pairing by code: GET "pair" fetches the desktop's current pairing session, POST "pair/confirm"
// trades the six-character code for an access token. A desktop may answer under several addresses,
// so the flow walks a list of candidates and moves on whenever an address does not answer; a refusal
// by the desktop ends the flow at once.
//
// Threads: requests run on the URL session's queue, where the status is checked and the answer
// decoded; every result reaches its completion on the main loop, and every step after the first
// request runs there too.
#include "platform/foundation/Expected.hpp"
#include "platform/foundation/Json.hpp"
#include "platform/foundation/Url.hpp"
#include "platform/net/HttpClient.hpp"
#include "platform/net/NetError.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace platform {
class MainLoop;
}

namespace quorvellan {

// The answer of GET "pair". JSON keys equal the field names.
struct PairingSession {
    std::string id;
    std::optional<std::string> pin;
    std::optional<std::string> desktopId;
    std::string desktopName;
    std::string pairUrl;
    std::string expiresAt;
    std::optional<std::string> secureUrl;
    std::optional<std::string> secureWsUrl;
    std::optional<std::string> certificateSha256;
    std::optional<std::int64_t> transportProtocolVersion;

    static PairingSession fromJson(platform::JsonReader& reader);
    boost::json::object toJson() const;
    bool operator==(const PairingSession&) const = default;
};

// The answer of POST "pair/confirm".
struct PairingResponse {
    std::string token;

    static PairingResponse fromJson(platform::JsonReader& reader);
    boost::json::object toJson() const;
    bool operator==(const PairingResponse&) const = default;
};

// What a successful pairing yields.
struct PairedDesktopAccess {
    std::string token;
    std::optional<std::string> desktopId;
    std::optional<std::string> desktopName;
    // The base URL at which the confirmation succeeded (after the secure rewrite).
    platform::Url endpoint;
    // As the pairing session carried it (not normalised).
    std::optional<std::string> certificateSha256;

    bool operator==(const PairedDesktopAccess&) const = default;
};

// The pairing failures this flow makes itself, each with the text the user is shown.
struct ClientError {
    enum class Kind { desktopUnavailable, httpFailure, pairingPinRequired };
    Kind kind = Kind::pairingPinRequired;
    std::string url;      // desktopUnavailable
    std::string endpoint; // httpFailure: "/pair" or "/pair/confirm"
    int status = 0;       // httpFailure
    std::string body;     // httpFailure

    // The address is shown to the user, so any user name and password typed into it are left out.
    static ClientError desktopUnavailable(const platform::Url& url);
    static ClientError httpFailure(std::string endpoint, int status, std::string body);
    static ClientError pairingPinRequired();

    std::string errorDescription() const;
    bool operator==(const ClientError&) const = default;
};

// Whatever ended a pairing: one of ours, a URL-loading error, or an answer that did not decode.
using PairingError = std::variant<ClientError, platform::NetError, platform::JsonError>;

// The text an alert shows for the error.
std::string describePairingError(const PairingError& error);

using PairingResult = platform::expected<PairedDesktopAccess, PairingError>;

class PairingFlow : public std::enable_shared_from_this<PairingFlow> {
public:
    static constexpr double kRequestTimeout = 6.0;
    static constexpr std::uint16_t kDefaultSecurePort = 4180;
    static constexpr std::size_t kPinLength = 6;

    struct Environment {
        // The client the flow runs for. Once it is gone no further step runs and the completion is
        // never called. Unset: the flow runs on its own (tests).
        std::optional<std::weak_ptr<const void>> owner;
        // The client's current base URL: tried when no candidates are given.
        std::function<platform::Url()> serverUrl;
        // The user-visible device name sent with the confirmation.
        std::function<std::string()> deviceName;
        // Default: HttpClient::shared().
        platform::HttpClient* http = nullptr;
        // Default: MainLoop::main() at creation.
        platform::MainLoop* loop = nullptr;
        // Each request's whole exchange.
        double requestTimeout = kRequestTimeout;
    };

    using Completion = std::function<void(PairingResult)>;
    using SessionCompletion = std::function<void(platform::expected<PairingSession, PairingError>)>;
    using TokenCompletion = std::function<void(platform::expected<std::string, PairingError>)>;

    static std::shared_ptr<PairingFlow> create(Environment environment);

    // Main thread. The completion runs exactly once on the main loop (synchronously, before this
    // returns, for an empty candidate list), unless the owner goes away first.
    void pairEffortlessly(std::optional<std::vector<platform::Url>> candidateUrls,
                          std::optional<std::string> fallbackPin, std::string requestId, Completion completion);

    // One GET "pair" at the base URL (the client's when none).
    void fetchPairingSession(std::optional<platform::Url> at, SessionCompletion completion);
    // One POST "pair/confirm"; pinned to the fingerprint when one is given.
    void pair(std::optional<platform::Url> at, const std::string& pin, std::optional<std::string> sessionId,
              const std::string& requestId, std::optional<std::string> certificateSha256, TokenCompletion completion);

    // The base URL for the confirmation: the candidate over "https" on the session's secure port when
    // the desktop offers TLS with a fingerprint, else the candidate unchanged.
    static platform::Url securePairingEndpoint(const platform::Url& candidate, const PairingSession& session);
    // Whether the error means that the address did not answer (worth trying the next one).
    static bool isPairingTransportError(const PairingError& error);
    // The body text reported in an httpFailure.
    static std::string responseBody(std::string_view data);

private:
    explicit PairingFlow(Environment environment);

    void pairUsingCandidate(std::shared_ptr<const std::vector<platform::Url>> list, std::size_t index,
                            std::optional<std::string> fallbackPin, std::string requestId,
                            std::optional<PairingError> lastError, Completion completion);
    void retryPairConfirmation(std::shared_ptr<const std::vector<platform::Url>> list, std::size_t index,
                               std::shared_ptr<const PairingSession> session, std::string pin, std::string requestId,
                               std::optional<PairingError> lastError, Completion completion);
    bool ownerAlive() const;

    Environment env_;
};

} // namespace quorvellan
