#pragma once
// The phone side of the watch trackpad: keeps the watch told of the connection (status, computer
// name, the trusted desktops and the active one) and relays the watch's input to the session
// client. Event dictionaries are handled on the main loop; binary motion packets are relayed on a
// serial queue of their own, so watch motion keeps up while the main thread is busy.
//
// One lock guards the status, the computer name, the publication gate and the client; it is never
// held while publishing or while calling the session client. trackpadActive is main-thread only.
#include "Quorvellan/seams/Surfaces.hpp"
#include "Quorvellan/input/WatchContract.hpp"

#include "platform/device/WatchSession.hpp"
#include "platform/foundation/NotificationCenter.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <memory>
#include <mutex>

namespace quorvellan {

class KeychainStore;
class TrustedDesktopStore;

class WatchTrackpadBridge final : public WatchBridge,
                                  public platform::WatchSessionDelegate,
                                  public std::enable_shared_from_this<WatchTrackpadBridge> {
public:
    static constexpr const char* kMotionQueueLabel = "com.vrem.tolvaren.watch.motion-relay";

    // session: nullptr means the platform has no watch support (nothing is published or received).
    static std::shared_ptr<WatchTrackpadBridge> create(std::shared_ptr<platform::WatchSession> session,
                                                       const KeychainStore* keychain,
                                                       const TrustedDesktopStore* trusted);
    ~WatchTrackpadBridge() override;

    // WatchBridge
    std::shared_ptr<SessionClient> client() const override;
    void setClient(std::weak_ptr<SessionClient> client) override;
    bool trackpadActive() const override { return trackpadActive_; }
    void setTrackpadActive(bool active) override { trackpadActive_ = active; }
    void updateConnection(const std::string& status, const std::optional<std::string>& computerName,
                          bool forcePublish) override;

    boost::json::object statePayload() const;
    void publishState();
    void trustedDesktopsDidChange() { publishState(); }
    std::string connectionStatus() const;
    std::string computerName() const;
    // Waits until relayed packets have reached the client (tests).
    void drainMotionQueue();

    // WatchSessionDelegate (the session's thread)
    void watchSessionActivationDidComplete(bool activated) override;
    void watchSessionDidDeactivate() override;
    void watchSessionDidReceiveMessage(const boost::json::object& message, Reply reply) override;
    void watchSessionDidReceiveMessageData(const std::vector<std::uint8_t>& data) override;

    // Main thread.
    void handle(const boost::json::object& message);

private:
    WatchTrackpadBridge(std::shared_ptr<platform::WatchSession> session, const KeychainStore* keychain,
                        const TrustedDesktopStore* trusted);

    std::shared_ptr<platform::WatchSession> session_;
    const KeychainStore* keychain_;
    const TrustedDesktopStore* trusted_;
    platform::SerialQueue motionQueue_{kMotionQueueLabel};
    platform::ObserverRegistration trustedObserver_;

    mutable std::mutex stateLock_;
    std::weak_ptr<SessionClient> client_;
    std::string connectionStatus_ = "DISCONNECTED";
    std::string computerName_ = "Tolvaren";
    WatchBridgePublicationGate publicationGate_;

    bool trackpadActive_ = false;
};

} // namespace quorvellan
