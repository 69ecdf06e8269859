#pragma once
// A serial work queue with its own thread (a labelled dispatch queue). Its io_context can also own
// sockets whose handlers then run on the queue.
#include "platform/loop/MainLoop.hpp"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

namespace platform {

class SerialQueue {
public:
    explicit SerialQueue(std::string label);
    // Stops the thread; work not yet started is dropped and released. From another thread it returns
    // once the thread has ended. From the queue's own work it returns at once, and the thread ends
    // and releases everything (descriptors, dropped work) as soon as that work returns.
    ~SerialQueue();
    SerialQueue(const SerialQueue&) = delete;
    SerialQueue& operator=(const SerialQueue&) = delete;

    const std::string& label() const;
    void async(std::function<void()> fn);
    // Delayed work follows the main loop's clock: on a virtual clock it falls due when the test
    // advances the main loop, then runs on this queue.
    WorkItemPtr asyncAfter(Seconds delay, std::function<void()> fn);
    // Runs fn on the queue and waits. Refused (returns false, fn not run) when called from the
    // queue's own thread, where it would deadlock.
    bool sync(const std::function<void()>& fn);
    bool isCurrent() const;
    boost::asio::io_context& io();

private:
    struct Impl;
    std::shared_ptr<Impl> impl_;
};

} // namespace platform
