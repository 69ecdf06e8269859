/*
 * Watches udev for video4linux nodes and turns each kernel event into a VideoDeviceEvent delivered
 * on a SerialQueue. start() opens the netlink monitor, duplicates its descriptor and wraps it in
 * an asio descriptor bound to the queue's io. Each readiness runs drain(), which hands every
 * pending device to the handler, then re-arms the wait. stop() cancels and drops the descriptor
 * and handler on the queue, so no handler runs after it returns.
 */
#include "platform/media/VideoDeviceMonitor.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <libudev.h>

#include <cstring>
#include <mutex>
#include <unistd.h>

namespace platform {

namespace {

class UdevVideoMonitor final : public VideoDeviceMonitor,
                               public std::enable_shared_from_this<UdevVideoMonitor> {
public:
    ~UdevVideoMonitor() override {
        if (monitor_) udev_monitor_unref(monitor_);
        if (udev_) udev_unref(udev_);
    }

    bool start(std::shared_ptr<SerialQueue> queue, std::function<void(const VideoDeviceEvent&)> handler) override {
        udev_ = udev_new();
        if (!udev_) return false;
        monitor_ = udev_monitor_new_from_netlink(udev_, "udev");
        if (!monitor_ || udev_monitor_filter_add_match_subsystem_devtype(monitor_, "video4linux", nullptr) < 0 ||
            udev_monitor_enable_receiving(monitor_) < 0) {
            Log::line("[Camera] no udev monitor: cameras plugged in later are not seen");
            return false;
        }
        // A duplicate, because the asio descriptor closes what it holds, while the udev monitor
        // keeps owning its own descriptor until it is unreffed.
        const int fd = ::dup(udev_monitor_get_fd(monitor_));
        if (fd < 0) return false;
        queue_ = std::move(queue);
        handler_ = std::move(handler);
        // Done synchronously on the queue, so the descriptor exists and its first wait is armed
        // before start returns, and it is only ever touched from the handler thread.
        queue_->sync([this, fd] {
            descriptor_ = std::make_unique<boost::asio::posix::stream_descriptor>(queue_->io(), fd);
            wait();
        });
        return true;
    }

    void stop() override {
        if (!queue_) return;
        queue_->sync([this] {
            if (descriptor_) {
                boost::system::error_code ec;
                descriptor_->cancel(ec);
                descriptor_->close(ec);
            }
            descriptor_.reset();
            handler_ = nullptr;
        });
        queue_.reset();
    }

private:
    // On the queue.
    void wait() {
        if (!descriptor_) return;
        // The completion holds only a weak reference, so a pending wait does not keep the monitor
        // alive. After destruction, cancellation (ec set) or stop(), the chain of waits ends.
        std::weak_ptr<UdevVideoMonitor> weak = weak_from_this();
        descriptor_->async_wait(boost::asio::posix::stream_descriptor::wait_read, [weak](boost::system::error_code ec) {
            auto self = weak.lock();
            if (!self || ec || !self->descriptor_) return;
            self->drain();
            self->wait();
        });
    }

    void drain() {
        while (struct ::udev_device* device = udev_monitor_receive_device(monitor_)) {
            const char* action = udev_device_get_action(device);
            const char* node = udev_device_get_devnode(device);
            if (action && node && handler_) {
                VideoDeviceEvent event;
                event.node = node;
                // Any action string other than "add" or "remove" is reported as change.
                if (std::strcmp(action, "add") == 0) event.action = VideoDeviceEvent::Action::add;
                else if (std::strcmp(action, "remove") == 0) event.action = VideoDeviceEvent::Action::remove;
                else event.action = VideoDeviceEvent::Action::change;
                handler_(event);
            }
            udev_device_unref(device);
        }
    }

    struct ::udev* udev_ = nullptr;
    struct ::udev_monitor* monitor_ = nullptr;
    std::shared_ptr<SerialQueue> queue_;
    std::function<void(const VideoDeviceEvent&)> handler_;
    std::unique_ptr<boost::asio::posix::stream_descriptor> descriptor_;
};

} // namespace

std::shared_ptr<VideoDeviceMonitor> VideoDeviceMonitor::udev() { return std::make_shared<UdevVideoMonitor>(); }

} // namespace platform
