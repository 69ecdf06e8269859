#pragma once
// The three time bases of the app, behind one interface so that tests can drive time by hand:
//  - wall clock: microseconds since 1970 (media and touch timestamps),
//  - uptime: monotonic seconds (health rules, watchdogs, timers of the main loop),
//  - media time: monotonic seconds (gesture and flush timing).
// Uptime is also given as integer nanoseconds, for bounds that must hold to the nanosecond (audio ages).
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
    // Monotonic nanoseconds on the same base as uptime().
    virtual std::int64_t uptimeNanos() const = 0;
    virtual bool isVirtual() const { return false; }
};

class SystemClock final : public Clock {
public:
    std::int64_t wallMicros() const override;
    double uptime() const override;
    double mediaTime() const override;
    std::int64_t uptimeNanos() const override;
};

// Time that only moves when told to. Uptime and media time move together; the wall clock moves by
// the same amount from its own start. uptime() is exactly what was set (deadlines in seconds compare
// as before); uptimeNanos() follows it rounded to the nearest nanosecond, and advancing by whole
// nanoseconds keeps it exact.
class VirtualClock final : public Clock {
public:
    explicit VirtualClock(double startUptime = 1000.0, std::int64_t startWallMicros = 1'800'000'000'000'000);
    std::int64_t wallMicros() const override;
    double uptime() const override;
    double mediaTime() const override { return uptime(); }
    std::int64_t uptimeNanos() const override;
    bool isVirtual() const override { return true; }

    // Never moves backwards.
    void setUptime(double t);
    void setUptimeNanos(std::int64_t ns);
    void advance(Seconds d) { setUptime(uptime() + d.count()); }
    void advanceNanos(std::int64_t ns);

    static std::int64_t toNanos(double seconds);

private:
    mutable std::mutex mutex_;
    double startUptime_;
    double uptime_;
    std::int64_t nanos_;
    std::int64_t startWall_;
};

} // namespace platform
