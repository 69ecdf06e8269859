#pragma once
// Device motion from the machine's own sensors through Linux IIO (convertible laptops, tablets):
// an accelerometer (in_accel_{x,y,z}_raw) and a gyroscope (in_anglvel_{x,y,z}_raw), found by
// scanning the IIO devices folder (normally /sys/bus/iio/devices; tests give a folder of their own)
// for those channel names. Values are (raw + offset) x scale, per axis or shared, in the IIO units
// (m/s² and rad/s); both are read 100 times a second on a worker queue and fused by MotionFusion,
// and the newest sample reaches the handler on the main loop at the interval asked. Where a device
// offers buffered reads (scan elements, a buffer and a current trigger) and lets us enable them,
// its records are read from its device node (/dev/iio:deviceN) instead, the newest record per
// poll; a poll that finds no record since the last one reads sysfs (a record is one sample, never
// repeated: a buffer that stops sending is no rotation held for ever).
//
// Without both sensors it is unavailable. A read that fails (a driver that refuses raw reads while
// its buffer runs, a value that does not parse) loses that poll's sample and polling goes on. When a
// sensor's device goes away, or no sample has come for kSampleTimeout, it is unavailable for good:
// the updates stop, the end handler is called once and the sample handler no more.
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

// The storage of one scan element in a buffer record, from its "type" attribute
// ("le:s16/16>>0": little endian, signed, 16 bits stored in 16, no shift).
struct IioScanType {
    bool bigEndian = false;
    bool isSigned = true;
    int bits = 0;         // 1...64
    int storageBytes = 0; // 1, 2, 4 or 8
    int shift = 0;
    bool operator==(const IioScanType&) const = default;
};
std::optional<IioScanType> parseIioScanType(std::string_view text);
// The element's value in a record (data holds storageBytes bytes).
std::int64_t decodeIioElement(const IioScanType& type, const std::uint8_t* data);

class IioMotionSource final : public MotionSource {
public:
    static constexpr double kPollInterval = 0.01; // 100 Hz
    static constexpr double kSampleTimeout = 2.0;  // seconds without a sample that end the updates

    // One three-axis channel: the raw value files and each axis's scale and offset.
    struct Channel {
        std::string type; // "accel", "anglvel"
        std::filesystem::path device;
        std::array<std::filesystem::path, 3> raw;
        std::array<double, 3> scale{1, 1, 1};
        std::array<double, 3> offset{0, 0, 0};
        // Scan elements, a buffer and a current trigger are there (enabling may still be refused).
        bool bufferable = false;
    };

    explicit IioMotionSource(std::filesystem::path devicesRoot = "/sys/bus/iio/devices",
                             std::filesystem::path deviceNodes = "/dev");
    ~IioMotionSource() override;

    bool isDeviceMotionAvailable() const override;
    void startDeviceMotionUpdates(double interval, Handler handler, EndHandler ended = nullptr) override;
    void stopDeviceMotionUpdates() override;
    bool isDeviceMotionActive() const override { return timer_ != nullptr; }
    std::optional<MotionSample> deviceMotion() const override { return current_; }

    // What the scan found (tests, logs).
    const std::optional<Channel>& accelerometer() const { return accel_; }
    const std::optional<Channel>& gyroscope() const { return gyro_; }
    // Waits until the worker has done what it was given (tests).
    void drain();
    // How many sensors the running updates read through their buffer (tests, logs).
    int bufferedSensors() const;

private:
    struct Poller;
    void deliver();

    std::filesystem::path deviceNodes_;
    std::optional<Channel> accel_, gyro_;
    bool failed_ = false;
    std::unique_ptr<SerialQueue> queue_;
    std::shared_ptr<Poller> poller_;
    std::optional<MotionSample> current_;
    std::uint64_t delivered_ = 0;
    Handler handler_;
    EndHandler ended_;
    TimerPtr timer_;
};

} // namespace platform
