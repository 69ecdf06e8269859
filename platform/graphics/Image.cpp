/*
 * Holds images as shared ARGB32 Cairo surfaces. Images are created blank, wrapped around external
 * pixels, or decoded from PNG data whose size is checked before decoding. pixel and setPixel
 * convert between the surface's premultiplied words and straight Rgba8 values. Named images are
 * looked up in a resource folder and cached by name under one mutex, misses included, so each name
 * is read from disk at most once until the folder is changed.
 */
#include "platform/graphics/Image.hpp"

#include <cairo.h>

#include "platform/foundation/Log.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

namespace platform {

Image::Image(cairo_surface_t* s, double scale)
    : surface_(s, [](cairo_surface_t* p) { cairo_surface_destroy(p); }), scale_(scale) {}

Image Image::wrapping(std::uint8_t* pixels, int w, int h, int stride, double scale) {
    // The stride must hold at least four bytes per pixel, and the same side limits apply as for
    // created images.
    if (!pixels || w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || stride < w * 4) return {};
    auto* s = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, w, h, stride);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {};
    }
    return Image(s, scale);
}

Image Image::create(int w, int h, double scale) {
    // The product is taken in 64 bits so that two sides within kMaxSide cannot overflow int before
    // being compared with kMaxPixels.
    if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide || std::int64_t(w) * h > kMaxPixels) return {};
    auto* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return {};
    }
    return Image(s, scale);
}

namespace {
struct ReadCursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;
};
cairo_status_t readChunk(void* closure, unsigned char* out, unsigned int length) {
    auto* c = static_cast<ReadCursor*>(closure);
    // pos never exceeds size, so the subtraction cannot wrap; a request beyond the end of the
    // buffer is reported as a read error.
    if (c->size - c->pos < length) return CAIRO_STATUS_READ_ERROR;
    std::memcpy(out, c->data + c->pos, length);
    c->pos += length;
    return CAIRO_STATUS_SUCCESS;
}

// Checks the IHDR dimensions before Cairo allocates anything for them.
bool pngHeaderAcceptable(const std::uint8_t* d, std::size_t n) {
    static const std::uint8_t sig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // Needs the 8-byte PNG signature followed by the IHDR chunk, whose type sits at offset 12 and
    // whose big-endian width and height are at offsets 16 and 20, hence at least 24 bytes.
    if (n < 24 || std::memcmp(d, sig, 8) != 0 || std::memcmp(d + 12, "IHDR", 4) != 0) return false;
    auto be32 = [&](std::size_t o) {
        return (std::uint32_t(d[o]) << 24) | (std::uint32_t(d[o + 1]) << 16) | (std::uint32_t(d[o + 2]) << 8) | d[o + 3];
    };
    std::uint32_t w = be32(16), h = be32(20);
    return w > 0 && h > 0 && w <= Image::kMaxSide && h <= Image::kMaxSide &&
           std::int64_t(w) * std::int64_t(h) <= Image::kMaxPixels;
}

} // namespace

platform::expected<Image, std::string> Image::decodePng(const std::uint8_t* data, std::size_t size) {
    if (!pngHeaderAcceptable(data, size)) return platform::unexpected(std::string("not a PNG of acceptable size"));
    ReadCursor cursor{data, size};
    auto* s = cairo_image_surface_create_from_png_stream(readChunk, &cursor);
    if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(s);
        return platform::unexpected(std::string("PNG decode failed"));
    }
    // The decoded pixels are copied into a surface from create(), so the result is ARGB32 as pixel
    // and setPixel expect, whatever format Cairo decoded into, and it passes the same size limits.
    Image img = Image::create(cairo_image_surface_get_width(s), cairo_image_surface_get_height(s));
    if (img.isNull()) {
        cairo_surface_destroy(s);
        return platform::unexpected(std::string("PNG too large"));
    }
    auto* cr = cairo_create(img.surface());
    cairo_set_source_surface(cr, s, 0, 0);
    // SOURCE replaces the blank destination exactly, instead of blending onto it.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(s);
    return img;
}

platform::expected<Image, std::string> Image::readPng(const std::string& path) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return platform::unexpected("cannot open " + path);
    std::string bytes;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        bytes.append(buf, n);
        // Reading stops once the buffer passes 256 MiB, and whatever was read so far goes to
        // decodePng.
        if (bytes.size() > 256u * 1024 * 1024) break;
    }
    std::fclose(f);
    return decodePng(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

platform::expected<void, std::string> Image::writePng(const std::string& path) const {
    if (!surface_) return platform::unexpected(std::string("empty image"));
    // Pending drawing is flushed into the surface memory before Cairo encodes it.
    cairo_surface_flush(surface_.get());
    if (cairo_surface_write_to_png(surface_.get(), path.c_str()) != CAIRO_STATUS_SUCCESS)
        return platform::unexpected("cannot write " + path);
    return {};
}

int Image::pixelWidth() const { return surface_ ? cairo_image_surface_get_width(surface_.get()) : 0; }
int Image::pixelHeight() const { return surface_ ? cairo_image_surface_get_height(surface_.get()) : 0; }

Rgba8 Image::pixel(int x, int y) const {
    if (!surface_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return {};
    // Flushing makes earlier Cairo drawing visible in the raw memory read below.
    cairo_surface_flush(surface_.get());
    auto* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
    std::uint32_t v;
    std::memcpy(&v, row + 4 * x, 4);
    std::uint8_t a = v >> 24;
    if (a == 0) return {};
    // Undoes premultiplication with rounding: a = 128 and a stored 64 give (64·255 + 64) / 128 =
    // 128; the min clamps channels larger than alpha.
    auto un = [a](std::uint32_t c) { return static_cast<std::uint8_t>(std::min<std::uint32_t>(255, (c * 255 + a / 2) / a)); };
    return {un((v >> 16) & 0xff), un((v >> 8) & 0xff), un(v & 0xff), a};
}

void Image::setPixel(int x, int y, Rgba8 p) {
    if (!surface_ || x < 0 || y < 0 || x >= pixelWidth() || y >= pixelHeight()) return;
    cairo_surface_flush(surface_.get());
    auto* row = cairo_image_surface_get_data(surface_.get()) + y * cairo_image_surface_get_stride(surface_.get());
    // Premultiplies with rounding: red 255 at alpha 128 gives (255·128 + 127) / 255 = 128.
    auto pre = [&](std::uint8_t c) { return std::uint32_t((c * p.a + 127) / 255); };
    std::uint32_t v = (std::uint32_t(p.a) << 24) | (pre(p.r) << 16) | (pre(p.g) << 8) | pre(p.b);
    std::memcpy(row + 4 * x, &v, 4);
    // Tells Cairo the memory changed behind its back, so it drops anything cached from the old
    // pixels.
    cairo_surface_mark_dirty(surface_.get());
}

namespace {
struct NamedImages {
    std::mutex mutex;
    std::optional<std::string> directory;
    std::map<std::string, Image> loaded; // misses too, as empty images, so each is logged once
};
NamedImages& namedImages() {
    static NamedImages n;
    return n;
}

std::string defaultResourceDirectory() {
    if (const char* env = std::getenv("QV_RESOURCE_DIR"); env && *env) return env;
    std::error_code ec;
    // Without the environment variable, the folder is found relative to the running executable; if
    // the link cannot be read, a relative path is used.
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return "share/quorvellan";
    return (exe.parent_path().parent_path() / "share" / "quorvellan").lexically_normal().string();
}

// A name is a relative path that stays below the resource folder.
bool acceptableName(const std::string& name) {
    if (name.empty() || name.find('\0') != std::string::npos) return false;
    std::filesystem::path p(name);
    if (p.is_absolute() || p.has_root_name()) return false;
    // Any ".." component is refused, even one that would still end inside the folder.
    for (const auto& part : p)
        if (part == "..") return false;
    return true;
}
} // namespace

void Image::setResourceDirectory(std::string path) {
    auto& n = namedImages();
    std::lock_guard lock(n.mutex);
    n.directory = std::move(path);
    // Cached images and misses came from the old folder, so they are all forgotten.
    n.loaded.clear();
}

std::string Image::resourceDirectory() {
    auto& n = namedImages();
    std::lock_guard lock(n.mutex);
    if (!n.directory) n.directory = defaultResourceDirectory();
    return *n.directory;
}

Image Image::named(const std::string& name) {
    // The folder is read before the cache lock is taken, because resourceDirectory takes the same
    // lock itself.
    const std::string dir = resourceDirectory();
    auto& n = namedImages();
    {
        std::lock_guard lock(n.mutex);
        if (auto it = n.loaded.find(name); it != n.loaded.end()) return it->second;
    }
    Image found;
    std::string why = "not found";
    if (!acceptableName(name)) {
        why = "not a name below the resource folder";
    } else {
        std::filesystem::path base = std::filesystem::path(dir) / name;
        std::vector<std::pair<std::filesystem::path, double>> candidates;
        // Several candidates are tried in order and the first regular file wins; a file that
        // exists but fails to decode ends the search and is recorded as a miss.
        if (base.has_extension()) candidates.emplace_back(base, 1.0);
        else candidates = {{base.string() + "@2x.png", 2.0}, {base.string() + ".png", 1.0}};
        for (const auto& [path, scale] : candidates) {
            std::error_code ec;
            if (!std::filesystem::is_regular_file(path, ec)) continue;
            auto img = readPng(path.string());
            if (!img) {
                why = img.error();
                break;
            }
            found = std::move(*img);
            found.setScale(scale);
            break;
        }
    }
    // The lock is not held during file reading, so two threads may load the same name; emplace
    // keeps whichever entry arrived first, and only that thread logs a miss.
    std::lock_guard lock(n.mutex);
    auto [it, inserted] = n.loaded.emplace(name, found);
    if (inserted && found.isNull()) Log::line("[Image] No image named \"" + name + "\" in " + dir + " (" + why + ")");
    return it->second;
}

} // namespace platform
