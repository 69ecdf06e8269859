/*
 * Implements DNS-SD browsing and resolution on Avahi's threaded poll, and folds Avahi's
 * per-interface, per-protocol reports into one service per (name, type, domain). Core owns the
 * poll, client and browser. browseCallback runs on the poll thread, tracks live instances in
 * `instances` and queues found/removed events under eventsMutex. flushEvents then delivers those
 * events on the main loop, but only if their generation still equals mainGeneration. An
 * AvahiService starts one Avahi resolver per recorded instance and posts results back tagged with
 * its own generation; clientEpoch tells it whether those resolvers died with an earlier client.
 * searchForServices must run first, since it creates the poll and client that resolution needs.
 */
#include "platform/net/AvahiDnsSdBrowser.hpp"

#include "platform/foundation/Log.hpp"

#include <avahi-client/client.h>
#include <avahi-client/lookup.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>
#include <mutex>
#include <set>
#include <tuple>
#include <utility>

namespace platform {

namespace {

// Our interface speaks fully qualified names ("_x._tcp.", "local."); Avahi speaks them without the
// final dot.
std::string qualified(const char* s) {
    // A null pointer becomes "."; "local" becomes "local.", and "local." is returned unchanged.
    std::string out = s ? s : "";
    if (out.empty() || out.back() != '.') out.push_back('.');
    return out;
}
// Removes at most one trailing dot, so "_x._tcp." becomes "_x._tcp" and an empty string stays
// empty.
std::string unqualified(std::string s) {
    if (!s.empty() && s.back() == '.') s.pop_back();
    return s;
}

// Produces the raw sockaddr bytes for the given port. An address that is neither IPv4 nor IPv6
// yields an empty blob, which onFound leaves out of the address list.
SocketAddressBlob blobFromAvahiAddress(const AvahiAddress& a, AvahiIfIndex interface, std::uint16_t port) {
    if (a.proto == AVAHI_PROTO_INET) {
        sockaddr_in sin{};
        sin.sin_family = AF_INET;
        // htons turns the host-order port into the network order a sockaddr needs.
        sin.sin_port = htons(port);
        sin.sin_addr.s_addr = a.data.ipv4.address; // already in network order
        const auto* p = reinterpret_cast<const std::uint8_t*>(&sin);
        return SocketAddressBlob(p, p + sizeof sin);
    }
    if (a.proto == AVAHI_PROTO_INET6) {
        sockaddr_in6 sin6{};
        sin6.sin6_family = AF_INET6;
        sin6.sin6_port = htons(port);
        // Copies all 16 address bytes as they are, since both sides hold the address in network
        // order.
        std::memcpy(&sin6.sin6_addr, a.data.ipv6.address, sizeof sin6.sin6_addr);
        // A link-local address only means something together with its interface.
        if (IN6_IS_ADDR_LINKLOCAL(&sin6.sin6_addr) && interface > 0)
            sin6.sin6_scope_id = static_cast<std::uint32_t>(interface);
        const auto* p = reinterpret_cast<const std::uint8_t*>(&sin6);
        return SocketAddressBlob(p, p + sizeof sin6);
    }
    return {};
}

// The first call, with no buffer, gives the size needed; the second fills the vector, which is
// then trimmed to the bytes written. When the size is zero, the second call is skipped.
std::vector<std::uint8_t> serializeTxt(AvahiStringList* txt) {
    std::vector<std::uint8_t> out(avahi_string_list_serialize(txt, nullptr, 0));
    if (!out.empty()) out.resize(avahi_string_list_serialize(txt, out.data(), out.size()));
    return out;
}

using ServiceKey = std::tuple<std::string, std::string, std::string>; // name, type, domain (Avahi form)
using Instance = std::pair<AvahiIfIndex, AvahiProtocol>;

class AvahiService;

} // namespace

// Held by shared_ptr so that posted lambdas and services can keep weak references and do nothing
// once the browser is destroyed.
struct AvahiDnsSdBrowser::Core : std::enable_shared_from_this<AvahiDnsSdBrowser::Core> {
    // Carries the search generation current when the event was queued, so that flushEvents can
    // drop events of an earlier search.
    struct BrowseEvent {
        std::uint64_t generation;
        bool found;
        ServiceKey key;
    };

    // Main thread only.
    AvahiDnsSdBrowser* owner = nullptr;
    MainLoop* loop = nullptr;
    // Equals `generation` as set by the latest search or stop; events carrying any other value are
    // discarded on delivery.
    std::uint64_t mainGeneration = 0;

    // Set up once on the main thread; afterwards AvahiThreadedPoll's lock guards everything below.
    AvahiThreadedPoll* poll = nullptr;
    // Lets the poll thread be started once only, and tells the destructor whether there is a
    // thread to stop.
    bool pollStarted = false;
    AvahiClient* client = nullptr;
    std::uint64_t clientEpoch = 0; // moves on whenever a client (and with it every resolver) is freed
    // Set by clientCallback when the client fails; ensureClient then frees that client and makes a
    // new one.
    bool clientFailed = false;
    // A machine without Avahi (or without D-Bus) gets one line, not one per restart of the search.
    bool reportedNoClient = false;
    AvahiServiceBrowser* browser = nullptr;
    std::string type, domain; // empty type: not searching
    // Incremented by every searchForServices and stop(), and copied into each queued event.
    std::uint64_t generation = 0;
    // For each service key, the (interface, protocol) pairs Avahi currently reports. A key is
    // present only while its set is non-empty, and its appearance and disappearance are what the
    // delegate sees.
    std::map<ServiceKey, std::set<Instance>> instances;

    std::mutex eventsMutex;
    // Filled on the poll thread and emptied on the main thread. Whether it was empty at push time
    // decides whether a flush gets posted.
    std::vector<BrowseEvent> events;

    // RAII holder of the threaded-poll lock, so that main-thread code never runs concurrently with
    // Avahi callbacks.
    struct Lock {
        explicit Lock(AvahiThreadedPoll* p) : p_(p) { avahi_threaded_poll_lock(p_); }
        ~Lock() { avahi_threaded_poll_unlock(p_); }
        Lock(const Lock&) = delete;
        Lock& operator=(const Lock&) = delete;
        AvahiThreadedPoll* p_;
    };

    bool ensureClient();
    void createBrowser(AvahiClient* c);
    void dropBrowser();
    void queueEvent(bool found, const ServiceKey& key);
    void flushEvents();

    static void clientCallback(AvahiClient* c, AvahiClientState state, void* userdata);
    static void browseCallback(AvahiServiceBrowser*, AvahiIfIndex interface, AvahiProtocol protocol,
                               AvahiBrowserEvent event, const char* name, const char* type,
                               const char* domain, AvahiLookupResultFlags, void* userdata);
};

namespace {

// One found service. Its resolution runs one Avahi resolver per known instance of the service.
class AvahiService final : public DnsSdService {
public:
    // The base class gets the qualified type and domain, while key_ keeps the unqualified Avahi
    // form that the resolver calls need.
    AvahiService(std::weak_ptr<AvahiDnsSdBrowser::Core> core, ServiceKey key)
        : DnsSdService(std::get<0>(key), qualified(std::get<1>(key).c_str()), qualified(std::get<2>(key).c_str())),
          core_(std::move(core)), key_(std::move(key)) {}
    // Releases the Avahi resolvers along with their contexts, which the resolver callbacks point
    // into.
    ~AvahiService() override { freeResolvers(); }

    void resolve(Seconds timeout) override;
    void stop() override;

private:
    // Passed to Avahi as userdata. The weak pointer drops results once the service is gone, and
    // `generation` ties each result to the resolve() call that made it.
    struct ResolverContext {
        std::weak_ptr<DnsSdService> service;
        std::uint64_t generation;
        MainLoop* loop;
    };
    static void resolverCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol protocol,
                                 AvahiResolverEvent event, const char* name, const char* type,
                                 const char* domain, const char* hostName, const AvahiAddress* address,
                                 std::uint16_t port, AvahiStringList* txt, AvahiLookupResultFlags, void* userdata);
    void onFound(std::uint64_t generation, int port, SocketAddressBlob address, std::optional<std::string> host,
                 std::vector<std::uint8_t> txt);
    void onFailure(std::uint64_t generation);
    void finish(std::optional<DnsSdError> error);
    void freeResolvers();

    std::weak_ptr<AvahiDnsSdBrowser::Core> core_;
    ServiceKey key_;
    // Bumped by every stop(); any posted result or timeout carrying an older value is ignored.
    std::uint64_t generation_ = 0;
    std::vector<std::pair<AvahiServiceResolver*, std::unique_ptr<ResolverContext>>> resolvers_;
    // The clientEpoch under which resolvers_ were created; freeResolvers compares the two before
    // freeing.
    std::uint64_t resolversEpoch_ = 0;
    // Failure reports counted in the current resolution, compared against the number of resolvers.
    std::size_t failures_ = 0;
    bool resolved_ = false;
    WorkItemPtr timeout_;
};

// stop() first frees earlier resolvers and bumps generation_, so `gen` tags only this round. A
// resolver starts for each known instance when the core has a client. With none started, notFound
// is posted; otherwise a timeout is posted, and each successful instance is reported as it
// arrives.
void AvahiService::resolve(Seconds timeout) {
    stop();
    auto gen = generation_;
    auto& loop = MainLoop::main();
    // shared_from_this needs the service to be owned by a shared_ptr, which flushEvents does with
    // make_shared.
    std::weak_ptr<DnsSdService> weak = shared_from_this();
    resolved_ = false;
    failures_ = 0;
    auto core = core_.lock();
    if (core && core->poll && core->client) {
        AvahiDnsSdBrowser::Core::Lock lock(core->poll);
        // Taken under the lock together with the resolver creation, so the epoch matches the
        // client these resolvers belong to.
        resolversEpoch_ = core->clientEpoch;
        auto it = core->instances.find(key_);
        if (it != core->instances.end()) {
            for (const auto& [interface, protocol] : it->second) {
                auto ctx = std::make_unique<ResolverContext>(ResolverContext{weak, gen, &loop});
                auto* r = avahi_service_resolver_new(core->client, interface, protocol, std::get<0>(key_).c_str(),
                                                     std::get<1>(key_).c_str(), std::get<2>(key_).c_str(),
                                                     AVAHI_PROTO_UNSPEC, AvahiLookupFlags(0), &resolverCallback,
                                                     ctx.get());
                // When Avahi cannot create a resolver, that instance is skipped and its context is
                // destroyed with `ctx`.
                if (r) resolvers_.emplace_back(r, std::move(ctx));
            }
        }
    }
    if (resolvers_.empty()) {
        // Reported later, like every other outcome, never from inside resolve().
        loop.post([weak, gen] {
            auto self = std::static_pointer_cast<AvahiService>(weak.lock());
            if (self && self->generation_ == gen) self->finish(DnsSdError::notFound);
        });
        return;
    }
    // The timeout ends the resolution either way. If anything was found, finish(nullopt) just
    // stops without reporting an error; otherwise it reports timedOut.
    timeout_ = loop.postDelayed(timeout, [weak, gen] {
        auto self = std::static_pointer_cast<AvahiService>(weak.lock());
        if (!self || self->generation_ != gen) return;
        self->finish(self->resolved_ ? std::nullopt : std::optional(DnsSdError::timedOut));
    });
}

void AvahiService::stop() {
    // Invalidates every result and timeout already posted for earlier rounds.
    ++generation_;
    if (timeout_) timeout_->cancel();
    timeout_.reset();
    freeResolvers();
}

void AvahiService::finish(std::optional<DnsSdError> error) {
    // Stopping comes before the report, so nothing from this round can arrive after the error.
    stop();
    if (error) reportNotResolved(*error);
}

void AvahiService::freeResolvers() {
    if (resolvers_.empty()) return;
    auto core = core_.lock();
    // Once their client is gone, so are its resolvers: only our contexts are left to drop.
    if (core && core->poll && core->client) {
        AvahiDnsSdBrowser::Core::Lock lock(core->poll);
        // A different epoch means ensureClient or the destructor freed the client these resolvers
        // were made on, which took the resolvers with it.
        if (core->clientEpoch == resolversEpoch_)
            for (auto& [r, ctx] : resolvers_) avahi_service_resolver_free(r);
    }
    resolvers_.clear();
}

// Poll thread: copy what Avahi gives and hand it to the main thread.
void AvahiService::resolverCallback(AvahiServiceResolver*, AvahiIfIndex interface, AvahiProtocol,
                                    AvahiResolverEvent event, const char*, const char*, const char*,
                                    const char* hostName, const AvahiAddress* address, std::uint16_t port,
                                    AvahiStringList* txt, AvahiLookupResultFlags, void* userdata) {
    // Runs on the poll thread with the lock held. Everything needed is copied out here, so nothing
    // refers to Avahi's memory after the callback returns.
    auto* ctx = static_cast<ResolverContext*>(userdata);
    auto weak = ctx->service;
    auto gen = ctx->generation;
    if (event == AVAHI_RESOLVER_FOUND) {
        // A missing address becomes an empty blob, which onFound then skips.
        SocketAddressBlob blob = address ? blobFromAvahiAddress(*address, interface, port) : SocketAddressBlob{};
        std::optional<std::string> host;
        if (hostName) host = hostName;
        auto txtBytes = serializeTxt(txt);
        ctx->loop->post([weak, gen, port, blob = std::move(blob), host = std::move(host),
                         txtBytes = std::move(txtBytes)]() mutable {
            if (auto self = std::static_pointer_cast<AvahiService>(weak.lock()))
                self->onFound(gen, port, std::move(blob), std::move(host), std::move(txtBytes));
        });
    } else {
        // Every event other than FOUND counts as one failure of that resolver.
        ctx->loop->post([weak, gen] {
            if (auto self = std::static_pointer_cast<AvahiService>(weak.lock())) self->onFailure(gen);
        });
    }
}

void AvahiService::onFound(std::uint64_t generation, int port, SocketAddressBlob address,
                           std::optional<std::string> host, std::vector<std::uint8_t> txt) {
    // Drops results that belong to a resolution that has since been stopped or restarted.
    if (generation != generation_) return;
    // Recorded so that the timeout ends quietly and later failures no longer report notFound.
    resolved_ = true;
    std::vector<SocketAddressBlob> addresses;
    if (!address.empty()) addresses.push_back(std::move(address));
    // Each found instance is merged and reported at once, so the delegate may hear of the service
    // several times as addresses accumulate.
    mergeResolution(port, addresses, std::move(host), std::move(txt));
    reportResolved();
}

void AvahiService::onFailure(std::uint64_t generation) {
    if (generation != generation_) return;
    // With 3 resolvers, two failures just wait; the third gives notFound unless some instance was
    // found in the meantime, in which case the timeout ends the round.
    if (++failures_ >= resolvers_.size() && !resolved_) finish(DnsSdError::notFound);
}

} // namespace

// Creates the poll once, then keeps one usable client. A failed client is replaced: its browser is
// dropped, the client is freed and the epoch advances. Returns false when either the poll or the
// client cannot be made.
bool AvahiDnsSdBrowser::Core::ensureClient() {
    if (!poll) {
        poll = avahi_threaded_poll_new();
        if (!poll) {
            Log::line("[DnsSd] cannot create the Avahi poll");
            return false;
        }
    }
    // The poll thread may already be running callbacks, so the client is only touched under the
    // poll lock.
    Lock lock(poll);
    if (client && !clientFailed) return true;
    if (client) {
        dropBrowser();
        avahi_client_free(client);
        client = nullptr;
        // Tells services that their resolvers went away with this client, so they are not freed a
        // second time.
        ++clientEpoch;
    }
    clientFailed = false;
    int error = 0;
    // NO_FAIL: wait for the daemon (and for its restarts) instead of failing when it is not there yet.
    client = avahi_client_new(avahi_threaded_poll_get(poll), AVAHI_CLIENT_NO_FAIL, &clientCallback, this, &error);
    if (!client) {
        // The message appears once; a later successful client re-arms it.
        if (!reportedNoClient)
            Log::line(std::string("[DnsSd] cannot create an Avahi client: ") + avahi_strerror(error) +
                      "; nearby desktops are found by the broadcast probe only");
        reportedNoClient = true;
        return false;
    }
    reportedNoClient = false;
    return true;
}

void AvahiDnsSdBrowser::Core::createBrowser(AvahiClient* c) {
    // Does nothing while a browser exists or no search is active. The client comes in as a
    // parameter because clientCallback calls this before `client` is assigned.
    if (browser || type.empty()) return;
    browser = avahi_service_browser_new(c, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, type.c_str(), domain.c_str(),
                                        AvahiLookupFlags(0), &browseCallback, this);
    // On failure `browser` stays null; the next running-state callback tries again.
    if (!browser)
        Log::line(std::string("[DnsSd] cannot browse: ") + avahi_strerror(avahi_client_errno(c)));
}

// Poll lock held. Forgets the browser and reports every service it had found as removed.
void AvahiDnsSdBrowser::Core::dropBrowser() {
    if (browser) avahi_service_browser_free(browser);
    browser = nullptr;
    // Each removal event carries the current generation, so it reaches the delegate only if that
    // search is still the active one.
    for (const auto& [key, set] : instances) queueEvent(false, key);
    instances.clear();
}

void AvahiDnsSdBrowser::Core::queueEvent(bool found, const ServiceKey& key) {
    bool first = false;
    {
        std::lock_guard lock(eventsMutex);
        // Only the push that finds the queue empty posts a flush; later pushes ride on it. For
        // example, three NEW events in a row give one post, delivered with more-coming set to
        // true, true, false.
        first = events.empty();
        events.push_back({generation, found, key});
    }
    if (first && loop) {
        std::weak_ptr<Core> weak = weak_from_this();
        loop->post([weak] {
            if (auto core = weak.lock()) core->flushEvents();
        });
    }
}

// Main thread. Events that Avahi produced in one go are delivered together, each but the last with
// more-coming set.
void AvahiDnsSdBrowser::Core::flushEvents() {
    std::vector<BrowseEvent> batch;
    {
        std::lock_guard lock(eventsMutex);
        // Swapping under the mutex leaves `events` empty, so the next poll-thread event posts a
        // new flush.
        batch.swap(events);
    }
    std::vector<BrowseEvent> current;
    for (auto& e : batch)
        if (e.generation == mainGeneration) current.push_back(std::move(e));
    for (std::size_t i = 0; i < current.size(); ++i) {
        // The delegate may stop or replace the search, or drop the browser, from inside a callback.
        if (!owner || current[i].generation != mainGeneration) return;
        auto delegate = owner->delegate();
        if (!delegate) continue;
        // Each event gets a fresh service object, which refers to the core only weakly.
        auto service = std::make_shared<AvahiService>(weak_from_this(), current[i].key);
        // True for every event but the last of this batch, as in 3 events giving true, true,
        // false.
        bool more = i + 1 < current.size();
        if (current[i].found)
            delegate->browserDidFindService(*owner, service, more);
        else
            delegate->browserDidRemoveService(*owner, service, more);
    }
}

// Called on the poll thread, and also from inside avahi_client_new on the thread that called
// ensureClient, where the poll lock is held.
void AvahiDnsSdBrowser::Core::clientCallback(AvahiClient* c, AvahiClientState state, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    switch (state) {
    case AVAHI_CLIENT_S_RUNNING:
    case AVAHI_CLIENT_S_REGISTERING:
    case AVAHI_CLIENT_S_COLLISION:
        // Also called from inside avahi_client_new, before `client` is set: use `c`.
        core->createBrowser(c);
        break;
    case AVAHI_CLIENT_CONNECTING:
        // The daemon went away; the client reconnects by itself and the browser is made again.
        core->dropBrowser();
        break;
    case AVAHI_CLIENT_FAILURE:
        Log::line(std::string("[DnsSd] Avahi client failed: ") + avahi_strerror(avahi_client_errno(c)));
        core->dropBrowser();
        core->clientFailed = true; // replaced on the next search
        break;
    }
}

void AvahiDnsSdBrowser::Core::browseCallback(AvahiServiceBrowser* b, AvahiIfIndex interface, AvahiProtocol protocol,
                                             AvahiBrowserEvent event, const char* name, const char* type,
                                             const char* domain, AvahiLookupResultFlags, void* userdata) {
    auto* core = static_cast<Core*>(userdata);
    if (b != core->browser) return; // a browser already replaced or freed
    switch (event) {
    case AVAHI_BROWSER_NEW: {
        ServiceKey key{name ? name : "", type ? type : "", domain ? domain : ""};
        // operator[] creates an empty set for a key not seen before.
        auto& set = core->instances[key];
        // Only the first instance of a key makes a found event; later interfaces or protocols just
        // join the set.
        bool first = set.empty();
        set.insert({interface, protocol});
        if (first) core->queueEvent(true, key);
        break;
    }
    case AVAHI_BROWSER_REMOVE: {
        ServiceKey key{name ? name : "", type ? type : "", domain ? domain : ""};
        auto it = core->instances.find(key);
        // A removal for a key with no recorded instances is ignored.
        if (it == core->instances.end()) break;
        it->second.erase({interface, protocol});
        // When the last instance goes, the key is erased and a removal event is queued.
        if (it->second.empty()) {
            core->instances.erase(it);
            core->queueEvent(false, key);
        }
        break;
    }
    case AVAHI_BROWSER_FAILURE:
        Log::line(std::string("[DnsSd] browse failed: ") +
                  avahi_strerror(avahi_client_errno(avahi_service_browser_get_client(b))));
        break;
    case AVAHI_BROWSER_ALL_FOR_NOW:
    case AVAHI_BROWSER_CACHE_EXHAUSTED:
        break;
    }
}

// The back pointer lets flushEvents reach this browser's delegate.
AvahiDnsSdBrowser::AvahiDnsSdBrowser() : core_(std::make_shared<Core>()) { core_->owner = this; }

AvahiDnsSdBrowser::~AvahiDnsSdBrowser() {
    // Clearing this first makes any flush already posted deliver nothing.
    core_->owner = nullptr;
    if (!core_->poll) return;
    // Stops and joins the poll thread; afterwards nothing runs on it and no lock is needed.
    if (core_->pollStarted) avahi_threaded_poll_stop(core_->poll);
    if (core_->browser) avahi_service_browser_free(core_->browser);
    core_->browser = nullptr;
    if (core_->client) avahi_client_free(core_->client); // frees the resolvers of every service too
    core_->client = nullptr;
    // Makes services that still hold resolvers skip freeing them, since freeing the client took
    // care of that.
    ++core_->clientEpoch;
    avahi_threaded_poll_free(core_->poll);
    core_->poll = nullptr;
}

// Replaces any earlier search. The loop is set before the poll thread exists, and the client is
// ensured. The old browser and its instances are dropped under the lock, and the generation
// advances. The browser is built now if the client is already running, or else later by
// clientCallback. The poll thread starts last, on the first search only.
void AvahiDnsSdBrowser::searchForServices(const std::string& type, const std::string& domain) {
    if (!core_->loop) core_->loop = &MainLoop::main(); // read by the poll thread from now on
    if (!core_->ensureClient()) return;
    {
        Core::Lock lock(core_->poll);
        if (core_->browser) avahi_service_browser_free(core_->browser);
        core_->browser = nullptr;
        // No removal events are queued here; the generation bump below would discard them anyway.
        core_->instances.clear();
        core_->type = unqualified(type);
        core_->domain = unqualified(domain);
        core_->mainGeneration = ++core_->generation;
        auto state = avahi_client_get_state(core_->client);
        if (state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_S_REGISTERING || state == AVAHI_CLIENT_S_COLLISION)
            core_->createBrowser(core_->client);
    }
    if (!core_->pollStarted) {
        if (avahi_threaded_poll_start(core_->poll) < 0)
            Log::line("[DnsSd] cannot start the Avahi poll thread");
        else
            core_->pollStarted = true;
    }
}

// Does nothing before the first search. Clearing `type` keeps later running-state callbacks from
// creating a browser, and the generation bump discards queued events.
void AvahiDnsSdBrowser::stop() {
    if (!core_->poll) return;
    Core::Lock lock(core_->poll);
    if (core_->browser) avahi_service_browser_free(core_->browser);
    core_->browser = nullptr;
    core_->instances.clear();
    core_->type.clear();
    core_->mainGeneration = ++core_->generation;
}

} // namespace platform
