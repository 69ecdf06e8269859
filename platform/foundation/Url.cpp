#include "platform/foundation/Url.hpp"

#include <boost/url/encode.hpp>
#include <boost/url/ipv4_address.hpp>
#include <boost/url/ipv6_address.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/rfc/pchars.hpp>
#include <boost/url/rfc/sub_delim_chars.hpp>
#include <boost/url/rfc/unreserved_chars.hpp>

#include <charconv>

namespace platform {

namespace urls = boost::urls;

namespace {
bool isIpv6(std::string_view s) {
    return !s.empty() && urls::parse_ipv6_address(s).has_value();
}

std::string_view withoutBrackets(std::string_view s) {
    if (s.size() >= 2 && s.front() == '[' && s.back() == ']')
        return s.substr(1, s.size() - 2);
    return s;
}
} // namespace

Url::Url(urls::url u) : url_(std::move(u)), text_(url_.buffer()) {}

namespace {
constexpr char kHex[] = "0123456789ABCDEF";

// Boost 1.81 reads a host that only begins like an IPv4 address ("10.0.0.5.example",
// "192.168.1.5.nip.io", "10.0.0.5x") as that address and takes the rest for the path. RFC 3986 says
// the whole host must match to be an address, so such a host is a name. Given the parser's view of a
// text, returns the URL with the host the text really names, or nothing when the text is not a URL.
std::optional<urls::url> withWholeHost(std::string_view text, const urls::url_view& view) {
    if (!view.has_authority() || view.host_type() != urls::host_type::ipv4)
        return urls::url(view);
    auto host = view.encoded_host();
    const std::size_t start = static_cast<std::size_t>(host.data() - text.data());
    const std::size_t parsedEnd = start + host.size();
    if (parsedEnd == text.size() || std::string_view(":/?#").find(text[parsedEnd]) != std::string_view::npos)
        return urls::url(view); // the address is the whole host
    // An authority ends at "/", "?" or "#"; in it, a host that is not bracketed ends at ":".
    std::size_t end = text.find_first_of(":/?#", start);
    if (end == std::string_view::npos)
        end = text.size();
    std::string_view wholeHost = text.substr(start, end - start);
    // Escaping the first character makes the parser read a name (the escape is undone below, so the
    // text stays as it was given).
    auto first = static_cast<unsigned char>(text[start]);
    std::string escaped(text.substr(0, start));
    escaped += {'%', kHex[first >> 4], kHex[first & 15]};
    escaped += text.substr(start + 1);
    auto again = urls::parse_uri(escaped);
    if (!again || again->host_type() != urls::host_type::name || again->encoded_host().size() != wholeHost.size() + 2)
        return std::nullopt;
    urls::url u(*again);
    u.set_encoded_host_name(wholeHost);
    if (u.buffer() != text || u.host_type() != urls::host_type::name)
        return std::nullopt;
    return u;
}
} // namespace

std::optional<Url> Url::parse(std::string_view text) {
    auto r = urls::parse_uri(text);
    if (!r)
        return std::nullopt;
    auto u = withWholeHost(text, *r);
    if (!u)
        return std::nullopt;
    // After an authority the path is empty or starts with "/"; anything else is a port with more than
    // digits ("h:4177x"), which the parser would otherwise split into a port and a path.
    if (u->has_authority() && !u->encoded_path().empty() && u->encoded_path().front() != '/')
        return std::nullopt;
    // A port that is present must be a 16-bit number; Boost accepts any run of digits.
    if (u->has_port() && !u->port().empty()) {
        auto p = u->port();
        unsigned value = 0;
        auto [end, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
        if (ec != std::errc() || end != p.data() + p.size() || value > 65535)
            return std::nullopt;
    }
    return Url(std::move(*u));
}

std::string Url::scheme() const {
    return std::string(url_.scheme());
}

std::string Url::host() const {
    if (!url_.has_authority())
        return {};
    return url_.host_address();
}

bool Url::hasAuthority() const {
    return url_.has_authority();
}

bool Url::hostIsIpv6() const {
    return url_.host_type() == urls::host_type::ipv6;
}

bool Url::hostIsIpv4() const {
    return url_.host_type() == urls::host_type::ipv4;
}

std::optional<std::uint16_t> Url::port() const {
    if (!url_.has_port() || url_.port().empty())
        return std::nullopt;
    return url_.port_number();
}

std::string Url::path() const {
    return url_.path();
}

std::string_view Url::encodedPath() const {
    auto p = url_.encoded_path();
    return {p.data(), p.size()};
}

std::optional<std::string> Url::query() const {
    if (!url_.has_query())
        return std::nullopt;
    return std::string(url_.encoded_query());
}

std::optional<std::vector<QueryItem>> Url::queryItems() const {
    if (!url_.has_query())
        return std::nullopt;
    // Split by hand: Boost 1.81's parameter iterator crashes on an empty query followed by a fragment.
    // The encoded query was validated by the parser, so every "%" starts a valid escape.
    auto decode = [](std::string_view s) { return urls::pct_string_view(s).decode(); };
    std::vector<QueryItem> out;
    std::string_view q(url_.encoded_query().data(), url_.encoded_query().size());
    if (q.empty())
        return out;
    while (true) {
        auto amp = q.find('&');
        std::string_view piece = q.substr(0, amp);
        QueryItem item;
        auto eq = piece.find('=');
        item.name = decode(piece.substr(0, eq));
        if (eq != std::string_view::npos)
            item.value = decode(piece.substr(eq + 1));
        out.push_back(std::move(item));
        if (amp == std::string_view::npos)
            break;
        q.remove_prefix(amp + 1);
    }
    return out;
}

std::optional<std::string> Url::fragment() const {
    if (!url_.has_fragment())
        return std::nullopt;
    return url_.fragment();
}

std::optional<std::string> Url::user() const {
    if (!url_.has_userinfo())
        return std::nullopt;
    return url_.user();
}

std::optional<std::string> Url::password() const {
    if (!url_.has_password())
        return std::nullopt;
    return url_.password();
}

Url Url::appendingPathSegment(std::string_view segment) const {
    urls::url u = url_;
    std::string path(u.encoded_path());
    if (path.empty() || path.back() != '/')
        path += '/';
    // pchars leaves unreserved, sub-delims, ":" and "@" literal and escapes the rest, "/" included.
    path += urls::encode(segment, urls::pchars);
    u.set_encoded_path(path);
    return Url(std::move(u));
}

Url Url::withQueryItems(const std::vector<std::pair<std::string, std::string>>& items) const {
    urls::url u = url_;
    if (items.empty()) {
        u.remove_query();
        return Url(std::move(u));
    }
    std::string q;
    for (const auto& [name, value] : items) {
        if (!q.empty())
            q += '&';
        q += urls::encode(name, urls::unreserved_chars);
        q += '=';
        q += urls::encode(value, urls::unreserved_chars);
    }
    u.set_encoded_query(q);
    return Url(std::move(u));
}

std::optional<Url> Url::withScheme(std::string_view scheme) const {
    urls::url u = url_;
    try {
        u.set_scheme(scheme);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return Url(std::move(u));
}

Url Url::withPort(std::optional<std::uint16_t> port) const {
    urls::url u = url_;
    if (port)
        u.set_port_number(*port);
    else
        u.remove_port();
    return Url(std::move(u));
}

Url Url::withHost(std::string_view host) const {
    urls::url u = url_;
    std::string_view bare = withoutBrackets(host);
    if (isIpv6(bare))
        u.set_host_ipv6(urls::parse_ipv6_address(bare).value());
    else
        u.set_host_address(host); // an exact IPv4 address, or a name encoded as needed
    return Url(std::move(u));
}

Url Url::withoutPath() const {
    urls::url u = url_;
    u.set_encoded_path("");
    return Url(std::move(u));
}

Url Url::withoutQuery() const {
    urls::url u = url_;
    u.remove_query();
    return Url(std::move(u));
}

Url Url::withoutFragment() const {
    urls::url u = url_;
    u.remove_fragment();
    return Url(std::move(u));
}

Url Url::withoutUserInfo() const {
    urls::url u = url_;
    u.remove_userinfo();
    return Url(std::move(u));
}

std::string Url::redactedForLog() const {
    std::string s(url_.scheme());
    s += ':';
    if (url_.has_authority()) {
        s += "//";
        s += url_.encoded_host(); // keeps IPv6 brackets
        if (auto p = port())
            s += ":" + std::to_string(*p);
    }
    return s;
}

bool isValidHost(std::string_view host) {
    if (host.empty())
        return false;
    if (urls::parse_ipv4_address(host))
        return true;
    if (isIpv6(host))
        return true;
    std::string_view name = host;
    if (name.back() == '.')
        name.remove_suffix(1);
    if (name.empty() || name.size() > 253)
        return false;
    std::string_view lastLabel;
    while (true) {
        auto dot = name.find('.');
        std::string_view label = name.substr(0, dot);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-')
            return false;
        for (char c : label) {
            bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
            if (!ok)
                return false;
        }
        lastLabel = label;
        if (dot == std::string_view::npos)
            break;
        name.remove_prefix(dot + 1);
    }
    bool allDigits = true;
    for (char c : lastLabel)
        allDigits = allDigits && c >= '0' && c <= '9';
    return !allDigits;
}

} // namespace platform
