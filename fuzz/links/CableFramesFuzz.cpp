// Cable frame reassembly: the input is split into receives of varying size (taken from the input
// itself) and fed to the reader; the frames it delivers must equal a one-shot parse of the whole
// stream, and it must stop at the first bad length.
#include "Quorvellan/links/CableFrames.hpp"

#include <cstdint>
#include <cstdlib>
#include <vector>

using namespace quorvellan::cable;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // A small maximum keeps the "too long" path reachable.
    const std::size_t maximum = 1 + data[0] % 64 * 16;
    std::span<const std::uint8_t> stream(data + 1, size - 1);

    std::vector<std::vector<std::uint8_t>> expected;
    bool expectedOk = true;
    for (std::size_t i = 0;;) {
        if (stream.size() - i < 4) break;
        std::uint32_t n = std::uint32_t(stream[i]) << 24 | std::uint32_t(stream[i + 1]) << 16 |
                          std::uint32_t(stream[i + 2]) << 8 | stream[i + 3];
        if (n == 0 || n > maximum) {
            expectedOk = false;
            break;
        }
        if (stream.size() - i - 4 < n) break;
        expected.emplace_back(stream.begin() + static_cast<std::ptrdiff_t>(i + 4),
                              stream.begin() + static_cast<std::ptrdiff_t>(i + 4 + n));
        i += 4 + n;
    }

    FrameReader reader(maximum);
    std::vector<std::vector<std::uint8_t>> got;
    bool ok = true;
    std::size_t pos = 0, step = 0;
    while (ok && pos < stream.size()) {
        std::size_t chunk = 1 + (stream[pos] + step++) % 37;
        chunk = std::min(chunk, stream.size() - pos);
        ok = reader.consume(stream.subspan(pos, chunk), [&](std::span<const std::uint8_t> p) {
            (void)classify(p);
            got.emplace_back(p.begin(), p.end());
        });
        pos += chunk;
    }
    if (ok != expectedOk) std::abort();
    if (got != expected) std::abort();
    return 0;
}
