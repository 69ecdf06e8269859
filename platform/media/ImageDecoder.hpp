#pragma once
// Decodes image files that come from outside (artwork and icons sent by the desktop) into an Image.
// PNG and JPEG are recognised by their signatures. The input is untrusted: the dimensions in the
// header are checked against a pixel cap before a single pixel buffer is allocated, every library
// error ends in a clear error value (never an abort or a partially filled image), and a truncated
// file is an error rather than a grey-filled picture.
#include "platform/foundation/Expected.hpp"
#include "platform/graphics/Image.hpp"

#include <cstdint>
#include <span>
#include <string>

namespace platform {

struct ImageDecodeError {
    enum class Kind {
        empty,         // no bytes at all
        unknownFormat, // neither a PNG nor a JPEG signature
        tooLarge,      // header dimensions beyond the cap
        corrupt,       // the library refused the data, or it ended early
    };
    Kind kind = Kind::corrupt;
    // The check that failed; never quotes the data.
    std::string message;
    std::string describe() const;
    bool operator==(const ImageDecodeError&) const = default;
};

class ImageDecoder {
public:
    // 4096 x 4096: larger than any artwork or icon the desktop sends, and a 64 MiB surface at most.
    static constexpr std::int64_t kDefaultMaxPixels = 4096LL * 4096LL;

    enum class Format { unknown, png, jpeg };
    static Format sniff(std::span<const std::uint8_t> data);

    static expected<Image, ImageDecodeError> decode(std::span<const std::uint8_t> data,
                                                    std::int64_t maxPixels = kDefaultMaxPixels);
};

} // namespace platform
