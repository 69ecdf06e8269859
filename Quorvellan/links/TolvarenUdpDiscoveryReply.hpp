#pragma once
// The desktop's answer to the discovery probe. Kept apart from the socket code so that the fuzz
// target links only this and NearbyDesktop.
#include "Quorvellan/links/NearbyDesktop.hpp"

#include <cstddef>
#include <optional>
#include <string_view>

namespace quorvellan {

inline constexpr std::string_view kDiscoveryProbe = "TOLVAREN_DISCOVER_V1";
inline constexpr std::string_view kDiscoveryReplyMagic = "TOLVAREN_HERE_V1";
// Bytes of a reply that are read; the rest of a longer datagram is cut off.
inline constexpr std::size_t kDiscoveryReplyMaxBytes = 512;

// Reads one reply (UTF-8 text) from the sender `host` (numeric IPv4 text). Nothing when any rule
// fails; see the format above the definition.
std::optional<NearbyDesktop> parseDiscoveryReply(std::string_view payload, std::string_view host);

} // namespace quorvellan
