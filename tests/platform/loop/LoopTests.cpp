/*
 * Exercises the main loop, display links and serial queues, mostly against a virtual clock that
 * moves only when the test calls advance. The system clock is used where real sleeping, waking or
 * thread hand-offs matter. The virtual clock starts at 1000 s (1'000'000'000'000 ns), which is why
 * expected times read 1001 s or 10001 tenths, or have 1000 subtracted. Work enters through post,
 * postDelayed, scheduleTimer, DisplayLink::create and queue scheduling. Queue results are read
 * only after a sync([]{}) on that queue, so the blocks queued before it have run.
 */
#include "platform/loop/DisplayLink.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;

namespace {
// clock is declared before loop, so it is built first and handed to installForTesting. Each test
// gets a freshly installed loop.
struct VirtualLoop : ::testing::Test {
    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    MainLoop& loop = MainLoop::installForTesting(clock);
};
} // namespace

TEST_F(VirtualLoop, DelayedWorkRunsInDeadlineOrderAtItsTime) {
    std::vector<std::string> log;
    // Each entry records uptime times ten as an integer, so 10001 means 1000.1 s.
    loop.postDelayed(0.3s, [&] { log.push_back("c@" + std::to_string(int(clock->uptime() * 10))); });
    loop.postDelayed(0.1s, [&] { log.push_back("a@" + std::to_string(int(clock->uptime() * 10))); });
    loop.postDelayed(0.1s, [&] { log.push_back("b@" + std::to_string(int(clock->uptime() * 10))); });
    loop.post([&] { log.push_back("now"); });
    loop.advance(0.2s);
    // Posted work runs first, then the two 0.1 s items in posting order. The 0.3 s item is not yet
    // due at 1000.2 s.
    EXPECT_EQ(log, (std::vector<std::string>{"now", "a@10001", "b@10001"}));
    loop.advance(0.1s);
    EXPECT_EQ(log.back(), "c@10003");
}

// After held.reset the lambda holds the last reference. The weak pointer can only expire if cancel
// releases the lambda at once, not when its deadline passes.
TEST_F(VirtualLoop, CancelledWorkNeverRunsAndReleasesWhatItHolds) {
    auto held = std::make_shared<int>(1);
    bool ran = false;
    auto item = loop.postDelayed(1s, [&ran, held] { ran = true; });
    std::weak_ptr<int> weak = held;
    held.reset();
    item->cancel();
    EXPECT_TRUE(weak.expired());
    loop.advance(2s);
    EXPECT_FALSE(ran);
}

// The first item runs at 1001 s and adds one item due now and one due at 1001.5 s. Both still fall
// inside the same 1.5 s advance, giving the order 1, 2, 3.
TEST_F(VirtualLoop, WorkPostedByDueWorkAtTheSameTimeRunsWithinTheSameAdvance) {
    std::vector<int> order;
    loop.postDelayed(1s, [&] {
        order.push_back(1);
        loop.postDelayed(0.5s, [&] { order.push_back(3); });
        loop.post([&] { order.push_back(2); });
    });
    loop.advance(1.5s);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

// A 3.5 s advance gives fires at 1001, 1002 and 1003 s, each on the whole-second grid counted from
// the start.
TEST_F(VirtualLoop, RepeatingTimerStaysOnItsGridAndStopsWhenInvalidated) {
    std::vector<double> fires;
    auto t = loop.scheduleTimer(1s, true, RunLoopMode::Common, [&](Timer&) { fires.push_back(clock->uptime()); });
    loop.advance(3.5s);
    ASSERT_EQ(fires.size(), 3u);
    EXPECT_DOUBLE_EQ(fires[2], 1003.0);
    t->invalidate();
    loop.advance(3s);
    EXPECT_EQ(fires.size(), 3u);
}

// Trace: def fires at 1001 s. While tracking, 1002 to 1004 s pass with only the Common timer
// firing, bringing common to 4. After tracking ends, runPending fires def once for the overdue
// tick. Its next tick lands at 1005 s, inside the final advance.
TEST_F(VirtualLoop, DefaultModeTimersWaitWhileTrackingAndCommonOnesDoNot) {
    int def = 0, common = 0;
    auto a = loop.scheduleTimer(1s, true, RunLoopMode::Default, [&](Timer&) { ++def; });
    auto b = loop.scheduleTimer(1s, true, RunLoopMode::Common, [&](Timer&) { ++common; });
    loop.advance(1s);
    EXPECT_EQ(def, 1);
    loop.setTracking(true);
    loop.advance(3s);
    EXPECT_EQ(def, 1);
    EXPECT_EQ(common, 4);
    loop.setTracking(false);
    loop.runPending();
    EXPECT_EQ(def, 2); // the overdue tick fires once, the missed ones are skipped
    loop.advance(1s);
    EXPECT_EQ(def, 3);
}

// With no preferred rate the link ticks about 60 times a second. A request for 240 is capped, so
// duration is 1/60 s. Unpausing after invalidate still gives no ticks.
TEST_F(VirtualLoop, DisplayLinkTicksAtThePreferredRateCappedByTheScreen) {
    int ticks = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++ticks; });
    loop.advance(1s);
    EXPECT_NEAR(ticks, 60, 1);
    ticks = 0;
    link->setPreferredFramesPerSecond(30);
    loop.advance(1s);
    EXPECT_NEAR(ticks, 30, 1);
    link->setPreferredFramesPerSecond(240);
    EXPECT_DOUBLE_EQ(link->duration(), 1.0 / 60);
    link->setPaused(true);
    ticks = 0;
    loop.advance(1s);
    EXPECT_EQ(ticks, 0);
    link->setPaused(false);
    link->invalidate();
    loop.advance(1s);
    EXPECT_EQ(ticks, 0);
}

TEST_F(VirtualLoop, RunningDisplayLinkFollowsAChangeOfTheScreenRate) {
    // Puts the screen maximum back to 60 at scope exit, even when an assertion fails, so later
    // tests start from 60.
    struct Restore {
        ~Restore() { DisplayLink::setMaximumFramesPerSecond(60); }
    } restore;
    int fast = 0, capped = 0;
    auto link = DisplayLink::create([&](DisplayLink&) { ++fast; });
    auto slow = DisplayLink::create([&](DisplayLink&) { ++capped; });
    // A preferred rate of 90 is capped at 60 now, and only takes effect once the screen allows
    // more.
    slow->setPreferredFramesPerSecond(90);
    loop.advance(1s);
    EXPECT_NEAR(fast, 60, 1);
    EXPECT_NEAR(capped, 60, 1);
    struct Step {
        int screen, fast, capped;
    };
    // At a 120 screen the default link follows to 120 while slow stops at its preferred 90. At 30
    // and then 60 both follow the screen. duration always tracks the screen rate.
    for (Step s : {Step{120, 120, 90}, Step{30, 30, 30}, Step{60, 60, 60}}) {
        DisplayLink::setMaximumFramesPerSecond(s.screen);
        fast = capped = 0;
        loop.advance(1s);
        EXPECT_NEAR(fast, s.fast, 1) << s.screen;
        EXPECT_NEAR(capped, s.capped, 1) << s.screen;
        EXPECT_DOUBLE_EQ(link->duration(), 1.0 / s.screen);
    }
    // A paused link stays paused through a change, and resumes at the new rate.
    link->setPaused(true);
    DisplayLink::setMaximumFramesPerSecond(120);
    fast = 0;
    loop.advance(1s);
    EXPECT_EQ(fast, 0);
    link->setPaused(false);
    loop.advance(1s);
    EXPECT_NEAR(fast, 120, 1);
}

// asyncAfter is timed by the virtual clock. After 1 s the block is not due, and sync only proves
// nothing ran. After 2 s it has run and wrote 1 only because isCurrent held on the queue's thread.
TEST_F(VirtualLoop, SerialQueueDelayedWorkFollowsTheVirtualClock) {
    SerialQueue q("com.example.test");
    std::atomic<int> ran{0};
    q.asyncAfter(2s, [&] { ran = q.isCurrent() ? 1 : -1; });
    loop.advance(1s);
    q.sync([] {});
    EXPECT_EQ(ran, 0);
    loop.advance(1s);
    q.sync([] {});
    EXPECT_EQ(ran, 1);
}

// The inner sync is called from a block already running on q, so it returns false at once instead
// of waiting on itself. The outer sync still returns true.
TEST(SerialQueue, SyncIsRefusedOnItsOwnThreadInsteadOfDeadlocking) {
    SerialQueue q("com.example.sync");
    std::atomic<int> inner{-1};
    EXPECT_TRUE(q.sync([&] { inner = q.sync([] {}) ? 1 : 0; }));
    EXPECT_EQ(inner, 0);
    EXPECT_EQ(q.label(), "com.example.sync");
}

// The worker's syncOnMain blocks until the main thread runs its block. runUntil pumps the loop for
// up to 5 s until both the hop and the 20 ms timer have happened.
TEST(MainLoopReal, WorkerHopsToMainAndTimersRunOnRealTime) {
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    std::atomic<bool> onMain{false};
    bool timer = false;
    loop.postDelayed(0.02s, [&] { timer = true; });
    std::thread worker([&] { loop.syncOnMain([&] { onMain = loop.isMainThread(); }); });
    EXPECT_TRUE(loop.runUntil([&] { return onMain.load() && timer; }, 5s));
    worker.join();
}

// The window's sleep: it ends for work from another thread or a due timer, not for the wake timer's
// own re-arming (each schedule cancels its wait), and lasts the whole time when nothing comes.
TEST(MainLoopReal, RunUntilWokenSleepsUntilWorkArrivesOrTheTimeIsUp) {
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    // Times one call with steady_clock and returns whether it ran work, together with the seconds
    // it took.
    auto elapsed = [&](const std::function<bool()>& run) {
        const auto t0 = std::chrono::steady_clock::now();
        const bool ran = run();
        return std::pair{ran, std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count()};
    };
    loop.postDelayed(10s, [] {}); // far away, re-armed below
    // Scheduling the 5 s item re-arms the wake timer during this call. The sleep must still last
    // the full 0.15 s and return false, since nothing became due.
    auto [ran, took] = elapsed([&] {
        loop.postDelayed(5s, [] {});
        return loop.runUntilWoken(0.15s);
    });
    EXPECT_FALSE(ran);
    EXPECT_GE(took, 0.14);
    bool fired = false;
    loop.postDelayed(0.03s, [&] { fired = true; });
    // The 30 ms timer ends the 2 s sleep early and runs, so ran is true in well under a second.
    std::tie(ran, took) = elapsed([&] { return loop.runUntilWoken(2s); });
    EXPECT_TRUE(ran && fired);
    EXPECT_LT(took, 1.0);
    std::atomic<bool> posted{false};
    // Work posted from another thread 30 ms in also ends the sleep at once.
    std::thread worker([&] {
        std::this_thread::sleep_for(30ms);
        loop.post([&] { posted = true; });
    });
    std::tie(ran, took) = elapsed([&] { return loop.runUntilWoken(2s); });
    worker.join();
    EXPECT_TRUE(ran && posted);
    EXPECT_LT(took, 1.0);
}

TEST(MainLoopReal, SyncOnMainReturnsFalseOnceClosingInsteadOfWaitingForever) {
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    std::atomic<int> result{-1};
    // The worker blocks in syncOnMain because the main thread never pumps the loop. beginClosing
    // must release it with false.
    std::thread worker([&] { result = loop.syncOnMain([] {}) ? 1 : 0; });
    // The main thread never runs the loop; closing must release the worker.
    std::this_thread::sleep_for(20ms);
    loop.beginClosing();
    worker.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(loop.syncOnMain([] {}) && !loop.isMainThread());
}

// Passing both a first wait and an interval gives one repeating handle. Fires land at 0.42 s, then
// every 0.055 s: 0.475, 0.53 and 0.585 all fall before 0.60 s. The 1000 s start is subtracted.
TEST_F(VirtualLoop, RepeatingTimerWithALongerFirstWaitFiresOnItsOwnGridFromOneHandle) {
    std::vector<double> fires;
    auto t = loop.scheduleTimer(0.42s, 0.055s, RunLoopMode::Common, [&](Timer&) { fires.push_back(clock->uptime() - 1000.0); });
    EXPECT_TRUE(t->repeats());
    loop.advance(0.41s);
    EXPECT_TRUE(fires.empty());
    loop.advance(0.19s); // to 0.60 s: 0.42, 0.475, 0.53, 0.585
    ASSERT_EQ(fires.size(), 4u);
    EXPECT_NEAR(fires[0], 0.42, 1e-9);
    EXPECT_NEAR(fires[1], 0.475, 1e-9);
    EXPECT_NEAR(fires[3], 0.585, 1e-9);
    t->invalidate();
    loop.advance(1s);
    EXPECT_EQ(fires.size(), 4u);
    // After invalidate the loop holds no timer at all, not just a silent one.
    EXPECT_EQ(loop.pendingTimerCount(), 0u);

    // Invalidated before its first fire, it never fires.
    int late = 0;
    // Invalidated at 0.2 s, before its 0.42 s first fire.
    auto u = loop.scheduleTimer(0.42s, 0.055s, RunLoopMode::Common, [&](Timer&) { ++late; });
    loop.advance(0.2s);
    u->invalidate();
    loop.advance(1s);
    EXPECT_EQ(late, 0);
}

// The start is 1000 s in nanoseconds. Advancing 59,999,999 ns and then 0.01 s gives 69,999,999 ns
// in total.
TEST_F(VirtualLoop, UptimeNanosIsExactAndFollowsSecondsAndAdvance) {
    std::int64_t start = clock->uptimeNanos();
    EXPECT_EQ(start, 1'000'000'000'000);
    clock->advanceNanos(59'999'999);
    EXPECT_EQ(clock->uptimeNanos() - start, 59'999'999);
    loop.advance(0.01s);
    EXPECT_EQ(clock->uptimeNanos() - start, 69'999'999);
    // Setting an earlier time is ignored, so the clock still reads 69,999,999 ns past start, that
    // is 1000.069999999 s.
    clock->setUptimeNanos(start); // never backwards
    EXPECT_EQ(clock->uptimeNanos() - start, 69'999'999);
    EXPECT_DOUBLE_EQ(clock->uptime(), 1000.069999999);
    // The system clock's nanosecond and second readings agree within 10 ms, and a later nanosecond
    // reading is never smaller.
    SystemClock sys;
    std::int64_t a = sys.uptimeNanos();
    EXPECT_NEAR(static_cast<double>(a) / 1e9, sys.uptime(), 0.01);
    EXPECT_LE(a, sys.uptimeNanos());
}

TEST_F(VirtualLoop, QueueRepeatingTimerTicksOnAbsoluteDeadlinesOnTheQueue) {
    SerialQueue queue("test.repeat");
    std::vector<std::int64_t> ticks;
    std::atomic<bool> onQueue{true};
    std::int64_t t0 = clock->uptimeNanos();
    // The first deadline is t0 itself, so a tick runs at 0. Over 35 ms the ticks come at 0, 10, 20
    // and 30 ms. onQueue starts true and flips only if a tick runs off the queue.
    auto timer = queue.scheduleRepeating(t0, 10'000'000, [&] {
        if (!queue.isCurrent()) onQueue = false;
        ticks.push_back(clock->uptimeNanos() - t0);
    });
    loop.advance(0.035s);
    queue.sync([] {});
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 10'000'000, 20'000'000, 30'000'000}));
    EXPECT_TRUE(onQueue.load());
    timer->cancel();
    loop.advance(0.05s);
    queue.sync([] {});
    EXPECT_EQ(ticks.size(), 4u);
}

TEST_F(VirtualLoop, QueueRepeatingTimerRetimedFromItsTickOrOutsideMovesItsWholeBeat) {
    SerialQueue queue("test.retime");
    std::vector<std::int64_t> ticks;
    std::int64_t t0 = clock->uptimeNanos();
    RepeatingTimerPtr timer;
    timer = queue.scheduleRepeating(t0, 10'000'000, [&] {
        ticks.push_back(clock->uptimeNanos() - t0);
        // Called during the second tick, at 10 ms. The whole beat moves to 13, 23, 33 ms, and no
        // tick of the old 20 ms slot runs.
        if (ticks.size() == 2) timer->retime(t0 + 13'000'000); // from its own tick
    });
    loop.advance(0.035s);
    queue.sync([] {});
    EXPECT_EQ(ticks, (std::vector<std::int64_t>{0, 10'000'000, 13'000'000, 23'000'000, 33'000'000}));
    // From outside, to a deadline already passed: the first one of that beat still ahead.
    timer->retime(t0 + 1'000'000);
    loop.advance(0.02s);
    queue.sync([] {});
    EXPECT_EQ(std::vector<std::int64_t>(ticks.begin() + 5, ticks.end()),
              (std::vector<std::int64_t>{41'000'000, 51'000'000}));
    timer->cancel();
}

TEST(RealLoop, QueueRepeatingTimerRetimedFromItsTickLeavesNoTickOfTheOldBeat) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    SerialQueue queue("test.retime.real");
    SystemClock sys;
    std::vector<std::int64_t> ticks;
    std::atomic<int> count{0};
    std::int64_t t0 = sys.uptimeNanos() + 5'000'000;
    // The third tick blocks in handleFuture.get until set_value below hands it the handle, so it
    // never reads an unassigned timer.
    std::promise<RepeatingTimerPtr> handle; // the tick may run before scheduleRepeating returns here
    auto handleFuture = handle.get_future().share();
    auto timer = queue.scheduleRepeating(t0, 4'000'000, [&] {
        ticks.push_back(sys.uptimeNanos() - t0);
        if (ticks.size() == 3) handleFuture.get()->retime(t0 + 9'000'000);
        ++count;
    });
    handle.set_value(timer);
    while (count.load() < 12) std::this_thread::yield();
    timer->cancel();
    queue.sync([] {});
    // Ticks 0-2 on the old beat (0, 4, 8 ms), then 9, 13, 17 ... ms: none before its due time, so
    // no wait of the old beat (due at 12 ms) survived the move.
    for (std::size_t k = 0; k < 12; ++k) {
        // Due times: k below 3 is k·4 ms. From k = 3 it is 9 ms plus (k−3)·4 ms, so k = 3 is due
        // at 9 ms and k = 11 at 41 ms.
        std::int64_t due = k < 3 ? static_cast<std::int64_t>(k) * 4'000'000 : 9'000'000 + static_cast<std::int64_t>(k - 3) * 4'000'000;
        EXPECT_GE(ticks[k], due) << k;
    }
}

TEST(RealLoop, QueueRepeatingTimerDoesNotDriftAndCancelStopsIt) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    SerialQueue queue("test.repeat.real");
    SystemClock sys;
    std::vector<std::int64_t> ticks;
    std::atomic<int> count{0};
    std::int64_t t0 = sys.uptimeNanos() + 5'000'000;
    // A 2 ms beat starting 5 ms from now gives enough ticks for drift from late wake-ups to add
    // up.
    auto timer = queue.scheduleRepeating(t0, 2'000'000, [&] {
        ticks.push_back(sys.uptimeNanos() - t0);
        ++count;
    });
    while (count.load() < 50) std::this_thread::yield();
    timer->cancel();
    queue.sync([] {});
    int after = count.load();
    // The 50th tick is due at 98 ms: a timer that re-armed relative to each late tick would have
    // drifted by the sum of all wake-up delays; on absolute deadlines no tick runs before its due time.
    for (std::size_t k = 0; k < 50; ++k) EXPECT_GE(ticks[k], static_cast<std::int64_t>(k) * 2'000'000) << k;
    // The 50th tick is due at 98 ms and may be at most 50 ms late, which allows 148 ms.
    EXPECT_LT(ticks[49], 98'000'000 + 50'000'000);
    // After 10 ms more the count has not moved, so cancel stopped later ticks and not just the
    // current one.
    std::this_thread::sleep_for(10ms);
    EXPECT_EQ(count.load(), after);
}
