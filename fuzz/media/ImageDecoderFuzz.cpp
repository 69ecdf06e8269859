// Artwork and icons arrive from the desktop as arbitrary bytes: any input must end in an image within
// the cap or an error, without a crash, a leak or a huge allocation.
#include "platform/media/ImageDecoder.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A small cap keeps each run fast while still crossing the limit checks.
    auto image = platform::ImageDecoder::decode({data, size}, 512 * 512);
    if (image && (image->pixelWidth() <= 0 || std::int64_t(image->pixelWidth()) * image->pixelHeight() > 512 * 512))
        __builtin_trap();
    return 0;
}
