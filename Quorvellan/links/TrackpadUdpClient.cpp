/*
 * Holds one published Lane, which is a connection plus either a token or a secure session, under
 * stateLock_. configure and configureSecure replace it whole through cancel and open. Senders on
 * any thread read the lane, readiness and acknowledgement health together via sendSnapshot. open
 * installs a state handler that starts the receive loop on ready. That loop validates each
 * datagram for the lane's mode and stamps acknowledgement uptimes from clock_. Handlers hold the
 * client and lane weakly, and every state update checks lane_ == lane, so events from a replaced
 * lane change nothing.
 */
#include "Quorvellan/links/TrackpadUdpClient.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/security/Crypto.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace quorvellan {

namespace fl = fastlane;

namespace {

// The length check comes first, so a datagram shorter than the magic is never read past its end.
bool startsWith(std::span<const std::uint8_t> d, std::string_view magic) {
    return d.size() >= magic.size() && std::memcmp(d.data(), magic.data(), magic.size()) == 0;
}

// Both a failed decode and any length other than N give nothing; for example, a 16-byte key where
// N is 32 is rejected.
template <std::size_t N> std::optional<std::array<std::uint8_t, N>> decodeExactly(std::string_view base64) {
    auto bytes = platform::crypto::base64Decode(base64);
    if (!bytes || bytes->size() != N) return std::nullopt;
    std::array<std::uint8_t, N> out{};
    std::copy(bytes->begin(), bytes->end(), out.begin());
    return out;
}

bool travelsOnAuthenticatedLane(TrackpadEventKind kind) {
    // Clicks, buttons and mode changes always go as JSON beside an authenticated lane.
    return kind == TrackpadEventKind::contact || kind == TrackpadEventKind::move ||
           kind == TrackpadEventKind::scroll || kind == TrackpadEventKind::systemGesture;
}

} // namespace

TrackpadUdpClient::Variant TrackpadUdpClient::variantFromDefaults(const platform::Defaults& defaults) {
    return defaults.getBool(legacyVariantDefaultsKey) ? Variant::legacy : Variant::modern;
}

std::shared_ptr<TrackpadUdpClient> TrackpadUdpClient::create() {
    return create(variantFromDefaults(platform::Defaults::standard()));
}

std::shared_ptr<TrackpadUdpClient> TrackpadUdpClient::create(Variant variant) {
    return std::shared_ptr<TrackpadUdpClient>(new TrackpadUdpClient(variant));
}

// The same clock stamps acknowledgements and judges health, so both values use one time base.
TrackpadUdpClient::TrackpadUdpClient(Variant variant)
    : variant_(variant), clock_(platform::MainLoop::main().clockPtr()) {}

// The lane is taken out under the lock and cancelled after the lock is released. No connection
// call runs while stateLock_ is held, and the state handler takes that same lock.
TrackpadUdpClient::~TrackpadUdpClient() {
    // The connection's handlers hold the lane weakly; closing its socket here keeps the queue's
    // io_context from outliving nothing it still points at.
    std::shared_ptr<const Lane> lane;
    {
        std::lock_guard lock(stateLock_);
        lane = std::move(lane_);
    }
    if (lane && lane->connection) lane->connection->cancel();
}

// Returns an empty string when nothing is configured; configure and configureSecure compare their
// new key with it.
std::string TrackpadUdpClient::currentEndpointKey() const {
    std::lock_guard lock(stateLock_);
    return lane_ ? lane_->endpointKey : std::string();
}

bool TrackpadUdpClient::isReady() const {
    std::lock_guard lock(stateLock_);
    return isReady_;
}

bool TrackpadUdpClient::isConfigured() const {
    std::lock_guard lock(stateLock_);
    return lane_ != nullptr;
}

bool TrackpadUdpClient::isSecure() const {
    std::lock_guard lock(stateLock_);
    return lane_ && lane_->secureSession.has_value();
}

std::optional<double> TrackpadUdpClient::lastAcknowledgementUptime() const {
    std::lock_guard lock(stateLock_);
    return lastAcknowledgementUptime_;
}

std::optional<double> TrackpadUdpClient::lastGamepadAcknowledgementUptime() const {
    std::lock_guard lock(stateLock_);
    return lastGamepadAcknowledgementUptime_;
}

// The shared_ptr copy keeps the lane and its connection alive while they are queried outside the
// lock.
std::optional<boost::asio::ip::udp::endpoint> TrackpadUdpClient::remoteEndpoint() const {
    std::shared_ptr<const Lane> lane;
    {
        std::lock_guard lock(stateLock_);
        lane = lane_;
    }
    if (!lane || !lane->connection) return std::nullopt;
    return lane->connection->remoteEndpoint();
}

// A missing time is never healthy. With the 2.5 s window, an acknowledgement at 10.0 is healthy at
// now 12.4 (2.4 s old) and not healthy at 13.0 (3.0 s old).
bool TrackpadUdpClient::isHealthy(const std::optional<double>& at, double now) const {
    // A time in the future (a clock anomaly) is not health.
    return at && *at <= now && now - *at <= fl::acknowledgementHealthWindow;
}

void TrackpadUdpClient::configure(const platform::Url& serverUrl, const std::optional<std::string>& token) {
    std::string host = serverUrl.host();
    std::string scheme = serverUrl.scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    // An empty host, a missing token or an https URL tears down whatever lane exists, including an
    // authenticated one.
    if (host.empty() || !token || scheme == "https") {
        cancel();
        return;
    }
    // The port is widened to 32 bits so the +1 cannot wrap. For example, 65535 becomes 65536,
    // which fails the check below.
    std::uint32_t desktopPort = serverUrl.port().value_or(fl::defaultDesktopPort);
    if (desktopPort + 1 > 65535) {
        // The token lane sits on the desktop's port + 1, which does not exist here: no lane.
        cancel();
        return;
    }
    auto port = static_cast<std::uint16_t>(desktopPort + 1);
    // The key includes the token, so a new token on the same host and port reopens the lane. An
    // identical key returns early and leaves a live lane untouched.
    std::string key = host + ":" + std::to_string(port) + ":" + *token;
    if (key == currentEndpointKey()) return;
    cancel();
    auto lane = std::make_shared<Lane>();
    lane->token = *token;
    lane->endpointKey = std::move(key);
    open(std::move(lane), host, port);
}

void TrackpadUdpClient::configureSecure(const platform::Url& serverUrl, std::string_view sessionId,
                                        std::string_view key, std::string_view noncePrefix, std::int64_t port) {
    // Any bad value leaves the lane exactly as it was.
    std::string host = serverUrl.host();
    if (host.empty()) return;
    auto id = decodeExactly<fl::sessionIdBytes>(sessionId);
    auto k = decodeExactly<fl::sessionKeyBytes>(key);
    auto prefix = decodeExactly<fl::noncePrefixBytes>(noncePrefix);
    if (!id || !k || !prefix) return;
    // Port 0 names no receiver: a datagram cannot be sent to it.
    if (port <= 0 || port > 65535) return;
    // The key holds the session id text but not the key or the nonce prefix. A call that changes
    // only those, with the same host, port and id, keeps the old session.
    std::string endpointKey = host + ":" + std::to_string(port) + ":" + std::string(sessionId);
    if (endpointKey == currentEndpointKey()) return;
    cancel();
    auto lane = std::make_shared<Lane>();
    lane->secureSession = SecureSession::make(*id, *k, *prefix);
    lane->endpointKey = std::move(endpointKey);
    // The range check above makes this narrowing exact.
    open(std::move(lane), host, static_cast<std::uint16_t>(port));
}

void TrackpadUdpClient::open(std::shared_ptr<Lane> lane, const std::string& host, std::uint16_t port) {
    auto connection = platform::UdpConnection::create(queue_.io(), host, port);
    lane->connection = connection;
    std::shared_ptr<const Lane> published = lane;
    std::weak_ptr<TrackpadUdpClient> weakSelf = weak_from_this();
    // The lane owns the connection that keeps this handler, so the handler refers to the lane only
    // weakly.
    std::weak_ptr<const Lane> weakLane = published;
    connection->setStateHandler([weakSelf, weakLane](platform::UdpConnectionState state, const platform::NetError*) {
        auto self = weakSelf.lock();
        auto lane = weakLane.lock();
        if (!self || !lane) return;
        std::lock_guard lock(self->stateLock_);
        // Events from a connection whose lane has been replaced or cancelled are ignored.
        if (self->lane_ != lane) return;
        switch (state) {
        case platform::UdpConnectionState::ready:
            self->isReady_ = true;
            self->receiveAcknowledgements(lane);
            break;
        case platform::UdpConnectionState::failed:
        case platform::UdpConnectionState::cancelled:
            // Not replaced: the lane stays stalled until the endpoint changes or it is cancelled.
            self->isReady_ = false;
            // The acknowledgement times are cleared, so sends report unhealthy until fresh
            // acknowledgements arrive on a lane that is ready again.
            self->lastAcknowledgementUptime_.reset();
            self->lastGamepadAcknowledgementUptime_.reset();
            break;
        default:
            break;
        }
    });
    {
        std::lock_guard lock(stateLock_);
        // The lane is published before start(). A ready event then finds lane_ equal to this lane;
        // otherwise the check above would drop it and the receive loop would never begin.
        lane_ = published;
    }
    connection->start();
}

// Each call arms one receive, and its completion re-arms it. The loop ends on a receive error or
// once the lane is gone.
void TrackpadUdpClient::receiveAcknowledgements(std::weak_ptr<const Lane> weakLane) {
    auto lane = weakLane.lock();
    if (!lane) return;
    std::weak_ptr<TrackpadUdpClient> weakSelf = weak_from_this();
    lane->connection->receive([weakSelf, weakLane](std::optional<std::vector<std::uint8_t>> datagram,
                                                   std::optional<platform::NetError> error) {
        auto self = weakSelf.lock();
        auto lane = weakLane.lock();
        if (!self || !lane) return;
        if (datagram) {
            const auto& d = *datagram;
            bool valid;
            // On the token lane, any datagram starting with the token acknowledgement magic
            // counts. The modern variant accepts both authenticated formats; the legacy variant
            // accepts only its own.
            if (!lane->secureSession) {
                valid = startsWith(d, fl::tokenAckMagic);
            } else if (self->variant_ == Variant::modern) {
                valid = securelane::verifySecureAcknowledgement(d, *lane->secureSession) ||
                        securelane::verifyLegacySecureAcknowledgement(d, *lane->secureSession);
            } else {
                valid = securelane::verifyLegacySecureAcknowledgement(d, *lane->secureSession);
            }
            if (valid) {
                std::lock_guard lock(self->stateLock_);
                if (self->lane_ == lane) {
                    double now = self->clock_->uptime();
                    self->lastAcknowledgementUptime_ = now;
                    // A gamepad acknowledgement stamps both times, while a trackpad
                    // acknowledgement stamps only the general one.
                    if (lane->secureSession && startsWith(d, fl::gamepadAckMagic))
                        self->lastGamepadAcknowledgementUptime_ = now;
                }
            }
        }
        // Invalid or stale datagrams do not stop the loop; only an error does.
        if (!error) self->receiveAcknowledgements(weakLane);
    });
}

void TrackpadUdpClient::cancel() {
    std::shared_ptr<const Lane> old;
    {
        std::lock_guard lock(stateLock_);
        isReady_ = false;
        lastAcknowledgementUptime_.reset();
        lastGamepadAcknowledgementUptime_.reset();
        old = std::move(lane_);
        lane_.reset();
    }
    // The old connection is cancelled outside the lock. Its later events fail the lane_ == lane
    // check because lane_ is already empty.
    if (old && old->connection) old->connection->cancel();
}

TrackpadUdpClient::SendSnapshot TrackpadUdpClient::sendSnapshot(const std::optional<double>& acknowledgedAt) const {
    std::lock_guard lock(stateLock_);
    // acknowledgedAt refers to a member guarded by stateLock_, so it is read only inside this
    // lock, together with the lane and readiness.
    return {lane_, isReady_, isHealthy(acknowledgedAt, clock_->uptime())};
}

bool TrackpadUdpClient::sendBinary(EventKind kind, std::uint64_t seq, float dx, float dy, std::uint8_t fingers,
                                   std::uint8_t button) {
    auto [lane, ready, healthy] = sendSnapshot(lastAcknowledgementUptime_);
    if (!ready || !lane || !lane->connection) return false;

    if (lane->secureSession) {
        if (!travelsOnAuthenticatedLane(kind)) return false;
        if (variant_ == Variant::modern) {
            auto datagram = securelane::securePayload(*lane->secureSession, kind, seq, dx, dy, fingers, button);
            if (!datagram) return false;
            lane->connection->send(*datagram);
            // The return value is the health flag, not whether the send went through.
            return healthy;
        }
        // The legacy datagram is built on the lane's queue; the caller has its answer already.
        std::weak_ptr<TrackpadUdpClient> weakSelf = weak_from_this();
        std::weak_ptr<platform::UdpConnection> weakConnection = lane->connection;
        SecureSession session = *lane->secureSession;
        // The session is copied by value, so the job does not depend on the lane surviving. If the
        // client or connection is gone when the job runs, the datagram is dropped.
        queue_.async([weakSelf, weakConnection, session, kind, seq, dx, dy, fingers, button] {
            auto self = weakSelf.lock();
            auto connection = weakConnection.lock();
            if (!self || !connection) return;
            auto datagram = securelane::legacySecurePayload(session, kind, seq, dx, dy, fingers, button);
            if (datagram) connection->send(*datagram);
        });
        return healthy;
    }

    // Token lane: every kind may travel.
    //   0 "QVT2" | 4 version=1 | 5 kind | 6 seq u64 | 14 dx f32 | 18 dy f32 | 22 fingers | 23 button |
    //   24 n | 25 token (n bytes)
    if (!lane->token) return false;
    const std::string& token = *lane->token;
    // The length travels in one byte and the buffer holds at most maximumTokenBytes of token, so
    // longer tokens are refused before the copy.
    if (token.size() > fl::maximumTokenBytes) return false;
    std::array<std::uint8_t, fl::tokenHeaderBytes + fl::maximumTokenBytes> buf{};
    std::memcpy(buf.data(), fl::tokenMagic.data(), 4);
    buf[4] = fl::datagramVersion;
    buf[5] = static_cast<std::uint8_t>(kind);
    // seq is written little-endian; 0x0102 gives buf[6] = 0x02 and buf[7] = 0x01.
    for (int i = 0; i < 8; ++i) buf[6 + i] = static_cast<std::uint8_t>(seq >> (8 * i));
    std::uint32_t bx, by;
    // The float bits are copied, not converted. For example, 1.0f is 0x3F800000, which lands as 00
    // 00 80 3F at bytes 14 to 17.
    std::memcpy(&bx, &dx, 4);
    std::memcpy(&by, &dy, 4);
    for (int i = 0; i < 4; ++i) {
        buf[14 + i] = static_cast<std::uint8_t>(bx >> (8 * i));
        buf[18 + i] = static_cast<std::uint8_t>(by >> (8 * i));
    }
    buf[22] = fingers;
    buf[23] = button;
    buf[24] = static_cast<std::uint8_t>(token.size());
    std::memcpy(buf.data() + fl::tokenHeaderBytes, token.data(), token.size());
    // Only the header and the token's own bytes are sent; per the layout above, a 10-byte token
    // makes a 35-byte datagram.
    lane->connection->send(std::span<const std::uint8_t>(buf.data(), fl::tokenHeaderBytes + token.size()));
    return healthy;
}

bool TrackpadUdpClient::sendGamepad(std::uint64_t seq, const std::set<std::string>& buttons, double leftX,
                                    double leftY, double rightX, double rightY, double leftTrigger,
                                    double rightTrigger) {
    // The legacy variant has no gamepad datagram; false tells the caller to send the JSON form.
    if (variant_ != Variant::modern) return false;
    // Health here follows only gamepad acknowledgements, so trackpad acknowledgements alone never
    // make gamepad sends healthy.
    auto [lane, ready, healthy] = sendSnapshot(lastGamepadAcknowledgementUptime_);
    // Gamepad datagrams never travel on the token lane.
    if (!ready || !lane || !lane->connection || !lane->secureSession) return false;
    auto datagram = securelane::secureGamepadPayload(*lane->secureSession, seq, buttons, leftX, leftY, rightX, rightY,
                                                     leftTrigger, rightTrigger);
    if (!datagram) return false;
    lane->connection->send(*datagram);
    return healthy;
}

} // namespace quorvellan
