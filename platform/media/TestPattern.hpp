#pragma once
// A moving test picture for video paths without a camera or desktop: colour bars along the top,
// a textured block that moves every frame in the middle, and the frame number written as 16 large
// luma blocks along the bottom, big enough to survive lossy compression and be read back.
// I420, BT.601 limited range. The synthetic camera and the video tests share it.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace platform {

class TestPattern {
public:
    static constexpr int kCounterBits = 16;
    static constexpr int kBarCount = 8;

    // Even sides of at least 64 x 64.
    TestPattern(int width, int height);
    int width() const { return width_; }
    int height() const { return height_; }

    struct I420 {
        std::vector<std::uint8_t> y, u, v; // strides width and width / 2
    };
    void render(std::uint32_t frameIndex, I420& out) const;
    I420 render(std::uint32_t frameIndex) const {
        I420 f;
        render(frameIndex, f);
        return f;
    }

    // Reads the frame number back from a luma plane; nothing when a block is too grey to tell.
    std::optional<std::uint32_t> readCounter(const std::uint8_t* luma, int stride) const;

    // The bars' colours (opaque) and the centre of bar i, in pixels.
    struct Rgb {
        std::uint8_t r, g, b;
    };
    static std::array<Rgb, kBarCount> barColours();
    struct PixelPoint {
        int x, y;
    };
    PixelPoint barCentre(int i) const;

    // BT.601 limited-range conversion used to draw the bars.
    static void rgbToYuv(int r, int g, int b, std::uint8_t& y, std::uint8_t& u, std::uint8_t& v);

private:
    int width_, height_;
    int barsHeight_, counterTop_, counterHeight_;
};

} // namespace platform
