// Any bytes as an IIO attribute value: a number read is finite and reads the same again; a scan
// element type read is one a record can hold, and decoding any bytes with it stays in its range.
#include "platform/device/IioMotionSource.hpp"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = platform::parseIioNumber(text);
    if (value && (!std::isfinite(*value) || platform::parseIioNumber(text) != value)) std::abort();
    const auto type = platform::parseIioScanType(text);
    if (!type) return 0;
    if (type->bits < 1 || type->bits > type->storageBytes * 8 || type->shift + type->bits > type->storageBytes * 8)
        std::abort();
    std::uint8_t record[8] = {0xff, 0x80, 0x7f, 0x01, 0xfe, 0x00, 0xaa, 0x55};
    const std::int64_t v = platform::decodeIioElement(*type, record);
    if (type->bits < 64) {
        const std::int64_t span = std::int64_t(1) << (type->bits - (type->isSigned ? 1 : 0));
        if (type->isSigned ? (v < -span || v >= span) : (v < 0 || v >= span)) std::abort();
    }
    return 0;
}
