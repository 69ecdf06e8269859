// The analytics options file: any bytes either give options that meet the checks or an error.
#include "platform/foundation/AnalyticsClient.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto options = platform::AnalyticsOptions::parse(text);
    if (options) {
        if (options->appId.empty() || options->appId.size() > 128 || options->logTag.empty()) std::abort();
        for (unsigned char c : options->appId + options->logTag)
            if (c < 0x20 || c > 0x7e) std::abort();
    }
    return 0;
}
