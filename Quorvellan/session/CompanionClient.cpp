// Session client: creation, access check, WebSocket lifecycle, reconnect backoff, network path,
// cable coming and going, revoked access, endpoint switches and teardown.
#include "Quorvellan/session/CompanionClient.hpp"

#include "Quorvellan/links/CableTransport.hpp"
#include "Quorvellan/links/TrackpadUdpClient.hpp"
#include "Quorvellan/session/CertificateFingerprint.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/OutboundMessages.hpp"

#include "platform/device/DeviceName.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"

#include <algorithm>

namespace quorvellan {

namespace {
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    return std::ranges::equal(a, b, [](char x, char y) { return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y)); });
}
// An empty fingerprint text pins nothing: it counts as no fingerprint (a pin that matches no
// certificate would keep the session from ever opening).
std::optional<std::string> presentFingerprint(std::optional<std::string> fingerprint) {
    if (fingerprint && fingerprint->empty()) return std::nullopt;
    return fingerprint;
}
} // namespace

std::shared_ptr<CompanionClient> CompanionClient::create(platform::Url serverUrl, std::optional<std::string> token,
                                                         std::optional<std::string> certificateSha256) {
    return create(std::move(serverUrl), std::move(token), std::move(certificateSha256), Options{});
}

std::shared_ptr<CompanionClient> CompanionClient::create(platform::Url serverUrl, std::optional<std::string> token,
                                                         std::optional<std::string> certificateSha256,
                                                         Options options) {
    std::shared_ptr<CompanionClient> client(
        new CompanionClient(std::move(serverUrl), std::move(token), std::move(certificateSha256), std::move(options)));
    client->start();
    return client;
}

CompanionClient::CompanionClient(platform::Url serverUrl, std::optional<std::string> token,
                                 std::optional<std::string> certificateSha256, Options options)
    : loop_(platform::MainLoop::main()), options_(std::move(options)), serverUrl_(std::move(serverUrl)),
      token_(std::move(token)) {
    if (!options_.defaults) options_.defaults = nullptr; // read Defaults::standard() afresh at each check
    if (!options_.deviceName) options_.deviceName = [] { return platform::DeviceName::current(); };
    if (!options_.storedFingerprint)
        options_.storedFingerprint = [] { return KeychainStore::shared().string(kFingerprintAccount); };
    if (!options_.http) options_.http = &platform::HttpClient::shared();
    // The stored fingerprint is taken as found; it is normalised where it is used for pinning.
    certificateSha256_ =
        presentFingerprint(certificateSha256 ? std::move(certificateSha256) : options_.storedFingerprint());
    if (!options_.pathMonitor) options_.pathMonitor = platform::PathMonitor::makeSystem();
    pathMonitorQueue_ = std::make_unique<platform::SerialQueue>("quor-vellan.network-path");
    pathMonitor_ = std::move(options_.pathMonitor);
    trackpadUdp_ = TrackpadUdpClient::create();
    inboundMedia_ = std::make_shared<InboundMedia>();
    const platform::Defaults& defaults = options_.defaults ? *options_.defaults : platform::Defaults::standard();
    const std::uint16_t cablePort = options_.cablePort.value_or(cablePortFromDefaults(defaults));
    if (options_.cableBindAddresses) {
        CableTransport::Options cable;
        cable.port = cablePort;
        cable.inboundTimeout = options_.cableInboundTimeout;
        cable.bindAddresses = *options_.cableBindAddresses;
        cable.allowedPeerUids = CableTransport::allowedPeerUidsFromDefaults(defaults);
        cable_ = CableTransport::create(std::move(cable));
    } else {
        cable_ = CableTransport::create(cablePort, options_.cableInboundTimeout);
    }
}

std::uint16_t CompanionClient::cablePortFromDefaults(const platform::Defaults& defaults) {
    // A text (even "5000") is not a port: getInteger would read it as 0, the ephemeral port.
    if (!defaults.objectExists(kCablePortDefaultsKey) || defaults.getString(kCablePortDefaultsKey)) return kCablePort;
    std::int64_t port = defaults.getInteger(kCablePortDefaultsKey);
    if (port < 0 || port > 65535) return kCablePort;
    return std::uint16_t(port);
}

void CompanionClient::start() {
    trackpadUdp_->configure(serverUrl_, token_);
    std::weak_ptr<CompanionClient> weak = weak_from_this();
    cable_->onConnected = [weak] {
        if (auto self = weak.lock()) self->cableDidConnect();
    };
    cable_->onDisconnected = [weak] {
        if (auto self = weak.lock()) self->cableDidDisconnect();
    };
    cable_->onText = [weak](std::string text) {
        if (auto self = weak.lock()) self->handleInboundText(text, InboundLink::cable);
    };
    // Runs on the cable's queue: it never takes a strong hold on the client, so the client can
    // only ever be released on the main thread.
    cable_->onData = [weak, loop = &loop_, inbound = inboundMedia_](std::vector<std::uint8_t> data) {
        routeInboundMedia(inbound, weak, *loop, data);
    };
    mediaSender_ = makeMediaSender(cable_, inboundMedia_, weak, loop_);
    // The listener opens on the next turn of the main loop, so that an owner that holds the session
    // right after creating it (a preview) never opens the port at all.
    loop_.post([weak] {
        if (auto self = weak.lock(); self && !self->connectionsHeld_) self->cable_->start();
    });
    platform::MainLoop* loop = &loop_;
    pathMonitor_->setHandler([weak, loop](platform::PathStatus status) {
        // Losing the network closes nothing; only a usable path asks for a quick reconnect.
        if (status != platform::PathStatus::satisfied) return;
        loop->post([weak] {
            if (auto self = weak.lock()) self->ensureConnected(true);
        });
    });
    pathMonitor_->start(*pathMonitorQueue_);
}

CompanionClient::~CompanionClient() {
    invalidateTimers();
    pathMonitor_->cancel();
    // stop() returns once the cable's queue is done with onData and no report can follow, so the
    // handlers are cleared without racing a call on the queue.
    cable_->stop();
    cable_->onConnected = nullptr;
    cable_->onDisconnected = nullptr;
    cable_->onText = nullptr;
    cable_->onData = nullptr;
    // An intake may hold a consumer that holds this client's media sender (the camera audio sends
    // its microphone through it while the sender reaches the intakes): let them go with the client.
    {
        std::vector<std::shared_ptr<MediaIntake>> intakes;
        {
            std::lock_guard lock(inboundMedia_->mutex);
            for (auto& intake : inboundMedia_->intakes) intakes.push_back(std::move(intake));
        }
    }
    if (socket_) {
        socket_->setDelegate({});
        socket_->disconnect();
    }
    for (auto& [id, waiters] : cableArtworkCompletions_)
        for (auto& w : waiters)
            if (w.timeout) w.timeout->cancel();
}

bool CompanionClient::isCableConnected() const { return cable_->isConnected(); }
void CompanionClient::refreshCableLink() {
    // Held: the listener stays closed (refresh would open it).
    if (!connectionsHeld_) cable_->refresh();
}
std::uint16_t CompanionClient::cableListeningPort() const {
    auto endpoints = cable_->listeningEndpoints();
    return endpoints.empty() ? 0 : endpoints.front().port();
}
bool CompanionClient::isWebSocketUp() const { return socket_ && socket_->isOpen(); }

void CompanionClient::reportStatus(std::string_view status) {
    if (auto d = delegate()) d->companionClientDidChangeStatus(*this, status);
}

// ---- guards and timers -------------------------------------------------------------------------

bool CompanionClient::connectStepRefused() const {
    return connectionsHeld_ || isCableConnected() || !token_ || isWebSocketUp();
}

void CompanionClient::invalidateTimers() {
    if (reconnectTimer_) reconnectTimer_->invalidate();
    reconnectTimer_.reset();
    if (connectionTimeoutTimer_) connectionTimeoutTimer_->invalidate();
    connectionTimeoutTimer_.reset();
}

void CompanionClient::dropSocket() {
    if (!socket_) return;
    socket_->setDelegate({});
    socket_->disconnect();
    socket_.reset();
}

// ---- public lifecycle --------------------------------------------------------------------------

void CompanionClient::connect() { validateAccessAndOpenSocket(); }

void CompanionClient::ensureConnected(bool immediately) {
    if (connectStepRefused() || isConnecting_ || isValidatingAccess_) return;
    scheduleReconnect(immediately);
}

void CompanionClient::disconnect() {
    cable_->disconnect();
    invalidateTimers();
    dropSocket();
    trackpadUdp_->cancel();
    isConnecting_ = false;
    isValidatingAccess_ = false;
}

void CompanionClient::setConnectionsHeld(bool held) {
    if (held == connectionsHeld_) return;
    if (held) {
        disconnect();
        // No port either: the cable listener closes until the hold ends.
        cable_->stop();
    }
    connectionsHeld_ = held;
    inboundMedia_->held.store(held, std::memory_order_release);
    if (!held) cable_->start();
}

void CompanionClient::update(platform::Url serverUrl, std::optional<std::string> token,
                             std::optional<std::string> certificateSha256) {
    if (token != token_) cable_->disconnect();
    invalidateTimers();
    dropSocket();
    const bool sameEndpoint = serverUrl == serverUrl_;
    serverUrl_ = std::move(serverUrl);
    token_ = std::move(token);
    certificateSha256 = presentFingerprint(std::move(certificateSha256));
    if (certificateSha256) {
        certificateSha256_ = CertificateFingerprint::normalize(*certificateSha256);
    } else if (!token_ || !sameEndpoint) {
        // A fingerprint belongs to its endpoint: another desktop without a pin of its own must not
        // inherit the old one (its socket would then insist on TLS with a pin that cannot match).
        certificateSha256_.reset();
    }
    trackpadUdp_->configure(serverUrl_, token_);
    pendingMessages_.clear();
    isConnecting_ = false;
    isValidatingAccess_ = false;
    reconnectAttempt_ = 0;
    didNotifyNeedsPairing_ = false;
}

std::optional<std::string> CompanionClient::endpointPin() const {
    // A pin is a TLS matter: a plain endpoint is never pinned (its socket would be refused forever).
    if (!certificateSha256_ || !equalsIgnoringCase(serverUrl_.scheme(), "https")) return std::nullopt;
    return CertificateFingerprint::normalize(*certificateSha256_);
}

// ---- access check ------------------------------------------------------------------------------

void CompanionClient::validateAccessAndOpenSocket() {
    if (connectStepRefused() || isValidatingAccess_ || isConnecting_) return;
    isValidatingAccess_ = true;
    reportStatus("VERIFYING");

    const platform::Url url =
        serverUrl_.appendingPathSegment("device").appendingPathSegment("status").withQueryItems({{"token", *token_}});
    if (!url.hasAuthority() || url.host().empty()) {
        isValidatingAccess_ = false;
        openSocket();
        return;
    }
    platform::HttpRequest request;
    request.method = "GET";
    request.url = url.string();
    request.timeout = platform::Seconds(kAccessCheckTimeout);
    const auto pin = endpointPin();
    const platform::TrustPolicy trust = pin ? platform::TrustPolicy::pinned(*pin) : platform::TrustPolicy::system();
    std::weak_ptr<CompanionClient> weak = weak_from_this();
    platform::MainLoop* loop = &loop_;
    options_.http->send(std::move(request), trust,
                        [weak, loop, checkedUrl = serverUrl_, checkedToken = *token_](platform::HttpResult result) {
                            const int status = result ? result->status : 0;
                            loop->post([weak, checkedUrl, checkedToken, status] {
                                auto self = weak.lock();
                                if (!self) return;
                                // A late answer for another desktop or token leaves the flags to
                                // whoever changed them.
                                if (!(self->serverUrl_ == checkedUrl) || self->token_ != checkedToken) return;
                                self->isValidatingAccess_ = false;
                                const std::string host = checkedUrl.host();
                                platform::Log::line("Quorvellan access validation host=" +
                                                    (host.empty() ? std::string("unknown") : host) +
                                                    " status=" + std::to_string(status));
                                if (status == 401 || status == 403) {
                                    self->handleAccessRevoked();
                                } else {
                                    // Only an explicit refusal stops the session; an unreachable
                                    // desktop still gets its WebSocket attempt.
                                    self->openSocket();
                                }
                            });
                        });
}

// ---- WebSocket ---------------------------------------------------------------------------------

void CompanionClient::openSocket() {
    if (connectStepRefused() || isConnecting_) return;
    trackpadUdp_->configure(serverUrl_, token_);
    if (reconnectTimer_) reconnectTimer_->invalidate();
    reconnectTimer_.reset();
    dropSocket();

    const bool secure = equalsIgnoringCase(serverUrl_.scheme(), "https");
    auto withScheme = serverUrl_.withScheme(secure ? "wss" : "ws");
    if (!withScheme || !withScheme->hasAuthority() || withScheme->host().empty()) return;
    const platform::Url url = withScheme->withoutPath().withoutFragment().appendingPathSegment("ws").withQueryItems(
        {{"token", *token_}});

    socket_ = std::make_shared<WebSocketClient>(url, endpointPin());
    socket_->setDelegate(weak_from_this());
    isConnecting_ = true;
    reportStatus("CONNECTING");
    socket_->connect();

    if (connectionTimeoutTimer_) connectionTimeoutTimer_->invalidate();
    std::weak_ptr<CompanionClient> weak = weak_from_this();
    std::weak_ptr<WebSocketClient> weakSocket = socket_;
    connectionTimeoutTimer_ = loop_.scheduleTimer(
        platform::Seconds(kConnectTimeout), false, platform::RunLoopMode::Common, [weak, weakSocket](platform::Timer&) {
            auto self = weak.lock();
            auto socket = weakSocket.lock();
            if (!self || !socket || self->socket_ != socket || socket->isOpen()) return;
            self->connectionTimeoutTimer_.reset();
            self->dropSocket();
            self->isConnecting_ = false;
            // No status: it stays "CONNECTING" until the next attempt reports.
            self->scheduleReconnect(false);
        });
}

void CompanionClient::webSocketDidOpen(WebSocketClient& client) {
    if (socket_.get() != &client) return;
    if (connectionTimeoutTimer_) connectionTimeoutTimer_->invalidate();
    connectionTimeoutTimer_.reset();
    isConnecting_ = false;
    reconnectAttempt_ = 0;
    reportStatus("CONNECTED");
    sendHello(false);
    if (clipboardSharingEnabled())
        if (const auto& latest = clipboardSyncState_.latest()) sendClipboardImmediately(latest->id, latest->text);
    flushPendingMessages();
}

void CompanionClient::webSocketDidCloseWithError(WebSocketClient& client,
                                                 const std::optional<WebSocketCloseError>& error) {
    if (socket_.get() != &client) return;
    if (connectionTimeoutTimer_) connectionTimeoutTimer_->invalidate();
    connectionTimeoutTimer_.reset();
    socket_->setDelegate({});
    socket_.reset();
    isConnecting_ = false;
    if (error) {
        if (const auto* rejected = std::get_if<WebSocketClientError>(&*error);
            rejected && rejected->statusCode == 401) {
            handleAccessRevoked();
            return;
        }
    }
    reportStatus("RECONNECTING");
    scheduleReconnect(false);
}

void CompanionClient::webSocketDidReceiveText(WebSocketClient&, const std::string& text) {
    handleInboundText(text, InboundLink::webSocket);
}

void CompanionClient::webSocketDidReceiveData(WebSocketClient&, const std::vector<std::uint8_t>& data) {
    handleInboundData(data);
}

void CompanionClient::sendHello(bool cableHeartbeat) {
    auto text = platform::serializeJson(outbound::clientHello(token_.value_or(""), options_.deviceName(), cableHeartbeat));
    if (!text) return;
    sendDirect(*text);
}

// ---- reconnect ---------------------------------------------------------------------------------

void CompanionClient::scheduleReconnect(bool immediately) {
    if (connectStepRefused() || reconnectTimer_ || isConnecting_ || isValidatingAccess_) return;
    const double delay = immediately ? kImmediateReconnectDelay : kBackoff[std::clamp(reconnectAttempt_, 0, 4)];
    reconnectAttempt_ = std::min(reconnectAttempt_ + 1, 4);
    std::weak_ptr<CompanionClient> weak = weak_from_this();
    reconnectTimer_ = loop_.scheduleTimer(platform::Seconds(delay), false, platform::RunLoopMode::Common,
                                          [weak](platform::Timer&) {
                                              auto self = weak.lock();
                                              if (!self) return;
                                              self->reconnectTimer_.reset();
                                              self->validateAccessAndOpenSocket();
                                          });
}

// ---- revoked access ----------------------------------------------------------------------------

void CompanionClient::handleAccessRevoked() {
    if (didNotifyNeedsPairing_) return;
    didNotifyNeedsPairing_ = true;
    invalidateTimers();
    dropSocket();
    trackpadUdp_->cancel();
    pendingMessages_.clear();
    state_.reset();
    token_.reset();
    isConnecting_ = false;
    isValidatingAccess_ = false;
    if (auto d = delegate()) d->companionClientNeedsPairing(*this);
}

// ---- cable -------------------------------------------------------------------------------------

void CompanionClient::cableDidConnect() {
    if (connectionsHeld_) {
        // Held: the peer gets nothing, not even the hello, and is let go.
        cable_->disconnect();
        return;
    }
    invalidateTimers();
    dropSocket();
    isConnecting_ = false;
    isValidatingAccess_ = false;
    reconnectAttempt_ = 0;
    // Not "CONNECTED" yet: the first snapshot over the cable says so.
    reportStatus("CONNECTING");
    sendHello(true);
    if (clipboardSharingEnabled())
        if (const auto& latest = clipboardSyncState_.latest()) sendClipboardImmediately(latest->id, latest->text);
    flushPendingMessages();
}

void CompanionClient::cableDidDisconnect() {
    if (connectionsHeld_) return;
    auto waiting = std::move(cableArtworkCompletions_);
    cableArtworkCompletions_.clear();
    for (auto& [id, waiters] : waiting)
        for (auto& w : waiters) {
            if (w.timeout) w.timeout->cancel();
            w.completion(std::nullopt);
        }
    if (isWebSocketUp()) return;
    reportStatus("RECONNECTING");
    ensureConnected(true);
}

} // namespace quorvellan
