#include "platform/loop/SerialQueue.hpp"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>

#include <algorithm>
#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace platform {

struct SerialQueue::Impl : std::enable_shared_from_this<SerialQueue::Impl> {
    std::string label;
    boost::asio::io_context io;
    boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread;
    std::thread::id threadId;
};

SerialQueue::SerialQueue(std::string label) : impl_(std::make_shared<Impl>()) {
    impl_->label = std::move(label);
    std::promise<void> started;
    auto f = started.get_future();
    // The thread holds the state too: a queue destroyed from its own work cannot join itself, so its
    // thread releases the state (the io_context, its descriptors and the work it never ran) once
    // that work has returned.
    impl_->thread = std::thread([impl = impl_, &started]() mutable {
        impl->threadId = std::this_thread::get_id();
        started.set_value();
        impl->io.run();
        impl.reset();
    });
    f.wait();
}

SerialQueue::~SerialQueue() {
    impl_->guard.reset();
    impl_->io.stop();
    if (!impl_->thread.joinable()) return;
    if (isCurrent()) {
        // Destroyed from its own work: run() returns as soon as this work does, and the thread
        // then drops the last hold on the state.
        impl_->thread.detach();
    } else {
        impl_->thread.join();
    }
}

const std::string& SerialQueue::label() const { return impl_->label; }

void SerialQueue::async(std::function<void()> fn) {
    boost::asio::post(impl_->io, std::move(fn));
}

WorkItemPtr SerialQueue::asyncAfter(Seconds delay, std::function<void()> fn) {
    auto item = std::make_shared<WorkItem>(std::move(fn));
    std::weak_ptr<Impl> weak = impl_;
    auto& loop = MainLoop::main();
    if (loop.clock().isVirtual()) {
        loop.postDelayed(delay, [weak, item] {
            if (auto impl = weak.lock()) boost::asio::post(impl->io, [item] { item->perform(); });
        });
        return item;
    }
    auto timer = std::make_shared<boost::asio::steady_timer>(impl_->io);
    timer->expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        delay.count() > 0 ? delay : Seconds(0)));
    timer->async_wait([timer, item](const boost::system::error_code& ec) {
        if (!ec) item->perform();
    });
    return item;
}

namespace {

std::int64_t nextDeadline(std::int64_t previous, std::int64_t interval, std::int64_t now) {
    std::int64_t next = previous + interval;
    if (next <= now) next += ((now - next) / interval + 1) * interval;
    return next;
}

// Real time: an asio timer on the queue's own io_context, armed at absolute steady-clock deadlines
// (CLOCK_MONOTONIC, the base of SystemClock::uptimeNanos). Everything but `cancelled` belongs to the
// queue's thread; cancel and retime hop there.
struct SteadyRepeatingTimer final : RepeatingTimer, std::enable_shared_from_this<SteadyRepeatingTimer> {
    SteadyRepeatingTimer(boost::asio::io_context& io, std::int64_t first, std::int64_t interval,
                         std::function<void()> fn)
        : timer(io), next(first), interval(interval), fn(std::move(fn)) {}
    void cancel() override {
        if (cancelled.exchange(true)) return;
        // The asio timer belongs to the queue's thread: cancel it there, which also drops the hold
        // that the pending wait has on this object.
        auto self = shared_from_this();
        boost::asio::post(timer.get_executor(), [self] {
            self->timer.cancel();
            self->fn = nullptr;
        });
    }
    bool isCancelled() const override { return cancelled.load(); }
    void retime(std::int64_t at) override {
        auto self = shared_from_this();
        boost::asio::post(timer.get_executor(), [self, at] {
            if (self->cancelled.load()) return;
            self->next = nextDeadline(at - self->interval, self->interval, nowNanos());
            self->arm();
        });
    }
    static std::int64_t nowNanos() {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void arm() {
        // A wait that had already completed when a retime re-armed the timer finds itself stale.
        std::uint64_t armed = ++generation;
        timer.expires_at(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
        timer.async_wait([self = shared_from_this(), armed](const boost::system::error_code& ec) {
            if (ec || self->cancelled.load() || armed != self->generation) return;
            self->fn();
            if (self->cancelled.load() || armed != self->generation) return;
            self->next = nextDeadline(self->next, self->interval, nowNanos());
            self->arm();
        });
    }
    boost::asio::steady_timer timer;
    std::int64_t next;
    std::int64_t interval;
    std::function<void()> fn;
    std::uint64_t generation = 0;
    std::atomic<bool> cancelled{false};
};

// Virtual time: the main loop holds the deadlines. The next deadline is scheduled on the main thread
// as each one falls due, before the tick goes to the queue, so one advance() sees every tick in it.
struct VirtualRepeatingTimer final : RepeatingTimer, std::enable_shared_from_this<VirtualRepeatingTimer> {
    void cancel() override {
        cancelled.store(true);
        std::lock_guard lock(mutex);
        if (auto p = pending.lock()) p->cancel();
    }
    bool isCancelled() const override { return cancelled.load(); }
    void retime(std::int64_t at) override {
        if (cancelled.load()) return;
        std::int64_t now = MainLoop::main().clock().uptimeNanos();
        arm(nextDeadline(at - interval, interval, now));
    }
    void arm(std::int64_t deadline) {
        auto& loop = MainLoop::main();
        std::int64_t now = loop.clock().uptimeNanos();
        std::weak_ptr<VirtualRepeatingTimer> weak = shared_from_this();
        std::lock_guard lock(mutex);
        // One deadline pending at a time: a retime replaces the one armed before it.
        if (auto p = pending.lock()) p->cancel();
        pending = loop.postDelayed(Seconds(static_cast<double>(std::max<std::int64_t>(deadline - now, 0)) * 1e-9),
                                   [weak, deadline] {
                                       auto self = weak.lock();
                                       if (!self || self->cancelled.load()) return;
                                       auto impl = self->queue.lock();
                                       if (!impl) return;
                                       std::int64_t at = MainLoop::main().clock().uptimeNanos();
                                       self->arm(nextDeadline(deadline, self->interval, std::max(at, deadline)));
                                       // The tick runs at its deadline: the main loop waits for it, so
                                       // that what it reads of the clock is its own time. (Queue work
                                       // must therefore not wait for the main thread in virtual time.)
                                       auto done = std::make_shared<std::atomic<bool>>(false);
                                       boost::asio::post(impl->io, [self, done] {
                                           if (!self->cancelled.load()) self->fn();
                                           done->store(true);
                                           done->notify_one();
                                       });
                                       if (impl->io.stopped()) return;
                                       while (!done->load()) done->wait(false);
                                   });
    }
    std::weak_ptr<SerialQueue::Impl> queue;
    std::int64_t interval = 0;
    std::function<void()> fn;
    std::atomic<bool> cancelled{false};
    std::mutex mutex; // guards pending
    std::weak_ptr<WorkItem> pending;
};

} // namespace

RepeatingTimerPtr SerialQueue::scheduleRepeating(std::int64_t firstDeadlineNanos, std::int64_t intervalNanos,
                                                 std::function<void()> fn) {
    if (intervalNanos <= 0) intervalNanos = 1;
    auto& loop = MainLoop::main();
    if (loop.clock().isVirtual()) {
        auto t = std::make_shared<VirtualRepeatingTimer>();
        t->queue = impl_;
        t->interval = intervalNanos;
        t->fn = std::move(fn);
        t->arm(firstDeadlineNanos);
        return t;
    }
    auto t = std::make_shared<SteadyRepeatingTimer>(impl_->io, firstDeadlineNanos, intervalNanos, std::move(fn));
    boost::asio::post(impl_->io, [t] {
        if (!t->cancelled.load()) t->arm();
    });
    return t;
}

bool SerialQueue::sync(const std::function<void()>& fn) {
    if (isCurrent()) return false;
    // Shared, not on this stack: the queue notifies after setting the flag, by which time this
    // caller may already have returned.
    auto done = std::make_shared<std::atomic<bool>>(false);
    boost::asio::post(impl_->io, [&fn, done] {
        fn();
        done->store(true, std::memory_order_release);
        done->notify_one();
    });
    if (impl_->io.stopped()) return false;
    // Most sync calls are short hops (is the cable connected, hand over a frame): spinning briefly
    // saves the caller a sleep and a wake-up, which on a virtual machine costs more than the work.
    for (int i = 0; i < 2000 && !done->load(std::memory_order_acquire); ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    }
    while (!done->load(std::memory_order_acquire)) done->wait(false, std::memory_order_acquire);
    return true;
}

bool SerialQueue::isCurrent() const { return std::this_thread::get_id() == impl_->threadId; }

boost::asio::io_context& SerialQueue::io() { return impl_->io; }

} // namespace platform
