#pragma once
// The UDP broadcast probe: each start() opens one short session that sends the probe five times in
// the first 2.8 s and reads replies until 4.0 s, handing every valid reply to the owner on the main
// thread. Private to NearbyDesktopBrowser.
//
// All state lives on the serial queue "com.vrem.tolvaren.discovery.udp". A session is known by the
// generation value right after its start; its delayed and readiness work does nothing once the
// generation has moved on (stop adds 1, start adds 2), so a stop, a new start or the session's own
// end voids everything still pending.
#include "Quorvellan/links/NearbyDesktop.hpp"
#include "Quorvellan/links/TolvarenUdpDiscoveryReply.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/net/BroadcastSocket.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

namespace quorvellan {

class TolvarenUdpDiscovery : public std::enable_shared_from_this<TolvarenUdpDiscovery> {
public:
    // Settings for the probe's destination (tests aim it at 127.0.0.1 and a port of their own).
    static constexpr std::string_view kProbeAddressKey = "tolvaren-discovery-probe-address";
    static constexpr std::string_view kProbePortKey = "tolvaren-discovery-probe-port";
    // The target from these settings; a missing or unusable value keeps the default
    // 255.255.255.255:4179 (with one log line when a value was set but unusable).
    static platform::BroadcastTarget targetFromDefaults(const platform::Defaults& defaults);

    static std::shared_ptr<TolvarenUdpDiscovery> create(std::function<void(const NearbyDesktop&)> onDesktop,
                                                        platform::BroadcastTarget target = {});
    ~TolvarenUdpDiscovery();
    TolvarenUdpDiscovery(const TolvarenUdpDiscovery&) = delete;
    TolvarenUdpDiscovery& operator=(const TolvarenUdpDiscovery&) = delete;

    // Both only queue their work and return; the effects follow the order of the calls.
    void start();
    void stop();

    static std::optional<NearbyDesktop> parse(std::string_view payload, std::string_view host) {
        return parseDiscoveryReply(payload, host);
    }

private:
    TolvarenUdpDiscovery(std::function<void(const NearbyDesktop&)> onDesktop, platform::BroadcastTarget target);
    void startLocked();
    void stopLocked();
    void sendProbe(int descriptor);
    void watch(std::int64_t session);
    void receiveAvailable(std::int64_t session);

    platform::SerialQueue queue_{"com.vrem.tolvaren.discovery.udp"};
    std::function<void(const NearbyDesktop&)> onDesktop_;
    std::optional<sockaddr_in> target_;
    // Queue only.
    std::unique_ptr<platform::BroadcastSocket> socket_;
    int socketDescriptor_ = -1;
    std::int64_t generation_ = 0;
};

} // namespace quorvellan
