#include "platform/loop/Clock.hpp"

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

VirtualClock::VirtualClock(double startUptime, std::int64_t startWallMicros)
    : startUptime_(startUptime), uptime_(startUptime), startWall_(startWallMicros) {}

std::int64_t VirtualClock::wallMicros() const {
    std::lock_guard lock(mutex_);
    return startWall_ + static_cast<std::int64_t>((uptime_ - startUptime_) * 1e6 + 0.5);
}

double VirtualClock::uptime() const {
    std::lock_guard lock(mutex_);
    return uptime_;
}

void VirtualClock::setUptime(double t) {
    std::lock_guard lock(mutex_);
    if (t > uptime_) uptime_ = t;
}

} // namespace platform
