/*
 * Test doubles for DNS-SD discovery: the browser and service only count and record the calls made
 * on them, while the test fires find and remove on the browser's delegate and resolution results
 * on the service, which go through the base class's reporting. ipv4 and ipv6 build the raw
 * socket-address blobs those results carry.
 */
#pragma once
// A DNS-SD browser and services driven by the test: it records what the code under test asks for and
// delivers found / removed / resolved events when told to.
#include "platform/net/DnsSdBrowser.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <string>
#include <vector>

namespace discovery_test {

class FakeDnsSdService final : public platform::DnsSdService {
public:
    explicit FakeDnsSdService(std::string name, std::string type = "_quorvellan._tcp.", std::string domain = "local.")
        : DnsSdService(std::move(name), std::move(type), std::move(domain)) {}

    // Records the request only; nothing resolves until the test calls resolved() or failed().
    void resolve(platform::Seconds timeout) override {
        ++resolveCalls;
        lastTimeout = timeout.count();
    }
    void stop() override { ++stopCalls; }

    // Merges the result into the service, passing no TXT record when `txt` is empty, then reports
    // success.
    void resolved(int port, const std::vector<platform::SocketAddressBlob>& addresses,
                  std::optional<std::string> host = std::nullopt, std::vector<std::string> txt = {}) {
        mergeResolution(port, addresses, std::move(host),
                        txt.empty() ? std::nullopt : std::optional(platform::txtRecordFromStrings(txt)));
        reportResolved();
    }
    // Always reports a timeout, whatever failure is being simulated.
    void failed() { reportNotResolved(platform::DnsSdError::timedOut); }

    int resolveCalls = 0;
    int stopCalls = 0;
    double lastTimeout = 0;
};

class FakeDnsSdBrowser final : public platform::DnsSdBrowser {
public:
    void searchForServices(const std::string& type, const std::string& domain) override {
        searches.push_back(type + " in " + domain);
        searching = true;
    }
    void stop() override {
        ++stopCalls;
        searching = false;
    }

    // Delivers nothing when no delegate is set.
    void find(const std::shared_ptr<FakeDnsSdService>& s, bool moreComing = false) {
        if (auto d = delegate()) d->browserDidFindService(*this, s, moreComing);
    }
    void remove(const std::shared_ptr<FakeDnsSdService>& s, bool moreComing = false) {
        if (auto d = delegate()) d->browserDidRemoveService(*this, s, moreComing);
    }

    std::vector<std::string> searches;
    bool searching = false;
    int stopCalls = 0;
};

// Raw sockaddr_in bytes with the port in network order.
inline platform::SocketAddressBlob ipv4(const char* text, int port = 4177) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(static_cast<std::uint16_t>(port));
    inet_pton(AF_INET, text, &sin.sin_addr);
    auto p = reinterpret_cast<const std::uint8_t*>(&sin);
    return {p, p + sizeof sin};
}

// Same for IPv6, with the scope id carried as given.
inline platform::SocketAddressBlob ipv6(const char* text, std::uint32_t scope = 0, int port = 4177) {
    sockaddr_in6 sin6{};
    sin6.sin6_family = AF_INET6;
    sin6.sin6_port = htons(static_cast<std::uint16_t>(port));
    sin6.sin6_scope_id = scope;
    inet_pton(AF_INET6, text, &sin6.sin6_addr);
    auto p = reinterpret_cast<const std::uint8_t*>(&sin6);
    return {p, p + sizeof sin6};
}

} // namespace discovery_test
