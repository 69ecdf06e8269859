#pragma once
// The session's fast lane for pointer and gamepad input: one UDP datagram per event, answered by
// acknowledgement datagrams from the desktop. Every send returns a health flag; the caller sends the
// JSON form as well whenever it is false. Two modes share one connection slot:
//  - token lane: "QVT2" datagrams carrying the access token to the desktop's port + 1, acknowledged
//    by "QVTA"; never beside an https server URL;
//  - authenticated lane: "QVT3" (AES-256-GCM, the modern variant) or "QVT4" (AES-256-CBC + HMAC, the
//    legacy variant) to the port that "transport.ready" names, acknowledged by "QVA3"/"QVG3"/"QVA4"/
//    "QVG4" (formats in SecureSession.hpp).
// The lane is healthy while its latest valid acknowledgement is at most 2.5 s old (system uptime).
//
// Threads: configure, configureSecure, cancel and sendGamepad on the main thread; sendBinary on the
// main thread or the watch bridge's motion-relay queue. Connection events, the receive loop and legacy
// datagram jobs run on the lane's queue "quor-vellan.trackpad.udp". The configuration that senders on
// other threads read is published as one immutable snapshot under the state lock, so a sender sees a
// connection together with the token or session it belongs to, never a half-replaced mix.
//
// Sequence numbers: the caller's. GCM nonces are derived from them, so within one session a seq must
// never be used twice per domain (trackpad, gamepad): take them from one owner's counter or an atomic
// increment, never from a racy ++ on two threads.
#include "Quorvellan/links/FastLaneProtocol.hpp"
#include "Quorvellan/links/SecureSession.hpp"
#include "platform/foundation/Url.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/net/UdpConnection.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace platform {
class Defaults;
}

namespace quorvellan {

class TrackpadUdpClient : public std::enable_shared_from_this<TrackpadUdpClient> {
public:
    using EventKind = TrackpadEventKind;
    using SecureSession = quorvellan::SecureSession;

    // Which authenticated datagrams the lane speaks: "QVT3" (with gamepad datagrams) or the older
    // "QVT4" (trackpad only).
    enum class Variant { modern, legacy };
    // Preference (bool) that selects the legacy variant; absent or false: modern.
    static constexpr std::string_view legacyVariantDefaultsKey = "quor-vellan-fast-lane-legacy-datagrams";
    static Variant variantFromDefaults(const platform::Defaults& defaults);

    // The variant from the standard preferences.
    static std::shared_ptr<TrackpadUdpClient> create();
    static std::shared_ptr<TrackpadUdpClient> create(Variant variant);
    ~TrackpadUdpClient();
    TrackpadUdpClient(const TrackpadUdpClient&) = delete;
    TrackpadUdpClient& operator=(const TrackpadUdpClient&) = delete;

    void configure(const platform::Url& serverUrl, const std::optional<std::string>& token);
    void configureSecure(const platform::Url& serverUrl, std::string_view sessionId, std::string_view key,
                         std::string_view noncePrefix, std::int64_t port);
    void cancel();

    bool sendBinary(EventKind kind, std::uint64_t seq, float dx, float dy, std::uint8_t fingers, std::uint8_t button);
    bool sendGamepad(std::uint64_t seq, const std::set<std::string>& buttons, double leftX, double leftY,
                     double rightX, double rightY, double leftTrigger, double rightTrigger);

    Variant variant() const { return variant_; }
    bool isReady() const;
    // Whether a connection is configured (token or authenticated), and which kind.
    bool isConfigured() const;
    bool isSecure() const;
    // Diagnostics and tests: the uptimes of the latest valid acknowledgements, and where the current
    // connection sends (once it is ready).
    std::optional<double> lastAcknowledgementUptime() const;
    std::optional<double> lastGamepadAcknowledgementUptime() const;
    std::optional<boost::asio::ip::udp::endpoint> remoteEndpoint() const;

private:
    // One configuration of the lane, replaced whole and never changed once published.
    struct Lane {
        std::shared_ptr<platform::UdpConnection> connection;
        std::optional<std::string> token;
        std::optional<SecureSession> secureSession;
        std::string endpointKey;
    };

    explicit TrackpadUdpClient(Variant variant);
    void open(std::shared_ptr<Lane> lane, const std::string& host, std::uint16_t port);
    void receiveAcknowledgements(std::weak_ptr<const Lane> lane);
    std::string currentEndpointKey() const;
    bool isHealthy(const std::optional<double>& acknowledgedAt, double now) const;
    // What a sender needs, read together under the lock (the acknowledgement time is one of the
    // members guarded by it).
    struct SendSnapshot {
        std::shared_ptr<const Lane> lane;
        bool ready;
        bool healthy;
    };
    SendSnapshot sendSnapshot(const std::optional<double>& acknowledgedAt) const;

    const Variant variant_;
    std::shared_ptr<platform::Clock> clock_;
    platform::SerialQueue queue_{"quor-vellan.trackpad.udp"};

    mutable std::mutex stateLock_;
    std::shared_ptr<const Lane> lane_;
    bool isReady_ = false;
    std::optional<double> lastAcknowledgementUptime_;
    std::optional<double> lastGamepadAcknowledgementUptime_;
};

} // namespace quorvellan
