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
    if (type->bits < 1 || type->bits > type->storageBytes * 8 || type->shift < 0 ||
        type->shift > type->storageBytes * 8 - type->bits)
        std::abort();
    std::uint8_t record[8] = {0xff, 0x80, 0x7f, 0x01, 0xfe, 0x00, 0xaa, 0x55};
    const std::int64_t v = platform::decodeIioElement(*type, record);
    if (type->bits < 64) {
        // The bound is unsigned: an unsigned 63-bit value's 2^63 does not fit an int64.
        const std::uint64_t span = std::uint64_t(1) << (type->bits - (type->isSigned ? 1 : 0));
        const bool inRange = type->isSigned ? v >= -std::int64_t(span) && v < std::int64_t(span)
                                            : v >= 0 && std::uint64_t(v) < span;
        if (!inRange) std::abort();
    }
    return 0;
}
