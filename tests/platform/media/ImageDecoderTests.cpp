/*
 * Builds PNG and JPEG inputs in memory with cairo and libjpeg. It checks that ImageDecoder::decode
 * returns matching pixels for good input, and a specific ImageDecodeError kind for empty, unknown,
 * corrupt or oversized input. pngHeaderOnly yields a header announcing large dimensions with no
 * pixel data after it, so a tooLarge result there shows the size cap is applied before any pixel
 * data is read.
 */
#include "platform/media/ImageDecoder.hpp"

#include <gtest/gtest.h>

#include <cairo.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <jpeglib.h>

#include <vector>

namespace {

using platform::Image;
using platform::ImageDecodeError;
using platform::ImageDecoder;
using Bytes = std::vector<std::uint8_t>;

// Write callback for cairo's PNG stream: appends each chunk to the Bytes vector passed as the
// closure and never reports an error.
cairo_status_t appendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<Bytes*>(closure)->insert(static_cast<Bytes*>(closure)->end(), data, data + length);
    return CAIRO_STATUS_SUCCESS;
}

// A w x h PNG: left half opaque red, right half half-transparent blue.
Bytes makePng(int w, int h) {
    Image img = Image::create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            img.setPixel(x, y, x < w / 2 ? platform::Rgba8{255, 0, 0, 255} : platform::Rgba8{0, 0, 255, 128});
    Bytes out;
    cairo_surface_write_to_png_stream(img.surface(), appendBytes, &out);
    return out;
}

Bytes makeJpeg(int w, int h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    jpeg_compress_struct c;
    jpeg_error_mgr e;
    c.err = jpeg_std_error(&e);
    jpeg_create_compress(&c);
    // jpeg_mem_dest allocates buf and sets size during compression; the buffer is copied into out
    // and then released with free.
    unsigned char* buf = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    // One row of w RGB triples in the given colour is reused for every scanline, giving a uniform
    // image.
    std::vector<std::uint8_t> row(std::size_t(w) * 3);
    for (int x = 0; x < w; ++x) row[3 * x] = r, row[3 * x + 1] = g, row[3 * x + 2] = b;
    while (c.next_scanline < c.image_height) {
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&c, rows, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    Bytes out(buf, buf + size);
    std::free(buf);
    return out;
}

// A PNG signature and a well-formed IHDR (valid CRC) announcing w x h, and nothing after it.
Bytes pngHeaderOnly(std::uint32_t w, std::uint32_t h) {
    Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    auto be32 = [&](std::uint32_t v) {
        for (int s = 24; s >= 0; s -= 8) out.push_back(std::uint8_t(v >> s));
    };
    be32(w);
    be32(h);
    // These five bytes complete the 13-byte IHDR body after the 4-byte width and height.
    out.insert(out.end(), {8, 6, 0, 0, 0});
    // The CRC covers the 4-byte chunk type plus the 13 data bytes, hence 17 bytes starting at
    // offset 12.
    be32(std::uint32_t(crc32(0, out.data() + 12, 17)));
    return out;
}

TEST(ImageDecoder, PngKeepsPixelsAndAlpha) {
    auto img = ImageDecoder::decode(makePng(8, 4));
    ASSERT_TRUE(img) << img.error().describe();
    EXPECT_EQ(img->pixelWidth(), 8);
    EXPECT_EQ(img->pixelHeight(), 4);
    EXPECT_EQ(img->pixel(0, 0), (platform::Rgba8{255, 0, 0, 255}));
    // Blue gets a tolerance of 2 at half alpha, while red must be exactly 0.
    auto blue = img->pixel(7, 3);
    EXPECT_EQ(blue.a, 128);
    EXPECT_NEAR(blue.b, 255, 2);
    EXPECT_EQ(blue.r, 0);
}

TEST(ImageDecoder, JpegDecodesOpaqueColour) {
    auto img = ImageDecoder::decode(makeJpeg(16, 16, 200, 40, 10));
    ASSERT_TRUE(img) << img.error().describe();
    EXPECT_EQ(img->pixelWidth(), 16);
    auto p = img->pixel(5, 5);
    EXPECT_EQ(p.a, 255);
    // JPEG is lossy, so colour channels are checked within 6 levels, while alpha must be fully
    // opaque.
    EXPECT_NEAR(p.r, 200, 6);
    EXPECT_NEAR(p.g, 40, 6);
    EXPECT_NEAR(p.b, 10, 6);
}

TEST(ImageDecoder, BadInputIsAnErrorNeverAnImage) {
    Bytes png = makePng(32, 32);
    Bytes jpeg = makeJpeg(64, 64, 1, 2, 3);
    Bytes flippedPng = png;
    flippedPng[png.size() / 2] ^= 0xff; // breaks the IDAT checksum
    // A cap one below the true count, such as 32 * 32 - 1 = 1023 for a 1024-pixel PNG, must give
    // tooLarge. A 4097 x 4096 header (16,781,312 pixels) must already exceed the default cap.
    struct Case {
        const char* name;
        Bytes data;
        std::int64_t maxPixels;
        ImageDecodeError::Kind kind;
    } cases[] = {
        {"empty", {}, ImageDecoder::kDefaultMaxPixels, ImageDecodeError::Kind::empty},
        {"text", {'h', 'e', 'l', 'l', 'o'}, ImageDecoder::kDefaultMaxPixels, ImageDecodeError::Kind::unknownFormat},
        {"png truncated", Bytes(png.begin(), png.begin() + png.size() / 2), ImageDecoder::kDefaultMaxPixels,
         ImageDecodeError::Kind::corrupt},
        {"png checksum", flippedPng, ImageDecoder::kDefaultMaxPixels, ImageDecodeError::Kind::corrupt},
        {"png signature only", Bytes(png.begin(), png.begin() + 8), ImageDecoder::kDefaultMaxPixels,
         ImageDecodeError::Kind::corrupt},
        {"png over the cap", png, 32 * 32 - 1, ImageDecodeError::Kind::tooLarge},
        {"png header of 20000x20000", pngHeaderOnly(20000, 20000), ImageDecoder::kDefaultMaxPixels,
         ImageDecodeError::Kind::tooLarge},
        {"png header of 4097x4096", pngHeaderOnly(4097, 4096), ImageDecoder::kDefaultMaxPixels,
         ImageDecodeError::Kind::tooLarge},
        {"jpeg truncated", Bytes(jpeg.begin(), jpeg.begin() + jpeg.size() * 2 / 3), ImageDecoder::kDefaultMaxPixels,
         ImageDecodeError::Kind::corrupt},
        {"jpeg header only", Bytes(jpeg.begin(), jpeg.begin() + 3), ImageDecoder::kDefaultMaxPixels,
         ImageDecodeError::Kind::corrupt},
        {"jpeg over the cap", jpeg, 64 * 64 - 1, ImageDecodeError::Kind::tooLarge},
    };
    // Every case must fail, and the ASSERT stops at the first one that unexpectedly decodes.
    for (const auto& c : cases) {
        auto img = ImageDecoder::decode(c.data, c.maxPixels);
        ASSERT_FALSE(img) << c.name;
        EXPECT_EQ(img.error().kind, c.kind) << c.name << ": " << img.error().describe();
    }
}

} // namespace
