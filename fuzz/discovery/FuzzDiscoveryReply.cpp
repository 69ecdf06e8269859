// Input: the sender's host text, a NUL byte, then the datagram (cut to 512 bytes as the socket would).
// Without a NUL the whole input is the datagram from 192.168.1.9.
#include "Quorvellan/links/TolvarenUdpDiscoveryReply.hpp"

#include "platform/foundation/Unicode.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    std::string_view host = "192.168.1.9";
    auto nul = input.find('\0');
    if (nul != std::string_view::npos) {
        host = input.substr(0, nul);
        input.remove_prefix(nul + 1);
    }
    auto payload = input.substr(0, quorvellan::kDiscoveryReplyMaxBytes);
    auto desktop = quorvellan::parseDiscoveryReply(payload, host);
    quorvellan::hostRank(host);
    if (!desktop) return 0;
    // What an accepted reply promises.
    auto ids = platform::unicode::graphemeCount(desktop->id);
    auto names = platform::unicode::graphemeCount(desktop->name);
    if (ids < 1 || ids > 80 || names < 1 || names > 80) std::abort();
    if (desktop->candidateUrls.size() != 1 || !(desktop->candidateUrls[0] == desktop->url)) std::abort();
    auto port = desktop->url.port();
    if (!port || *port < 1 || desktop->url.scheme() != "http" || !desktop->url.path().empty()) std::abort();
    if (!platform::isValidHost(desktop->url.host())) std::abort();
    return 0;
}
