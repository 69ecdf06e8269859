#include "Quorvellan/links/TolvarenUdpDiscoveryReply.hpp"

#include "platform/foundation/Unicode.hpp"

#include <string>
#include <vector>

namespace quorvellan {

namespace {
std::vector<std::string> splitLines(std::string_view text) {
    // CR LF pairs count as one line feed; a lone CR stays in its line.
    std::string unified;
    unified.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        unified.push_back(text[i]);
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (;;) {
        auto end = unified.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(unified.substr(start));
            return lines;
        }
        lines.push_back(unified.substr(start, end - start));
        start = end + 1;
    }
}

bool hasLengthForDisplay(const std::string& text) {
    auto n = platform::unicode::graphemeCount(text);
    return n >= 1 && n <= 80;
}
} // namespace

// Reply datagram, UTF-8 text of four lines (LF or CR LF), more lines ignored:
//   TOLVAREN_HERE_V1      exact, nothing trimmed
//   <desktop id>          1-80 characters after trimming white space
//   <desktop name>        1-80 characters after trimming white space
//   <port>                base-10, 1-65535, after trimming white space
// The desktop's address is the datagram's sender.
std::optional<NearbyDesktop> parseDiscoveryReply(std::string_view payload, std::string_view host) {
    if (!platform::unicode::isValidUtf8(payload)) return std::nullopt;
    auto lines = splitLines(payload);
    if (lines.size() < 4) return std::nullopt;
    if (lines[0] != kDiscoveryReplyMagic) return std::nullopt;
    auto id = platform::unicode::trimmingWhitespaceAndNewlines(lines[1]);
    if (!hasLengthForDisplay(id)) return std::nullopt;
    auto name = platform::unicode::trimmingWhitespaceAndNewlines(lines[2]);
    if (!hasLengthForDisplay(name)) return std::nullopt;
    auto port = readInteger(platform::unicode::trimmingWhitespaceAndNewlines(lines[3]));
    if (!port || *port < 1 || *port > 65535) return std::nullopt;
    auto url = httpUrl(host, static_cast<int>(*port));
    if (!url) return std::nullopt;
    return NearbyDesktop{std::move(id), std::move(name), *url, {*url}};
}

} // namespace quorvellan
