/*
 * Simulates both ends of a watch link around one mutex-guarded state. Calls from the phone end and
 * from the watch end read and write the flags, the context and the kept messages under mutex_.
 * Activation, deactivation and incoming messages are queued on the serial queue and reach the
 * delegate there, after the lock is released.
 */
#include "platform/device/WatchSession.hpp"

namespace platform {

WatchSession::WatchSession() : queue_(std::make_unique<SerialQueue>("platform.watch-session")) {}

// The queue goes first, before the mutex and delegate that its queued tasks reach through this.
WatchSession::~WatchSession() { queue_.reset(); }

void WatchSession::setDelegate(std::weak_ptr<WatchSessionDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

std::shared_ptr<WatchSessionDelegate> WatchSession::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void WatchSession::activate() {
    // The flag is set on the session thread, so isActivated may still be false right after this
    // returns; tests call drain first.
    queue_->async([this] {
        {
            std::lock_guard lock(mutex_);
            activated_ = true;
        }
        // delegate() takes the lock again, which is why the flag is set in its own block:
        // std::mutex is not recursive.
        if (auto d = delegate()) d->watchSessionActivationDidComplete(true);
    });
}

bool WatchSession::isActivated() const {
    std::lock_guard lock(mutex_);
    return activated_;
}

bool WatchSession::isReachable() const {
    std::lock_guard lock(mutex_);
    return activated_ && reachable_;
}

platform::expected<void, std::string> WatchSession::updateApplicationContext(const boost::json::object& context) {
    std::lock_guard lock(mutex_);
    if (!activated_) return platform::unexpected<std::string>("the watch session is not activated");
    context_ = context;
    return {};
}

void WatchSession::sendMessage(const boost::json::object& message) {
    std::lock_guard lock(mutex_);
    if (!activated_ || !reachable_) return;
    // At 64 kept messages the oldest is dropped first, so the 65th send leaves messages 2 to 65.
    if (toWatch_.size() == kMessagesToWatchKept) toWatch_.pop_front();
    toWatch_.push_back(message);
}

void WatchSession::setReachable(bool reachable) {
    std::lock_guard lock(mutex_);
    reachable_ = reachable;
}

std::optional<boost::json::object> WatchSession::applicationContext() const {
    std::lock_guard lock(mutex_);
    return context_;
}

std::vector<boost::json::object> WatchSession::messagesToWatch() const {
    std::lock_guard lock(mutex_);
    return {toWatch_.begin(), toWatch_.end()};
}

void WatchSession::watchSendMessage(boost::json::object message, WatchSessionDelegate::Reply reply) {
    queue_->async([this, message = std::move(message), reply = std::move(reply)]() mutable {
        if (auto d = delegate()) d->watchSessionDidReceiveMessage(message, std::move(reply));
    });
}

void WatchSession::watchSendMessageData(std::vector<std::uint8_t> data) {
    queue_->async([this, data = std::move(data)] {
        if (auto d = delegate()) d->watchSessionDidReceiveMessageData(data);
    });
}

void WatchSession::watchDeactivate() {
    queue_->async([this] {
        {
            std::lock_guard lock(mutex_);
            activated_ = false;
        }
        if (auto d = delegate()) d->watchSessionDidDeactivate();
    });
}

void WatchSession::drain() {
    queue_->sync([] {});
}

} // namespace platform
