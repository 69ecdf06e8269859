// Any bytes as an IIO attribute value: a number read is finite, and reading the same text again
// gives the same number.
#include "platform/device/IioMotionSource.hpp"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto value = platform::parseIioNumber(text);
    if (!value) return 0;
    if (!std::isfinite(*value)) std::abort();
    if (platform::parseIioNumber(text) != value) std::abort();
    return 0;
}
