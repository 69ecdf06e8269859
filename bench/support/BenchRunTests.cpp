/*
 * Tests qvbench::run against benchmarks registered while the tests run. In the first test each
 * case selects benchmarks with a filter and checks the exit status. The second test checks the
 * environment a benchmark saw during its run. measures records XDG_CONFIG_HOME while it runs, and
 * that value is read after run returns. Each test clears its registrations so that they cannot
 * leak into the other test.
 */
#include "bench/support/BenchRun.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string seenConfigHome;
// What the process was started with, before any run.
const std::string startConfigHome = std::getenv("XDG_CONFIG_HOME") ? std::getenv("XDG_CONFIG_HOME") : "";

void measures(benchmark::State& state) {
    if (const char* c = std::getenv("XDG_CONFIG_HOME")) seenConfigHome = c;
    for (auto _ : state) benchmark::DoNotOptimize(state.iterations());
}
void reportsAnError(benchmark::State& state) {
    for (auto _ : state) {
        state.SkipWithError("the test desktop did not connect");
        break;
    }
}
// An error before the loop leaves zero iterations, and that still counts as a failure.
void reportsAnErrorBeforeMeasuring(benchmark::State& state) { state.SkipWithError("no connection"); }

int runWithFilter(const std::string& filter) {
    // The minimum time is set to 0.001 to keep each run short. argc is 3 because the trailing null
    // is not an argument.
    std::string program = "bench", filterArg = "--benchmark_filter=" + filter, time = "--benchmark_min_time=0.001";
    std::vector<char*> argv{program.data(), filterArg.data(), time.data(), nullptr};
    return qvbench::run(3, argv.data());
}

TEST(BenchRun, AnErrorOrNothingMeasuredFailsTheRun) {
    benchmark::RegisterBenchmark("measures", measures);
    benchmark::RegisterBenchmark("reportsAnError", reportsAnError);
    benchmark::RegisterBenchmark("reportsAnErrorBeforeMeasuring", reportsAnErrorBeforeMeasuring);
    struct Case {
        const char* filter;
        int exit;
    } cases[] = {
        {"^measures$", 0},
        {"^reportsAnError$", 1},
        {"^reportsAnErrorBeforeMeasuring$", 1},
        {"^(measures|reportsAnError)$", 1}, // one broken benchmark among good ones
        {"^nothingMatches$", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(runWithFilter(c.filter), c.exit) << c.filter;
    benchmark::ClearRegisteredBenchmarks();
}

TEST(BenchRun, BenchmarksRunInPrivateFolders) {
    benchmark::RegisterBenchmark("measures", measures);
    ASSERT_EQ(runWithFilter("^measures$"), 0);
    benchmark::ClearRegisteredBenchmarks();
    ASSERT_FALSE(seenConfigHome.empty());
    // The run must have replaced the starting value with a folder under the private
    // qv-bench-XXXXXX root.
    EXPECT_NE(seenConfigHome, startConfigHome);
    EXPECT_NE(seenConfigHome.find("qv-bench-"), std::string::npos) << seenConfigHome;
    EXPECT_NE(std::string(std::getenv("DBUS_SESSION_BUS_ADDRESS")).find("no-session-bus"), std::string::npos);
}

} // namespace
