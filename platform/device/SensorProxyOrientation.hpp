#pragma once
// The device's orientation from the accelerometer of iio-sensor-proxy ("net.hadess.SensorProxy" on
// the system bus): the accelerometer is claimed while the client lives and released at the end; its
// "AccelerometerOrientation" is followed through property changes, and a service that comes later,
// restarts or goes away is followed too. Without the service (or without a bus) the orientation is
// unknown and callers use the window's aspect.
//
// Runs its own GLib main context on a thread; reads are thread-safe; onChange runs on the main loop.
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace platform {

class SensorProxyOrientation {
public:
    // Raw device orientations: 0 unknown, 1 portrait, 2 upside down, 3 landscape left (left side
    // up), 4 landscape right (right side up).
    static int fromSensorText(std::string_view text);

    // `busAddress`: the bus to use (tests give a private one); none means the system bus.
    static std::shared_ptr<SensorProxyOrientation> start(std::optional<std::string> busAddress = std::nullopt);
    ~SensorProxyOrientation();
    SensorProxyOrientation(const SensorProxyOrientation&) = delete;
    SensorProxyOrientation& operator=(const SensorProxyOrientation&) = delete;

    int orientation() const { return orientation_.load(); }
    // True while the service is there and has an accelerometer.
    bool available() const { return available_.load(); }
    // Called on the main loop after the orientation changed. By default the change is posted to the
    // default notification center as kDidChangeNotification, which screens that follow the device
    // observe.
    void setOnChange(std::function<void()> handler);
    static constexpr const char* kDidChangeNotification = "UIDeviceOrientationDidChangeNotification";

    struct Impl;

private:
    SensorProxyOrientation() = default;
    std::atomic<int> orientation_{0};
    std::atomic<bool> available_{false};
    std::shared_ptr<Impl> impl_;
};

} // namespace platform
