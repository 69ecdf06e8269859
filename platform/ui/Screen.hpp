/*
 * Holds the idiom and trait values, the orientation enum, and the orientation mask bit set with
 * operators to join and test it. It also holds the screen, whose bounds, scale and frame-rate cap
 * keep phone-sized defaults until configure replaces them.
 */
#pragma once
// The screen the window is on, the device's idiom, and interface orientation masks with the raw
// values the phone platform gives them.
#include "platform/graphics/Geometry.hpp"

#include <cstdint>

namespace platform {

enum class UserInterfaceIdiom { unspecified = -1, phone = 0, pad = 1 };

struct TraitCollection {
    UserInterfaceIdiom userInterfaceIdiom = UserInterfaceIdiom::phone;
    double displayScale = 2.0;
    // The defaulted comparison makes two collections equal only when both idiom and scale match.
    friend bool operator==(const TraitCollection&, const TraitCollection&) = default;
};

enum class InterfaceOrientation : int {
    unknown = 0,
    portrait = 1,
    portraitUpsideDown = 2,
    landscapeRight = 3,
    landscapeLeft = 4,
};

enum class InterfaceOrientationMask : std::uint32_t {
    // Each mask bit sits at the position given by the matching InterfaceOrientation value, so
    // portrait (1) is 1 << 1; contains depends on this match.
    portrait = 1u << 1,            // 2
    portraitUpsideDown = 1u << 2,  // 4
    landscapeRight = 1u << 3,      // 8
    landscapeLeft = 1u << 4,       // 16
    landscape = (1u << 3) | (1u << 4),                          // 24
    allButUpsideDown = (1u << 1) | (1u << 3) | (1u << 4),       // 26
    all = (1u << 1) | (1u << 2) | (1u << 3) | (1u << 4),        // 30
};

constexpr InterfaceOrientationMask operator|(InterfaceOrientationMask a, InterfaceOrientationMask b) {
    return InterfaceOrientationMask(std::uint32_t(a) | std::uint32_t(b));
}
constexpr InterfaceOrientationMask operator&(InterfaceOrientationMask a, InterfaceOrientationMask b) {
    return InterfaceOrientationMask(std::uint32_t(a) & std::uint32_t(b));
}
constexpr std::uint32_t rawValue(InterfaceOrientationMask m) { return std::uint32_t(m); }
constexpr bool contains(InterfaceOrientationMask mask, InterfaceOrientation o) {
    // unknown is excluded first, since no mask sets its bit 1 << 0. Example: contains(landscape,
    // landscapeLeft) tests 24 & (1 << 4) = 16, which is true.
    return o != InterfaceOrientation::unknown && (std::uint32_t(mask) & (1u << int(o))) != 0;
}

class Screen {
public:
    static Screen& main();
    Rect bounds() const { return bounds_; }
    double scale() const { return scale_; }
    int maximumFramesPerSecond() const { return maxFps_; }
    // Set by the window host (the offscreen host takes them from its settings).
    void configure(Size size, double scale, int maxFps);

private:
    // These values hold until configure runs: 390 x 844 bounds, narrower than tall, at scale 3 and
    // 60 frames per second.
    Rect bounds_{0, 0, 390, 844};
    double scale_ = 3.0;
    int maxFps_ = 60;
};

} // namespace platform
