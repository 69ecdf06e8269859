#pragma once
// A bitmap of RGBA pixels kept as a Cairo ARGB32 (premultiplied) surface, so that drawing it and
// drawing into it need no copy. Pixel access converts to straight RGBA.
#include "platform/foundation/Expected.hpp"
#include "platform/graphics/Color.hpp"
#include "platform/graphics/Geometry.hpp"

#include <cstdint>
#include <memory>
#include <string>

typedef struct _cairo_surface cairo_surface_t;

namespace platform {

struct Rgba8 {
    std::uint8_t r = 0, g = 0, b = 0, a = 0;
    friend bool operator==(const Rgba8&, const Rgba8&) = default;
};

class Image {
public:
    // Largest accepted side and pixel count (an image from outside must not exhaust memory).
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = 40'000'000;

    Image() = default;
    // A transparent image of pixelWidth x pixelHeight pixels; scale = pixels per point.
    static Image create(int pixelWidth, int pixelHeight, double scale = 1.0);
    static platform::expected<Image, std::string> readPng(const std::string& path);
    static platform::expected<Image, std::string> decodePng(const std::uint8_t* data, std::size_t size);
    platform::expected<void, std::string> writePng(const std::string& path) const;

    bool isNull() const { return !surface_; }
    int pixelWidth() const;
    int pixelHeight() const;
    double scale() const { return scale_; }
    void setScale(double s) { scale_ = s; }
    // Size in points.
    Size size() const { return {pixelWidth() / scale_, pixelHeight() / scale_}; }

    Rgba8 pixel(int x, int y) const;
    void setPixel(int x, int y, Rgba8 p);
    // The pixel under a point (in points).
    Rgba8 pixelAt(Point p) const { return pixel(static_cast<int>(p.x * scale_), static_cast<int>(p.y * scale_)); }

    cairo_surface_t* surface() const { return surface_.get(); }

private:
    explicit Image(cairo_surface_t* s, double scale);
    std::shared_ptr<cairo_surface_t> surface_;
    double scale_ = 1.0;
};

} // namespace platform
