#pragma once
// Colours as straight (not premultiplied) RGBA components in 0..1.
#include <cstdint>
#include <string_view>

namespace platform {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Color&, const Color&) = default;

    static Color rgba(double r, double g, double b, double a = 1.0) { return {r, g, b, a}; }
    static Color white(double level, double alpha = 1.0) { return {level, level, level, alpha}; }
    static Color clear() { return {0, 0, 0, 0}; }
    static Color black() { return {0, 0, 0, 1}; }
    static Color whiteColor() { return {1, 1, 1, 1}; }
    // "#rrggbb": '#' trimmed from both ends, the leading hexadecimal digits read as one number (none
    // gives black), red/green/blue from bits 16-23/8-15/0-7, higher bits ignored, always opaque.
    static Color fromHex(std::string_view text);

    Color withAlpha(double alpha) const { return {r, g, b, alpha}; }
    bool isClear() const { return a <= 0; }
    // Linear mix in straight RGBA; t = 0 gives this colour, 1 gives o.
    Color mixed(const Color& o, double t) const {
        return {r + (o.r - r) * t, g + (o.g - g) * t, b + (o.b - b) * t, a + (o.a - a) * t};
    }
};

} // namespace platform
