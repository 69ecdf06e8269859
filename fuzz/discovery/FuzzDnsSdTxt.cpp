// TXT record bytes as a DNS-SD resolution hands them over.
#include "platform/net/DnsSdBrowser.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto map = platform::dictionaryFromTxtRecord({data, size});
    std::size_t total = 0;
    for (const auto& [key, value] : map) {
        if (key.empty() || key.find('=') != std::string::npos) std::abort();
        total += key.size() + value.size();
    }
    if (total > size) std::abort();
    return 0;
}
