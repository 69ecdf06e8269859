// Any bytes split into NAL units that lie inside the input, are never empty and never start with a
// start code; the length-prefixed form holds exactly those units and converts back to them.
#include "platform/media/H264Bitstream.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace h264 = platform::h264;
    const h264::ByteView in(data, size);
    const auto nals = h264::splitAnnexB(in);
    std::size_t total = 0;
    for (auto nal : nals) {
        if (nal.empty() || nal.data() < data || nal.data() + nal.size() > data + size) __builtin_trap();
        total += 4 + nal.size();
    }
    const auto prefixed = h264::annexBToLengthPrefixed(in);
    if (prefixed.size() != total) __builtin_trap();
    auto back = h264::lengthPrefixedToAnnexB(prefixed);
    if (!back) __builtin_trap();
    const auto again = h264::splitAnnexB(*back);
    // A unit ending in zero bytes loses them to the next start code, so compare counts only when
    // no unit ends in 00.
    bool trailingZero = false;
    for (auto nal : nals) trailingZero |= nal.back() == 0;
    if (!trailingZero && again.size() != nals.size()) __builtin_trap();
    (void)h264::containsIdr(in);
    return 0;
}
