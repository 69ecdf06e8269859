/*
 * Runs the benchmarks the command line selects through a reporter that passes every call on to the
 * display reporter. Along the way it counts the per-iteration runs and gathers a failure for each
 * error or empty measurement, and these two results decide the exit status. A static
 * PrivateFolders object sets the XDG variables and the session bus address before any benchmark
 * starts. It keeps them set until the process exits, when its folder is removed.
 */
#include "bench/support/BenchRun.hpp"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

namespace qvbench {

namespace {

// Passes everything on to the display reporter and remembers which runs measured nothing.
class CheckingReporter : public benchmark::BenchmarkReporter {
public:
    explicit CheckingReporter(benchmark::BenchmarkReporter& display) : display_(display) {}

    bool ReportContext(const Context& context) override { return display_.ReportContext(context); }
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            // Only per-iteration runs are counted and checked; aggregate rows such as means are
            // skipped so that no run counts twice.
            if (r.run_type != Run::RT_Iteration) continue;
            ++runs_;
            if (r.error_occurred)
                failures_.push_back(r.benchmark_name() + ": " + r.error_message);
            else if (r.iterations <= 0 || !(r.real_accumulated_time > 0))
                failures_.push_back(r.benchmark_name() + ": no figure was measured");
        }
        // Every run, aggregates included, is forwarded unchanged after the check.
        display_.ReportRuns(runs);
    }
    void Finalize() override { display_.Finalize(); }

    int runs() const { return runs_; }
    const std::vector<std::string>& failures() const { return failures_; }

private:
    benchmark::BenchmarkReporter& display_;
    int runs_ = 0;
    std::vector<std::string> failures_;
};

// A fresh folder for the whole run, removed at its end.
class PrivateFolders {
public:
    PrivateFolders() {
        std::error_code ec;
        auto base = std::filesystem::temp_directory_path(ec);
        // If the system temporary directory cannot be found, /tmp is used instead.
        if (ec) base = "/tmp";
        std::string pattern = (base / "qv-bench-XXXXXX").string();
        // mkdtemp fills in the XXXXXX in place and creates the folder. If it fails, the process
        // exits with status 2 before any benchmark runs.
        if (::mkdtemp(pattern.data()) == nullptr) {
            std::perror("qv-bench: cannot make a private folder");
            std::exit(2);
        }
        root_ = pattern;
        // Each of the four variables points to its own subfolder, and setenv's third argument of 1
        // replaces any value already set.
        for (const auto& [variable, folder] : {std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_DATA_HOME", "data"},
                                               std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_STATE_HOME", "state"}}) {
            std::filesystem::create_directories(root_ / folder);
            ::setenv(variable, (root_ / folder).c_str(), 1);
        }
        // The user's Secret Service sits on the session bus: a bus that cannot be reached leaves
        // secrets to the private file under the data folder above.
        ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (root_ / "no-session-bus").string()).c_str(), 1);
    }
    ~PrivateFolders() {
        std::error_code ec;
        // The error_code overload is used so that a failed removal cannot throw during
        // destruction.
        std::filesystem::remove_all(root_, ec);
    }
    PrivateFolders(const PrivateFolders&) = delete;
    PrivateFolders& operator=(const PrivateFolders&) = delete;

private:
    std::filesystem::path root_;
};

} // namespace

int run(int argc, char** argv, benchmark::BenchmarkReporter* display) {
    // The folders are created on the first call, and any later call in the same process reuses
    // them.
    static PrivateFolders folders; // lives until exit: code run after run() may still use the folders
    benchmark::Initialize(&argc, argv);
    // Unrecognized arguments end the run with status 1 before any benchmark runs.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    std::unique_ptr<benchmark::BenchmarkReporter> console;
    if (display == nullptr) {
        console = std::make_unique<benchmark::ConsoleReporter>();
        display = console.get();
    }
    CheckingReporter checking(*display);
    benchmark::RunSpecifiedBenchmarks(&checking);
    benchmark::Shutdown();
    for (const auto& f : checking.failures()) std::fprintf(stderr, "benchmark failed: %s\n", f.c_str());
    if (checking.runs() == 0) std::fprintf(stderr, "benchmark failed: no benchmark ran\n");
    std::fflush(stdout);
    // The exit status is 0 only when at least one run was reported and none failed.
    return checking.failures().empty() && checking.runs() > 0 ? 0 : 1;
}

} // namespace qvbench
