/*
 * Connects a watch session to the session client. create makes the bridge the session's delegate,
 * activates the session and republishes whenever trusted desktops change. updateConnection stores
 * status and computer name under the lock and publishes when the publication gate agrees.
 * publishState writes the application context and also sends a message when the watch is
 * reachable. Dictionary events are answered with the current state and then handled on the main
 * loop. Binary motion packets are parsed and relayed on the motion queue, but only while the
 * status is CONNECTED.
 */
#include "Quorvellan/app/WatchTrackpadBridge.hpp"
#include "Quorvellan/app/AppText.hpp"

#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/SessionClient.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"

#include "platform/loop/MainLoop.hpp"

#include <algorithm>

namespace quorvellan {

std::shared_ptr<WatchTrackpadBridge> WatchTrackpadBridge::create(std::shared_ptr<platform::WatchSession> session,
                                                                 const KeychainStore* keychain,
                                                                 const TrustedDesktopStore* trusted) {
    // The constructor is private, so new is used directly. The shared_ptr must exist before the
    // delegate cast and before any weak_from_this.
    auto bridge = std::shared_ptr<WatchTrackpadBridge>(new WatchTrackpadBridge(std::move(session), keychain, trusted));
    if (bridge->session_) {
        // The delegate is set before activate, so the activation callback reaches the bridge.
        bridge->session_->setDelegate(std::static_pointer_cast<platform::WatchSessionDelegate>(bridge));
        bridge->session_->activate();
        auto& center = platform::NotificationCenter::defaultCenter();
        std::weak_ptr<WatchTrackpadBridge> weak = bridge;
        // The registration lives in a field for the bridge's lifetime; the weak capture keeps the
        // notification center from holding the bridge alive.
        bridge->trustedObserver_ = platform::ObserverRegistration(
            center, center.addObserver(TrustedDesktopStore::didChangeNotification, [weak](const platform::Notification&) {
                if (auto b = weak.lock()) b->trustedDesktopsDidChange();
            }));
    }
    return bridge;
}

WatchTrackpadBridge::WatchTrackpadBridge(std::shared_ptr<platform::WatchSession> session, const KeychainStore* keychain,
                                         const TrustedDesktopStore* trusted)
    : session_(std::move(session)), keychain_(keychain), trusted_(trusted) {}

WatchTrackpadBridge::~WatchTrackpadBridge() = default;

std::shared_ptr<SessionClient> WatchTrackpadBridge::client() const {
    std::lock_guard lock(stateLock_);
    // Yields null once the client has been destroyed.
    return client_.lock();
}

void WatchTrackpadBridge::setClient(std::weak_ptr<SessionClient> client) {
    std::lock_guard lock(stateLock_);
    client_ = std::move(client);
}

std::string WatchTrackpadBridge::connectionStatus() const {
    std::lock_guard lock(stateLock_);
    return connectionStatus_;
}

std::string WatchTrackpadBridge::computerName() const {
    std::lock_guard lock(stateLock_);
    return computerName_;
}

void WatchTrackpadBridge::updateConnection(const std::string& status, const std::optional<std::string>& computerName,
                                           bool forcePublish) {
    bool publish = false;
    {
        std::lock_guard lock(stateLock_);
        connectionStatus_ = status;
        if (computerName) {
            // A missing, empty or whitespace-only name keeps the previous name.
            auto name = apptext::trimmed(*computerName);
            if (!name.empty()) computerName_ = std::move(name);
        }
        publish = publicationGate_.shouldPublish(connectionStatus_, computerName_, forcePublish);
    }
    // Published after the lock is released: publishState reaches statePayload, which locks the
    // same non-recursive mutex, so publishing under the lock would deadlock.
    if (publish) publishState();
}

boost::json::object WatchTrackpadBridge::statePayload() const {
    // The store and the Keychain are read outside the lock; only the bridge's own fields need it.
    std::vector<WatchDesktopEntry> desktops;
    if (trusted_)
        for (const auto& c : trusted_->allCredentials()) desktops.push_back({c.id, c.name, c.url});
    std::string activeId;
    // An empty id is used when no active desktop is stored.
    if (keychain_) activeId = keychain_->string(MainViewController::activeDesktopIdKey).value_or("");
    std::lock_guard lock(stateLock_);
    return watchStatePayload(connectionStatus_, computerName_, activeId, desktops);
}

void WatchTrackpadBridge::publishState() {
    if (!session_ || !session_->isActivated()) return;
    const auto state = statePayload();
    (void)session_->updateApplicationContext(state); // a failure waits for the next publication
    // The context is updated whenever the session is activated; the live message goes out only
    // while the watch is reachable.
    if (session_->isReachable()) session_->sendMessage(state);
}

void WatchTrackpadBridge::watchSessionActivationDidComplete(bool activated) {
    if (!activated) return;
    // Delegate calls arrive on the session's thread, so publishing is posted to the main loop.
    platform::MainLoop::main().post([weak = weak_from_this()] {
        if (auto b = weak.lock()) b->publishState();
    });
}

void WatchTrackpadBridge::watchSessionDidDeactivate() {
    // A deactivated session is activated again at once.
    if (session_) session_->activate();
}

void WatchTrackpadBridge::watchSessionDidReceiveMessage(const boost::json::object& message, Reply reply) {
    // The reply shows the state from before the event is handled.
    if (reply) reply(statePayload());
    platform::MainLoop::main().post([weak = weak_from_this(), message] {
        if (auto b = weak.lock()) b->handle(message);
    });
}

void WatchTrackpadBridge::watchSessionDidReceiveMessageData(const std::vector<std::uint8_t>& data) {
    const auto packet = WatchMotionPacket::parse(data);
    if (!packet) return;
    // The packet is copied into the task. The status is checked under the lock for each packet,
    // and the client is called outside it.
    motionQueue_.async([weak = weak_from_this(), p = *packet] {
        auto b = weak.lock();
        if (!b) return;
        std::shared_ptr<SessionClient> client;
        {
            std::lock_guard lock(b->stateLock_);
            if (b->connectionStatus_ != "CONNECTED") return;
            client = b->client_.lock();
        }
        if (!client) return;
        if (p.kind == WatchMotionPacket::Kind::move) client->trackpadMove(p.dx, p.dy, p.dt);
        else client->trackpadScroll(p.dx, p.dy, p.dt, std::nullopt);
    });
}

// An empty synchronous task returns only after every earlier relay task has run.
void WatchTrackpadBridge::drainMotionQueue() { motionQueue_.sync([] {}); }

void WatchTrackpadBridge::handle(const boost::json::object& message) {
    auto c = client();
    if (!c) return;
    const auto event = WatchEvent::decode(message);
    // Undecodable and state events are dropped before the status check.
    if (!event || event->kind == WatchEvent::Kind::state) return;
    if (connectionStatus() != "CONNECTED") return;
    switch (event->kind) {
    case WatchEvent::Kind::mode:
        // The watch's mode is recorded before it is forwarded to the client.
        trackpadActive_ = event->active;
        c->trackpadMode(event->active);
        break;
    // Watch contacts carry no release velocity, so zero is sent.
    case WatchEvent::Kind::contact: c->trackpadContact(event->active, event->fingers, 0, 0); break;
    case WatchEvent::Kind::move: c->trackpadMove(event->dx, event->dy, event->dt); break;
    // No scrolling direction is passed for watch scrolls.
    case WatchEvent::Kind::scroll: c->trackpadScroll(event->dx, event->dy, event->dt, std::nullopt); break;
    case WatchEvent::Kind::click: c->trackpadClick(event->button); break;
    case WatchEvent::Kind::state:
    case WatchEvent::Kind::unknown: break;
    }
}

} // namespace quorvellan
