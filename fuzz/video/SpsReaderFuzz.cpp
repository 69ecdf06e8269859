// SPS bytes from outside: every NAL unit of the input read as an SPS (and the input itself), and a
// format description made from it, which must respect the size limits whenever it exists.
#include "platform/media/H264Bitstream.hpp"
#include "platform/media/VideoSink.hpp"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    namespace h264 = platform::h264;
    static const std::uint8_t pps[] = {0x68, 0xCE, 0x38, 0x80};
    auto check = [](h264::ByteView sps) {
        auto info = h264::readSps(sps);
        if (info && (info->width < 1 || info->height < 1 || info->width > 65536 || info->height > 65536))
            __builtin_trap();
        auto d = platform::VideoFormatDescription::create(sps, pps, 4096 * 2304);
        if (d && (std::int64_t((*d)->width()) * (*d)->height() > 4096 * 2304)) __builtin_trap();
    };
    check({data, size});
    for (auto nal : h264::splitAnnexB({data, size})) check(nal);
    return 0;
}
