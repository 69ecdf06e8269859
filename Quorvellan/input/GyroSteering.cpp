/*
 * Turns motion samples into a smoothed steering value. sample classifies the hold as flat or
 * upright with hysteresis and re-references the attitude on the first sample or on a change of
 * hold. It then takes the rotation since the reference, turns its twist about z into a target with
 * target, and eases smoothed_ towards it. recenter and reset replace or clear that shared state.
 */
#include "Quorvellan/input/GyroSteering.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

SteeringQuaternion SteeringQuaternion::multiplied(const SteeringQuaternion& o) const {
    const auto [w1, x1, y1, z1] = *this;
    const auto [w2, x2, y2, z2] = o;
    return {w1 * w2 - x1 * x2 - y1 * y2 - z1 * z2, x1 * w2 + w1 * x2 + z1 * y2 - y1 * z2,
            y1 * w2 - z1 * x2 + w1 * y2 + x1 * z2, z1 * w2 + y1 * x2 - x1 * y2 + w1 * z2};
}

SteeringQuaternion SteeringQuaternion::normalized() const {
    const double n = std::sqrt(w * w + x * x + y * y + z * z);
    // The negated test also sends a NaN length to the identity.
    if (!(n > 1e-6)) return identity();
    return {w / n, x / n, y / n, z / n};
}

GyroPosture nextGyroPosture(std::optional<GyroPosture> before, double g) {
    // Hysteresis: the first reading splits at 0.6, flat stays flat down to 0.52, and upright turns
    // flat only above 0.68. A reading of 0.6 therefore keeps whichever hold came before.
    if (!before) return g < 0.6 ? GyroPosture::upright : GyroPosture::flat;
    if (*before == GyroPosture::flat) return g < 0.52 ? GyroPosture::upright : GyroPosture::flat;
    return g > 0.68 ? GyroPosture::flat : GyroPosture::upright;
}

double GyroSteering::target(const SteeringQuaternion& relative) {
    auto rel = relative.normalized();
    double w = rel.w, z = rel.z;
    // q and −q are the same rotation; making w ≥ 0 takes the shorter angle.
    if (w < 0) w = -w, z = -z;
    if (!(std::hypot(w, z) > 1e-6)) return 0;
    // The twist is 2·atan2(z, w), negated and scaled so 0.78 rad is full lock: −0.39 rad gives
    // 0.5. Values under 0.02 snap to 0.
    double t = std::clamp(-2 * std::atan2(z, w) / 0.78, -1.0, 1.0);
    if (std::abs(t) < 0.02) t = 0;
    return t;
}

GyroSteering::Step GyroSteering::sample(const platform::MotionSample& s) {
    const auto q = SteeringQuaternion::from(s.attitude).normalized();
    const auto posture = nextGyroPosture(posture_, std::abs(s.gravity[2]));
    if (!posture_ || posture != *posture_) {
        posture_ = posture;
        reference_ = q;
        return {Step::Kind::recentred, 0};
    }
    if (!reference_) {
        reference_ = q;
        return {};
    }
    // For a unit quaternion the conjugate is the inverse, so this is the rotation from the
    // reference to now.
    const auto rel = q.multiplied(reference_->normalized().conjugate());
    auto n = rel.normalized();
    if (n.w < 0) n = {-n.w, -n.x, -n.y, -n.z};
    if (!(std::hypot(n.w, n.z) > 1e-6)) return {};
    const double t = target(n);
    // Larger gaps move faster: alpha = 0.22 + half the gap, kept in 0.24...0.46. From 0 towards
    // 0.5, alpha is 0.46 and smoothed becomes 0.23.
    const double alpha = std::clamp(0.22 + 0.5 * std::abs(t - smoothed_), 0.24, 0.46);
    smoothed_ += (t - smoothed_) * alpha;
    return {Step::Kind::steer, smoothed_};
}

void GyroSteering::recenter(const std::optional<platform::MotionSample>& s) {
    if (s) {
        reference_ = SteeringQuaternion::from(s->attitude).normalized();
        // The posture is updated too, so the next sample sees no change and does not re-reference
        // again.
        posture_ = nextGyroPosture(posture_, std::abs(s->gravity[2]));
    } else {
        reference_.reset();
    }
    smoothed_ = 0;
}

void GyroSteering::reset() {
    reference_.reset();
    posture_.reset();
    smoothed_ = 0;
}

} // namespace quorvellan
