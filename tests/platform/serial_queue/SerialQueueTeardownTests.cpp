// A queue releases its thread, its descriptors and the work it never ran whichever thread destroys
// it, its own included, and without waiting on itself.
#include "platform/loop/SerialQueue.hpp"

#include "tests/support/Teardown.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

using namespace platform;
using namespace std::chrono_literals;
using qvtest::eventually;
using qvtest::openDescriptors;

namespace {

// Each case destroys a fresh queue from a different place while work holding a pending token is
// still queued behind it.
struct Case {
    const char* name;
    // Destroys the queue; `pending` goes to work queued behind whatever destroys it.
    std::function<void(SerialQueue*, std::shared_ptr<int> pending)> destroy;
};

// Work that waits until the rest of a case is queued behind it.
std::function<void()> afterGate(std::shared_ptr<std::atomic<bool>> gate, std::function<void()> fn) {
    // Spins on the queue's own thread, holding it there until the test has queued everything that
    // is meant to wait behind this work.
    return [gate, fn] {
        while (!gate->load()) std::this_thread::yield();
        fn();
    };
}

} // namespace

TEST(SerialQueueTeardown, EveryThreadReleasesDescriptorsAndDroppedWork) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    const Case cases[] = {
        {"the owner's thread",
         [](SerialQueue* q, std::shared_ptr<int> pending) {
             // The sleep makes it likely that the second block is still queued when the queue is
             // deleted.
             q->async([pending] { std::this_thread::sleep_for(1ms); });
             q->async([pending] {});
             delete q;
         }},
        {"a third thread",
         [](SerialQueue* q, std::shared_ptr<int> pending) {
             q->async([pending] { std::this_thread::sleep_for(1ms); });
             q->async([pending] {});
             // join waits for the delete to return, so a teardown that waited on itself would hang
             // the test here.
             std::thread([q] { delete q; }).join();
         }},
        {"its own work",
         [](SerialQueue* q, std::shared_ptr<int> pending) {
             auto gate = std::make_shared<std::atomic<bool>>(false);
             // The delete runs as queued work, so the queue is destroyed from its own thread while
             // the next block still waits behind it.
             q->async(afterGate(gate, [q] { delete q; }));
             q->async([pending] {});
             *gate = true;
         }},
        {"its own delayed work, on a real clock",
         [](SerialQueue* q, std::shared_ptr<int> pending) {
             auto gate = std::make_shared<std::atomic<bool>>(false);
             q->asyncAfter(Seconds(0.001), afterGate(gate, [q] { delete q; }));
             q->async([pending] {});
             // A block due in 60 seconds never runs, so its token is freed only if teardown also
             // drops pending timed work.
             q->asyncAfter(Seconds(60), [pending] {});
             *gate = true;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = openDescriptors();
        std::vector<std::weak_ptr<int>> tokens;
        // 100 queues per case make a leak of one descriptor or one block per queue stand out
        // clearly.
        for (int i = 0; i < 100; ++i) {
            auto pending = std::make_shared<int>(i);
            tokens.push_back(pending);
            c.destroy(new SerialQueue("com.example.teardown"), std::move(pending));
        }
        // Polls because a queue destroyed from its own thread may finish releasing its resources
        // after destroy has returned.
        EXPECT_TRUE(eventually([&] { return openDescriptors() <= before; }))
            << "descriptors before " << before << ", after " << openDescriptors();
        EXPECT_TRUE(eventually([&] {
            // A token expires only once every copy of its pending pointer held by queued work has
            // been destroyed.
            return std::ranges::all_of(tokens, [](const auto& t) { return t.expired(); });
        })) << "work that never ran is still held";
    }
}
