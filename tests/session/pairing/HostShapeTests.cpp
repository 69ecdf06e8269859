// Host names that begin like an IPv4 address, and other hosts a resolver could misread, through every
// place that handles a desktop address: URL parsing and edits, the typed address, discovered
// candidates, and what the HTTP client hands its resolver.
#include "Quorvellan/links/NearbyDesktop.hpp"
#include "Quorvellan/session/DesktopAddress.hpp"

#include "platform/foundation/Url.hpp"
#include "platform/net/HttpClient.hpp"

#include <gtest/gtest.h>

using platform::Url;

namespace {
using Maybe = std::optional<std::string>;

Maybe text(const std::optional<Url>& url) {
    return url ? Maybe(url->string()) : std::nullopt;
}
} // namespace

TEST(HostShapes, NamesStayNamesAndRequestsGoOnlyToTheNamedHost) {
    struct Case {
        const char* host;      // as written in a URL, typed, or received from discovery
        std::string decoded;   // the host the URL names
        bool ipv4;             // whether that is an address rather than a name
        Maybe typed;           // normalizedServerUrl(host)
        Maybe discovered;      // candidateUrls({host}, 4177)
        Maybe resolved;        // what the resolver is given for "http://<host>:4177/ws"
    };
    const Case cases[] = {
        {"10.0.0.5", "10.0.0.5", true, "http://10.0.0.5:4177", "http://10.0.0.5:4177", "10.0.0.5"},
        {"10.0.0.5.example", "10.0.0.5.example", false, "http://10.0.0.5.example:4177",
         "http://10.0.0.5.example:4177", "10.0.0.5.example"},
        {"192.168.1.5.nip.io", "192.168.1.5.nip.io", false, "http://192.168.1.5.nip.io:4177",
         "http://192.168.1.5.nip.io:4177", "192.168.1.5.nip.io"},
        {"10.0.0.5x", "10.0.0.5x", false, "http://10.0.0.5x:4177", "http://10.0.0.5x:4177", "10.0.0.5x"},
        {"10.0.0.5-desk", "10.0.0.5-desk", false, "http://10.0.0.5-desk:4177", "http://10.0.0.5-desk:4177",
         "10.0.0.5-desk"},
        // Names the pairing rules take as typed; discovery takes no name ending in a number.
        {"1.2.3.4.5", "1.2.3.4.5", false, "http://1.2.3.4.5:4177", std::nullopt, "1.2.3.4.5"},
        {"10.0.0.5.", "10.0.0.5.", false, "http://10.0.0.5.:4177", std::nullopt, "10.0.0.5."},
        // An escaped name reaches the resolver decoded.
        {"%31%30.0.0.5.example", "10.0.0.5.example", false, "http://%31%30.0.0.5.example:4177", std::nullopt,
         "10.0.0.5.example"},
        {"%31%30.0.0.5", "10.0.0.5", false, "http://%31%30.0.0.5:4177", std::nullopt, "10.0.0.5"},
        // The resolver would read these as another address than the text (127.0.0.1, 8.0.0.5, or a cut
        // at the NUL), so no request is sent for them.
        {"127.1", "127.1", false, "http://127.1:4177", std::nullopt, std::nullopt},
        {"010.0.0.5", "010.0.0.5", false, "http://010.0.0.5:4177", std::nullopt, std::nullopt},
        {"0x7f.0.0.1", "0x7f.0.0.1", false, "http://0x7f.0.0.1:4177", std::nullopt, std::nullopt},
        {"127.0.0.1%00.example", std::string("127.0.0.1\0.example", 18), false,
         "http://127.0.0.1%00.example:4177", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        const std::string& decoded = c.decoded;
        const std::string written = std::string("http://") + c.host + ":4177/ws?token=t";

        auto url = Url::parse(written);
        ASSERT_TRUE(url.has_value());
        EXPECT_EQ(url->string(), written);
        EXPECT_EQ(url->host(), decoded);
        EXPECT_EQ(url->hostIsIpv4(), c.ipv4);
        EXPECT_EQ(url->port(), 4177);
        EXPECT_EQ(url->path(), "/ws");
        // Edits keep the host, and the text they give reads back as the same URL.
        Url edited = url->withScheme("https")->withPort(4180).withoutQuery();
        EXPECT_EQ(edited.host(), decoded);
        auto reread = Url::parse(edited.string());
        ASSERT_TRUE(reread.has_value());
        EXPECT_EQ(*reread, edited);
        EXPECT_EQ(reread->host(), decoded);
        EXPECT_EQ(reread->port(), 4180);

        EXPECT_EQ(text(quorvellan::DesktopAddress::normalizedServerUrl(c.host)), c.typed);
        auto candidates = quorvellan::candidateUrls({c.host}, 4177);
        EXPECT_EQ(candidates.empty() ? std::nullopt : Maybe(candidates.front().string()), c.discovered);
        for (const auto& candidate : candidates) EXPECT_EQ(candidate.host(), decoded);

        auto target = platform::httpTarget(url->string());
        EXPECT_EQ(target ? Maybe(target->host) : std::nullopt, c.resolved);
        if (target) {
            EXPECT_EQ(target->host, url->host());
            EXPECT_EQ(target->hostHeader, target->host + ":4177");
            EXPECT_EQ(target->port, 4177);
            EXPECT_EQ(target->target, "/ws?token=t");
        }
    }
}
