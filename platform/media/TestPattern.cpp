/*
 * Draws a synthetic I420 frame and reads its frame counter back. The constructor fixes the layout
 * once: the bar band height and the counter band's position and size, all even. render then paints
 * bars, a ramp background, a moving checkered block and the 16-bit counter. readCounter samples
 * the same block centres that render painted.
 */
#include "platform/media/TestPattern.hpp"

#include <algorithm>
#include <cmath>

namespace platform {

namespace {
constexpr std::uint8_t kLumaOne = 235, kLumaZero = 16;
}

// Sides are rounded down to even and raised to at least 64: width 1281 gives 1280, and width 30
// gives 64.
TestPattern::TestPattern(int width, int height)
    : width_(std::max(64, width & ~1)), height_(std::max(64, height & ~1)) {
    // For height 720 the bars take 240 rows, the counter is 120 & ~15 = 112 rows high and its top
    // is at row 608. At height 64 the counter height falls back to 16 and its top is at row 48.
    barsHeight_ = (height_ / 3) & ~1;
    counterHeight_ = std::max(16, (height_ / 6) & ~15);
    counterTop_ = (height_ - counterHeight_) & ~1;
}

// Black (0,0,0) gives Y 16, U 128, V 128. Results are clamped to 16..235 for luma and 16..240 for
// chroma.
void TestPattern::rgbToYuv(int r, int g, int b, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v) {
    const double yy = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255.0;
    const double uu = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255.0;
    const double vv = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255.0;
    y = std::uint8_t(std::clamp(std::lround(yy), 16L, 235L));
    u = std::uint8_t(std::clamp(std::lround(uu), 16L, 240L));
    v = std::uint8_t(std::clamp(std::lround(vv), 16L, 240L));
}

std::array<TestPattern::Rgb, TestPattern::kBarCount> TestPattern::barColours() {
    return {{{235, 235, 235}, {235, 235, 16}, {16, 235, 235}, {16, 235, 16},
             {235, 16, 235}, {235, 16, 16}, {16, 16, 235}, {40, 40, 40}}};
}

TestPattern::PixelPoint TestPattern::barCentre(int i) const {
    const int barWidth = width_ / kBarCount;
    return {barWidth * i + barWidth / 2, barsHeight_ / 2};
}

void TestPattern::render(std::uint32_t frameIndex, I420& out) const {
    const int w = width_, h = height_, cw = w / 2, ch = h / 2;
    out.y.assign(std::size_t(w) * h, 0);
    out.u.assign(std::size_t(cw) * ch, 128);
    out.v.assign(std::size_t(cw) * ch, 128);
    // fill writes chroma rows y0/2..y1/2 and columns x0/2..x1/2, so it is exact only for even
    // coordinates; that is why positions here are masked with & ~1.
    auto fill = [&](int x0, int y0, int x1, int y1, std::uint8_t Y, std::uint8_t U, std::uint8_t V) {
        for (int y = y0; y < y1; ++y) std::fill(out.y.begin() + y * w + x0, out.y.begin() + y * w + x1, Y);
        for (int y = y0 / 2; y < y1 / 2; ++y) {
            std::fill(out.u.begin() + y * cw + x0 / 2, out.u.begin() + y * cw + x1 / 2, U);
            std::fill(out.v.begin() + y * cw + x0 / 2, out.v.begin() + y * cw + x1 / 2, V);
        }
    };
    // Background: a soft diagonal ramp, so the middle is not flat.
    for (int y = barsHeight_; y < counterTop_; ++y)
        for (int x = 0; x < w; ++x) out.y[std::size_t(y) * w + x] = std::uint8_t(40 + ((x + y) * 80) / (w + h));
    const auto bars = barColours();
    const int barWidth = w / kBarCount;
    for (int i = 0; i < kBarCount; ++i) {
        std::uint8_t Y, U, V;
        rgbToYuv(bars[i].r, bars[i].g, bars[i].b, Y, U, V);
        // The last bar runs to the right edge, so the remainder of w / kBarCount is painted too.
        fill(i * barWidth, 0, i == kBarCount - 1 ? w : (i + 1) * barWidth, barsHeight_, Y, U, V);
    }
    // A textured block sweeping left to right, 6 px per frame.
    const int box = std::max(16, (counterTop_ - barsHeight_) / 2) & ~1;
    const int travel = std::max(2, w - box);
    // For 1280x720 the box is 184, travel is 1096, and frame 200 puts the block at 1200 % 1096 =
    // 104; the modulo wraps the block back to the left.
    const int bx = int((frameIndex * 6u) % std::uint32_t(travel)) & ~1;
    const int by = (barsHeight_ + (counterTop_ - barsHeight_ - box) / 2) & ~1;
    for (int y = 0; y < box; ++y)
        for (int x = 0; x < box; ++x)
            out.y[std::size_t(by + y) * w + bx + x] = std::uint8_t(((x / 8 + y / 8) & 1) ? 200 : 90);
    fill(bx, by, bx + box, by + 2, 81, 90, 240); // a red edge on top for chroma movement
    // The counter: 16 blocks, most significant bit first.
    const int blockWidth = w / kCounterBits;
    for (int b = 0; b < kCounterBits; ++b) {
        // Only the low 16 bits of frameIndex are drawn, so frame 65536 shows the same blocks as
        // frame 0.
        const bool one = (frameIndex >> (kCounterBits - 1 - b)) & 1u;
        fill(b * blockWidth, counterTop_, (b + 1) * blockWidth, counterTop_ + counterHeight_, one ? kLumaOne : kLumaZero,
             128, 128);
    }
}

// Averages a 7x7 patch at each block centre; the plane must be at least the pattern's size. A mean
// of 170 or more reads as 1 and 80 or less as 0. A mean in between, such as 120, fails the whole
// read.
std::optional<std::uint32_t> TestPattern::readCounter(const std::uint8_t* luma, int stride) const {
    const int blockWidth = width_ / kCounterBits;
    std::uint32_t value = 0;
    for (int b = 0; b < kCounterBits; ++b) {
        const int cx = b * blockWidth + blockWidth / 2, cy = counterTop_ + counterHeight_ / 2;
        int sum = 0, count = 0;
        for (int y = cy - 3; y <= cy + 3; ++y)
            for (int x = cx - 3; x <= cx + 3; ++x, ++count) sum += luma[std::size_t(y) * stride + x];
        const int mean = sum / count;
        if (mean > 80 && mean < 170) return std::nullopt;
        value = (value << 1) | (mean >= 170 ? 1u : 0u);
    }
    return value;
}

} // namespace platform
