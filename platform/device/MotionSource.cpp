/*
 * Holds the process's shared motion source, the quaternion math and the gyro and accelerometer
 * fusion, plus a scripted source for tests. MotionFusion::update adds a tilt correction from the
 * accelerometer to the gyro rate, integrates the result into its attitude and low-passes gravity.
 * ScriptedMotionSource runs a repeating main-loop timer that walks its script and hands each
 * sample to the handler.
 */
#include "platform/device/MotionSource.hpp"

#include <cmath>

namespace platform {

namespace {
std::shared_ptr<MotionSource>& sharedSource() {
    static std::shared_ptr<MotionSource> source;
    return source;
}
} // namespace

std::shared_ptr<MotionSource> MotionSource::shared() { return sharedSource(); }
void MotionSource::setShared(std::shared_ptr<MotionSource> source) { sharedSource() = std::move(source); }

MotionQuaternion MotionQuaternion::operator*(const MotionQuaternion& o) const {
    return {w * o.w - x * o.x - y * o.y - z * o.z, w * o.x + x * o.w + y * o.z - z * o.y,
            w * o.y - x * o.z + y * o.w + z * o.x, w * o.z + x * o.y - y * o.x + z * o.w};
}

MotionQuaternion MotionQuaternion::normalized() const {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    // A near-zero norm, or a NaN one (the negated test catches NaN), gives the identity instead of
    // dividing.
    if (!(n > 1e-6)) return {};
    return {w / n, x / n, y / n, z / n};
}

namespace {

Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// The world's "down" seen in the device frame for an attitude q (device to world).
Vector3 predictedGravity(const MotionQuaternion& q) {
    const MotionQuaternion down{0, 0, 0, -1};
    // Rotates world down (0,0,-1) into the device frame as q* ⊗ v ⊗ q.
    const auto v = q.conjugate() * down * q;
    return {v.x, v.y, v.z};
}

} // namespace

MotionSample MotionFusion::update(const Vector3& gyro, const Vector3& accel, double dt) {
    // A zero, negative or non-finite step leaves the estimate untouched and returns it unchanged.
    if (!(dt > 0) || !std::isfinite(dt)) return sample_;
    Vector3 rate = gyro;
    const double norm = std::sqrt(accel[0] * accel[0] + accel[1] * accel[1] + accel[2] * accel[2]);
    if (norm > 1e-6 && std::isfinite(norm)) {
        const Vector3 measured{-accel[0] / norm, -accel[1] / norm, -accel[2] / norm};
        // Turn the estimate so that its predicted gravity moves toward the measured one.
        const auto error = cross(measured, predictedGravity(sample_.attitude));
        for (int i = 0; i < 3; ++i) rate[std::size_t(i)] += tiltGain * error[std::size_t(i)];
        const Vector3 g{-accel[0] / kStandardGravity, -accel[1] / kStandardGravity, -accel[2] / kStandardGravity};
        // The first usable reading sets gravity outright. Later readings move it by
        // gravitySmoothing of the gap, e.g. a component at 0 heading to -1 moves to -0.15.
        if (!hasGravity_) sample_.gravity = g, hasGravity_ = true;
        else
            for (int i = 0; i < 3; ++i)
                sample_.gravity[std::size_t(i)] += (g[std::size_t(i)] - sample_.gravity[std::size_t(i)]) * gravitySmoothing;
    }
    // Small-angle rotation for rate×dt: a rate of (0,0,1) rad/s over 0.01 s gives (1,0,0,0.005)
    // before normalizing.
    const MotionQuaternion step{1, rate[0] * dt / 2, rate[1] * dt / 2, rate[2] * dt / 2};
    sample_.attitude = (sample_.attitude * step).normalized();
    return sample_;
}

void ScriptedMotionSource::startDeviceMotionUpdates(double interval, Handler handler, EndHandler) {
    stopDeviceMotionUpdates();
    handler_ = std::move(handler);
    timer_ = MainLoop::main().scheduleTimer(Seconds(interval), true, RunLoopMode::Common, [this](Timer&) {
        if (!script_.empty()) {
            current_ = script_.front();
            // The last sample is never popped, so it repeats once the script runs out.
            if (script_.size() > 1) script_.pop_front();
        }
        if (current_ && handler_) handler_(*current_);
    });
}

void ScriptedMotionSource::stopDeviceMotionUpdates() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    handler_ = nullptr;
}

} // namespace platform
