#pragma once
// Device motion for steering: the attitude as a unit quaternion (w, x, y, z; z through the screen,
// the reference frame with an arbitrary x axis and a vertical z axis) and gravity in units of g in
// the device's frame, delivered on the main loop at the requested interval.
//
// MotionFusion turns raw gyroscope rates and accelerometer readings into that sample: the gyro is
// integrated into the quaternion and the accelerometer pulls the estimate's tilt toward the measured
// gravity, which is low-passed. The SDL back end (platform/host SdlMotionSource) feeds it from the
// host's or a game controller's sensors; ScriptedMotionSource replays samples for tests.
#include "platform/loop/MainLoop.hpp"

#include <array>
#include <deque>
#include <functional>
#include <memory>
#include <optional>

namespace platform {

struct MotionQuaternion {
    double w = 1, x = 0, y = 0, z = 0;
    // The Hamilton product this ⊗ o.
    MotionQuaternion operator*(const MotionQuaternion& o) const;
    MotionQuaternion conjugate() const { return {w, -x, -y, -z}; }
    MotionQuaternion normalized() const;
    friend bool operator==(const MotionQuaternion&, const MotionQuaternion&) = default;
};

using Vector3 = std::array<double, 3>;

struct MotionSample {
    MotionQuaternion attitude;
    Vector3 gravity{0, 0, -1};
};

class MotionSource {
public:
    using Handler = std::function<void(const MotionSample&)>;
    // Called once, on the main loop, when running updates end on their own (the sensor went away):
    // no sample follows and the updates are stopped. Never after stopDeviceMotionUpdates. Sources
    // that keep running whatever their sensors do (scripted, SDL) never call it.
    using EndHandler = std::function<void()>;
    virtual ~MotionSource() = default;
    virtual bool isDeviceMotionAvailable() const = 0;
    // Replaces a running handler; samples arrive on the main loop every `interval` seconds.
    virtual void startDeviceMotionUpdates(double interval, Handler handler, EndHandler ended = nullptr) = 0;
    virtual void stopDeviceMotionUpdates() = 0;
    virtual bool isDeviceMotionActive() const = 0;
    virtual std::optional<MotionSample> deviceMotion() const = 0;

    // The device's motion for views made without one (the program sets it; nullptr: none).
    static std::shared_ptr<MotionSource> shared();
    static void setShared(std::shared_ptr<MotionSource> source);
};

class MotionFusion {
public:
    static constexpr double kStandardGravity = 9.80665;
    double tiltGain = 2.0;          // rad/s of correction per unit of tilt error
    double gravitySmoothing = 0.15; // low-pass factor per update

    // gyro: rad/s about the device axes; accel: m/s², reading +g away from the earth at rest.
    MotionSample update(const Vector3& gyro, const Vector3& accel, double dt);
    const MotionSample& sample() const { return sample_; }
    void reset() { sample_ = {}, hasGravity_ = false; }

private:
    MotionSample sample_;
    bool hasGravity_ = false;
};

// Replays scripted samples, one per interval of the main loop's clock; when the script runs out the
// last sample repeats (a device held still). Unavailable when told so.
class ScriptedMotionSource final : public MotionSource {
public:
    bool available = true;
    void push(MotionSample s) { script_.push_back(s); }
    void hold(MotionSample s) { script_.clear(), script_.push_back(s); }

    bool isDeviceMotionAvailable() const override { return available; }
    void startDeviceMotionUpdates(double interval, Handler handler, EndHandler ended = nullptr) override;
    void stopDeviceMotionUpdates() override;
    bool isDeviceMotionActive() const override { return timer_ != nullptr; }
    std::optional<MotionSample> deviceMotion() const override { return current_; }

private:
    std::deque<MotionSample> script_;
    std::optional<MotionSample> current_;
    Handler handler_;
    TimerPtr timer_;
};

} // namespace platform
