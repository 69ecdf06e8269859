// Any bytes as a watch motion packet: a parsed packet is finite, its dt inside [1/120, 1/15], and
// it encodes back to the same 24 bytes apart from the reserved ones and a clamped dt.
#include "Quorvellan/input/WatchContract.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using quorvellan::WatchMotionPacket;
    const auto p = WatchMotionPacket::parse({data, size});
    if (!p) return 0;
    if (size != WatchMotionPacket::kSize) std::abort();
    if (!std::isfinite(p->dx) || !std::isfinite(p->dy) || !std::isfinite(p->dt)) std::abort();
    if (p->dt < float(WatchMotionPacket::kMinDt) || p->dt > float(WatchMotionPacket::kMaxDt)) std::abort();
    const auto again = p->encode();
    if (std::memcmp(again.data(), data, 6) != 0 || std::memcmp(again.data() + 12, data + 12, 8) != 0) std::abort();
    const auto round = WatchMotionPacket::parse(again);
    if (!round || round->dx != p->dx || round->dy != p->dy || round->dt != p->dt) std::abort();
    return 0;
}
