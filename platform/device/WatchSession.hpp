#pragma once
// The link to a paired watch, in process: the phone end is what the app uses (activate, publish
// the application context, send messages, receive messages and binary data through a delegate);
// the watch end is driven by tests and tools (send events and motion packets, read what the phone
// published). The delegate is called on the session's own thread, never on the main loop. The
// context is kept in memory only. There is no real watch on this system.
#include "platform/foundation/Expected.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <boost/json/object.hpp>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class WatchSessionDelegate {
public:
    using Reply = std::function<void(boost::json::object)>;
    virtual ~WatchSessionDelegate() = default;
    virtual void watchSessionActivationDidComplete(bool activated) = 0;
    virtual void watchSessionDidBecomeInactive() {}
    virtual void watchSessionDidDeactivate() = 0;
    // reply is empty for a message sent without a reply handler.
    virtual void watchSessionDidReceiveMessage(const boost::json::object& message, Reply reply) = 0;
    virtual void watchSessionDidReceiveMessageData(const std::vector<std::uint8_t>& data) = 0;
};

class WatchSession {
public:
    WatchSession();
    ~WatchSession();
    WatchSession(const WatchSession&) = delete;
    WatchSession& operator=(const WatchSession&) = delete;

    // ---- the phone end ----
    void setDelegate(std::weak_ptr<WatchSessionDelegate> delegate);
    // Activation completes on the session thread.
    void activate();
    bool isActivated() const;
    bool isReachable() const;
    platform::expected<void, std::string> updateApplicationContext(const boost::json::object& context);
    // Delivered to the watch end when reachable; dropped otherwise. The watch end keeps the
    // newest kMessagesToWatchKept, as a link's buffer would: nothing reads older ones.
    static constexpr std::size_t kMessagesToWatchKept = 64;
    void sendMessage(const boost::json::object& message);

    // ---- the watch end ----
    void setReachable(bool reachable);
    std::optional<boost::json::object> applicationContext() const;
    // The messages kept for the watch end, oldest first.
    std::vector<boost::json::object> messagesToWatch() const;
    // Sends an event; a reply handler, when given, receives the phone's answer (on the session thread).
    void watchSendMessage(boost::json::object message, WatchSessionDelegate::Reply reply = {});
    void watchSendMessageData(std::vector<std::uint8_t> data);
    // The system deactivates the session (the phone end is told; it may activate again).
    void watchDeactivate();
    // Waits until everything queued on the session thread has run (tests).
    void drain();

private:
    std::shared_ptr<WatchSessionDelegate> delegate() const;
    mutable std::mutex mutex_;
    std::weak_ptr<WatchSessionDelegate> delegate_;
    bool activated_ = false;
    bool reachable_ = true;
    std::optional<boost::json::object> context_;
    std::deque<boost::json::object> toWatch_;
    std::unique_ptr<SerialQueue> queue_;
};

} // namespace platform
