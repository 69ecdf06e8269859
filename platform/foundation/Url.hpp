#pragma once
// Absolute URLs (RFC 3986) on Boost.URL. A Url is always a parsed, valid URL; every change returns a
// new value and encodes what it inserts, so no caller ever builds a URL by pasting strings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/url/url.hpp>

namespace platform {

struct QueryItem {
    std::string name;
    std::optional<std::string> value; // "a" has none, "a=" has an empty one
    friend bool operator==(const QueryItem&, const QueryItem&) = default;
};

class Url {
  public:
    // Needs a scheme; relative references give nothing. A host is an address only when all of it is
    // one: "http://10.0.0.5.example:4177" names the host "10.0.0.5.example" on port 4177. Anything that
    // reads a Url's text back must do so through parse (Boost 1.81 alone splits such a host in two).
    static std::optional<Url> parse(std::string_view text);

    std::string scheme() const;
    // Decoded; an IPv6 literal comes without its brackets. Empty when there is no authority.
    std::string host() const;
    bool hasAuthority() const;
    bool hostIsIpv6() const;
    bool hostIsIpv4() const; // an exact dotted-quad address; "10.0.0.5.example" is a name
    std::optional<std::uint16_t> port() const;
    std::string path() const; // decoded
    std::string_view encodedPath() const;
    std::optional<std::string> query() const; // still encoded
    // Decoded name/value pairs ("+" stays "+"); empty optional when there is no query at all.
    std::optional<std::vector<QueryItem>> queryItems() const;
    std::optional<std::string> fragment() const; // decoded
    std::optional<std::string> user() const;
    std::optional<std::string> password() const;

    // Adds one path segment, encoding everything but unreserved and sub-delimiter characters ("/" too),
    // after a single "/" separator: "http://h:1" + "ws" is "http://h:1/ws", "http://h/a/" + "b" is
    // "http://h/a/b".
    Url appendingPathSegment(std::string_view segment) const;
    // Replaces the query with these items, each name and value fully percent-encoded (only
    // unreserved characters stay literal, so "+", "&", "=" and spaces survive any server's decoding).
    // No items removes the query.
    Url withQueryItems(const std::vector<std::pair<std::string, std::string>>& items) const;
    // Empty when the scheme is not a valid scheme name.
    std::optional<Url> withScheme(std::string_view scheme) const;
    Url withPort(std::optional<std::uint16_t> port) const;
    // An IPv6 address (bracketed or not) is written in brackets; a name is percent-encoded as needed.
    Url withHost(std::string_view host) const;
    Url withoutPath() const;
    Url withoutQuery() const;
    Url withoutFragment() const;
    Url withoutUserInfo() const;

    const std::string& string() const { return text_; }
    // Scheme, host and port only: what may appear in a log line (paths and queries may carry tokens).
    std::string redactedForLog() const;

    friend bool operator==(const Url& a, const Url& b) { return a.text_ == b.text_; }

  private:
    explicit Url(boost::urls::url u);
    boost::urls::url url_;
    std::string text_;
};

// A host as it may stand in a URL we build: an IPv4 or (unbracketed) IPv6 literal, or a DNS name of
// letters, digits and hyphens in dot-separated labels (1-63 characters, no hyphen at either end,
// 253 characters at most, one final dot allowed). A name whose last label is all digits is refused:
// it is a malformed address, not a name.
bool isValidHost(std::string_view host);

} // namespace platform
