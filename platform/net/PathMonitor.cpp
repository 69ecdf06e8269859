/*
 * Decides whether the network is usable and reports changes to a handler on a caller-chosen serial
 * queue. currentPathStatus reads the interface list once. NetlinkPathMonitor keeps its shared
 * state in Impl: start() opens an rtnetlink socket on the queue, delivers the status once, then
 * waits for readability. Each notification re-reads the list and delivers only if the status
 * differs from the last one reported. FakePathMonitor skips all system calls and posts whatever
 * status a test reports.
 */
#include "platform/net/PathMonitor.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>

#include <ifaddrs.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <atomic>

namespace platform {

PathStatus currentPathStatus() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return PathStatus::unsatisfied;
    bool usable = false;
    // The loop stops at the first address that counts; a failing getifaddrs reads as unsatisfied.
    for (ifaddrs* a = list; a != nullptr && !usable; a = a->ifa_next) {
        if (a->ifa_addr == nullptr) continue;
        const int family = a->ifa_addr->sa_family;
        if (family != AF_INET && family != AF_INET6) continue;
        if ((a->ifa_flags & IFF_UP) == 0 || (a->ifa_flags & IFF_LOOPBACK) != 0) continue;
        usable = true;
    }
    ::freeifaddrs(list);
    return usable ? PathStatus::satisfied : PathStatus::unsatisfied;
}

std::unique_ptr<PathMonitor> PathMonitor::makeSystem() { return std::make_unique<NetlinkPathMonitor>(); }

// ---- rtnetlink -------------------------------------------------------------------------------

struct NetlinkPathMonitor::Impl : std::enable_shared_from_this<Impl> {
    // Guards queue, handler and last; cancelled is atomic because it is also read without the
    // lock.
    std::mutex mutex;
    SerialQueue* queue = nullptr;
    Handler handler;
    std::atomic<bool> cancelled{false};
    std::unique_ptr<boost::asio::posix::stream_descriptor> socket;
    // Empty until the first delivery, so the first status is never dropped as a repeat.
    std::optional<PathStatus> last;
    std::array<char, 16384> buffer{};

    void deliver() {
        // The interface list is read before locking and the handler runs after unlocking, so it
        // may call setHandler or cancel without deadlocking. Equal statuses in a row are dropped:
        // two address changes that both leave the status satisfied give one call.
        const PathStatus now = currentPathStatus();
        Handler h;
        {
            std::lock_guard lock(mutex);
            if (cancelled || (last && *last == now)) return;
            last = now;
            h = handler;
        }
        if (h) h(now);
    }

    void waitForChange() {
        if (!socket || cancelled) return;
        socket->async_wait(boost::asio::posix::stream_descriptor::wait_read,
                           [weak = weak_from_this()](const boost::system::error_code& ec) {
                               // The wait holds only a weak reference, so it does not keep Impl
                               // alive; once the last owner lets go, the completion returns
                               // untouched.
                               auto self = weak.lock();
                               if (!self || ec || self->cancelled) return;
                               // The messages only say that something changed; the interface list
                               // is read afresh either way, so their content is drained unread.
                               while (::recv(self->socket->native_handle(), self->buffer.data(), self->buffer.size(),
                                             MSG_DONTWAIT) > 0) {
                               }
                               self->deliver();
                               // Each completion re-arms once, so one wait is pending at a time
                               // until cancel or an error.
                               self->waitForChange();
                           });
    }
};

NetlinkPathMonitor::NetlinkPathMonitor() : impl_(std::make_shared<Impl>()) {}

NetlinkPathMonitor::~NetlinkPathMonitor() { cancel(); }

void NetlinkPathMonitor::setHandler(Handler handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->handler = std::move(handler);
}

void NetlinkPathMonitor::start(SerialQueue& queue) {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->queue = &queue;
    }
    // The socket is created on the queue because the descriptor is bound to queue.io() and is
    // reset there too.
    queue.async([impl = impl_, &queue] {
        if (impl->cancelled) return;
        const int fd = ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
        if (fd >= 0) {
            sockaddr_nl local{};
            local.nl_family = AF_NETLINK;
            // Link changes and IPv4 and IPv6 address changes are the events that can flip the
            // status.
            local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR;
            if (::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0) {
                impl->socket = std::make_unique<boost::asio::posix::stream_descriptor>(queue.io(), fd);
            } else {
                ::close(fd);
            }
        }
        // Without a netlink socket the status at start is still reported; changes then go unseen.
        impl->deliver();
        impl->waitForChange();
    });
}

void NetlinkPathMonitor::cancel() {
    // Set before locking, so a deliver that takes the lock later returns without calling, and
    // completions stop re-arming.
    impl_->cancelled = true;
    std::lock_guard lock(impl_->mutex);
    impl_->handler = nullptr;
    // The socket belongs to the queue's io_context, so it is closed there. The queue must outlive
    // the monitor's cancel (its owner declares the queue first).
    if (impl_->queue) {
        impl_->queue->async([impl = impl_] { impl->socket.reset(); });
        // Cleared so that a second cancel, such as the destructor's after an explicit one, posts
        // nothing more.
        impl_->queue = nullptr;
    }
}

// ---- fake ------------------------------------------------------------------------------------

void FakePathMonitor::setHandler(Handler handler) {
    std::lock_guard lock(mutex_);
    handler_ = std::move(handler);
}

void FakePathMonitor::start(SerialQueue& queue) {
    std::lock_guard lock(mutex_);
    queue_ = &queue;
}

void FakePathMonitor::cancel() {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    handler_ = nullptr;
}

void FakePathMonitor::report(PathStatus status) {
    std::lock_guard lock(mutex_);
    if (!queue_ || cancelled_ || !handler_) return;
    // The handler is copied now, so a later setHandler does not redirect a report already posted.
    queue_->async([handler = handler_, status] { handler(status); });
}

bool FakePathMonitor::isStarted() const {
    std::lock_guard lock(mutex_);
    return queue_ != nullptr;
}

bool FakePathMonitor::isCancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
}

} // namespace platform
