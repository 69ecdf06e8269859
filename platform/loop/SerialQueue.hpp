#pragma once
// A serial work queue with its own thread (a labelled dispatch queue). Its io_context can also own
// sockets whose handlers then run on the queue.
#include "platform/loop/MainLoop.hpp"

#include <boost/asio/io_context.hpp>

#include <functional>
#include <memory>
#include <string>

namespace platform {

// A repeating timer of a SerialQueue. cancel() may be called from any thread; a tick already running
// finishes, no later one starts.
class RepeatingTimer {
public:
    virtual ~RepeatingTimer() = default;
    virtual void cancel() = 0;
    virtual bool isCancelled() const = 0;
    // Moves the beat: the next tick falls due at nextDeadlineNanos (or, when that has passed by the
    // time the move takes effect, at the first nextDeadlineNanos + k * interval still ahead) and the
    // later ones every interval after it, again on absolute deadlines. Any thread, the timer's own
    // tick included; a tick already running finishes first.
    virtual void retime(std::int64_t nextDeadlineNanos) = 0;
};
using RepeatingTimerPtr = std::shared_ptr<RepeatingTimer>;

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
    // Runs fn on the queue at firstDeadlineNanos and then every intervalNanos, on absolute deadlines
    // first + k * interval of the main loop clock's uptimeNanos(): a late tick does not push the later
    // ones back, so the beat never drifts. Deadlines already passed when a tick ends are skipped (the
    // next tick is the first deadline still ahead). On a virtual clock the ticks fall due as the test
    // advances the main loop, and then run on this queue.
    RepeatingTimerPtr scheduleRepeating(std::int64_t firstDeadlineNanos, std::int64_t intervalNanos,
                                        std::function<void()> fn);
    // Runs fn on the queue and waits. Refused (returns false, fn not run) when called from the
    // queue's own thread, where it would deadlock.
    bool sync(const std::function<void()>& fn);
    bool isCurrent() const;
    boost::asio::io_context& io();

    struct Impl; // the queue's thread and io_context (named here for the queue's own timers)

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace platform
