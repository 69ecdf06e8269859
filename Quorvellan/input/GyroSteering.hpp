#pragma once
// Steering by turning the device about the axis through its screen: the rotation since a reference
// attitude becomes a value in -1...1 (full lock at 0.78 rad), smoothed. The reference is taken at
// the first sample, whenever the hold changes between flat and upright, and on re-centring.
#include "platform/device/MotionSource.hpp"

#include <optional>

namespace quorvellan {

struct SteeringQuaternion {
    double w = 1, x = 0, y = 0, z = 0;
    static SteeringQuaternion identity() { return {}; }
    SteeringQuaternion conjugate() const { return {w, -x, -y, -z}; }
    // The Hamilton product o ⊗ this.
    SteeringQuaternion multiplied(const SteeringQuaternion& o) const;
    // Unit length; the identity when the length is not above 1e-6.
    SteeringQuaternion normalized() const;
    static SteeringQuaternion from(const platform::MotionQuaternion& q) { return {q.w, q.x, q.y, q.z}; }
};

enum class GyroPosture { flat, upright };
GyroPosture nextGyroPosture(std::optional<GyroPosture> before, double absGravityZ);

class GyroSteering {
public:
    struct Step {
        enum class Kind { none, recentred, steer } kind = Kind::none;
        double value = 0;
    };
    // One sample: a posture change (or the first) re-references and asks for a report of 0; else
    // the smoothed steering.
    Step sample(const platform::MotionSample& s);
    // Re-centre on a sample (or, without one, forget the reference and keep the posture).
    void recenter(const std::optional<platform::MotionSample>& s);
    void reset();
    double smoothed() const { return smoothed_; }
    std::optional<GyroPosture> posture() const { return posture_; }
    static double target(const SteeringQuaternion& relative);

private:
    std::optional<SteeringQuaternion> reference_;
    std::optional<GyroPosture> posture_;
    double smoothed_ = 0;
};

} // namespace quorvellan
