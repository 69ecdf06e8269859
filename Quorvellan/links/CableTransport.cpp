/*
 * Runs a single-connection TCP link on its own serial queue. A listener accepts peers, and the
 * newest connection replaces any older one. Incoming bytes are cut into frames: binary ones go to
 * onData on the queue, text ones are posted to onText on the main thread. A watchdog drops a
 * connection that delivers no complete frame in time, and listener failures, stalls or
 * cancellations schedule a delayed rebuild through one pending work item. Readiness is published
 * both as a media route that sendData reads without a lock on any thread and as main-thread
 * reports filtered by readyRevision_ and callbackEpoch_.
 */
#include "Quorvellan/links/CableTransport.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"

#include <algorithm>
#include <atomic>
#include <thread>

#include <unistd.h>

namespace quorvellan {

namespace fl = fastlane;
using platform::TcpConnection;
using platform::TcpConnectionState;
using platform::TcpListener;
using platform::TcpListenerState;

namespace {
// Seconds before a listener that failed, stalled in waiting, was cancelled or could not be created
// is rebuilt.
constexpr double listenerRetryDelay = 1.0;
// Seconds refresh() waits after tearing everything down before it starts a new listener.
constexpr double refreshRestartDelay = 0.2;
// refresh() leaves alone a listener younger than this many seconds, so repeated refresh calls do
// not keep rebuilding a listener that is still coming up.
constexpr double refreshKeepsYoungListener = 2.0;
} // namespace

// The media bytes handed to the connection and not yet written. The queue resets; senders reserve;
// each write releases as it completes (on the sender's thread or the network thread). One word holds
// the connection's generation (high half) and the bytes (low half), so a release meant for a
// connection that has since been dropped or replaced is a no-op in the same atomic step that would
// otherwise subtract.
struct CableTransport::MediaBudget {
    // High 32 bits are the generation and low 32 bits the pending bytes; it starts at generation 0
    // with nothing pending.
    std::atomic<std::uint64_t> word{0};

    static std::uint32_t generationOf(std::uint64_t w) { return static_cast<std::uint32_t>(w >> 32); }
    static std::uint64_t bytesOf(std::uint64_t w) { return w & 0xFFFF'FFFFu; }

    // Queue only: a new connection, or none; nothing pending.
    void reset() { word.store(std::uint64_t{generationOf(word.load()) + 1} << 32); }
    // Any thread. The generation the bytes were reserved under, or nothing when they do not fit.
    // An idle link takes one frame above the limit (a big keyframe), so that such a frame is not
    // refused forever; a second one waits until it is written.
    std::optional<std::uint32_t> reserve(std::size_t bytes, std::size_t limit) {
        // Example with limit 100: at pending 0 a 150-byte frame is taken and pending becomes 150,
        // after which even 1 byte is refused until a release. At pending 40, 60 bytes fit (total
        // 100) but 61 do not. A failed compare-exchange reloads w, and the fit is checked again.
        std::uint64_t w = word.load();
        do {
            if (bytesOf(w) != 0 && bytesOf(w) + bytes > limit) return std::nullopt;
        } while (!word.compare_exchange_weak(w, w + bytes));
        // w holds the value the exchange succeeded against, so its generation is the one the bytes
        // were counted under.
        return generationOf(w);
    }
    // Any thread; exactly once per reserve.
    void release(std::uint32_t generation, std::size_t bytes) {
        std::uint64_t w = word.load();
        do {
            // A different generation means reset() ran after the reserve and already wiped these
            // bytes, so nothing is subtracted.
            if (generationOf(w) != generation) return;
        } while (!word.compare_exchange_weak(w, w - std::min<std::uint64_t>(bytesOf(w), bytes)));
    }
    // Reads only the low half; the generation does not count as bytes.
    std::size_t pending() const { return static_cast<std::size_t>(bytesOf(word.load())); }
};

// Snapshot of the ready connection for sendData off the queue. It holds the writer, a weak handle
// that failure callbacks compare with connection_, and the budget generation current at
// publication, which sendData matches against its reservation.
struct CableTransport::MediaRoute {
    platform::TcpConnection::Sender sender;
    std::weak_ptr<TcpConnection> connection;
    std::uint32_t generation; // of the budget, for this connection
};

// An absent or empty array falls back to the loopback pair; otherwise the entries are returned as
// given, with no checks here.
std::vector<std::string> CableTransport::bindAddressesFromDefaults(const platform::Defaults& defaults) {
    auto list = defaults.getStringArray(bindAddressesDefaultsKey);
    if (!list || list->empty()) return defaultBindAddresses();
    return *list;
}

std::vector<std::uint32_t> CableTransport::allowedPeerUidsFromDefaults(const platform::Defaults& defaults) {
    // An absent key silently means no extra users; only a key that is present but unusable is
    // logged.
    if (!defaults.objectExists(allowedUidsDefaultsKey)) return {};
    auto list = defaults.getIntegerArray(allowedUidsDefaultsKey);
    std::vector<std::uint32_t> out;
    // uid -1 (4294967295) is "no user" to the kernel, never a user to admit.
    if (list && std::ranges::all_of(*list, [](std::int64_t v) { return v >= 0 && v < 4294967295; })) {
        for (auto v : *list) out.push_back(static_cast<std::uint32_t>(v));
        return out;
    }
    platform::Log::line("Tolvaren USB ignores the setting " + std::string(allowedUidsDefaultsKey) +
                        ": it must be a list of user ids");
    return {};
}

// The defaults are read once, here, so later changes to either setting do not reach this object.
std::shared_ptr<CableTransport> CableTransport::create(std::uint16_t port, double inboundTimeout) {
    Options o;
    o.port = port;
    o.inboundTimeout = inboundTimeout;
    o.bindAddresses = bindAddressesFromDefaults(platform::Defaults::standard());
    o.allowedPeerUids = allowedPeerUidsFromDefaults(platform::Defaults::standard());
    return create(std::move(o));
}

std::shared_ptr<CableTransport> CableTransport::create(Options options) {
    // Uses new because the constructor is private. The object must live in a shared_ptr, since
    // every callback captures weak_from_this().
    return std::shared_ptr<CableTransport>(new CableTransport(std::move(options)));
}

// The watchdog period is half the inbound timeout, clamped to 0.02–2 s. A 10 s timeout is checked
// every 2 s, and a 0.03 s timeout every 0.02 s. The initializers read only members declared before
// the one being set.
CableTransport::CableTransport(Options options)
    : options_(std::move(options)),
      watchdogPeriod_(std::clamp(options_.inboundTimeout / 2.0, 0.02, 2.0)),
      clock_(platform::MainLoop::main().clockPtr()), mediaBudget_(std::make_shared<MediaBudget>()),
      lastInboundAt_(clock_->uptime()) {}

CableTransport::~CableTransport() {
    // Sockets and timers belong to the queue's thread; release them there (or here when this is the
    // queue's own last reference).
    auto release = [this] {
        if (listenerRestartWorkItem_) listenerRestartWorkItem_->cancel();
        if (watchdogWorkItem_) watchdogWorkItem_->cancel();
        if (connection_) connection_->cancel();
        if (listener_) listener_->cancel();
        connection_.reset();
        listener_.reset();
    };
    // On the queue itself the cleanup runs directly. From elsewhere it goes through sync, and
    // falls back to running here only when sync reports it did not run the block.
    if (queue_.isCurrent() || !queue_.sync(release)) release();
    delete mediaRoute_.exchange(nullptr); // whoever sends holds the link, so nobody is sending now
}

// Only a weak reference is captured, so queued work never keeps the link alive, and work that runs
// after the last owner is gone is skipped.
void CableTransport::onQueue(std::function<void(CableTransport&)> fn) {
    std::weak_ptr<CableTransport> weak = weak_from_this();
    queue_.async([weak, fn = std::move(fn)] {
        if (auto self = weak.lock()) fn(*self);
    });
}

// Order matters: the pending restart goes first, then the connection, which also reports
// not-ready, then the listener.
void CableTransport::closeListenerAndConnection() {
    if (listenerRestartWorkItem_) listenerRestartWorkItem_->cancel();
    listenerRestartWorkItem_.reset();
    dropConnection();
    // Moving out empties listener_ before the cancel, so the listener's own cancelled report fails
    // the current-listener check in handleListenerState instead of scheduling a rebuild.
    if (auto l = std::move(listener_)) l->cancel();
    listener_.reset();
    listenerStartedAt_.reset();
}

void CableTransport::start() {
    onQueue([](CableTransport& self) {
        // shouldRun_ gates every later listener start and restart.
        self.shouldRun_ = true;
        self.startListenerIfNeeded();
    });
}

void CableTransport::stop() {
    // Synchronous, so that the handlers' owner knows when they are done: onData cannot be running
    // once the queue has run this, and the advanced epoch silences every report still on its way.
    auto work = [this] {
        // Clearing shouldRun_ first makes any rebuild that the teardown below could trigger a
        // no-op.
        shouldRun_ = false;
        closeListenerAndConnection();
        cancelWatchdog();
        setReady(false);
        ++callbackEpoch_;
    };
    if (queue_.isCurrent() || !queue_.sync(work)) work();
}

void CableTransport::disconnect() {
    onQueue([](CableTransport& self) { self.dropConnection(); });
}

void CableTransport::refresh() {
    onQueue([](CableTransport& self) {
        self.shouldRun_ = true;
        // A ready link is left as it is; refresh only rebuilds while nothing is connected.
        if (self.ready_) return;
        if (self.listener_ && self.listenerStartedAt_ &&
            self.now() - *self.listenerStartedAt_ < refreshKeepsYoungListener)
            return;
        // closeListenerAndConnection clears any pending restart, so the 0.2 s restart below is
        // always scheduled.
        self.closeListenerAndConnection();
        self.scheduleListenerRestart(nullptr, refreshRestartDelay);
    });
}

bool CableTransport::isConnected() {
    bool result = false;
    // Blocks the caller until the queue has read ready_, because ready_ belongs to the queue.
    queue_.sync([&] { result = ready_; });
    return result;
}

std::vector<boost::asio::ip::tcp::endpoint> CableTransport::listeningEndpoints() {
    std::vector<boost::asio::ip::tcp::endpoint> out;
    queue_.sync([&] {
        if (listener_) out = listener_->localEndpoints();
    });
    return out;
}

std::uint64_t CableTransport::readyRevision() {
    std::uint64_t r = 0;
    queue_.sync([&] { r = readyRevision_; });
    return r;
}

std::size_t CableTransport::pendingMediaBytes() {
    std::size_t r = 0;
    queue_.sync([&] { r = mediaBudget_->pending(); });
    return r;
}

// --- listener -----------------------------------------------------------------------------------

void CableTransport::startListenerIfNeeded() {
    // Idempotent: no listener is created while stopped, and never a second one beside the current
    // one.
    if (!shouldRun_ || listener_) return;
    platform::TcpListenerOptions lo;
    lo.bindAddresses = options_.bindAddresses;
    lo.port = options_.port;
    // The process's effective uid always heads the allowed list, so the setting can only add
    // users, never remove this one.
    std::vector<std::uint32_t> uids{static_cast<std::uint32_t>(::geteuid())};
    uids.insert(uids.end(), options_.allowedPeerUids.begin(), options_.allowedPeerUids.end());
    lo.allowedPeerUids = std::move(uids);
    auto created = TcpListener::create(queue_.io(), lo);
    if (!created) {
        platform::Log::line("Tolvaren USB listener unavailable: " + created.error().description());
        // A creation failure retries after 1 s, with no listener to replace.
        scheduleListenerRestart(nullptr, listenerRetryDelay);
        return;
    }
    auto listener = *created;
    listener_ = listener;
    listenerStartedAt_ = now();
    std::weak_ptr<CableTransport> weak = weak_from_this();
    std::weak_ptr<TcpListener> weakListener = listener;
    listener->setNewConnectionHandler([weak, weakListener](std::shared_ptr<TcpConnection> c) {
        auto self = weak.lock();
        auto l = weakListener.lock();
        // Accepts only from the current listener of a running link; a connection from a replaced
        // listener, or one arriving after stop, is cancelled at once.
        if (self && l && self->shouldRun_ && self->listener_ == l) {
            self->accept(std::move(c));
        } else {
            c->cancel();
        }
    });
    listener->setRefusedHandler([weak](const platform::TcpRefusal& refusal) {
        if (auto self = weak.lock()) self->logRefusal(refusal);
    });
    listener->setStateHandler([weak, weakListener](TcpListenerState state, const platform::NetError* error) {
        auto self = weak.lock();
        auto l = weakListener.lock();
        if (self && l) self->handleListenerState(l, state, error);
    });
    listener->start();
}

void CableTransport::logRefusal(const platform::TcpRefusal& refusal) {
    using Reason = platform::TcpRefusalReason;
    switch (refusal.reason) {
    case Reason::outsideInterface:
        platform::Log::line("Tolvaren USB refused a connection from outside the listening interface");
        return;
    case Reason::unknownPeer:
        platform::Log::line("Tolvaren USB refused a local connection whose user could not be read");
        return;
    case Reason::peerUser:
        break;
    }
    // Once per peer process: a peer that keeps trying does not fill the log.
    const std::uint32_t uid = refusal.credentials ? refusal.credentials->uid : 0;
    const auto pid = refusal.credentials ? refusal.credentials->pid : std::nullopt;
    // The key is (uid, pid), where -1 marks an unknown pid and uid 0 marks missing credentials.
    // (501, 1234) is logged once, but a new process of the same user is logged again.
    const std::pair<std::uint32_t, std::int64_t> key{uid, pid.value_or(-1)};
    if (refusedPeersLogged_.contains(key)) return;
    // At 256 entries the whole set is cleared rather than trimmed, so a peer can be logged again
    // once many others have been.
    if (refusedPeersLogged_.size() >= 256) refusedPeersLogged_.clear();
    refusedPeersLogged_.insert(key);
    platform::Log::line("Tolvaren USB refused a connection from another user: uid=" + std::to_string(uid) +
                        " pid=" + (pid ? std::to_string(*pid) : std::string("unknown")));
}

void CableTransport::handleListenerState(const std::shared_ptr<TcpListener>& l, TcpListenerState state,
                                         const platform::NetError* error) {
    // Reports from a listener that is no longer current are ignored.
    if (listener_ != l) return;
    std::string text = error ? error->description() : std::string();
    switch (state) {
    case TcpListenerState::waiting:
        platform::Log::line("Tolvaren USB listener waiting: " + text);
        // A waiting listener is kept for now. The restart replaces it after 1 s only if it is
        // still current then and a ready report has not cancelled the restart first.
        scheduleListenerRestart(l, listenerRetryDelay);
        break;
    case TcpListenerState::failed:
        platform::Log::line("Tolvaren USB listener failed: " + text);
        // listener_ is cleared before the cancel, so the cancelled report that follows is ignored
        // and no second restart is queued.
        listener_.reset();
        listenerStartedAt_.reset();
        l->cancel();
        scheduleListenerRestart(nullptr, listenerRetryDelay);
        break;
    case TcpListenerState::ready:
        // A listener that recovers cancels the restart scheduled by its earlier waiting report and
        // is kept.
        if (listenerRestartWorkItem_) listenerRestartWorkItem_->cancel();
        listenerRestartWorkItem_.reset();
        break;
    case TcpListenerState::cancelled:
        // The teardown paths in this file clear listener_ before they cancel, so their own
        // cancelled reports stop at the check above.
        listener_.reset();
        listenerStartedAt_.reset();
        scheduleListenerRestart(nullptr, listenerRetryDelay);
        break;
    default:
        break;
    }
}

void CableTransport::scheduleListenerRestart(std::shared_ptr<TcpListener> replacing, double delay) {
    // At most one restart is pending at a time, and none while stopped.
    if (!shouldRun_ || listenerRestartWorkItem_) return;
    std::weak_ptr<CableTransport> weak = weak_from_this();
    std::weak_ptr<TcpListener> weakReplacing = replacing;
    // A weak pointer locks to null both when nothing was passed and when the listener has since
    // died; this flag tells those cases apart.
    bool hadListener = replacing != nullptr;
    listenerRestartWorkItem_ =
        queue_.asyncAfter(platform::Seconds(delay), [weak, weakReplacing, hadListener] {
            auto self = weak.lock();
            if (!self) return;
            // Cleared before startListenerIfNeeded, so a failure there can schedule the next
            // retry.
            self->listenerRestartWorkItem_.reset();
            if (hadListener) {
                auto l = weakReplacing.lock();
                // A listener that was already replaced or gone is left untouched;
                // startListenerIfNeeded then does nothing while a current listener exists.
                if (l && self->listener_ == l) {
                    self->listener_.reset();
                    self->listenerStartedAt_.reset();
                    l->cancel();
                }
            }
            self->startListenerIfNeeded();
        });
}

// --- connection ---------------------------------------------------------------------------------

void CableTransport::accept(std::shared_ptr<TcpConnection> c) {
    // The newest connection always wins.
    if (connection_) connection_->cancel();
    // The old connection was cancelled while still stored, so its cancelled report arrives after
    // it was replaced and fails the current-connection check.
    connection_ = c;
    // A new generation turns every release still owed by the old connection's writes into a no-op.
    mediaBudget_->reset();
    receiveBuffer_.clear();
    // This also withdraws the media route. Readiness returns only when this connection reports
    // ready.
    setReady(false);
    cancelWatchdog();
    std::weak_ptr<CableTransport> weak = weak_from_this();
    std::weak_ptr<TcpConnection> weakConnection = c;
    c->setStateHandler([weak, weakConnection](TcpConnectionState state, const platform::NetError*) {
        auto self = weak.lock();
        auto c = weakConnection.lock();
        if (self && c) self->handleConnectionState(c, state);
    });
    c->start();
}

void CableTransport::handleConnectionState(const std::shared_ptr<TcpConnection>& c, TcpConnectionState state) {
    if (connection_ != c) return;
    switch (state) {
    case TcpConnectionState::ready:
        // On ready: the watchdog starts, then readiness is reported and the media route published,
        // then the first read is issued.
        startWatchdog(c);
        setReady(true);
        receive(c);
        break;
    case TcpConnectionState::failed:
    case TcpConnectionState::cancelled:
        // Same cleanup as dropConnection, without cancelling a connection that has already failed
        // or been cancelled.
        connection_.reset();
        cancelWatchdog();
        receiveBuffer_.clear();
        mediaBudget_->reset();
        setReady(false);
        break;
    default:
        break;
    }
}

void CableTransport::receive(std::shared_ptr<TcpConnection> c) {
    std::weak_ptr<CableTransport> weak = weak_from_this();
    std::weak_ptr<TcpConnection> weakConnection = c;
    // Asks for 1 to cableReceiveMaximum bytes per read. Each callback issues at most one follow-up
    // read, so reads never overlap.
    c->receive(1, fl::cableReceiveMaximum,
               [weak, weakConnection](std::span<const std::uint8_t> data, bool isComplete,
                                      std::optional<platform::NetError> error) {
                   auto self = weak.lock();
                   auto c = weakConnection.lock();
                   if (!self || !c || self->connection_ != c) return;
                   // When consumeFrames rejects the bytes, the cancel leads to a cancelled report,
                   // and handleConnectionState clears the link.
                   if (!data.empty() && !self->consumeFrames(c, data)) {
                       c->cancel(); // protocol error
                       return;
                   }
                   if (self->connection_ != c) return; // a callback replaced it meanwhile
                   // End of stream or an error closes the connection the same way.
                   if (!isComplete && !error) {
                       self->receive(c);
                   } else {
                       c->cancel();
                   }
               });
}

bool CableTransport::consumeFrames(const std::shared_ptr<TcpConnection>& c, std::span<const std::uint8_t> bytes) {
    std::weak_ptr<CableTransport> weak = weak_from_this();
    std::weak_ptr<TcpConnection> weakConnection = c;
    // receiveBuffer_ keeps partial frames across reads, and the callback runs once per complete
    // payload. So lastInboundAt_ moves only when a frame finishes, and a frame that trickles in
    // slowly does not keep the watchdog quiet.
    return receiveBuffer_.consume(bytes, [&](std::span<const std::uint8_t> payload) {
        lastInboundAt_ = now();
        if (cable::classify(payload) == cable::PayloadKind::binary) {
            // Binary payloads are copied into a vector and delivered right here on the queue.
            if (onData) onData(std::vector<std::uint8_t>(payload.begin(), payload.end()));
            return;
        }
        std::string text(reinterpret_cast<const char*>(payload.data()), payload.size());
        // The connection and epoch of this moment travel with the text so they can be checked when
        // main runs it.
        platform::MainLoop::main().post([weak, weakConnection, epoch = callbackEpoch_, text = std::move(text)]() mutable {
            auto self = weak.lock();
            if (!self) return;
            // Delivered only while its connection is still the link's one, and the link was not
            // stopped since.
            bool current = false;
            // The check hops back to the queue because connection_ and callbackEpoch_ belong to
            // it.
            self->queue_.sync([&] {
                auto c = weakConnection.lock();
                current = c && self->connection_ == c && self->callbackEpoch_ == epoch;
            });
            if (current && self->onText) self->onText(std::move(text));
        });
    });
}

// --- watchdog -----------------------------------------------------------------------------------

void CableTransport::startWatchdog(const std::shared_ptr<TcpConnection>&) {
    cancelWatchdog();
    lastInboundAt_ = now();
    watchdogStartedAt_ = lastInboundAt_;
    // A counter shared by every instance and pre-incremented, so a generation is never 0. A tick
    // left over from an earlier watchdog sees a mismatch and stops.
    static std::uint64_t generations = 0;
    watchdogGeneration_ = ++generations;
    watchdogTick(watchdogGeneration_, 0);
}

// Schedules firing number tick + 1 on the grid start + k * period, so late firings do not drift.
void CableTransport::watchdogTick(std::uint64_t generation, std::uint64_t tick) {
    // Example: start 100.0, period 2. Tick 0 is due at 102 and tick 1 at 104, whenever tick 0
    // actually ran.
    double due = watchdogStartedAt_ + static_cast<double>(tick + 1) * watchdogPeriod_;
    std::weak_ptr<CableTransport> weak = weak_from_this();
    watchdogWorkItem_ = queue_.asyncAfter(platform::Seconds(due - now()), [weak, generation, tick] {
        auto self = weak.lock();
        // Stops when the link is gone, the watchdog was restarted or cancelled, or no connection
        // is left.
        if (!self || self->watchdogGeneration_ != generation || !self->connection_) return;
        if (self->now() - self->lastInboundAt_ > self->options_.inboundTimeout) {
            // Only complete frames count as traffic.
            self->dropConnection();
            return;
        }
        std::uint64_t next = tick + 1;
        // Skip firings that fell behind.
        double elapsed = self->now() - self->watchdogStartedAt_;
        // Example: period 2, start 100, and tick 0 runs late at 105.3, so elapsed is 5.3. next
        // starts at 1; 104 ≤ 105.3 raises it to 2; 106 > 105.3 stops the loop, and the next firing
        // is due at 106.
        while (self->watchdogStartedAt_ + static_cast<double>(next + 1) * self->watchdogPeriod_ <=
               self->watchdogStartedAt_ + elapsed)
            ++next;
        self->watchdogTick(generation, next);
    });
}

void CableTransport::cancelWatchdog() {
    // Zero means no watchdog, so a firing that is already running stops at its generation check
    // even if the cancel came too late.
    watchdogGeneration_ = 0;
    if (watchdogWorkItem_) watchdogWorkItem_->cancel();
    watchdogWorkItem_.reset();
}

// --- teardown and readiness ---------------------------------------------------------------------

void CableTransport::dropConnection() {
    // connection_ is emptied before the cancel, so the cancelled report is ignored; readiness is
    // reported by setReady below instead.
    if (auto c = std::move(connection_)) c->cancel();
    connection_.reset();
    cancelWatchdog();
    receiveBuffer_.clear();
    mediaBudget_->reset();
    setReady(false);
}

void CableTransport::handleWriteFailure(const std::shared_ptr<TcpConnection>& c, const platform::NetError& error) {
    // Failures from a connection that has since been replaced are ignored.
    if (connection_ != c) return;
    platform::Log::line("Tolvaren USB write failed: " + error.description());
    dropConnection();
}

void CableTransport::publishMediaRoute() {
    MediaRoute* next = nullptr;
    if (ready_ && connection_)
        next = new MediaRoute{connection_->sender(), connection_, MediaBudget::generationOf(mediaBudget_->word.load())};
    MediaRoute* previous = mediaRoute_.exchange(next);
    // A sender that read the previous route is a few instructions from done with it.
    while (mediaSenders_.load() != 0) std::this_thread::yield();
    delete previous;
}

void CableTransport::setReady(bool value) {
    // Only real changes publish a route, bump the revision and post a report.
    if (ready_ == value) return;
    ready_ = value;
    publishMediaRoute();
    // Every report carries its revision. If readiness goes false→true→false before main runs them,
    // only the last report passes the check.
    std::uint64_t revision = ++readyRevision_;
    std::weak_ptr<CableTransport> weak = weak_from_this();
    platform::MainLoop::main().post([weak, revision, epoch = callbackEpoch_, value] {
        auto self = weak.lock();
        if (!self) return;
        // Reported only if no later change overtook it and the link was not stopped since.
        bool latest = false;
        self->queue_.sync([&] { latest = self->readyRevision_ == revision && self->callbackEpoch_ == epoch; });
        if (!latest) return;
        if (value) {
            if (self->onConnected) self->onConnected();
        } else if (self->onDisconnected) {
            self->onDisconnected();
        }
    });
}

// --- sending ------------------------------------------------------------------------------------

bool CableTransport::sendText(std::string_view text) {
    // Text takes the queue-synchronous path, unlike media.
    return sendFrame(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

bool CableTransport::sendData(std::span<const std::uint8_t> data) {
    // An empty payload would read as the "close" length on the other side.
    if (data.empty() || data.size() > fl::cableMaximumFrameBytes) return false;
    // The span's bytes are copied once into shared storage that the write keeps alive.
    return sendData(std::make_shared<const std::vector<std::uint8_t>>(data.begin(), data.end()));
}

bool CableTransport::sendData(std::vector<std::uint8_t>&& data) {
    if (data.empty() || data.size() > fl::cableMaximumFrameBytes) return false;
    return sendData(std::make_shared<const std::vector<std::uint8_t>>(std::move(data)));
}

bool CableTransport::sendData(std::shared_ptr<const std::vector<std::uint8_t>> data) {
    if (!data || data->empty() || data->size() > fl::cableMaximumFrameBytes) return false;
    const std::size_t size = data->size();
    // This call counts as a sender before it loads the route. The Leave guard decrements on every
    // return, which tells publishMediaRoute when the route it replaced is no longer in use.
    mediaSenders_.fetch_add(1);
    struct Leave {
        std::atomic<int>& senders;
        ~Leave() { senders.fetch_sub(1); }
    } leave{mediaSenders_};
    const MediaRoute* route = mediaRoute_.load();
    if (route == nullptr) return false;
    // Reserved before anything is written, so a full budget refuses the frame without touching the
    // connection.
    auto reserved = mediaBudget_->reserve(size, fl::cableMediaBudgetBytes);
    if (!reserved) return false;
    if (*reserved != route->generation) {
        // The connection changed under this send: the budget already belongs to the next one.
        mediaBudget_->release(*reserved, size);
        return false;
    }
    // A 4-byte big-endian length prefix: 300 bytes gives 00 00 01 2C.
    const auto n = static_cast<std::uint32_t>(size);
    std::vector<std::uint8_t> header{static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16),
                                     static_cast<std::uint8_t>(n >> 8), static_cast<std::uint8_t>(n)};
    // Copied out of the route, which may be freed once this call leaves and the sender count
    // drops.
    const std::uint32_t generation = route->generation;
    // A written frame gives its budget back right where the write ended; only a failure needs the queue.
    route->sender.send(
        std::move(header), std::move(data), [budget = mediaBudget_, generation, size] { budget->release(generation, size); },
        [weak = weak_from_this(), weakConnection = route->connection, budget = mediaBudget_, generation,
         size](std::optional<platform::NetError> e) {
            // The budget is released before the link is checked, so the bytes come back even when
            // the link or connection is already gone.
            budget->release(generation, size);
            auto self = weak.lock();
            auto c = weakConnection.lock();
            if (!self || !c || self->connection_ != c) return;
            if (e) self->handleWriteFailure(c, *e);
        });
    return true;
}

bool CableTransport::sendFrame(std::span<const std::uint8_t> payload) {
    // An empty payload would read as the "close" length on the other side.
    if (payload.empty() || payload.size() > fl::cableMaximumFrameBytes) return false;
    bool result = false;
    queue_.sync([&] {
        // A connection that exists but has not reported ready does not take text.
        if (!ready_ || !connection_) return;
        auto c = connection_;
        std::weak_ptr<CableTransport> weak = weak_from_this();
        std::weak_ptr<TcpConnection> weakConnection = c;
        // encodeFrame copies the payload while still inside sync, so the caller's span only has to
        // live until sendFrame returns.
        c->send(cable::encodeFrame(payload), [weak, weakConnection](std::optional<platform::NetError> e) {
            auto self = weak.lock();
            auto c = weakConnection.lock();
            if (!self || !c || self->connection_ != c) return;
            if (e) self->handleWriteFailure(c, *e);
        });
        result = true;
    });
    return result;
}

} // namespace quorvellan
