#pragma once
// Watches whether the network is usable: some interface other than loopback is up and has an
// address. The handler runs on the queue given to start(): once with the status at start, then
// whenever the status changes.
//
// NetlinkPathMonitor listens on an rtnetlink socket (link and address groups) and re-reads the
// interface list on every notification. FakePathMonitor lets tests report any status by hand.
#include "platform/loop/SerialQueue.hpp"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace platform {

enum class PathStatus { satisfied, unsatisfied };

class PathMonitor {
public:
    using Handler = std::function<void(PathStatus)>;
    virtual ~PathMonitor() = default;
    // Set before start().
    virtual void setHandler(Handler handler) = 0;
    virtual void start(SerialQueue& queue) = 0;
    // No handler call starts after cancel() returns.
    virtual void cancel() = 0;

    // The system's monitor (rtnetlink).
    static std::unique_ptr<PathMonitor> makeSystem();
};

// Satisfied when a non-loopback interface is up and holds an IPv4 or IPv6 address.
PathStatus currentPathStatus();

class NetlinkPathMonitor final : public PathMonitor {
public:
    NetlinkPathMonitor();
    ~NetlinkPathMonitor() override;
    void setHandler(Handler handler) override;
    void start(SerialQueue& queue) override;
    void cancel() override;

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

class FakePathMonitor final : public PathMonitor {
public:
    void setHandler(Handler handler) override;
    void start(SerialQueue& queue) override;
    void cancel() override;
    // Delivers status on the queue given to start(), as the real monitor would.
    void report(PathStatus status);
    bool isStarted() const;
    bool isCancelled() const;

private:
    mutable std::mutex mutex_;
    Handler handler_;
    SerialQueue* queue_ = nullptr;
    bool cancelled_ = false;
};

} // namespace platform
