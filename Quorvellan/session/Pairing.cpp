/*
 * Pairs the phone with a desktop over HTTP and turns each way it can fail into text for the user.
 * pairEffortlessly drops duplicate candidate URLs and starts pairUsingCandidate, which GETs "pair"
 * at one candidate, settles the PIN, then POSTs "pair/confirm" at the address
 * securePairingEndpoint picks. A transport failure moves on to the next candidate, and
 * retryPairConfirmation does this for the confirmation alone; any other error ends the flow.
 * decideAnswer judges each answer on the HTTP callback, and the result is posted to env_.loop
 * before a completion runs, while shared_from_this captures keep the flow alive between requests.
 */
#include "Quorvellan/session/Pairing.hpp"

#include "Quorvellan/session/PinnedURLSession.hpp"

#include "platform/foundation/Unicode.hpp"
#include "platform/loop/MainLoop.hpp"

#include <utility>

namespace quorvellan {

// ---- records -----------------------------------------------------------------------------------

PairingSession PairingSession::fromJson(platform::JsonReader& r) {
    // The required keys are id, desktopName, pairUrl and expiresAt; the other six may be absent
    // and stay nullopt.
    PairingSession s;
    s.id = r.required<std::string>("id");
    s.pin = r.optional<std::string>("pin");
    s.desktopId = r.optional<std::string>("desktopId");
    s.desktopName = r.required<std::string>("desktopName");
    s.pairUrl = r.required<std::string>("pairUrl");
    s.expiresAt = r.required<std::string>("expiresAt");
    s.secureUrl = r.optional<std::string>("secureUrl");
    s.secureWsUrl = r.optional<std::string>("secureWsUrl");
    s.certificateSha256 = r.optional<std::string>("certificateSha256");
    s.transportProtocolVersion = r.optional<std::int64_t>("transportProtocolVersion");
    return s;
}

boost::json::object PairingSession::toJson() const {
    // Writes the same ten keys fromJson reads, with each optional one written only when set.
    return platform::JsonObjectBuilder(10)
        .set("id", id)
        .setOptional("pin", pin)
        .setOptional("desktopId", desktopId)
        .set("desktopName", desktopName)
        .set("pairUrl", pairUrl)
        .set("expiresAt", expiresAt)
        .setOptional("secureUrl", secureUrl)
        .setOptional("secureWsUrl", secureWsUrl)
        .setOptional("certificateSha256", certificateSha256)
        .setOptional("transportProtocolVersion", transportProtocolVersion)
        .object();
}

PairingResponse PairingResponse::fromJson(platform::JsonReader& r) {
    return PairingResponse{r.required<std::string>("token")};
}

boost::json::object PairingResponse::toJson() const {
    return platform::JsonObjectBuilder(1).set("token", token).object();
}

// ---- errors ------------------------------------------------------------------------------------

ClientError ClientError::desktopUnavailable(const platform::Url& url) {
    ClientError e;
    e.kind = Kind::desktopUnavailable;
    e.url = url.withoutUserInfo().string();
    return e;
}

ClientError ClientError::httpFailure(std::string endpoint, int status, std::string body) {
    ClientError e;
    e.kind = Kind::httpFailure;
    e.endpoint = std::move(endpoint);
    e.status = status;
    e.body = std::move(body);
    return e;
}

// Relies on Kind defaulting to pairingPinRequired, so a default-constructed ClientError is this
// case.
ClientError ClientError::pairingPinRequired() { return ClientError{}; }

std::string ClientError::errorDescription() const {
    switch (kind) {
    case Kind::desktopUnavailable:
        return "Could not reach " + url + ". Check that both devices are on the same Wi-Fi and the desktop app is open.";
    case Kind::httpFailure:
        // Checks run in order: 429, then 423, then 401 only for "/pair/confirm". A 401 from
        // "/pair" falls through to the generic line, e.g. "/pair returned HTTP 401: No response
        // body".
        if (status == 429) return "Too many incorrect attempts. Wait a few minutes, then try again.";
        if (status == 423) return "On your computer, open Tolvaren and choose Add a device.";
        if (status == 401 && endpoint == "/pair/confirm")
            return "That code is incorrect or has expired. Check the code on your computer.";
        return endpoint + " returned HTTP " + std::to_string(status) + ": " + body;
    case Kind::pairingPinRequired:
        return "Enter the one-time PIN shown by the desktop app.";
    }
    // Returns empty text for a Kind value outside the three enumerators.
    return {};
}

std::string describePairingError(const PairingError& error) {
    if (const auto* e = std::get_if<ClientError>(&error)) return e->errorDescription();
    // The only alternative left is platform::JsonError, which gets the generic text below.
    if (const auto* e = std::get_if<platform::NetError>(&error)) return e->description();
    // The decoding failure's path names our fields, not the user's problem.
    return "The desktop's answer could not be read. Update the desktop app and try again.";
}

// ---- helpers -----------------------------------------------------------------------------------

namespace {

platform::Url pairUrl(const platform::Url& base) { return base.appendingPathSegment("pair"); }

// Appends "pair" then "confirm", the endpoint that errors name "/pair/confirm".
platform::Url confirmUrl(const platform::Url& base) {
    return base.appendingPathSegment("pair").appendingPathSegment("confirm");
}

// The desktop's answer to either request, decided on the URL session's queue.
template <class Record>
platform::expected<Record, PairingError> decideAnswer(const platform::HttpResult& result, const char* endpoint) {
    // No HTTP answer at all becomes the NetError alternative, which isPairingTransportError treats
    // as an unanswered address.
    if (!result) return platform::unexpected(PairingError(result.error()));
    // A non-200 status is a failure even if its body would decode, and so is a 200 with an empty
    // body; the latter reports "No response body".
    if (result->status != 200 || result->body.empty())
        return platform::unexpected(
            PairingError(ClientError::httpFailure(endpoint, result->status, PairingFlow::responseBody(result->body))));
    auto decoded = platform::decodeJsonText<Record>(result->body);
    // A decoding failure keeps its own alternative, so describePairingError shows the generic
    // update text instead of the decoder's path.
    if (!decoded) return platform::unexpected(PairingError(decoded.error()));
    return std::move(*decoded);
}

} // namespace

// Prepares a failure body for display: empty input and invalid UTF-8 each get a fixed text, and
// valid text is copied whole.
std::string PairingFlow::responseBody(std::string_view data) {
    if (data.empty()) return "No response body";
    if (!platform::unicode::isValidUtf8(data)) return "Unreadable response body";
    return std::string(data);
}

bool PairingFlow::isPairingTransportError(const PairingError& error) {
    // Any NetError counts whatever its cause; of our own errors only desktopUnavailable counts,
    // and a JsonError never does.
    if (std::holds_alternative<platform::NetError>(error)) return true;
    if (const auto* e = std::get_if<ClientError>(&error)) return e->kind == ClientError::Kind::desktopUnavailable;
    return false;
}

platform::Url PairingFlow::securePairingEndpoint(const platform::Url& candidate, const PairingSession& session) {
    // The secure address is used only for protocol version 3 or above with a fingerprint; version
    // 2 with a fingerprint, or version 5 without one, keeps the candidate as is.
    if (!session.transportProtocolVersion || *session.transportProtocolVersion <= 2 || !session.certificateSha256)
        return candidate;
    auto secure = candidate.withScheme("https");
    // If the candidate cannot take the https scheme, the plain candidate is used unchanged.
    if (!secure) return candidate;
    // kDefaultSecurePort stands unless secureUrl parses and names a port, e.g. a secureUrl on port
    // 5000 sends the request to port 5000 on the candidate's host.
    std::uint16_t port = kDefaultSecurePort;
    if (session.secureUrl) {
        // Only the port is taken from the desktop's text; the host stays the candidate's, which is the
        // address that just answered.
        if (auto parsed = platform::Url::parse(*session.secureUrl); parsed && parsed->port()) port = *parsed->port();
    }
    return secure->withPort(port);
}

// ---- flow --------------------------------------------------------------------------------------

std::shared_ptr<PairingFlow> PairingFlow::create(Environment environment) {
    // The constructor is private, so create is the only way to obtain the shared_ptr that
    // shared_from_this needs.
    return std::shared_ptr<PairingFlow>(new PairingFlow(std::move(environment)));
}

// Fills unset parts with defaults. serverUrl gets none, so it must be set whenever no candidates
// are given or desktopUnavailable has to be built.
PairingFlow::PairingFlow(Environment environment) : env_(std::move(environment)) {
    if (!env_.http) env_.http = &platform::HttpClient::shared();
    if (!env_.loop) env_.loop = &platform::MainLoop::main();
    if (!env_.deviceName) env_.deviceName = [] { return std::string(); };
}

// With no owner set the flow always counts as alive; once the owner's weak pointer expires,
// callbacks return without calling the completion.
bool PairingFlow::ownerAlive() const { return !env_.owner || !env_.owner->expired(); }

void PairingFlow::pairEffortlessly(std::optional<std::vector<platform::Url>> candidateUrls,
                                   std::optional<std::string> fallbackPin, std::string requestId, Completion completion) {
    // nullopt means the client's current base URL is tried. An explicitly empty vector stays
    // empty, so the completion fires at once with desktopUnavailable.
    std::vector<platform::Url> given =
        candidateUrls ? std::move(*candidateUrls) : std::vector<platform::Url>{env_.serverUrl()};
    // Duplicates are found by comparing string forms, and first-seen order is kept: [A, B, A]
    // becomes [A, B]. The list is shared, so every later step reads the same candidates.
    auto list = std::make_shared<std::vector<platform::Url>>();
    for (auto& url : given) {
        bool seen = false;
        for (const auto& kept : *list) seen = seen || kept.string() == url.string();
        if (!seen) list->push_back(std::move(url));
    }
    pairUsingCandidate(std::move(list), 0, std::move(fallbackPin), std::move(requestId), std::nullopt,
                       std::move(completion));
}

void PairingFlow::pairUsingCandidate(std::shared_ptr<const std::vector<platform::Url>> list, std::size_t index,
                                     std::optional<std::string> fallbackPin, std::string requestId,
                                     std::optional<PairingError> lastError, Completion completion) {
    // When the list runs out, the last transport error is reported. lastError is empty only when
    // the list was empty from the start, and then desktopUnavailable names the client URL.
    if (index >= list->size()) {
        if (lastError) return completion(platform::unexpected(std::move(*lastError)));
        return completion(platform::unexpected(PairingError(ClientError::desktopUnavailable(env_.serverUrl()))));
    }
    const platform::Url candidate = (*list)[index];
    fetchPairingSession(candidate, [self = shared_from_this(), list, index, fallbackPin = std::move(fallbackPin),
                                    requestId = std::move(requestId), completion = std::move(completion),
                                    candidate](platform::expected<PairingSession, PairingError> fetched) mutable {
        // Runs on the main loop after the GET; if the owner has gone, the flow stops without
        // calling the completion.
        if (!self->ownerAlive()) return;
        if (!fetched) {
            // An unanswered address moves on to the next index and carries its error forward; an
            // HTTP refusal or an undecodable answer ends the flow.
            if (isPairingTransportError(fetched.error()))
                return self->pairUsingCandidate(list, index + 1, std::move(fallbackPin), std::move(requestId),
                                                std::move(fetched.error()), std::move(completion));
            return completion(platform::unexpected(std::move(fetched.error())));
        }
        auto session = std::make_shared<const PairingSession>(std::move(*fetched));

        // The desktop's own PIN wins over what the user typed.
        std::optional<std::string> pin = session->pin;
        // The typed PIN is used only when the session has none, and only after trimming, so an
        // entry of only whitespace counts as no PIN.
        if (!pin && fallbackPin) {
            std::string trimmed = platform::unicode::trimmingWhitespaceAndNewlines(*fallbackPin);
            if (!trimmed.empty()) pin = std::move(trimmed);
        }
        // Counts graphemes, not bytes; "12345" fails, and so does a session PIN of the wrong
        // length, which is checked here untrimmed.
        if (!pin || platform::unicode::graphemeCount(*pin) != kPinLength)
            return completion(platform::unexpected(PairingError(ClientError::pairingPinRequired())));

        const platform::Url base = securePairingEndpoint(candidate, *session);
        self->pair(base, *pin, session->id, requestId, session->certificateSha256,
                   [self, list, index, session, pin = *pin, requestId, completion = std::move(completion),
                    base](platform::expected<std::string, PairingError> confirmed) mutable {
                       if (confirmed)
                           return completion(PairedDesktopAccess{std::move(*confirmed), session->desktopId,
                                                                 session->desktopName, base,
                                                                 session->certificateSha256});
                       // The retry starts at the same index, so this address gets one more
                       // confirmation before the walk moves on.
                       if (isPairingTransportError(confirmed.error()))
                           // The address answered a moment ago, so it gets the confirmation once more.
                           return self->retryPairConfirmation(list, index, session, std::move(pin), std::move(requestId),
                                                              std::move(confirmed.error()), std::move(completion));
                       completion(platform::unexpected(std::move(confirmed.error())));
                   });
    });
}

// Repeats only the confirmation, reusing the session and PIN from the first GET; each remaining
// candidate gets its own secure rewrite, and no new GET is sent.
void PairingFlow::retryPairConfirmation(std::shared_ptr<const std::vector<platform::Url>> list, std::size_t index,
                                        std::shared_ptr<const PairingSession> session, std::string pin,
                                        std::string requestId, std::optional<PairingError> lastError,
                                        Completion completion) {
    if (index >= list->size()) {
        if (lastError) return completion(platform::unexpected(std::move(*lastError)));
        return completion(platform::unexpected(PairingError(ClientError::desktopUnavailable(env_.serverUrl()))));
    }
    const platform::Url base = securePairingEndpoint((*list)[index], *session);
    pair(base, pin, session->id, requestId, session->certificateSha256,
         [self = shared_from_this(), list, index, session, pin, requestId, completion = std::move(completion),
          base](platform::expected<std::string, PairingError> confirmed) mutable {
             if (!self->ownerAlive()) return;
             if (confirmed)
                 return completion(PairedDesktopAccess{std::move(*confirmed), session->desktopId, session->desktopName,
                                                       base, session->certificateSha256});
             // A transport failure advances to the next candidate; any other error ends the flow.
             if (isPairingTransportError(confirmed.error()))
                 return self->retryPairConfirmation(list, index + 1, session, std::move(pin), std::move(requestId),
                                                    std::move(confirmed.error()), std::move(completion));
             completion(platform::unexpected(std::move(confirmed.error())));
         });
}

void PairingFlow::fetchPairingSession(std::optional<platform::Url> at, SessionCompletion completion) {
    const platform::Url base = at ? std::move(*at) : env_.serverUrl();
    platform::HttpRequest request;
    request.method = "GET";
    request.url = pairUrl(base).string();
    // requestTimeout, in seconds, bounds the whole exchange.
    request.timeout = platform::Seconds(env_.requestTimeout);
    platform::MainLoop* loop = env_.loop;
    // The pairing session is fetched without a pin: the fingerprint it carries is what later pins.
    env_.http->send(std::move(request), platform::TrustPolicy::system(),
                    [loop, completion = std::move(completion)](platform::HttpResult result) mutable {
                        // decideAnswer runs on the HTTP callback's thread; only the decided result
                        // crosses to the main loop.
                        auto decided = decideAnswer<PairingSession>(result, "/pair");
                        loop->post([completion = std::move(completion), decided = std::move(decided)]() mutable {
                            completion(std::move(decided));
                        });
                    });
}

void PairingFlow::pair(std::optional<platform::Url> at, const std::string& pin, std::optional<std::string> sessionId,
                       const std::string& requestId, std::optional<std::string> certificateSha256,
                       TokenCompletion completion) {
    const platform::Url base = at ? std::move(*at) : env_.serverUrl();
    platform::HttpRequest request;
    request.method = "POST";
    request.url = confirmUrl(base).string();
    request.timeout = platform::Seconds(env_.requestTimeout);
    request.headers.emplace_back("content-type", "application/json");
    // The PIN is trimmed again here, so pair may be called directly with untrimmed input;
    // "sessionId" is sent only when given.
    platform::JsonObjectBuilder body(5);
    body.set("pin", platform::unicode::trimmingWhitespaceAndNewlines(pin))
        .set("requestId", requestId)
        .set("name", env_.deviceName())
        .set("platform", "ios")
        .setOptional("sessionId", sessionId);
    // A text JSON cannot carry (a code that is not UTF-8) leaves the request without a body; the
    // desktop then refuses it with a status the user is shown.
    if (auto text = body.serialize()) request.body = std::move(*text);

    platform::MainLoop* loop = env_.loop;
    // Shared by both branches so the pinned and the system path judge and post the answer in the
    // same way.
    auto deliver = [loop](TokenCompletion completion, const platform::HttpResult& result) {
        auto decided = decideAnswer<PairingResponse>(result, "/pair/confirm");
        platform::expected<std::string, PairingError> token =
            decided ? platform::expected<std::string, PairingError>(std::move(decided->token))
                    : platform::expected<std::string, PairingError>(platform::unexpected(std::move(decided.error())));
        loop->post([completion = std::move(completion), token = std::move(token)]() mutable {
            completion(std::move(token));
        });
    };
    if (certificateSha256) {
        // Each confirmation gets a fresh pinned session. Its own callback captures it, which keeps
        // it alive until the answer arrives.
        auto pinned = std::make_shared<PinnedURLSession>(*certificateSha256, *env_.http);
        pinned->dataTask(std::move(request), [pinned, deliver, completion = std::move(completion)](
                                                 platform::HttpResult result) mutable {
            deliver(std::move(completion), result);
            // Invalidated only after deliver has posted the result.
            pinned->finishTasksAndInvalidate();
        });
    } else {
        env_.http->send(std::move(request), platform::TrustPolicy::system(),
                        [deliver, completion = std::move(completion)](platform::HttpResult result) mutable {
                            deliver(std::move(completion), result);
                        });
    }
}

} // namespace quorvellan
