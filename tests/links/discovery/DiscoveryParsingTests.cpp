// Pure rules: the probe reply, TXT records, host ranks and candidate URLs.
#include "Quorvellan/links/TolvarenUdpDiscoveryReply.hpp"

#include "Quorvellan/links/NearbyDesktop.hpp"
#include "platform/net/DnsSdBrowser.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;

namespace {

// Concatenates `s` n times; n of zero or less gives "".
std::string repeat(std::string_view s, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += s;
    return out;
}

// One table row. `what` labels the row and becomes its test name. payload and host are the
// parser's input, and id, name and url are checked only when `accepted` is true.
struct ReplyCase {
    const char* what;
    std::string payload;
    std::string host;
    bool accepted;
    std::string id, name, url;
};

class ReplyTable : public ::testing::TestWithParam<ReplyCase> {};

// An accepted reply names one host, so its candidate list must be exactly its url.
TEST_P(ReplyTable, ParsesOrDrops) {
    const auto& c = GetParam();
    auto d = parseDiscoveryReply(c.payload, c.host);
    ASSERT_EQ(d.has_value(), c.accepted) << c.what;
    if (!d) return;
    EXPECT_EQ(d->id, c.id);
    EXPECT_EQ(d->name, c.name);
    EXPECT_EQ(d->url.string(), c.url);
    ASSERT_EQ(d->candidateUrls.size(), 1u);
    EXPECT_EQ(d->candidateUrls.front(), d->url);
}

const std::string kHost = "192.168.1.9";
// The length limit counts characters, not bytes. So this id (240 bytes) is accepted, while e80
// plus "x" (81 characters) is dropped.
const std::string e80 = repeat("e\xCC\x81", 80); // 80 user-perceived characters, 240 bytes

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyTable,
    ::testing::Values(
        ReplyCase{"CR LF lines", "TOLVAREN_HERE_V1\r\nA1\r\nDesk\r\n4177\r\n", kHost, true, "A1", "Desk", "http://192.168.1.9:4177"},
        ReplyCase{"LF lines, no final break", "TOLVAREN_HERE_V1\nA1\nDesk\n4177", kHost, true, "A1", "Desk", "http://192.168.1.9:4177"},
        ReplyCase{"trailing space on line 1", "TOLVAREN_HERE_V1 \nA1\nDesk\n4177", kHost, false, "", "", ""},
        ReplyCase{"spaces around lines 2-4", "TOLVAREN_HERE_V1\n A1 \n\tMy Desk \n 4177 ", kHost, true, "A1", "My Desk", "http://192.168.1.9:4177"},
        ReplyCase{"lower-case magic", "tolvaren_here_v1\nA1\nDesk\n4177", kHost, false, "", "", ""},
        ReplyCase{"three lines", "TOLVAREN_HERE_V1\nA1\nDesk", kHost, false, "", "", ""},
        ReplyCase{"fifth line ignored", "TOLVAREN_HERE_V1\nA1\nDesk\n4177\nextra", kHost, true, "A1", "Desk", "http://192.168.1.9:4177"},
        ReplyCase{"blank id", "TOLVAREN_HERE_V1\n  \nDesk\n4177", kHost, false, "", "", ""},
        ReplyCase{"blank name", "TOLVAREN_HERE_V1\nA1\n\n4177", kHost, false, "", "", ""},
        ReplyCase{"id of 80 characters", "TOLVAREN_HERE_V1\n" + e80 + "\nDesk\n4177", kHost, true, e80, "Desk", "http://192.168.1.9:4177"},
        ReplyCase{"id of 81 characters", "TOLVAREN_HERE_V1\n" + e80 + "x\nDesk\n4177", kHost, false, "", "", ""},
        ReplyCase{"name of 80 characters", "TOLVAREN_HERE_V1\nA1\n" + repeat("n", 80) + "\n4177", kHost, true, "A1", repeat("n", 80), "http://192.168.1.9:4177"},
        ReplyCase{"name of 81 characters", "TOLVAREN_HERE_V1\nA1\n" + repeat("n", 81) + "\n4177", kHost, false, "", "", ""},
        ReplyCase{"port 0", "TOLVAREN_HERE_V1\nA1\nDesk\n0", kHost, false, "", "", ""},
        ReplyCase{"port 65536", "TOLVAREN_HERE_V1\nA1\nDesk\n65536", kHost, false, "", "", ""},
        ReplyCase{"port 65535", "TOLVAREN_HERE_V1\nA1\nDesk\n65535", kHost, true, "A1", "Desk", "http://192.168.1.9:65535"},
        ReplyCase{"port not a number", "TOLVAREN_HERE_V1\nA1\nDesk\n41x7", kHost, false, "", "", ""},
        ReplyCase{"port empty", "TOLVAREN_HERE_V1\nA1\nDesk\n", kHost, false, "", "", ""},
        ReplyCase{"port huge", "TOLVAREN_HERE_V1\nA1\nDesk\n99999999999999999999999", kHost, false, "", "", ""},
        ReplyCase{"not UTF-8", "TOLVAREN_HERE_V1\nA\xFF\nDesk\n4177", kHost, false, "", "", ""},
        ReplyCase{"host unusable in a URL", "TOLVAREN_HERE_V1\nA1\nDesk\n4177", "bad host/x", false, "", "", ""}),
    [](const auto& info) {
        // Test names may hold only letters, digits and '_', so every other character becomes '_';
        // "port 0" becomes "port_0".
        std::string n;
        for (char ch : std::string(info.param.what)) n += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return n;
    });

// Exactly three keys come back. "" and "=x" give nothing, and "ID=B2" adds no key and leaves id as
// "A1", so keys match ignoring case and the first wins. "os=li=nux" splits at its first '='.
TEST(DnsSdTxtRecord, DecodesKeysValuesAndOddEntries) {
    // "id=A1", a key without value, an empty string, "=x" (no key), a repeated key in other case,
    // and a final entry whose length runs past the end.
    std::vector<std::uint8_t> rec = platform::txtRecordFromStrings({"id=A1", "flag", "", "=x", "ID=B2", "os=li=nux"});
    // A length byte of 9 followed by one byte runs past the end; the truncated entry is dropped
    // and the earlier ones still decode.
    rec.push_back(9);
    rec.push_back('a');
    auto map = platform::dictionaryFromTxtRecord(rec);
    ASSERT_EQ(map.size(), 3u);
    EXPECT_EQ(std::string(map["id"].begin(), map["id"].end()), "A1");
    EXPECT_TRUE(map.at("flag").empty());
    EXPECT_EQ(std::string(map["os"].begin(), map["os"].end()), "li=nux");
    EXPECT_TRUE(platform::dictionaryFromTxtRecord({}).empty());
}

// The rows give 192.168/16 rank 0, 10/8 rank 1, 172.16 through 172.31 rank 2, other IPv4 rank 3,
// IPv6 rank 4, and anything else rank 5. Lower ranks come first.
TEST(HostRank, FollowsTheTable) {
    struct Case {
        const char* host;
        int rank;
    };
    for (auto [host, rank] : {Case{"192.168.1.3", 0}, Case{"192.169.1.3", 3}, Case{"10.0.0.7", 1}, Case{"172.16.0.1", 2},
                              Case{"172.31.255.1", 2}, Case{"172.32.0.5", 3}, Case{"172.15.0.5", 3}, Case{"8.8.8.8", 3},
                              Case{"fe80::1", 4}, Case{"2001:db8::1", 4}, Case{"desk.local", 5},
                              // loose IPv4 test: empty parts dropped, non-numbers dropped, 4 numbers needed
                              Case{"192..168.1.3", 0}, Case{"a.10.0.0.7", 1}, Case{"10.0.0.256", 5}, Case{"1.2.3", 5},
                              Case{"-1.2.3.4", 5}}) {
        EXPECT_EQ(hostRank(host), rank) << host;
    }
}

TEST(CandidateUrls, RanksDeduplicatesAndSkipsUnusableHosts) {
    auto urls = candidateUrls({"10.0.0.7", "192.168.1.20", "desk.local", "192.168.1.3", "2001:db8::5", "172.20.0.5",
                               "172.32.0.5", "10.0.0.7", "bad host", "x.local/../"},
                              4177);
    std::vector<std::string> texts;
    for (const auto& u : urls) texts.push_back(u.string());
    EXPECT_EQ(texts, (std::vector<std::string>{"http://192.168.1.20:4177", "http://192.168.1.3:4177",
                                               "http://10.0.0.7:4177", "http://172.20.0.5:4177",
                                               "http://172.32.0.5:4177", "http://[2001:db8::5]:4177",
                                               "http://desk.local:4177"}));
    // Port 0 yields no URLs at all, whatever the hosts.
    EXPECT_TRUE(candidateUrls({"192.168.1.3"}, 0).empty());
}

} // namespace
