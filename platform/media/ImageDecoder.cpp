/*
 * Turns PNG or JPEG bytes into a Cairo-backed Image: decode sniffs the signature and hands the
 * bytes to a PNG or a JPEG path. Each path checks the header dimensions against the caller's pixel
 * cap and Image's limits before allocating pixels. It then runs the C library with its error
 * callbacks redirected into a longjmp back to a setjmp in a helper whose state lives in a context
 * struct. Finally it writes premultiplied pixels into the image surface, and every library failure
 * comes back as an ImageDecodeError value.
 */
#include "platform/media/ImageDecoder.hpp"

#include <cairo.h>
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace platform {

// Every Kind has a case; the trailing return only covers a value outside the enumeration.
std::string ImageDecodeError::describe() const {
    switch (kind) {
    case Kind::empty: return "image: no data";
    case Kind::unknownFormat: return "image: unknown format";
    case Kind::tooLarge: return "image: too large (" + message + ")";
    case Kind::corrupt: return "image: corrupt (" + message + ")";
    }
    return "image: error";
}

namespace {

ImageDecodeError err(ImageDecodeError::Kind k, std::string m) { return ImageDecodeError{k, std::move(m)}; }

// Passes only non-zero sides within Image::kMaxSide whose product fits both the caller's cap and
// Image::kMaxPixels; the sides are 64-bit, so the product cannot wrap. With the default cap,
// 4096x4096 (16,777,216 pixels) meets it exactly, while 4097x4096 exceeds it.
bool dimensionsAcceptable(std::uint64_t w, std::uint64_t h, std::int64_t maxPixels) {
    return w > 0 && h > 0 && w <= std::uint64_t(Image::kMaxSide) && h <= std::uint64_t(Image::kMaxSide) &&
           w * h <= std::uint64_t(maxPixels) && std::int64_t(w * h) <= Image::kMaxPixels;
}

// Cairo's ARGB32 is a native-endian 32-bit word with premultiplied colour.
inline std::uint32_t premultiplied(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    // Rounds to nearest: red 200 at alpha 128 gives (200*128+127)/255 = 100, alpha 255 leaves a
    // channel unchanged, and alpha 0 makes it 0.
    auto pre = [a](std::uint8_t c) { return std::uint32_t((c * a + 127) / 255); };
    return (std::uint32_t(a) << 24) | (pre(r) << 16) | (pre(g) << 8) | pre(b);
}

// ---- PNG -------------------------------------------------------------------------------------

struct PngContext {
    // A read cursor over the input plus the buffers libpng fills; error starts as a generic
    // corrupt value, so a failure without a message still reports something.
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;
    std::size_t pos = 0;
    std::int64_t maxPixels = 0;
    std::vector<std::uint8_t> rgba;
    std::vector<png_bytep> rows;
    ImageDecodeError error{ImageDecodeError::Kind::corrupt, "png"};
};

void pngRead(png_structp png, png_bytep out, png_size_t length) {
    auto* ctx = static_cast<PngContext*>(png_get_io_ptr(png));
    // Written as size - pos so the test cannot overflow, since pos never passes size; png_error
    // does not return, it reaches pngError and jumps out.
    if (ctx->size - ctx->pos < length) png_error(png, "unexpected end of data");
    std::memcpy(out, ctx->data + ctx->pos, length);
    ctx->pos += length;
}

// Records the message and jumps back to the setjmp in decodePngInto instead of letting libpng
// abort; pngWarning discards warnings.
void pngError(png_structp png, png_const_charp message) {
    auto* ctx = static_cast<PngContext*>(png_get_error_ptr(png));
    ctx->error = err(ImageDecodeError::Kind::corrupt, std::string("png: ") + (message ? message : "error"));
    png_longjmp(png, 1);
}
void pngWarning(png_structp, png_const_charp) {}

// Runs libpng on ctx; returns false with ctx->error set. Everything that needs freeing lives in ctx
// or in the png structs, so the longjmp out of libpng skips no destructor.
bool decodePngInto(PngContext* ctx, std::uint32_t* width, std::uint32_t* height) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, ctx, pngError, pngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    // Any libpng error after this point lands here with both structs still allocated, so they are
    // freed before returning false.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    png_set_read_fn(png, ctx, pngRead);
    png_set_user_limits(png, Image::kMaxSide, Image::kMaxSide);
    // Ancillary chunks (text, ICC profiles) cannot make the decoder allocate much.
    png_set_chunk_malloc_max(png, 8u << 20);
    png_set_chunk_cache_max(png, 1000);
    png_read_info(png, info);

    png_uint_32 w = 0, h = 0;
    int depth = 0, colorType = 0, interlace = 0;
    png_get_IHDR(png, info, &w, &h, &depth, &colorType, &interlace, nullptr, nullptr);
    // Checked again once libpng has parsed the header, because the early check in decodePng is
    // skipped when the IHDR is not at its usual place or a side is zero.
    if (!dimensionsAcceptable(w, h, ctx->maxPixels)) {
        ctx->error = err(ImageDecodeError::Kind::tooLarge,
                         std::to_string(w) + "x" + std::to_string(h) + " pixels");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    // Everything becomes 8-bit RGBA.
    if (colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
    if (colorType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
    if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
    if (depth == 16) png_set_strip_16(png);
    if (colorType == PNG_COLOR_TYPE_GRAY || colorType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    // Adds opaque alpha to colour types that lack it, so every layout ends up as four bytes per
    // pixel.
    png_set_filler(png, 0xff, PNG_FILLER_AFTER);
    // Lets png_read_image run every interlace pass itself into the full row array.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    // Guards the buffer arithmetic below: unless the transforms give exactly w*4 bytes per row,
    // rows written into rgba would not fit their slots.
    if (png_get_rowbytes(png, info) != std::size_t(w) * 4) {
        ctx->error = err(ImageDecodeError::Kind::corrupt, "png: unexpected row layout");
        png_destroy_read_struct(&png, &info, nullptr);
        return false;
    }
    ctx->rgba.assign(std::size_t(w) * h * 4, 0);
    ctx->rows.resize(h);
    // Each row pointer aims into the one rgba buffer, w*4 bytes apart, so ctx owns all pixel
    // memory across a longjmp.
    for (png_uint_32 y = 0; y < h; ++y) ctx->rows[y] = ctx->rgba.data() + std::size_t(y) * w * 4;
    png_read_image(png, ctx->rows.data());
    // Reads the chunks after the image data, so input cut short there still fails through pngRead.
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    *width = w;
    *height = h;
    return true;
}

expected<Image, ImageDecodeError> decodePng(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    // The dimensions sit at a fixed place in the first chunk: refuse an oversized image before libpng
    // reads any further.
    if (data.size() >= 24 && std::memcmp(data.data() + 12, "IHDR", 4) == 0) {
        // The 8-byte signature and the chunk's 4-byte length come before the type at offset 12;
        // width and height follow, big-endian, at 16 and 20.
        auto be32 = [&](std::size_t o) {
            return (std::uint32_t(data[o]) << 24) | (std::uint32_t(data[o + 1]) << 16) |
                   (std::uint32_t(data[o + 2]) << 8) | std::uint32_t(data[o + 3]);
        };
        const std::uint32_t w = be32(16), h = be32(20);
        // Zero sides are left for libpng to reject; a non-zero size over the caps fails here
        // before any libpng state exists.
        if (w > 0 && h > 0 && !dimensionsAcceptable(w, h, maxPixels))
            return unexpected(err(ImageDecodeError::Kind::tooLarge, std::to_string(w) + "x" + std::to_string(h) + " pixels"));
    }
    PngContext ctx;
    ctx.data = data.data();
    ctx.size = data.size();
    ctx.maxPixels = maxPixels;
    std::uint32_t w = 0, h = 0;
    if (!decodePngInto(&ctx, &w, &h)) return unexpected(ctx.error);
    Image image = Image::create(int(w), int(h));
    if (image.isNull()) return unexpected(err(ImageDecodeError::Kind::tooLarge, "no surface"));
    cairo_surface_t* s = image.surface();
    // Flushes before writing the surface's memory directly and marks it dirty afterwards, so
    // Cairo's view of the pixels stays consistent.
    cairo_surface_flush(s);
    unsigned char* base = cairo_image_surface_get_data(s);
    // Destination rows are addressed by Cairo's stride, which may exceed w*4, while the source
    // rows are packed.
    const int stride = cairo_image_surface_get_stride(s);
    for (std::uint32_t y = 0; y < h; ++y) {
        const std::uint8_t* src = ctx.rows[y];
        auto* dst = reinterpret_cast<std::uint32_t*>(base + std::size_t(y) * stride);
        for (std::uint32_t x = 0; x < w; ++x, src += 4) dst[x] = premultiplied(src[0], src[1], src[2], src[3]);
    }
    cairo_surface_mark_dirty(s);
    return image;
}

// ---- JPEG ------------------------------------------------------------------------------------

struct JpegError {
    // mgr must stay the first member: the callbacks receive cinfo->err and cast it back to the
    // whole JpegError.
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
    bool truncated;
};

// Replaces the default exit: formats the library's message into the buffer and jumps to the setjmp
// in decodeJpegInto.
void jpegErrorExit(j_common_ptr cinfo) {
    auto* e = reinterpret_cast<JpegError*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, e->message);
    std::longjmp(e->jump, 1);
}

void jpegEmit(j_common_ptr cinfo, int level) {
    // Level -1 is a warning about corrupt data; the one that matters is data ending early, which the
    // library would otherwise paper over with grey rows.
    if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) reinterpret_cast<JpegError*>(cinfo->err)->truncated = true;
}

// Progressive files can carry thousands of tiny scans that each cost a full pass; a real image has
// a dozen or so.
void jpegProgress(j_common_ptr cinfo) {
    // Only a decompressor has a scan counter; the jump lands in the same handler as library
    // errors, so too many scans is reported as corrupt.
    if (cinfo->is_decompressor) {
        auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
        if (d->input_scan_number > 500) {
            auto* e = reinterpret_cast<JpegError*>(cinfo->err);
            std::snprintf(e->message, sizeof e->message, "too many scans");
            std::longjmp(e->jump, 1);
        }
    }
}

// Everything the decode touches lives in this heap object, so the longjmp back into decodeJpegInto
// skips no destructor in that frame.
struct JpegContext {
    jpeg_decompress_struct cinfo;
    JpegError error;
    jpeg_progress_mgr progress;
    std::int64_t maxPixels = 0;
    Image image;
    std::vector<std::uint8_t> cmykRow;
    ImageDecodeError result{ImageDecodeError::Kind::corrupt, "jpeg"};
};

bool decodeJpegInto(JpegContext* ctx, const std::uint8_t* data, std::size_t size) {
    j_decompress_ptr cinfo = &ctx->cinfo;
    cinfo->err = jpeg_std_error(&ctx->error.mgr);
    ctx->error.mgr.error_exit = jpegErrorExit;
    ctx->error.mgr.emit_message = jpegEmit;
    ctx->error.truncated = false;
    ctx->error.message[0] = 0;
    // Every library error after this point returns here, and the decompressor is destroyed before
    // corrupt is reported.
    if (setjmp(ctx->error.jump)) {
        ctx->result = err(ImageDecodeError::Kind::corrupt, std::string("jpeg: ") + ctx->error.message);
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_create_decompress(cinfo);
    ctx->progress.progress_monitor = jpegProgress;
    cinfo->progress = &ctx->progress;
    cinfo->mem->max_memory_to_use = 256L << 20;
    jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(cinfo, TRUE);
    // Checked right after the header is read, before decompression starts or any surface exists.
    if (!dimensionsAcceptable(cinfo->image_width, cinfo->image_height, ctx->maxPixels)) {
        ctx->result = err(ImageDecodeError::Kind::tooLarge, std::to_string(cinfo->image_width) + "x" +
                                                                std::to_string(cinfo->image_height) + " pixels");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
    // BGRA with opaque alpha is exactly Cairo's ARGB32 on a little-endian machine.
    cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRA;
    jpeg_start_decompress(cinfo);
    const JDIMENSION w = cinfo->output_width, h = cinfo->output_height;
    // Both requested colour spaces give four components per pixel; any other count would not fit
    // the four-byte rows written below.
    if (!dimensionsAcceptable(w, h, ctx->maxPixels) || cinfo->output_components != 4) {
        ctx->result = err(ImageDecodeError::Kind::corrupt, "jpeg: unexpected output layout");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    ctx->image = Image::create(int(w), int(h));
    if (ctx->image.isNull()) {
        ctx->result = err(ImageDecodeError::Kind::tooLarge, "no surface");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    cairo_surface_t* s = ctx->image.surface();
    cairo_surface_flush(s);
    unsigned char* base = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s);
    // CMYK goes through a scratch row and is converted; BGRA rows are decoded straight into the
    // surface.
    if (cmyk) ctx->cmykRow.assign(std::size_t(w) * 4, 0);
    while (cinfo->output_scanline < h) {
        unsigned char* row = base + std::size_t(cinfo->output_scanline) * stride;
        if (!cmyk) {
            JSAMPROW rows[1] = {row};
            // A short read leaves output_scanline below h, which the check after the loop reports.
            if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
            continue;
        }
        JSAMPROW rows[1] = {ctx->cmykRow.data()};
        if (jpeg_read_scanlines(cinfo, rows, 1) != 1) break;
        // Adobe writes CMYK inverted; the product of each ink with K gives the colour.
        auto* dst = reinterpret_cast<std::uint32_t*>(row);
        const std::uint8_t* src = ctx->cmykRow.data();
        for (JDIMENSION x = 0; x < w; ++x, src += 4) {
            const unsigned k = src[3];
            // Each ink is multiplied by K: C = 200 with K = 128 gives 200*128/255 = 100 for red;
            // alpha is always opaque.
            dst[x] = premultiplied(std::uint8_t(src[0] * k / 255), std::uint8_t(src[1] * k / 255),
                                   std::uint8_t(src[2] * k / 255), 255);
        }
    }
    // Checked both here and after finishing, since jpeg_finish_decompress reads what follows the
    // last scan and may only then raise the end-of-data warning.
    if (cinfo->output_scanline < h || ctx->error.truncated) {
        ctx->result = err(ImageDecodeError::Kind::corrupt, "jpeg: data ends early");
        jpeg_destroy_decompress(cinfo);
        return false;
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    if (ctx->error.truncated) {
        ctx->result = err(ImageDecodeError::Kind::corrupt, "jpeg: data ends early");
        return false;
    }
    cairo_surface_mark_dirty(s);
    return true;
}

expected<Image, ImageDecodeError> decodeJpeg(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    auto ctx = std::make_unique<JpegContext>();
    ctx->maxPixels = maxPixels;
    if (!decodeJpegInto(ctx.get(), data.data(), data.size())) return unexpected(ctx->result);
    return std::move(ctx->image);
}

} // namespace

ImageDecoder::Format ImageDecoder::sniff(std::span<const std::uint8_t> d) {
    static const std::uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    // PNG needs its full 8-byte signature; JPEG needs the start-of-image marker followed by the
    // first byte of the next marker.
    if (d.size() >= 8 && std::memcmp(d.data(), pngSig, 8) == 0) return Format::png;
    if (d.size() >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return Format::jpeg;
    return Format::unknown;
}

expected<Image, ImageDecodeError> ImageDecoder::decode(std::span<const std::uint8_t> data, std::int64_t maxPixels) {
    // Empty input is reported before sniffing, so it stays distinct from unrecognised data.
    if (data.empty()) return unexpected(err(ImageDecodeError::Kind::empty, ""));
    switch (sniff(data)) {
    case Format::png: return decodePng(data, maxPixels);
    case Format::jpeg: return decodeJpeg(data, maxPixels);
    case Format::unknown: break;
    }
    return unexpected(err(ImageDecodeError::Kind::unknownFormat, ""));
}

} // namespace platform
