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

// How an image is drawn: as its own colours, or as a template (its alpha as a shape filled with
// the tint colour of the view showing it). Automatic leaves it to the view: original, except for
// images in system buttons.
enum class ImageRenderingMode { automatic, alwaysOriginal, alwaysTemplate };

class Image {
public:
    // Largest accepted side and pixel count (an image from outside must not exhaust memory).
    static constexpr int kMaxSide = 16384;
    static constexpr std::int64_t kMaxPixels = 40'000'000;

    Image() = default;
    // A transparent image of pixelWidth x pixelHeight pixels; scale = pixels per point.
    static Image create(int pixelWidth, int pixelHeight, double scale = 1.0);
    // Draws into pixels owned elsewhere (a window's own buffer, 32-bit native-endian xRGB or ARGB,
    // `stride` bytes a row), which must outlive the image. Null for a bad size.
    static Image wrapping(std::uint8_t* pixels, int pixelWidth, int pixelHeight, int stride, double scale = 1.0);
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

    ImageRenderingMode renderingMode() const { return renderingMode_; }
    // The same pixels (shared, not copied) with another rendering mode.
    Image withRenderingMode(ImageRenderingMode mode) const {
        Image copy = *this;
        copy.renderingMode_ = mode;
        return copy;
    }

    // An image from the resource folder: "name" finds name@2x.png (scale 2), then name.png
    // (scale 1); a name with an extension is taken as it stands. Names are paths below the folder;
    // absolute ones and ones with "..", and images that are absent or undecodable, give an empty
    // image, logged once per name. Loaded images are kept, so asking again costs nothing.
    static Image named(const std::string& name);
    // The resource folder: QV_RESOURCE_DIR when set, else share/quorvellan next to the directory
    // of the executable (<exe dir>/../share/quorvellan). Setting it forgets what was loaded.
    static void setResourceDirectory(std::string path);
    static std::string resourceDirectory();

private:
    explicit Image(cairo_surface_t* s, double scale);
    std::shared_ptr<cairo_surface_t> surface_;
    double scale_ = 1.0;
    ImageRenderingMode renderingMode_ = ImageRenderingMode::automatic;
};

} // namespace platform
