#pragma once
// Finds desktops that run the companion service on the local network: a DNS-SD browse for
// "_quorvellan._tcp." in "local." (resolving each service itself) side by side with the UDP probe.
// Every result is an entry; entries with the same desktop id become one NearbyDesktop whose addresses
// are ranked best first; desktops are sorted by name; and onChange receives the list, on the main
// thread in a task of its own, whenever it differs from the list handed over last.
//
// Main thread only. Create with create() (the DNS-SD and UDP callbacks hold the browser weakly).
#include "Quorvellan/links/NearbyDesktop.hpp"
#include "Quorvellan/links/TolvarenUdpDiscovery.hpp"

#include "platform/net/BroadcastSocket.hpp"
#include "platform/net/DnsSdBrowser.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace quorvellan {

class NearbyDesktopBrowser final : public platform::DnsSdBrowserDelegate,
                                   public platform::DnsSdServiceDelegate,
                                   public std::enable_shared_from_this<NearbyDesktopBrowser> {
public:
    static constexpr std::string_view kServiceType = "_quorvellan._tcp.";
    static constexpr std::string_view kServiceDomain = "local.";
    static constexpr double kResolveTimeout = 5.0;

    // Avahi for DNS-SD and the probe target from the standard preferences.
    static std::shared_ptr<NearbyDesktopBrowser> create();
    static std::shared_ptr<NearbyDesktopBrowser> create(std::shared_ptr<platform::DnsSdBrowser> browser,
                                                        platform::BroadcastTarget probeTarget);
    ~NearbyDesktopBrowser() override;
    NearbyDesktopBrowser(const NearbyDesktopBrowser&) = delete;
    NearbyDesktopBrowser& operator=(const NearbyDesktopBrowser&) = delete;

    // Read at delivery time: the callback in place then is the one called.
    std::function<void(const std::vector<NearbyDesktop>&)> onChange;

    // Starts both searches; does nothing at all while already running.
    void start();
    // Ends both searches and forgets every entry; the owner hears one empty list if the last list it
    // got was not empty.
    void stop();
    bool isRunning() const { return isRunning_; }

    // The key of a DNS-SD service: "name|type|domain".
    static std::string serviceKey(const platform::DnsSdService& service);
    // The TXT "id" value when present and valid UTF-8.
    static std::optional<std::string> serviceIdentifier(const platform::DnsSdService& service);
    // Numeric host text of one socket-address blob (IPv4 or IPv6); nothing for other families, for
    // addresses getnameinfo cannot write, and for scoped IPv6 addresses ("%").
    static std::optional<std::string> numericHost(const platform::SocketAddressBlob& blob);

    // DnsSdBrowserDelegate / DnsSdServiceDelegate.
    void browserDidFindService(platform::DnsSdBrowser&, const platform::DnsSdServicePtr& service, bool moreComing) override;
    void browserDidRemoveService(platform::DnsSdBrowser&, const platform::DnsSdServicePtr& service, bool moreComing) override;
    void serviceDidResolveAddress(const platform::DnsSdServicePtr& service) override;
    void serviceDidNotResolve(const platform::DnsSdServicePtr& service, platform::DnsSdError error) override;

private:
    NearbyDesktopBrowser(std::shared_ptr<platform::DnsSdBrowser> browser, platform::BroadcastTarget probeTarget);
    TolvarenUdpDiscovery& udpDiscovery();
    void udpResultArrived(const NearbyDesktop& desktop);
    void publish();

    std::shared_ptr<platform::DnsSdBrowser> browser_;
    std::map<std::string, platform::DnsSdServicePtr> resolving_;
    std::map<std::string, NearbyDesktop> desktops_;
    std::vector<NearbyDesktop> lastPublishedDesktops_;
    bool isRunning_ = false;
    platform::BroadcastTarget probeTarget_;
    std::shared_ptr<TolvarenUdpDiscovery> udpDiscovery_;
};

} // namespace quorvellan
