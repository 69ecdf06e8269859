/*
 * Implements the real clock on system_clock and CLOCK_MONOTONIC, and a virtual clock whose seconds
 * and nanoseconds only move forward under one mutex. Each virtual setter moves its own field and
 * lifts the other to at least the matching value, so neither view ever goes back when the two
 * disagree by rounding.
 */
#include "platform/loop/Clock.hpp"

#include <algorithm>
#include <cmath>
#include <time.h>

namespace platform {

std::int64_t SystemClock::wallMicros() const {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

double SystemClock::uptime() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

double SystemClock::mediaTime() const { return uptime(); }

std::int64_t SystemClock::uptimeNanos() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

std::int64_t VirtualClock::toNanos(double seconds) { return std::llround(seconds * 1e9); }

VirtualClock::VirtualClock(double startUptime, std::int64_t startWallMicros)
    : startUptime_(startUptime), uptime_(startUptime), nanos_(toNanos(startUptime)), startWall_(startWallMicros) {}

std::int64_t VirtualClock::wallMicros() const {
    std::lock_guard lock(mutex_);
    // Wall time is the start wall plus the elapsed virtual seconds in microseconds, rounded half
    // up: with start uptime 1000.0 and uptime 1000.25, this adds 250000.
    return startWall_ + static_cast<std::int64_t>((uptime_ - startUptime_) * 1e6 + 0.5);
}

double VirtualClock::uptime() const {
    std::lock_guard lock(mutex_);
    return uptime_;
}

std::int64_t VirtualClock::uptimeNanos() const {
    std::lock_guard lock(mutex_);
    return nanos_;
}

void VirtualClock::setUptime(double t) {
    std::lock_guard lock(mutex_);
    // Equal or earlier times are ignored, so uptime never moves backwards.
    if (t <= uptime_) return;
    uptime_ = t;
    // The max keeps nanoseconds from dropping when t rounds to fewer nanoseconds than an earlier
    // setUptimeNanos or advanceNanos reached.
    nanos_ = std::max(nanos_, toNanos(t));
}

void VirtualClock::setUptimeNanos(std::int64_t ns) {
    std::lock_guard lock(mutex_);
    if (ns <= nanos_) return;
    nanos_ = ns;
    // The quotient may fall short of a seconds value set earlier through setUptime; the max keeps
    // uptime from going back.
    uptime_ = std::max(uptime_, static_cast<double>(ns) / 1e9);
}

void VirtualClock::advanceNanos(std::int64_t ns) {
    std::lock_guard lock(mutex_);
    // Zero and negative steps are ignored.
    if (ns <= 0) return;
    nanos_ += ns;
    uptime_ = std::max(uptime_, static_cast<double>(nanos_) / 1e9);
}

} // namespace platform
