#pragma once
// Ctrl-C (SIGINT) and a polite kill (SIGTERM) while the program runs: the first one asks the run to
// end between frames, so teardown runs as on a normal exit. Should main be stuck where it cannot see
// the request (inside a call that waits on the display, say), a watcher ends the process once the
// grace period has passed, with the status an orderly stop gives (0).
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace quorvellan::program {

class StopSignals {
public:
    static constexpr std::chrono::milliseconds kDefaultGrace{1500};

    explicit StopSignals(std::chrono::milliseconds grace = kDefaultGrace);
    // Puts the previous handlers back; the watcher stops without ending anything.
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A stop was asked for since this was made.
    static bool requested();

private:
    void watch();

    std::chrono::milliseconds grace_;
    void (*previousInt_)(int) = nullptr;
    void (*previousTerm_)(int) = nullptr;
    std::mutex mutex_;
    std::condition_variable finishedChanged_;
    bool finished_ = false;
    std::thread watcher_;
};

} // namespace quorvellan::program
