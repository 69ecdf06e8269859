/*
 * Turns SIGINT and SIGTERM into a flag the run loops poll. A watcher thread waits for a signal or
 * teardown to post the semaphore, then gives the destructor the grace period to mark the run
 * finished. Failing that, it writes a message and ends the process with status 0.
 */
#include "Quorvellan/program/StopSignals.hpp"

#include <semaphore.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace quorvellan::program {

namespace {

std::atomic<bool> stopAsked{false};
// Posted by the handler (sem_post may be called from a signal handler) and by teardown.
sem_t stopPosted;

extern "C" void askToStop(int) {
    stopAsked.store(true);
    sem_post(&stopPosted);
}

} // namespace

StopSignals::StopSignals(std::chrono::milliseconds grace) : grace_(grace) {
    stopAsked.store(false);
    // The semaphore and the watcher are set up before the handlers are installed, so an early
    // signal already has something to post to.
    sem_init(&stopPosted, 0, 0);
    watcher_ = std::thread([this] { watch(); });
    previousInt_ = std::signal(SIGINT, askToStop);
    previousTerm_ = std::signal(SIGTERM, askToStop);
}

StopSignals::~StopSignals() {
    std::signal(SIGINT, previousInt_);
    std::signal(SIGTERM, previousTerm_);
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    finishedChanged_.notify_all();
    // This post wakes the watcher when no signal came. Since finished_ is already set, it returns
    // without exiting.
    sem_post(&stopPosted);
    watcher_.join();
    sem_destroy(&stopPosted);
}

bool StopSignals::requested() { return stopAsked.load(); }

void StopSignals::watch() {
    // Retries waits that a signal interrupted.
    while (sem_wait(&stopPosted) != 0 && errno == EINTR) {
    }
    std::unique_lock lock(mutex_);
    if (finishedChanged_.wait_for(lock, grace_, [this] { return finished_; })) return;
    static constexpr char kMessage[] = "quorvellan: the run did not end after a stop request; exiting now\n";
    [[maybe_unused]] auto written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    ::_exit(0);
}

} // namespace quorvellan::program
