#pragma once
// Device motion from the machine's own sensors through Linux IIO (convertible laptops, tablets):
// an accelerometer (in_accel_{x,y,z}_raw) and a gyroscope (in_anglvel_{x,y,z}_raw), found by
// scanning the IIO devices folder (normally /sys/bus/iio/devices; tests give a folder of their own)
// for those channel names. Values are (raw + offset) x scale, per axis or shared, in the IIO units
// (m/s² and rad/s); both are read 100 times a second on a worker queue and fused by MotionFusion,
// and the newest sample reaches the handler on the main loop at the interval asked.
//
// Without both sensors it is unavailable. A sensor that stops answering (the device went away, a
// value no longer reads) makes it unavailable for good: the updates stop and no handler is called
// again.
#include "platform/device/MotionSource.hpp"

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace platform {

class SerialQueue;

// One number of an IIO attribute file ("-1234\n", "0.000598550"); nothing for anything else.
std::optional<double> parseIioNumber(std::string_view text);

class IioMotionSource final : public MotionSource {
public:
    static constexpr double kPollInterval = 0.01; // 100 Hz

    // One three-axis channel: the raw value files and each axis's scale and offset.
    struct Channel {
        std::array<std::filesystem::path, 3> raw;
        std::array<double, 3> scale{1, 1, 1};
        std::array<double, 3> offset{0, 0, 0};
    };

    explicit IioMotionSource(std::filesystem::path devicesRoot = "/sys/bus/iio/devices");
    ~IioMotionSource() override;

    bool isDeviceMotionAvailable() const override;
    void startDeviceMotionUpdates(double interval, Handler handler) override;
    void stopDeviceMotionUpdates() override;
    bool isDeviceMotionActive() const override { return timer_ != nullptr; }
    std::optional<MotionSample> deviceMotion() const override { return current_; }

    // What the scan found (tests, logs).
    const std::optional<Channel>& accelerometer() const { return accel_; }
    const std::optional<Channel>& gyroscope() const { return gyro_; }
    // Waits until the worker has done what it was given (tests).
    void drain();

private:
    struct Poller;
    void deliver();

    std::optional<Channel> accel_, gyro_;
    bool failed_ = false;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<Poller> poller_;
    std::optional<MotionSample> current_;
    std::uint64_t delivered_ = 0;
    Handler handler_;
    TimerPtr timer_;
};

} // namespace platform
