#pragma once
// A desktop found on the local network, and the address rules shared by both ways of finding one
// (DNS-SD and the UDP probe).
#include "platform/foundation/Url.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan {

struct NearbyDesktop {
    std::string id;
    std::string name;
    platform::Url url;                       // the best address: candidateUrls.front()
    std::vector<platform::Url> candidateUrls; // every known address, best first, no duplicates

    friend bool operator==(const NearbyDesktop&, const NearbyDesktop&) = default;
};

// A text that reads as a base-10 integer: an optional sign, then digits only, within 64 bits.
std::optional<long long> readInteger(std::string_view text);

// True when the text, split at "." with empty parts dropped and only base-10 numbers kept, leaves
// exactly four numbers, each 0 to 255. Deliberately loose ("1..2.3.4" counts): it only ranks.
bool isIpv4Text(std::string_view host);

// Lower is better: 0 for 192.168/16, 1 for 10/8, 2 for 172.16/12, 3 other IPv4, 4 IPv6 (any text
// with ":"), 5 anything else (a host name).
int hostRank(std::string_view host);

// "http://host:port" with no path, or nothing when the host cannot stand in a URL (only IP literals
// and well-formed host names are taken from the network) or the port is outside 1-65535.
std::optional<platform::Url> httpUrl(std::string_view host, int port);

// One URL per distinct host, ordered by hostRank and then by host text; hosts that give no URL are
// skipped.
std::vector<platform::Url> candidateUrls(const std::vector<std::string>& hosts, int port);

// Orders URLs by the rank of their host, then by their full text.
bool urlRanksBefore(const platform::Url& a, const platform::Url& b);

} // namespace quorvellan
