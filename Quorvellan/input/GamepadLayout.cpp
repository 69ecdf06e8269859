/*
 * Computes the on-screen gamepad's geometry and its touch readings. The area and the switcher
 * strip come from the view size, and controllerLayoutFrames places every control for one of the
 * three modes. Sizes are mostly fractions of the area's width or of the band's height, clamped to
 * fixed point ranges. When the large-reach flag is set, band confines the controls to a bottom
 * strip of capped height. The d-pad, stick and trigger helpers are stateless and independent of
 * the layout.
 */
#include "Quorvellan/input/GamepadLayout.hpp"

#include <algorithm>
#include <cmath>

namespace quorvellan {

using platform::Rect;

namespace {

// Unlike std::clamp this has no lo ≤ hi precondition; if lo > hi it yields hi.
double clampd(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
// A square of side d centred on (cx, cy): square(100, 50, 40) gives {80, 30, 40, 40}.
Rect square(double cx, double cy, double d) { return {cx - d / 2, cy - d / 2, d, d}; }

// Places the four face buttons at distance g from the centre (u, v): y above, x left, b right and
// a below, each a square of the given side.
void diamond(ControllerFrames& f, double u, double v, double g, double side) {
    f.y = square(u, v - g, side);
    f.x = square(u - g, v, side);
    f.b = square(u + g, v, side);
    f.a = square(u, v + g, side);
}

// X, Y, W and H are the whole area; By and Bh are the vertical strip the controls are spread over.
struct Band {
    double X, Y, W, H, By, Bh;
};

// Without large reach the band is the whole area. With it, the band is the bottom min(H, limit) of
// the area: H = 900 and limit 360 give By = Y + 540 and Bh = 360.
Band band(Rect r, bool large, double limit) {
    Band b{r.x(), r.y(), r.width(), r.height(), r.y(), r.height()};
    if (large) {
        const double h = std::min(b.H, limit);
        b.By = b.Y + b.H - h;
        b.Bh = h;
    }
    return b;
}

} // namespace

// Only 0, 1 and 2 are accepted, and they are cast straight to the enum.
std::optional<ControllerLayoutMode> controllerLayoutModeFromRaw(int raw) {
    if (raw < 0 || raw > 2) return std::nullopt;
    return ControllerLayoutMode(raw);
}

// Height is clamped at zero: a 390 × 844 view gives {0, 0, 390, 806}.
Rect controllerArea(platform::Size v) { return {0, 0, v.width, std::max(v.height - 38, 0.0)}; }

Rect layoutSwitcherFrame(platform::Size v) {
    // The width is 36 % of the view clamped to 226...280 and centred: a 390-wide view gives 140.4
    // → 226 at x = 82. The top sits 34 pt above the bottom edge, inside the 38 pt strip.
    const double w = std::min(std::max(0.36 * v.width, 226.0), 280.0);
    return {(v.width - w) / 2, std::max(v.height - 34, 0.0), w, 24};
}

bool usesLargeReachLayout(bool tablet, platform::Size v) { return tablet && std::min(v.width, v.height) >= 600; }

// Stick, d-pad and wheel frames that a case does not assign stay nullopt.
ControllerFrames controllerLayoutFrames(ControllerLayoutMode mode, Rect area, bool L) {
    ControllerFrames f;
    switch (mode) {
    case ControllerLayoutMode::landscape: {
        const auto [X, Y, W, H, By, Bh] = band(area, L, 360);
        (void)Y;
        // Side margin: with large reach 5.2 % of W clamped to 48...72 (W = 1024 gives 53.25),
        // otherwise 8 % of W.
        const double s = L ? clampd(0.052 * W, 48, 72) : 0.08 * W;
        const double tw = clampd(0.205 * W, 126, 164), t = clampd(0.105 * Bh, 29, 38);
        f.leftTrigger = {X + s, By + 0.17 * Bh, tw, t};
        f.rightTrigger = {X + W - s - tw, By + 0.17 * Bh, tw, t};
        double u, g, side;
        // The fixed cluster's centre sits 59.4 + 27 in from the margin, so the b button's right
        // edge lands exactly at X + W − s, flush with the right trigger.
        if (L) u = X + W - s - 59.4 - 27, g = 59.4, side = 54;
        else {
            // k is min(18 % Bh, 6.7 % W), at least 46. The gap is 1.1 k below 60 and then 66 (=
            // 1.1 × 60), so it does not jump. W = 844 and Bh = 352 give k = 56.5, g = 62.2 and
            // side 56.5.
            const double k = std::max(std::min(0.18 * Bh, 0.067 * W), 46.0);
            g = k < 60 ? 1.1 * k : 66;
            side = std::min(k, 60.0);
            u = X + 0.84 * W;
        }
        const double v = By + 0.55 * Bh;
        diamond(f, u, v, g, side);
        const double bw = clampd(0.145 * W, 82, 116);
        f.leftBumper = {X + s, By + 0.03 * Bh, bw, t};
        f.rightBumper = {X + W - s - bw, By + 0.03 * Bh, bw, t};
        f.guide = {X + W / 2 - 28, By + 0.2 * Bh, 56, 26};
        const double m = clampd(0.04 * W, 30, 38);
        f.back = {X + W / 2 - m - 48, By + 0.07 * Bh, m, 14};
        f.start = {X + W / 2 + 48, By + 0.07 * Bh, m, 14};
        // Stick side k2; the d-pad is 1.35 times it, clamped to 118...148.
        const double k2 = clampd(std::min(0.32 * H, 0.125 * W), 68, 102);
        const double p = clampd(1.35 * k2, 118, 148);
        // With large reach the d-pad's left edge sits on the margin and each stick is q in from
        // the d-pad centre or from the face cluster centre; otherwise everything is placed at
        // fixed fractions of W.
        const double dx = L ? X + s + p / 2 : X + 0.17 * W;
        f.dpad = square(dx, By + 0.55 * Bh, p);
        const double q = clampd(0.11 * W, 140, 156);
        f.leftStick = square(L ? dx + q : X + 0.36 * W, By + 0.76 * Bh, k2);
        f.rightStick = square(L ? u - q : X + 0.64 * W, By + 0.76 * Bh, k2);
        break;
    }
    case ControllerLayoutMode::vertical: {
        const auto [X, Y, W, H, By, Bh] = band(area, L, 760);
        (void)Y;
        const double s = L ? clampd(0.065 * W, 40, 68) : 0.08 * W;
        const double tw = std::min(0.34 * W, 122.0), t = clampd(0.052 * Bh, 32, 40);
        f.leftTrigger = {X + s, By + 0.16 * Bh, tw, t};
        f.rightTrigger = {X + W - s - tw, By + 0.16 * Bh, tw, t};
        double u, g, side;
        if (L) u = X + W - s - 59.4 - 27, g = 59.4, side = 54;
        else {
            const double k = std::max(0.15 * W, 46.0);
            g = k < 60 ? 1.1 * k : 66;
            side = std::min(k, 60.0);
            u = X + 0.72 * W;
        }
        // The face cluster sits low, at 84 % of the band; the bumpers take the triggers' width.
        diamond(f, u, By + 0.84 * Bh, g, side);
        f.leftBumper = {X + s, By + 0.235 * Bh, tw, t};
        f.rightBumper = {X + W - s - tw, By + 0.235 * Bh, tw, t};
        f.guide = {X + W / 2 - 28, By + 0.12 * Bh, 56, 25};
        const double m = clampd(0.1 * W, 30, 38);
        f.back = {X + W / 2 - m - 32, By + 0.055 * Bh, m, 14};
        f.start = {X + W / 2 + 32, By + 0.055 * Bh, m, 14};
        const double k2 = clampd(std::min(0.14 * H, 0.27 * W), 72, 104);
        const double sy = By + 0.56 * Bh;
        f.leftStick = square(L ? X + s + k2 / 2 : X + 0.3 * W, sy, k2);
        f.rightStick = square(L ? X + W - s - k2 / 2 : X + 0.7 * W, sy, k2);
        const double p = clampd(1.18 * k2, 108, 136);
        f.dpad = square(L ? X + s + p / 2 : X + 0.25 * W, By + 0.83 * Bh, p);
        break;
    }
    case ControllerLayoutMode::gyro: {
        const auto [X, Y, W, H, By, Bh] = band(area, L, 360);
        (void)Y, (void)H;
        const double s = L ? clampd(0.052 * W, 48, 72) : 0.08 * W;
        double u, g, side;
        // The same flush-right rule as the other layouts: 53 + 25 puts the b button's edge at X +
        // W − s.
        if (L) u = X + W - s - 53 - 25, g = 53, side = 50;
        else {
            const double k = std::max(std::min(0.145 * Bh, 0.062 * W), 40.0);
            // The gap is 1.06 k, capped at 55.12 (= 1.06 × 52) once k reaches 52, so it stays
            // continuous.
            g = k < 52 ? 1.06 * k : 55.12;
            side = std::min(k, 52.0);
            u = X + 0.85 * W;
        }
        const double v = By + 0.29 * Bh;
        diamond(f, u, v, g, side);
        const double bw = clampd(0.145 * W, 82, 116), bh = clampd(0.105 * Bh, 29, 38);
        f.leftBumper = {X + s, By + 0.03 * Bh, bw, bh};
        // Both bumpers sit at the left margin, the right one stacked below the left.
        f.rightBumper = {X + s, By + 0.17 * Bh, bw, bh};
        f.guide = {X + W / 2 - 28, By + 0.19 * Bh, 56, 25};
        const double m = clampd(0.04 * W, 30, 38);
        f.back = {X + W / 2 - m - 48, By + 0.07 * Bh, m, 14};
        f.start = {X + W / 2 + 48, By + 0.07 * Bh, m, 14};
        // The pedals start at 57.5 % of the band or, if lower, below the face cluster's bottom
        // edge (v + g + side / 2) plus a gap of max(2 % Bh, 8).
        const double top = std::max(By + 0.575 * Bh, v + g + side / 2 + std::max(0.02 * Bh, 8.0));
        // The pedals run down to 4 % above the band's bottom; the height is never negative.
        const double pw = clampd(0.16 * W, 88, 128), ph = std::max(By + Bh - 0.04 * Bh - top, 0.0);
        f.leftTrigger = {X + s, top, pw, ph};
        f.rightTrigger = {X + W - s - pw, top, pw, ph};
        // The wheel is 232 pt wide when large reach is set and 28 % of W otherwise, centred,
        // spanning 30...86 % of the band.
        f.wheel = L ? Rect{X + W / 2 - 116, By + 0.3 * Bh, 232, 0.56 * Bh}
                    : Rect{X + W / 2 - 0.14 * W, By + 0.3 * Bh, 0.28 * W, 0.56 * Bh};
        break;
    }
    }
    return f;
}

// Inside radius 0.12 no direction is set. The dominant axis always counts, and on a tie that is
// horizontal. The other axis joins when it is at least 0.26 and at least 0.58 of the dominant one:
// (0.5, −0.35) gives right + up (0.7), while (0.5, −0.27) gives right only (0.54).
std::set<std::string> dpadDirections(double nx, double ny) {
    if (std::hypot(nx, ny) <= 0.12) return {};
    const std::string vertical = ny < 0 ? "dpad_up" : "dpad_down";
    const std::string horizontal = nx < 0 ? "dpad_left" : "dpad_right";
    const double ax = std::abs(nx), ay = std::abs(ny);
    if (ay <= ax) {
        std::set<std::string> s{horizontal};
        if (ay >= 0.26 && ay / (ax <= 0.001 ? 0.001 : ax) >= 0.58) s.insert(vertical);
        return s;
    }
    std::set<std::string> s{vertical};
    if (ax >= 0.26 && ax / (ay <= 0.001 ? 0.001 : ay) >= 0.58) s.insert(horizontal);
    return s;
}

// The travel radius is 34 % of the width, and a zero, negative or NaN width returns (0, 0). A
// longer drag is scaled back onto the rim: width 100 and drag (68, 0) give (1, 0). A drag of (10,
// −2) gives x 0.294 and y 0.059 → 0.
platform::Point stickVector(double dx, double dy, double width) {
    const double R = 0.34 * width;
    if (!(R > 0)) return {};
    const double D = std::hypot(dx, dy);
    if (D > R) dx *= R / D, dy *= R / D;
    double x = dx / R, y = -dy / R;
    if (std::abs(x) < 0.06) x = 0;
    if (std::abs(y) < 0.06) y = 0;
    return {x, y};
}

double triggerValue(platform::Point p, platform::Size size, bool racing) {
    // In racing mode the top reads 1 and y = height − 20 reads 0, so the bottom 20 pt clamp to 0:
    // height 220 and y 50 give 0.75. Otherwise the value runs 0...1 left to right. Divisors are
    // floored at 1.
    const double raw = racing ? 1 - p.y / std::max(size.height - 20, 1.0) : p.x / std::max(size.width, 1.0);
    return std::clamp(raw, 0.0, 1.0);
}

} // namespace quorvellan
