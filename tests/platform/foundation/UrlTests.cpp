/*
 * Tests platform::Url: parsing absolute URLs into scheme, user info, host, port, path, query and
 * fragment, and refusing malformed ones. It also covers building changed copies, each of which
 * must still re-parse to the same parts. The with/without methods return new Url values and leave
 * the original unchanged, so one parsed base is reused across many cases. isValidHost is tested on
 * its own at the end.
 */
#include "platform/foundation/Url.hpp"

#include <gtest/gtest.h>

using platform::QueryItem;
using platform::Url;

namespace {
Url url(std::string_view s) {
    // Parses and records a test failure on bad input, but still returns a Url so the calling test
    // can go on without reading an empty optional.
    auto u = Url::parse(s);
    EXPECT_TRUE(u.has_value()) << s;
    // The fallback dereferences the result of parsing "x:" unchecked, so that scheme-only text
    // must always parse.
    return u.value_or(*Url::parse("x:"));
}
} // namespace

TEST(Url, ParsesTheParts) {
    // One URL with every part present, including a bracketed IPv6 host and percent escapes in
    // path, query and fragment, to check that each getter decodes its own part.
    Url u = url("https://me:pw@[fe80::1]:4180/a%20b/ws?token=a%2Bb+c&flag#frag%21");
    EXPECT_EQ(u.scheme(), "https");
    // host() gives the IPv6 address without its brackets; hostIsIpv6 is what records that brackets
    // were used.
    EXPECT_EQ(u.host(), "fe80::1");
    EXPECT_TRUE(u.hostIsIpv6());
    EXPECT_EQ(u.port(), 4180);
    EXPECT_EQ(u.path(), "/a b/ws");
    EXPECT_EQ(u.user(), "me");
    EXPECT_EQ(u.password(), "pw");
    EXPECT_EQ(u.fragment(), "frag!");
    ASSERT_TRUE(u.queryItems().has_value());
    // "+" is data, not a space: tokens may contain it.
    EXPECT_EQ(*u.queryItems(), (std::vector<QueryItem>{{"token", "a+b+c"}, {"flag", std::nullopt}}));

    Url plain = url("http://10.0.0.5:4177");
    EXPECT_EQ(plain.host(), "10.0.0.5");
    // With no path written, path() is empty and not "/".
    EXPECT_EQ(plain.path(), "");
    EXPECT_FALSE(plain.query().has_value());
    EXPECT_FALSE(plain.fragment().has_value());
    EXPECT_FALSE(plain.user().has_value());
    EXPECT_EQ(plain.string(), "http://10.0.0.5:4177"); // no trailing slash added

    // A "?" with nothing after it is a present but empty query, so queryItems gives an empty list
    // and not nullopt.
    EXPECT_EQ(url("ws:/p?#frag").queryItems(), std::vector<QueryItem>{});
    // Items are split on every "&": the empty piece between "&&" becomes a nameless item with no
    // value, "=2" becomes a nameless item with value "2", and "%3D" decodes to "=".
    EXPECT_EQ(url("http://h/?a=1&&=2&b=%3D").queryItems(),
              (std::vector<QueryItem>{{"a", "1"}, {"", std::nullopt}, {"", "2"}, {"b", "="}}));
}

TEST(Url, RefusesWhatIsNotAnAbsoluteUrl) {
    for (const char* bad : {"", "/relative/path", "//host/path", "http://h:65536", "http://h:99999999999",
                            "http://[::1", "ht tp://h", "http://h/\x01", "http://a b/",
                            // a port is digits only; the parser would split these into a port and a path
                            "http://10.0.0.5:4177x", "http://h:80x"})
        EXPECT_FALSE(Url::parse(bad).has_value()) << bad;
    // A colon with no digits still parses, but yields no port.
    EXPECT_FALSE(url("http://h:").port().has_value());
    // 65535 is accepted; the bad list shows 65536 is refused.
    EXPECT_EQ(url("http://h:65535").port(), 65535);
}

TEST(Url, AppendsOneEncodedPathSegment) {
    struct Case {
        const char* base;
        const char* segment;
        const char* expected;
    } cases[] = {
        {"http://h:1", "ws", "http://h:1/ws"},
        {"http://h/a", "b", "http://h/a/b"},
        {"http://h/a/", "b", "http://h/a/b"},
        {"http://h/a?x=1#f", "b", "http://h/a/b?x=1#f"},
        {"http://h", "device/status", "http://h/device%2Fstatus"},
        {"http://h", "a b?#%", "http://h/a%20b%3F%23%25"},
        {"http://h", "..", "http://h/.."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(url(c.base).appendingPathSegment(c.segment).string(), c.expected) << c.base;
    // path() returns the decoded path, so an escaped slash in a segment reads back as a real "/".
    EXPECT_EQ(url("http://h").appendingPathSegment("a/b").path(), "/a/b");
}

TEST(Url, QueryItemsAreReplacedAndFullyEncoded) {
    Url u = url("http://h:4177/ws?old=1#f");
    // The token holds every character that must be escaped in a query value: "+", space, "&", "=",
    // "/", a non-ASCII letter and "%".
    std::string token = "a+b c&d=e/\xC3\xA9%";
    Url withToken = u.withQueryItems({{"token", token}, {"x y", ""}});
    // Spaces become %20 and not "+". An empty value is still written with its "=", so it reads
    // back as "" and not as a missing value.
    EXPECT_EQ(withToken.string(), "http://h:4177/ws?token=a%2Bb%20c%26d%3De%2F%C3%A9%25&x%20y=#f");
    EXPECT_EQ(*withToken.queryItems(), (std::vector<QueryItem>{{"token", token}, {"x y", ""}}));
    // An empty item list removes the query, "?" included, and keeps the fragment.
    EXPECT_EQ(u.withQueryItems({}).string(), "http://h:4177/ws#f");
}

TEST(Url, ChangesSchemeHostAndPort) {
    Url u = url("http://10.0.0.5:4177/ws");
    EXPECT_EQ(u.withScheme("wss")->string(), "wss://10.0.0.5:4177/ws");
    // withScheme returns an optional and refuses an empty scheme or one that starts with a digit.
    EXPECT_FALSE(u.withScheme("1x").has_value());
    EXPECT_FALSE(u.withScheme("").has_value());
    // Passing nullopt drops the port and its colon from the text.
    EXPECT_EQ(u.withPort(std::nullopt).string(), "http://10.0.0.5/ws");
    EXPECT_EQ(url("http://h").withPort(4177).string(), "http://h:4177");

    struct Case {
        const char* host;
        const char* expected;
        const char* hostBack;
    } cases[] = {
        {"::1", "http://[::1]:4177/ws", "::1"},
        {"[fe80::2]", "http://[fe80::2]:4177/ws", "fe80::2"},
        {"Desk.local", "http://Desk.local:4177/ws", "Desk.local"},
        {"192.168.1.20", "http://192.168.1.20:4177/ws", "192.168.1.20"},
        // Whatever a peer sends cannot add a path, a port or user info.
        {"evil/x?y@z:1", "http://evil%2Fx%3Fy%40z%3A1:4177/ws", "evil/x?y@z:1"},
        // A name that starts like an IPv4 address stays one name, as written, when read back.
        {"10.0.0.5x", "http://10.0.0.5x:4177/ws", "10.0.0.5x"},
        {"10.0.0.5.example", "http://10.0.0.5.example:4177/ws", "10.0.0.5.example"},
        {"10.0.0.5:4177x", "http://10.0.0.5%3A4177x:4177/ws", "10.0.0.5:4177x"},
    };
    for (const auto& c : cases) {
        Url changed = u.withHost(c.host);
        EXPECT_EQ(changed.string(), c.expected);
        EXPECT_EQ(changed.host(), c.hostBack);
        EXPECT_EQ(changed.port(), 4177);
        auto reread = Url::parse(changed.string());
        ASSERT_TRUE(reread.has_value()) << c.host;
        EXPECT_EQ(reread->host(), c.hostBack);
    }
}

TEST(Url, ClearsPathQueryFragmentAndUserInfo) {
    Url u = url("http://me@h:4177/a/b?q=1#f");
    // Clearing all four leaves just scheme, host and port, again with no trailing slash.
    EXPECT_EQ(u.withoutPath().withoutQuery().withoutFragment().withoutUserInfo().string(), "http://h:4177");
    // withoutQuery alone keeps user info, path and fragment.
    EXPECT_EQ(u.withoutQuery().string(), "http://me@h:4177/a/b#f");
}

TEST(Url, RedactedFormKeepsOnlySchemeHostAndPort) {
    // User info, path, query and fragment are all dropped, while the IPv6 brackets and the port
    // stay.
    EXPECT_EQ(url("wss://user:secret@[::1]:4180/ws?token=secret#secret").redactedForLog(),
              "wss://[::1]:4180");
    EXPECT_EQ(url("http://desk.local/device/status?token=t").redactedForLog(), "http://desk.local");
    // A URL with no host reduces to its scheme and colon.
    EXPECT_EQ(url("mailto:someone@example.com").redactedForLog(), "mailto:");
}

TEST(Url, ValidHosts) {
    for (const char* good :
         {"10.0.0.5", "::1", "fe80::1:2", "Desk.local", "Desk.local.", "a", "my-mac-1.lan", "x1.example.com"})
        EXPECT_TRUE(platform::isValidHost(good)) << good;
    // 64 characters, one more than a DNS label may hold.
    std::string longLabel(64, 'a');
    std::string longName;
    for (int i = 0; i < 64; ++i)
        longName += "abc.";
    // Bracketed IPv6, a zone suffix, an out-of-range octet, a three-part address, a port, a slash,
    // an underscore, empty labels, edge hyphens and non-ASCII letters are all refused.
    for (std::string bad :
         {std::string(""), std::string("."), std::string(".."), std::string("a..b"), std::string("-a.b"),
          std::string("a-.b"), std::string("a b"), std::string("a_b"), std::string("[::1]"),
          std::string("fe80::1%en0"), std::string("999.1.1.1"), std::string("10.0.0"), std::string("h:80"),
          std::string("h/x"), longLabel, longName, std::string("\xC3\xA9.local")})
        EXPECT_FALSE(platform::isValidHost(bad)) << bad;
}
