// A typed desktop address: either refused, or a plain-HTTP URL with a host and a port and nothing
// after them, which normalises to itself.
#include "Quorvellan/session/DesktopAddress.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto url = quorvellan::DesktopAddress::normalizedServerUrl(text);
    if (!url) return 0;
    if (url->scheme() != "http" || url->host().empty() || !url->port()) std::abort();
    if (!url->encodedPath().empty() || url->query() || url->fragment()) std::abort();
    auto again = quorvellan::DesktopAddress::normalizedServerUrl(url->string());
    if (!again || !(*again == *url)) std::abort();
    return 0;
}
