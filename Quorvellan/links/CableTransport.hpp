#pragma once
// The session's link over a USB cable. The phone is the server: it listens on a TCP port (4179), the
// desktop connects through the cable's tunnel, and both sides exchange length-prefixed frames
// (CableFrames.hpp). The newest connection always wins; a connection that delivers no complete frame
// for longer than the inbound time-out is dropped; a failed or stalled listener is rebuilt after 1 s.
//
// Whoever connects becomes "the desktop" (it gets the hello with the token, the clipboard, keys and
// camera media), so the listener binds to loopback by default, where the tunnel ends, and refuses a
// connection whose peer is not on the bound interface before a byte is exchanged. The bind addresses
// are a setting ("quor-vellan-usb-bind-addresses"); wildcard addresses are refused.
//
// Loopback is shared by every user of the machine, so a peer of this machine is accepted only when
// its socket belongs to the user the app runs as (whose processes can read its secret store anyway)
// or to a user named in the setting "quor-vellan-usb-allowed-uids" (a tunnel service running as a
// user of its own). Any other peer is closed before a byte is written and logged once, with its user
// and process ids.
//
// Threads: every field belongs to the serial queue "com.vrem.tolvaren.usb", but for the media budget,
// which the writes also release where they complete (no hop per frame). start, disconnect and
// refresh return at once; stop, isConnected, sendText and sendData run synchronously on the queue and
// may be called from any thread but the queue's own. onConnected, onDisconnected and onText are
// called on the main thread; onData on the queue (its receiver hops to main itself). Set the handlers
// before start(); while the link runs, onData may be running on the queue, so it is replaced or
// cleared only after stop() has returned.
//
// Stopping: once stop() returns, no handler is called until start() or refresh() runs the link again.
// onData has returned for good, and reports already on their way to the main thread (including the
// disconnect that stop itself causes) are dropped. Call stop() on the main thread for that promise
// to cover the main-thread handlers too; from another thread, one that main is running at that very
// moment may still finish. An owner that goes away calls stop() first and may then free whatever
// its handlers use.
#include "Quorvellan/links/CableFrames.hpp"
#include "Quorvellan/links/FastLaneProtocol.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/net/TcpConnection.hpp"
#include "platform/net/TcpListener.hpp"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {
class Defaults;
}

namespace quorvellan {

class CableTransport : public std::enable_shared_from_this<CableTransport> {
public:
    struct Options {
        std::uint16_t port = fastlane::cablePort; // 0 picks an ephemeral port (tests)
        double inboundTimeout = fastlane::cableInboundTimeout;
        std::vector<std::string> bindAddresses = defaultBindAddresses();
        // Users whose processes may connect besides the app's own (effective) user.
        std::vector<std::uint32_t> allowedPeerUids;
    };
    static std::vector<std::string> defaultBindAddresses() { return {"127.0.0.1", "::1"}; }
    // Preference (array of numeric addresses) that replaces the loopback default.
    static constexpr std::string_view bindAddressesDefaultsKey = "quor-vellan-usb-bind-addresses";
    static std::vector<std::string> bindAddressesFromDefaults(const platform::Defaults& defaults);
    // Preference (array of user ids) naming the other users whose processes may connect.
    static constexpr std::string_view allowedUidsDefaultsKey = "quor-vellan-usb-allowed-uids";
    // Ids outside 0...4294967294 make the setting unusable: it is ignored with one log line.
    static std::vector<std::uint32_t> allowedPeerUidsFromDefaults(const platform::Defaults& defaults);

    // The bind addresses and the allowed users come from the standard preferences.
    static std::shared_ptr<CableTransport> create(std::uint16_t port, double inboundTimeout);
    static std::shared_ptr<CableTransport> create(Options options);
    ~CableTransport();
    CableTransport(const CableTransport&) = delete;
    CableTransport& operator=(const CableTransport&) = delete;

    std::function<void()> onConnected;
    std::function<void()> onDisconnected;
    std::function<void(std::string)> onText;
    std::function<void(std::vector<std::uint8_t>)> onData;

    void start();
    void stop();
    void disconnect();
    void refresh();
    bool isConnected();
    bool sendText(std::string_view text);
    // Media frames. They do not wait for the queue: any thread hands a frame straight to the
    // connection's writer (length prefix and payload in one gathered write, from the caller's thread
    // when the socket has room), as long as the link is ready and the in-flight budget takes it. The owning forms write the caller's bytes without a
    // copy; the span form copies them once.
    bool sendData(std::span<const std::uint8_t> data);
    bool sendData(std::vector<std::uint8_t>&& data);
    bool sendData(std::shared_ptr<const std::vector<std::uint8_t>> data);

    // Diagnostics and tests (synchronous on the queue).
    std::vector<boost::asio::ip::tcp::endpoint> listeningEndpoints();
    std::uint64_t readyRevision();
    std::size_t pendingMediaBytes();

private:
    explicit CableTransport(Options options);

    void startListenerIfNeeded();
    void handleListenerState(const std::shared_ptr<platform::TcpListener>& l, platform::TcpListenerState state,
                             const platform::NetError* error);
    void scheduleListenerRestart(std::shared_ptr<platform::TcpListener> replacing, double delay);
    void accept(std::shared_ptr<platform::TcpConnection> c);
    void logRefusal(const platform::TcpRefusal& refusal);
    void handleConnectionState(const std::shared_ptr<platform::TcpConnection>& c,
                               platform::TcpConnectionState state);
    void receive(std::shared_ptr<platform::TcpConnection> c);
    bool consumeFrames(const std::shared_ptr<platform::TcpConnection>& c, std::span<const std::uint8_t> bytes);
    void startWatchdog(const std::shared_ptr<platform::TcpConnection>& c);
    void watchdogTick(std::uint64_t generation, std::uint64_t tick);
    void cancelWatchdog();
    void handleWriteFailure(const std::shared_ptr<platform::TcpConnection>& c, const platform::NetError& error);
    // Cancels and forgets the connection and everything that belongs to it.
    void dropConnection();
    // Cancels a pending listener restart, the connection and the listener.
    void closeListenerAndConnection();
    // Runs fn on the link's queue if the link still exists then.
    void onQueue(std::function<void(CableTransport&)> fn);
    void setReady(bool value);
    // Text frames, through the queue.
    bool sendFrame(std::span<const std::uint8_t> payload);
    double now() const { return clock_->uptime(); }

    struct MediaBudget;
    struct MediaRoute;
    // Queue only: where media frames go from now on (nothing while the link is not ready).
    void publishMediaRoute();

    const Options options_;
    const double watchdogPeriod_;
    std::shared_ptr<platform::Clock> clock_;
    platform::SerialQueue queue_{"com.vrem.tolvaren.usb"};

    // Owned by the queue.
    std::shared_ptr<platform::TcpListener> listener_;
    std::optional<double> listenerStartedAt_;
    std::shared_ptr<platform::TcpConnection> connection_;
    cable::FrameReader receiveBuffer_;
    bool ready_ = false;
    bool shouldRun_ = false;
    // Advanced by stop(): reports posted before it are not delivered.
    std::uint64_t callbackEpoch_ = 0;
    platform::WorkItemPtr listenerRestartWorkItem_;
    // Shared with write completions, which may outlive the link.
    std::shared_ptr<MediaBudget> mediaBudget_;
    // The ready connection's media route, read by senders on any thread without a lock. The queue
    // replaces it and frees the old one once no sender is between reading and using it.
    std::atomic<MediaRoute*> mediaRoute_{nullptr};
    std::atomic<int> mediaSenders_{0};
    std::uint64_t readyRevision_ = 0;
    std::uint64_t watchdogGeneration_ = 0; // 0: no watchdog
    double watchdogStartedAt_ = 0;
    platform::WorkItemPtr watchdogWorkItem_;
    double lastInboundAt_;
    // Refused peers (user and process) already logged; bounded.
    std::set<std::pair<std::uint32_t, std::int64_t>> refusedPeersLogged_;
};

} // namespace quorvellan
