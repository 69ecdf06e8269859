/*
 * Runs main-thread work on an Asio io_context and keeps timed work in a multimap keyed by deadline
 * in Clock uptime plus a sequence number. With a real clock, one steady_timer (wake_) is re-armed
 * to the earliest deadline and fires all that is due. With a virtual clock, nothing is armed: due
 * entries run only when runPending, runUntil or advance polls them. Repeating timers reschedule
 * themselves after each fire. While tracking, due Default-mode entries are set aside and posted
 * once tracking ends. syncOnMain and beginClosing meet under syncMutex_, so that a waiting worker
 * is released at shutdown.
 */
#include "platform/loop/MainLoop.hpp"

#include <boost/asio/post.hpp>

#include <chrono>
#include <cmath>

namespace platform {

namespace {
std::mutex gMainMutex;
MainLoop* gMain = nullptr;
// Loops replaced by installForTesting stay alive: worker threads may still post to them.
std::vector<std::unique_ptr<MainLoop>>& graveyard() {
    // Allocated and never deleted, so the loops it holds are not destroyed even during static
    // destruction at exit.
    static auto* g = new std::vector<std::unique_ptr<MainLoop>>();
    return *g;
}
} // namespace

void WorkItem::cancel() {
    // The work is swapped out under the lock and destroyed when drop goes out of scope after the
    // lock is released, so what it captured is freed outside mutex_.
    cancelled_ = true;
    std::function<void()> drop;
    {
        std::lock_guard lock(mutex_);
        drop.swap(fn_);
    }
}

void WorkItem::perform() {
    std::function<void()> fn;
    {
        std::lock_guard lock(mutex_);
        if (cancelled_) return;
        // Taking fn_ leaves it empty, so a second perform finds nothing to run. The work runs
        // outside the lock, so it may call cancel on its own item.
        fn.swap(fn_);
    }
    if (fn) fn();
}

void Timer::invalidate() {
    valid_ = false;
}

void Timer::fire() {
    if (!valid_) return;
    // Keeps the timer alive through the callback, which may drop the last outside reference to it.
    auto self = shared_from_this();
    fn_(*this);
    if (!repeats_) valid_ = false;
}

void Timer::scheduledFire(MainLoop& loop, double now) {
    if (!valid_) return;
    auto self = shared_from_this();
    fn_(*this);
    if (!repeats_) {
        valid_ = false;
        fn_ = nullptr;
        return;
    }
    // The callback may have invalidated the timer. In that case it is not rescheduled, and fn_ is
    // released.
    if (!valid_) {
        fn_ = nullptr;
        return;
    }
    double next = fireDate_ + interval_;
    // Example: fireDate 10.0, interval 0.5, now 11.2: missed = floor(1.2 / 0.5) = 2, so next =
    // 10.0 + 3 * 0.5 = 11.5.
    if (next <= now) {
        // Skip missed ticks, staying on the grid.
        double missed = std::floor((now - fireDate_) / interval_);
        next = fireDate_ + (missed + 1) * interval_;
    }
    loop.scheduleTimerAt(self, next);
}

MainLoop& MainLoop::main() {
    std::lock_guard lock(gMainMutex);
    if (!gMain) {
        // The constructor records the calling thread as the main thread.
        graveyard().push_back(std::make_unique<MainLoop>(std::make_shared<SystemClock>()));
        gMain = graveyard().back().get();
    }
    return *gMain;
}

MainLoop& MainLoop::installForTesting(std::shared_ptr<Clock> clock) {
    std::lock_guard lock(gMainMutex);
    // Closing the old loop releases workers blocked in its syncOnMain, which then return false.
    if (gMain) gMain->beginClosing();
    graveyard().push_back(std::make_unique<MainLoop>(std::move(clock)));
    gMain = graveyard().back().get();
    return *gMain;
}

// The work guard keeps io_.run() from returning when no handler is queued. wake_ is the single
// Asio timer armed at the earliest deadline.
MainLoop::MainLoop(std::shared_ptr<Clock> clock)
    : clock_(std::move(clock)), guard_(boost::asio::make_work_guard(io_)), wake_(io_),
      thread_(std::this_thread::get_id()) {}

MainLoop::~MainLoop() {
    beginClosing();
}

void MainLoop::post(std::function<void()> fn) {
    boost::asio::post(io_, std::move(fn));
}

WorkItemPtr MainLoop::postDelayed(Seconds delay, std::function<void()> fn, RunLoopMode mode) {
    auto item = std::make_shared<WorkItem>(std::move(fn));
    postDelayed(delay, item, mode);
    return item;
}

void MainLoop::postDelayed(Seconds delay, const WorkItemPtr& item, RunLoopMode mode) {
    // Zero and negative delays become due at the current uptime.
    double d = delay.count() > 0 ? delay.count() : 0.0;
    schedule(clock_->uptime() + d, mode, [item] { item->perform(); });
}

TimerPtr MainLoop::scheduleTimer(Seconds interval, bool repeats, RunLoopMode mode,
                                 std::function<void(Timer&)> fn) {
    // Zero and negative intervals become 0.1 ms, so a repeating timer always moves its deadline
    // forward.
    double i = interval.count() > 0 ? interval.count() : 0.0001;
    TimerPtr t(new Timer(i, repeats, mode, std::move(fn)));
    scheduleTimerAt(t, clock_->uptime() + i);
    return t;
}

TimerPtr MainLoop::scheduleTimer(Seconds firstDelay, Seconds interval, RunLoopMode mode,
                                 std::function<void(Timer&)> fn) {
    double i = interval.count() > 0 ? interval.count() : 0.0001;
    double first = firstDelay.count() > 0 ? firstDelay.count() : 0.0;
    TimerPtr t(new Timer(i, true, mode, std::move(fn)));
    scheduleTimerAt(t, clock_->uptime() + first);
    return t;
}

void MainLoop::scheduleTimerAt(const TimerPtr& t, double deadline) {
    t->fireDate_ = deadline;
    std::weak_ptr<Timer> weak = t;
    // The loop holds the timer strongly until it fires, like a run loop holds a scheduled timer.
    schedule(deadline, t->mode_, [this, t] {
        // Validity is checked at the deadline, so an invalidated timer's entry stays queued until
        // then but does nothing.
        if (t->isValid()) t->scheduledFire(*this, clock_->uptime());
    });
}

void MainLoop::schedule(double deadline, RunLoopMode mode, std::function<void()> fire) {
    {
        std::lock_guard lock(mutex_);
        // seq_ breaks ties, so entries with equal deadlines fire in the order they were scheduled.
        entries_.emplace(Key{deadline, seq_++}, Entry{mode, std::move(fire)});
    }
    // Under virtual time no wake is armed; entries fire only when the loop polls them.
    if (clock_->isVirtual()) return;
    // wake_ is used on the main thread only, so other threads post the rearm there.
    if (isMainThread())
        rearm();
    else
        boost::asio::post(io_, [this] { rearm(); });
}

void MainLoop::rearm() {
    double deadline;
    {
        std::lock_guard lock(mutex_);
        if (entries_.empty()) {
            wake_.cancel();
            return;
        }
        // The multimap is ordered, so the first key holds the earliest deadline. expires_after
        // cancels the previous wait, whose handler then counts in cancelledWakes_.
        deadline = entries_.begin()->first.first;
    }
    double wait = deadline - clock_->uptime();
    if (wait < 0) wait = 0;
    wake_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(Seconds(wait)));
    wake_.async_wait([this](const boost::system::error_code& ec) {
        if (ec) {
            ++cancelledWakes_;
            return;
        }
        fireDue();
        rearm();
    });
}

bool MainLoop::fireOneDue(double now) {
    Entry e;
    {
        std::lock_guard lock(mutex_);
        for (;;) {
            // When the earliest entry is not yet due, none is.
            if (entries_.empty() || entries_.begin()->first.first > now) return false;
            auto node = entries_.extract(entries_.begin());
            if (tracking_ && node.mapped().mode == RunLoopMode::Default) {
                deferred_.push_back(std::move(node.mapped()));
                continue;
            }
            e = std::move(node.mapped());
            break;
        }
    }
    // Fired outside mutex_, so the entry may schedule new entries.
    e.fire();
    return true;
}

std::size_t MainLoop::fireDue() {
    std::size_t n = 0;
    while (fireOneDue(clock_->uptime())) ++n;
    return n;
}

void MainLoop::setTracking(bool tracking) {
    std::vector<Entry> release;
    {
        std::lock_guard lock(mutex_);
        if (tracking_ == tracking) return;
        tracking_ = tracking;
        // Only the end of tracking releases the deferred entries.
        if (!tracking) release.swap(deferred_);
    }
    // Timers that fell due while tracking fire once, as soon as tracking ends.
    for (auto& e : release) post(std::move(e.fire));
}

bool MainLoop::syncOnMain(const std::function<void()>& fn) {
    if (isMainThread()) {
        fn();
        return true;
    }
    if (closing_) return false;
    struct State {
        bool started = false;
        bool done = false;
    };
    auto st = std::make_shared<State>();
    // fn is captured by reference. Whether it is still valid is decided by the closing check under
    // syncMutex_.
    post([this, st, &fn] {
        {
            std::lock_guard lock(syncMutex_);
            // Once closing, the caller may already have gone: fn must not be touched.
            if (closing_) return;
            st->started = true;
        }
        fn();
        std::lock_guard lock(syncMutex_);
        st->done = true;
        syncCv_.notify_all();
    });
    std::unique_lock lock(syncMutex_);
    // A started call is always waited for: the main thread is running it and will finish.
    syncCv_.wait(lock, [&] { return st->done || (closing_.load() && !st->started); });
    return st->done;
}

void MainLoop::beginClosing() {
    std::lock_guard lock(syncMutex_);
    closing_ = true;
    syncCv_.notify_all();
}

void MainLoop::run() {
    // Arms wake_ for entries already scheduled. restart clears an earlier stop().
    rearm();
    io_.restart();
    io_.run();
}

void MainLoop::stop() {
    io_.stop();
}

void MainLoop::runFor(Seconds d) {
    if (clock_->isVirtual()) {
        runUntil([] { return false; }, d);
        return;
    }
    // Nothing to look at between handlers: sleep until work is posted, a timer falls due or the time
    // is up (an idle frame is one wake-up, not one every few milliseconds).
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
    rearm();
    for (;;) {
        runPending();
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return;
        io_.restart();
        // Returns after one handler or at the deadline; the next runPending then drains what
        // became ready.
        io_.run_one_for(end - now);
    }
}

bool MainLoop::runUntilWoken(Seconds d) {
    if (clock_->isVirtual()) {
        runFor(d);
        return true;
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration_cast<std::chrono::steady_clock::duration>(d);
    rearm();
    // A cancelled wait of the wake timer (every rearm makes one) is a handler that did nothing: it
    // must not end the sleep, or a loop around this would spin.
    auto ranWork = [this](std::size_t handlers, std::uint64_t cancelledBefore) {
        // Example: three handlers ran and two were cancelled wakes: 3 > 2, so work ran. A single
        // handler that was a cancelled wake gives 1 > 1, false, so the sleep continues.
        return handlers > cancelledWakes_ - cancelledBefore;
    };
    for (;;) {
        std::uint64_t cancelled = cancelledWakes_;
        std::size_t n = 0;
        for (;;) {
            io_.restart();
            std::size_t k = io_.poll();
            // Entries whose deadline has passed fire here without waiting for wake_'s handler.
            k += fireDue();
            if (k == 0) break;
            n += k;
        }
        if (ranWork(n, cancelled)) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= end) return false;
        cancelled = cancelledWakes_;
        io_.restart();
        if (ranWork(io_.run_one_for(end - now), cancelled)) {
            runPending();
            return true;
        }
    }
}

bool MainLoop::runUntil(const std::function<bool()>& pred, Seconds timeout) {
    auto end = std::chrono::steady_clock::now() +
               std::chrono::duration_cast<std::chrono::steady_clock::duration>(timeout);
    // Under virtual time no wake is armed, so timers fire here only through runPending, at the
    // current virtual time.
    if (!clock_->isVirtual()) rearm();
    io_.restart();
    for (;;) {
        runPending();
        if (pred()) return true;
        auto now = std::chrono::steady_clock::now();
        if (now >= end) return pred();
        // With virtual time nothing wakes io_ for timers, and pred may depend on other threads, so
        // each wait is capped at 2 ms before pred is checked again.
        auto slice = std::min<std::chrono::steady_clock::duration>(end - now, std::chrono::milliseconds(2));
        io_.restart();
        io_.run_one_for(slice);
    }
}

void MainLoop::runPending() {
    for (;;) {
        // Clears a stopped state, so that poll runs handlers again after stop() or an earlier run
        // that ran out of work.
        io_.restart();
        std::size_t n = io_.poll();
        n += fireDue();
        if (n == 0) break;
    }
}

void MainLoop::advance(Seconds d) {
    auto* vc = virtualClock();
    if (!vc) {
        runFor(d);
        return;
    }
    // The target is fixed first, so entries that callbacks schedule beyond it wait for a later
    // advance.
    double target = vc->uptime() + d.count();
    runPending();
    for (;;) {
        double next;
        {
            std::lock_guard lock(mutex_);
            if (entries_.empty() || entries_.begin()->first.first > target) break;
            next = entries_.begin()->first.first;
        }
        // Time steps to each due deadline in turn, so each entry reads its own deadline as the
        // time. Example: uptime 1000, advance(1 s), a 0.4 s repeating timer: it fires at 1000.4
        // and 1000.8, then the clock is set to 1001.
        vc->setUptime(next);
        runPending();
    }
    vc->setUptime(target);
    runPending();
}

std::size_t MainLoop::pendingTimerCount() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

} // namespace platform
