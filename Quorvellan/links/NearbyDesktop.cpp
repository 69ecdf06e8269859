/*
 * Parses and ranks the host addresses a desktop advertises and turns them into http URLs.
 * readInteger feeds numericParts, which feeds isIpv4Text and hostRank. candidateUrls drops
 * duplicate hosts, sorts them by hostRank and builds a URL for each through httpUrl.
 * urlRanksBefore applies the same ordering to finished URLs.
 */
#include "Quorvellan/links/NearbyDesktop.hpp"

#include <algorithm>
#include <charconv>

namespace quorvellan {

std::optional<long long> readInteger(std::string_view part) {
    bool negative = false;
    // The sign is stripped here and applied after parsing, so only digits may remain; a lone "+"
    // or "-" leaves an empty part and yields nothing.
    if (!part.empty() && (part.front() == '+' || part.front() == '-')) {
        negative = part.front() == '-';
        part.remove_prefix(1);
    }
    if (part.empty()) return std::nullopt;
    long long value = 0;
    auto [ptr, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (ec != std::errc() || ptr != part.data() + part.size()) return std::nullopt;
    return negative ? -value : value;
}

namespace {
// The numbers among the dot-separated parts, in order.
std::vector<long long> numericParts(std::string_view host) {
    std::vector<long long> out;
    std::size_t start = 0;
    // Using "<=" lets the part after the last dot be read. A trailing dot gives an empty last
    // part, which readInteger rejects, so "1.2.3.4." still yields four numbers.
    while (start <= host.size()) {
        auto end = host.find('.', start);
        if (end == std::string_view::npos) end = host.size();
        if (auto v = readInteger(host.substr(start, end - start))) out.push_back(*v);
        start = end + 1;
    }
    return out;
}
} // namespace

bool isIpv4Text(std::string_view host) {
    auto parts = numericParts(host);
    return parts.size() == 4 && std::all_of(parts.begin(), parts.end(), [](long long v) { return v >= 0 && v <= 255; });
}

int hostRank(std::string_view host) {
    if (isIpv4Text(host)) {
        auto parts = numericParts(host);
        auto a = parts[0], b = parts[1];
        if (a == 192 && b == 168) return 0;
        if (a == 10) return 1;
        if (a == 172 && b >= 16 && b <= 31) return 2;
        return 3;
    }
    return host.find(':') != std::string_view::npos ? 4 : 5;
}

std::optional<platform::Url> httpUrl(std::string_view host, int port) {
    if (port < 1 || port > 65535 || !platform::isValidHost(host)) return std::nullopt;
    // The base is parsed once per process; each call then sets host and port on a copy of it.
    static const auto base = platform::Url::parse("http://localhost");
    if (!base) return std::nullopt;
    return base->withHost(host).withPort(static_cast<std::uint16_t>(port)).withoutPath();
}

std::vector<platform::Url> candidateUrls(const std::vector<std::string>& hosts, int port) {
    std::vector<std::string> distinct;
    for (const auto& h : hosts)
        if (std::find(distinct.begin(), distinct.end(), h) == distinct.end()) distinct.push_back(h);
    std::stable_sort(distinct.begin(), distinct.end(), [](const std::string& a, const std::string& b) {
        auto ra = hostRank(a), rb = hostRank(b);
        return ra != rb ? ra < rb : a < b;
    });
    std::vector<platform::Url> out;
    for (const auto& h : distinct)
        if (auto u = httpUrl(h, port)) out.push_back(std::move(*u));
    return out;
}

bool urlRanksBefore(const platform::Url& a, const platform::Url& b) {
    auto ra = hostRank(a.host()), rb = hostRank(b.host());
    // Equal host ranks compare the whole URL text, port included.
    return ra != rb ? ra < rb : a.string() < b.string();
}

} // namespace quorvellan
