#pragma once
// DNS-SD browsing and resolving behind one small interface, so that the app's discovery code runs on
// Avahi in the product and on a scripted fake in unit tests.
//
// Shape: a browser searches one service type in one domain and reports found / removed services to a
// weak delegate, each with a more-coming flag (true when further events follow at once). A found
// service is an object; the app resolves it with a time-out and hears back through the service's
// own weak delegate, possibly several times while the resolution runs. Every event is delivered on the
// main thread. Service types and domains are written fully qualified, with the final dot
// ("_example._tcp.", "local.").
#include "platform/loop/MainLoop.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

// One socket address as the socket layer lays it out (a sockaddr_in or sockaddr_in6).
using SocketAddressBlob = std::vector<std::uint8_t>;

// A TXT record (RFC 6763 section 6) as a map from key to value bytes. A string without "=" is a key
// with an empty value; an empty string or one starting with "=" is skipped; a key seen again later is
// ignored (the first one wins, comparing keys case-insensitively as the RFC says). Truncated input
// keeps what was complete.
std::map<std::string, std::vector<std::uint8_t>> dictionaryFromTxtRecord(std::span<const std::uint8_t> record);
// The inverse for tests and fakes: each string becomes one length-prefixed entry (at most 255 bytes).
std::vector<std::uint8_t> txtRecordFromStrings(const std::vector<std::string>& strings);

enum class DnsSdError { timedOut, notFound, daemonUnavailable, failed };
std::string_view describe(DnsSdError error);

class DnsSdService;
using DnsSdServicePtr = std::shared_ptr<DnsSdService>;

class DnsSdServiceDelegate {
public:
    virtual ~DnsSdServiceDelegate() = default;
    virtual void serviceDidResolveAddress(const DnsSdServicePtr& service) = 0;
    virtual void serviceDidNotResolve(const DnsSdServicePtr& service, DnsSdError error) = 0;
};

// One service instance as the browser reported it. Identity matters: the browser hands out a new
// object for every found event, and a delegate can tell a stale object from the current one.
class DnsSdService : public std::enable_shared_from_this<DnsSdService> {
public:
    virtual ~DnsSdService() = default;
    DnsSdService(const DnsSdService&) = delete;
    DnsSdService& operator=(const DnsSdService&) = delete;

    const std::string& name() const { return name_; }
    const std::string& type() const { return type_; }
    const std::string& domain() const { return domain_; }

    // What the resolution has found so far: port (below 1 while none), the addresses of every
    // interface and protocol, the target host name and the TXT record bytes.
    int port() const { return port_; }
    const std::optional<std::vector<SocketAddressBlob>>& addresses() const { return addresses_; }
    const std::optional<std::string>& hostName() const { return hostName_; }
    const std::optional<std::vector<std::uint8_t>>& txtRecordData() const { return txtRecord_; }

    void setDelegate(std::weak_ptr<DnsSdServiceDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<DnsSdServiceDelegate> delegate() const { return delegate_.lock(); }

    // Starts (or restarts) a resolution that gives up after `timeout`; a resolution that found
    // nothing by then reports serviceDidNotResolve(timedOut).
    virtual void resolve(Seconds timeout) = 0;
    // Stops the resolution; nothing more is reported for it.
    virtual void stop() = 0;

protected:
    DnsSdService(std::string name, std::string type, std::string domain)
        : name_(std::move(name)), type_(std::move(type)), domain_(std::move(domain)) {}

    // For back ends (main thread): record what was found, then tell the delegate.
    void mergeResolution(int port, const std::vector<SocketAddressBlob>& addresses,
                         std::optional<std::string> hostName, std::optional<std::vector<std::uint8_t>> txt);
    void reportResolved();
    void reportNotResolved(DnsSdError error);

private:
    std::string name_, type_, domain_;
    int port_ = -1;
    std::optional<std::vector<SocketAddressBlob>> addresses_;
    std::optional<std::string> hostName_;
    std::optional<std::vector<std::uint8_t>> txtRecord_;
    std::weak_ptr<DnsSdServiceDelegate> delegate_;
};

class DnsSdBrowser;

class DnsSdBrowserDelegate {
public:
    virtual ~DnsSdBrowserDelegate() = default;
    virtual void browserDidFindService(DnsSdBrowser& browser, const DnsSdServicePtr& service, bool moreComing) = 0;
    virtual void browserDidRemoveService(DnsSdBrowser& browser, const DnsSdServicePtr& service, bool moreComing) = 0;
};

class DnsSdBrowser {
public:
    virtual ~DnsSdBrowser() = default;
    void setDelegate(std::weak_ptr<DnsSdBrowserDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<DnsSdBrowserDelegate> delegate() const { return delegate_.lock(); }

    // Starts searching (a search already running is replaced). Events arrive on the main thread.
    virtual void searchForServices(const std::string& type, const std::string& domain) = 0;
    // Ends the search; events of the ended search are no longer delivered.
    virtual void stop() = 0;

private:
    std::weak_ptr<DnsSdBrowserDelegate> delegate_;
};

} // namespace platform
