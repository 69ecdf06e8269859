/*
 * Checks that path monitors call their handler on the queue given to start. The netlink monitor
 * must report once at start, in agreement with currentPathStatus. The fake must deliver reports
 * only between start and cancel.
 */
#include "platform/net/PathMonitor.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Polls up to 500 times at 2 ms, about one second, then evaluates pred once more so the result
// reflects the final state.
bool waitFor(const std::function<bool()>& pred) {
    for (int i = 0; i < 500 && !pred(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return pred();
}

TEST(PathMonitor, NetlinkReportsTheStatusAtStartOnItsQueue) {
    platform::SerialQueue queue("test.path");
    platform::NetlinkPathMonitor monitor;
    std::atomic<int> calls = 0;
    std::atomic<bool> onQueue = false;
    std::atomic<bool> satisfied = false;
    monitor.setHandler([&](platform::PathStatus s) {
        onQueue = queue.isCurrent();
        satisfied = s == platform::PathStatus::satisfied;
        ++calls;
    });
    monitor.start(queue);
    // Exactly one call is expected: the status at start.
    ASSERT_TRUE(waitFor([&] { return calls.load() == 1; }));
    EXPECT_TRUE(onQueue);
    EXPECT_EQ(satisfied.load(), platform::currentPathStatus() == platform::PathStatus::satisfied);
    monitor.cancel();
}

TEST(PathMonitor, FakeDeliversOnTheQueueUntilCancelled) {
    platform::SerialQueue queue("test.path");
    platform::FakePathMonitor monitor;
    std::atomic<int> satisfied = 0;
    monitor.setHandler([&](platform::PathStatus s) { satisfied += s == platform::PathStatus::satisfied; });
    monitor.report(platform::PathStatus::satisfied); // not started: nothing
    monitor.start(queue);
    monitor.report(platform::PathStatus::satisfied);
    ASSERT_TRUE(waitFor([&] { return satisfied.load() == 1; }));
    monitor.cancel();
    monitor.report(platform::PathStatus::satisfied);
    // Running an empty block synchronously drains earlier work on the queue, so a report wrongly
    // delivered after cancel would be counted before the check.
    queue.sync([] {});
    EXPECT_EQ(satisfied.load(), 1);
}

} // namespace
