// Length-prefixed bytes (as in a stored or relayed sample) with 1-, 2- and 4-byte lengths: either an
// error or an Annex-B stream no longer than the input plus one start code per unit.
#include "platform/media/H264Bitstream.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace h264 = platform::h264;
    for (int lengthSize : {1, 2, 4}) {
        auto out = h264::lengthPrefixedToAnnexB({data, size}, lengthSize);
        if (out && out->size() > size + size * 4) __builtin_trap();
    }
    return 0;
}
