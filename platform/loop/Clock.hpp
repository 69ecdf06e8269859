#pragma once
// The three time bases of the app, behind one interface so that tests can drive time by hand:
//  - wall clock: microseconds since 1970 (media and touch timestamps),
//  - uptime: monotonic seconds (health rules, watchdogs, timers of the main loop),
//  - media time: monotonic seconds (gesture and flush timing).
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

namespace platform {

using Seconds = std::chrono::duration<double>;

class Clock {
public:
    virtual ~Clock() = default;
    virtual std::int64_t wallMicros() const = 0;
    virtual double uptime() const = 0;
    virtual double mediaTime() const = 0;
    virtual bool isVirtual() const { return false; }
};

class SystemClock final : public Clock {
public:
    std::int64_t wallMicros() const override;
    double uptime() const override;
    double mediaTime() const override;
};

// Time that only moves when told to. Uptime and media time move together; the wall clock moves by
// the same amount from its own start.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double startUptime = 1000.0, std::int64_t startWallMicros = 1'800'000'000'000'000);
    std::int64_t wallMicros() const override;
    double uptime() const override;
    double mediaTime() const override { return uptime(); }
    bool isVirtual() const override { return true; }

    void setUptime(double t);
    void advance(Seconds d) { setUptime(uptime() + d.count()); }

private:
    mutable std::mutex mutex_;
    double startUptime_;
    double uptime_;
    std::int64_t startWall_;
};

} // namespace platform
