/*
 * DNS-SD find and remove callbacks keep resolving_ keyed by "name|type|domain". Each successful
 * resolve turns a service's addresses and host name into a NearbyDesktop entry in desktops_. UDP
 * replies land in the same map under "udp|" plus the desktop id. Every change goes through
 * publish, which merges entries that share an id, ranks their URLs and posts the result only when
 * it differs from lastPublishedDesktops_.
 */
#include "Quorvellan/links/NearbyDesktopBrowser.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Unicode.hpp"
#include "platform/net/AvahiDnsSdBrowser.hpp"

#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace quorvellan {

namespace {
constexpr std::string_view kUdpPrefix = "udp|";
// Marks desktops_ keys that came from UDP replies; publish uses this to let a DNS-SD entry name
// the desktop instead.
bool isUdpKey(const std::string& key) { return key.starts_with(kUdpPrefix); }
} // namespace

std::shared_ptr<NearbyDesktopBrowser> NearbyDesktopBrowser::create() {
    return create(std::make_shared<platform::AvahiDnsSdBrowser>(),
                  TolvarenUdpDiscovery::targetFromDefaults(platform::Defaults::standard()));
}

std::shared_ptr<NearbyDesktopBrowser> NearbyDesktopBrowser::create(std::shared_ptr<platform::DnsSdBrowser> browser,
                                                                   platform::BroadcastTarget probeTarget) {
    std::shared_ptr<NearbyDesktopBrowser> self(new NearbyDesktopBrowser(std::move(browser), std::move(probeTarget)));
    // weak_from_this needs the shared_ptr to exist first. That is why the constructor is private
    // and this wiring happens here.
    self->browser_->setDelegate(self);
    return self;
}

NearbyDesktopBrowser::NearbyDesktopBrowser(std::shared_ptr<platform::DnsSdBrowser> browser,
                                           platform::BroadcastTarget probeTarget)
    : browser_(std::move(browser)), probeTarget_(std::move(probeTarget)) {}

// Stops DNS-SD, each pending resolve, and the UDP probe only if one was ever created.
NearbyDesktopBrowser::~NearbyDesktopBrowser() {
    browser_->stop();
    for (auto& [key, service] : resolving_) service->stop();
    if (udpDiscovery_) udpDiscovery_->stop();
}

TolvarenUdpDiscovery& NearbyDesktopBrowser::udpDiscovery() {
    // The discovery object is created on first use rather than in the constructor, because
    // weak_from_this is empty until a shared_ptr owns the browser.
    if (!udpDiscovery_) {
        std::weak_ptr<NearbyDesktopBrowser> weak = weak_from_this();
        udpDiscovery_ = TolvarenUdpDiscovery::create(
            [weak](const NearbyDesktop& desktop) {
                if (auto self = weak.lock()) self->udpResultArrived(desktop);
            },
            probeTarget_);
    }
    return *udpDiscovery_;
}

void NearbyDesktopBrowser::start() {
    if (isRunning_) return;
    isRunning_ = true;
    browser_->setDelegate(weak_from_this());
    browser_->searchForServices(std::string(kServiceType), std::string(kServiceDomain));
    udpDiscovery().start();
}

void NearbyDesktopBrowser::stop() {
    isRunning_ = false;
    browser_->stop();
    // If start() never ran, this call creates the UDP discovery and then stops it.
    udpDiscovery().stop();
    for (auto& [key, service] : resolving_) {
        // Detaching the delegate first keeps a resolve that completes after stop from calling back
        // into the browser.
        service->setDelegate({});
        service->stop();
    }
    resolving_.clear();
    desktops_.clear();
    // With desktops_ empty, this builds an empty list. The list is posted only if the last one
    // handed over was not already empty.
    publish();
}

std::string NearbyDesktopBrowser::serviceKey(const platform::DnsSdService& service) {
    return service.name() + "|" + service.type() + "|" + service.domain();
}

std::optional<std::string> NearbyDesktopBrowser::serviceIdentifier(const platform::DnsSdService& service) {
    const auto& txt = service.txtRecordData();
    if (!txt) return std::nullopt;
    auto map = platform::dictionaryFromTxtRecord(*txt);
    auto it = map.find("id");
    if (it == map.end()) return std::nullopt;
    // TXT values are raw bytes; they are copied as they are and rejected unless they form valid
    // UTF-8.
    std::string id(it->second.begin(), it->second.end());
    if (!platform::unicode::isValidUtf8(id)) return std::nullopt;
    return id;
}

std::optional<std::string> NearbyDesktopBrowser::numericHost(const platform::SocketAddressBlob& blob) {
    if (blob.size() < sizeof(sa_family_t)) return std::nullopt;
    sa_family_t family = 0;
    // Only the family field is read here. It goes through memcpy because the blob's bytes need not
    // be aligned for sockaddr.
    std::memcpy(&family, blob.data() + offsetof(sockaddr, sa_family), sizeof family);
    // Copy into a properly aligned structure of the family's own size.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (family == AF_INET)
        length = sizeof(sockaddr_in);
    else if (family == AF_INET6)
        length = sizeof(sockaddr_in6);
    else
        return std::nullopt;
    // A blob shorter than its family's structure is rejected, so the copy below never reads past
    // its end.
    if (blob.size() < length) return std::nullopt;
    std::memcpy(&storage, blob.data(), length);
    auto host = platform::numericHostOf(reinterpret_cast<const sockaddr*>(&storage), length);
    // Scoped link-local addresses such as "fe80::1%eth0" are dropped.
    if (!host || host->find('%') != std::string::npos) return std::nullopt;
    return host;
}

// A later find for the same key replaces the earlier service object in resolving_. The identity
// checks in the resolve callbacks then ignore the older object's result.
void NearbyDesktopBrowser::browserDidFindService(platform::DnsSdBrowser&, const platform::DnsSdServicePtr& service,
                                                 bool) {
    // Every found service is resolved, running or not; while stopped its result is ignored.
    resolving_[serviceKey(*service)] = service;
    service->setDelegate(weak_from_this());
    service->resolve(platform::Seconds(kResolveTimeout));
}

void NearbyDesktopBrowser::browserDidRemoveService(platform::DnsSdBrowser&, const platform::DnsSdServicePtr& service,
                                                   bool moreComing) {
    auto key = serviceKey(*service);
    resolving_.erase(key);
    desktops_.erase(key);
    // During a batch of removals, one list is published after the last removal.
    if (!moreComing) publish();
}

void NearbyDesktopBrowser::serviceDidResolveAddress(const platform::DnsSdServicePtr& service) {
    auto key = serviceKey(*service);
    if (!isRunning_) return;
    auto it = resolving_.find(key);
    // Ignores a resolve from a service that was removed or replaced under the same key.
    if (it == resolving_.end() || it->second != service) return;
    // A port below 1 cannot form a URL, so the service is forgotten without adding an entry.
    if (service->port() < 1) {
        resolving_.erase(it);
        return;
    }
    std::vector<std::string> hosts;
    if (const auto& addresses = service->addresses())
        for (const auto& blob : *addresses)
            if (auto host = numericHost(blob)) hosts.push_back(std::move(*host));
    if (const auto& hostName = service->hostName()) {
        // Trims leading and trailing dots, so "box.local." becomes "box.local"; a name made only
        // of dots adds nothing.
        auto first = hostName->find_first_not_of('.');
        if (first != std::string::npos) {
            auto last = hostName->find_last_not_of('.');
            hosts.push_back(hostName->substr(first, last - first + 1));
        }
    }
    auto urls = candidateUrls(hosts, service->port());
    if (urls.empty()) {
        resolving_.erase(it);
        return;
    }
    // Without a usable TXT id, the service key itself serves as the desktop id.
    auto id = serviceIdentifier(*service).value_or(key);
    desktops_.insert_or_assign(key, NearbyDesktop{std::move(id), service->name(), urls.front(), urls});
    publish();
}

void NearbyDesktopBrowser::serviceDidNotResolve(const platform::DnsSdServicePtr& service, platform::DnsSdError) {
    auto it = resolving_.find(serviceKey(*service));
    if (it != resolving_.end() && it->second == service) resolving_.erase(it);
}

void NearbyDesktopBrowser::udpResultArrived(const NearbyDesktop& desktop) {
    if (!isRunning_) return;
    // Keyed by id, so a new reply from the same desktop replaces the previous one.
    desktops_.insert_or_assign(std::string(kUdpPrefix) + desktop.id, desktop);
    publish();
}

void NearbyDesktopBrowser::publish() {
    struct Group {
        std::string chosenKey;
        const NearbyDesktop* chosen;
        std::vector<platform::Url> urls;
    };
    std::vector<Group> groups;
    // desktops_ is walked in key order, so the first entry for an id names the group, unless a
    // later DNS-SD key displaces a UDP one. The stored pointers stay valid because desktops_ is
    // not changed during publish.
    for (const auto& entry : desktops_) {
        // Plain references, not a structured binding: clang-14 (the fuzz build) cannot capture those.
        const auto& key = entry.first;
        const auto& desktop = entry.second;
        auto g = std::find_if(groups.begin(), groups.end(), [&](const Group& x) { return x.chosen->id == desktop.id; });
        if (g == groups.end()) {
            groups.push_back({key, &desktop, {}});
            g = groups.end() - 1;
        } else if (isUdpKey(g->chosenKey) && !isUdpKey(key)) {
            // A DNS-SD entry names the desktop in preference to its UDP reply.
            g->chosenKey = key;
            g->chosen = &desktop;
        }
        auto add = [&](const platform::Url& u) {
            if (std::find(g->urls.begin(), g->urls.end(), u) == g->urls.end()) g->urls.push_back(u);
        };
        add(desktop.url);
        // Every entry of an id contributes its addresses to one list without duplicates, so each
        // group holds at least its chosen url.
        for (const auto& u : desktop.candidateUrls) add(u);
    }

    std::vector<NearbyDesktop> list;
    list.reserve(groups.size());
    for (auto& g : groups) {
        std::stable_sort(g.urls.begin(), g.urls.end(), urlRanksBefore);
        auto url = g.urls.empty() ? g.chosen->url : g.urls.front();
        list.push_back(NearbyDesktop{g.chosen->id, g.chosen->name, std::move(url), std::move(g.urls)});
    }
    // The stable sort keeps equal names in group order, which follows the first key of each id.
    std::stable_sort(list.begin(), list.end(), [](const NearbyDesktop& a, const NearbyDesktop& b) {
        return platform::unicode::localizedCaseInsensitiveCompare(a.name, b.name) < 0;
    });

    // The list is saved before delivery, so an identical list published before the task runs is
    // not posted again.
    if (list == lastPublishedDesktops_) return;
    lastPublishedDesktops_ = list;
    // The task holds only a weak pointer; if the browser is gone when it runs, nothing is called.
    platform::MainLoop::main().post([weak = weak_from_this(), list = std::move(list)] {
        auto self = weak.lock();
        if (self && self->onChange) self->onChange(list);
    });
}

} // namespace quorvellan
