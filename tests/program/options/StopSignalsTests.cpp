#include "Quorvellan/program/StopSignals.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <csignal>

using quorvellan::program::StopSignals;

namespace {

TEST(StopSignals, AStopIsSeenAndTheHandlersGoBackAfterwards) {
    {
        StopSignals signals;
        EXPECT_FALSE(StopSignals::requested());
        std::raise(SIGINT);
        EXPECT_TRUE(StopSignals::requested());
    }
    // Gone without ending the process (the grace period has not passed), and SIGTERM's handler is
    // the one from before again.
    EXPECT_EQ(std::signal(SIGTERM, SIG_DFL), SIG_DFL);
}

// Main stuck where it never looks at the request: the process still ends, in time and with the
// status an orderly stop gives.
TEST(StopSignalsDeathTest, AStuckRunEndsWithinTwoSecondsOfAStop) {
    // The child is forked, not started again from the program's beginning: the time measured is the
    // stop's, not that of loading the test program (half a second and more in a sanitizer tree on a
    // busy machine). Death tests run before the others, so the process has no other thread yet.
    GTEST_FLAG_SET(death_test_style, "fast");
    for (int stopSignal : {SIGTERM, SIGINT}) {
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EXIT(
            {
                ::alarm(10); // a watcher that never acts fails the test instead of hanging it
                StopSignals signals;
                std::raise(stopSignal);
                for (;;) ::pause();
            },
            ::testing::ExitedWithCode(0), "did not end after a stop request");
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}

} // namespace
