#pragma once
// The main thread's run loop: an Asio io_context for sockets plus a timer queue kept on the Clock's
// uptime, so that the same code runs on real time in the app and on virtual time in tests.
//
// Threading: post, postDelayed, scheduleTimer and syncOnMain may be called from any thread; the work
// always runs on the main thread. Everything else is for the main thread.
#include "platform/loop/Clock.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace platform {

// Default-mode timers wait while a scroll view is tracking a drag; Common-mode ones never wait.
enum class RunLoopMode { Default, Common };

// A unit of work that can be cancelled until it starts. Cancelling drops the work (and what it holds).
class WorkItem {
public:
    explicit WorkItem(std::function<void()> fn) : fn_(std::move(fn)) {}
    void cancel();
    bool isCancelled() const { return cancelled_.load(); }
    // Runs the work unless cancelled; a work item runs at most once.
    void perform();

private:
    std::mutex mutex_;
    std::atomic<bool> cancelled_{false};
    std::function<void()> fn_;
};
using WorkItemPtr = std::shared_ptr<WorkItem>;

class MainLoop;

// A one-shot or repeating timer on the main loop. A repeating timer that falls behind skips the
// missed ticks: its next fire date stays on the grid start + k * interval.
class Timer : public std::enable_shared_from_this<Timer> {
public:
    void invalidate();
    bool isValid() const { return valid_.load(); }
    double interval() const { return interval_; }
    bool repeats() const { return repeats_; }
    RunLoopMode mode() const { return mode_; }
    double fireDate() const { return fireDate_; }
    // Fires now without changing the schedule (a one-shot timer is then invalid).
    void fire();

private:
    friend class MainLoop;
    Timer(double interval, bool repeats, RunLoopMode mode, std::function<void(Timer&)> fn)
        : interval_(interval), repeats_(repeats), mode_(mode), fn_(std::move(fn)) {}
    void scheduledFire(MainLoop& loop, double now);

    double interval_;
    bool repeats_;
    RunLoopMode mode_;
    std::function<void(Timer&)> fn_;
    std::atomic<bool> valid_{true};
    double fireDate_ = 0;
};
using TimerPtr = std::shared_ptr<Timer>;

class MainLoop {
public:
    // The process's main loop; created on first use, bound to the thread that first asks.
    static MainLoop& main();
    // Replaces the main loop with a fresh one on the calling thread (tests). The old loop is kept
    // alive, unused, so that late posts from worker threads land somewhere harmless.
    static MainLoop& installForTesting(std::shared_ptr<Clock> clock);

    explicit MainLoop(std::shared_ptr<Clock> clock);
    ~MainLoop();
    MainLoop(const MainLoop&) = delete;
    MainLoop& operator=(const MainLoop&) = delete;

    boost::asio::io_context& io() { return io_; }
    Clock& clock() { return *clock_; }
    const std::shared_ptr<Clock>& clockPtr() const { return clock_; }
    VirtualClock* virtualClock() { return dynamic_cast<VirtualClock*>(clock_.get()); }
    bool isMainThread() const { return std::this_thread::get_id() == thread_; }

    void post(std::function<void()> fn);
    WorkItemPtr postDelayed(Seconds delay, std::function<void()> fn, RunLoopMode mode = RunLoopMode::Common);
    void postDelayed(Seconds delay, const WorkItemPtr& item, RunLoopMode mode = RunLoopMode::Common);
    TimerPtr scheduleTimer(Seconds interval, bool repeats, RunLoopMode mode, std::function<void(Timer&)> fn);
    // A repeating timer whose first fire is firstDelay away (key repeat: a long first wait, then a
    // fast beat). One handle: invalidating it stops the first fire and every later one. The ticks stay
    // on the grid first + k * interval.
    TimerPtr scheduleTimer(Seconds firstDelay, Seconds interval, RunLoopMode mode, std::function<void(Timer&)> fn);

    // Runs fn on the main thread and waits for it. Runs inline on the main thread. Returns false,
    // without waiting, once the loop is closing, so that a worker never deadlocks at shutdown.
    bool syncOnMain(const std::function<void()>& fn);
    void beginClosing();
    bool isClosing() const { return closing_.load(); }

    void setTracking(bool tracking);
    bool isTracking() const { return tracking_; }

    // Running. run() returns after stop(). The others are for tests and the window host.
    void run();
    void stop();
    void runFor(Seconds d);
    // Runs what is ready; when nothing was, sleeps until work is posted, a timer falls due, an
    // operation on io() completes (a watched descriptor) or d is up, and runs what then is ready.
    // True when anything ran. A virtual clock just runs for d.
    bool runUntilWoken(Seconds d);
    // Runs (real time for sockets, current time for timers) until pred holds or the real-time
    // timeout passes; returns pred().
    bool runUntil(const std::function<bool()>& pred, Seconds timeout = Seconds(5));
    // Runs all work that is ready now; no time passes.
    void runPending();
    // Virtual clock only: moves time forward by d, firing what falls due in deadline order.
    void advance(Seconds d);

    std::size_t pendingTimerCount() const;

private:
    friend class Timer;
    struct Entry {
        RunLoopMode mode;
        std::function<void()> fire;
    };
    using Key = std::pair<double, std::uint64_t>;

    void schedule(double deadline, RunLoopMode mode, std::function<void()> fire);
    void scheduleTimerAt(const TimerPtr& t, double deadline);
    bool fireOneDue(double now);
    std::size_t fireDue();
    void rearm();

    std::shared_ptr<Clock> clock_;
    boost::asio::io_context io_;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_;
    boost::asio::steady_timer wake_;
    std::thread::id thread_;

    mutable std::mutex mutex_;
    std::multimap<Key, Entry> entries_;
    std::vector<Entry> deferred_;
    std::uint64_t seq_ = 0;
    bool tracking_ = false;
    // Waits of the wake timer cancelled by a rearm (main thread only): their handlers run but are
    // no work.
    std::uint64_t cancelledWakes_ = 0;

    std::mutex syncMutex_;
    std::condition_variable syncCv_;
    std::atomic<bool> closing_{false};
};

inline bool isMainThread() { return MainLoop::main().isMainThread(); }

} // namespace platform
