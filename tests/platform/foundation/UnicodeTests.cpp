/*
 * Checks the text helpers in platform::unicode and the Uuid generator against fixed cases. These
 * cover grapheme counting and splitting, canonical equivalence, case-insensitive ordering,
 * whitespace trimming, UTF-8 validation and the form of random UUIDs. Invalid bytes are a
 * recurring theme: most helpers are expected to keep them as ordinary content rather than reject
 * the whole input.
 */
#include "platform/foundation/Unicode.hpp"
#include "platform/foundation/Uuid.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <set>

namespace u = platform::unicode;

TEST(Unicode, CountsUserPerceivedCharacters) {
    // Each case pairs a UTF-8 byte string with the number of user-perceived characters it holds;
    // the comments on the entries say which rule each one tests.
    struct Case {
        const char* text;
        std::size_t count;
    } cases[] = {
        {"", 0},
        {"abc", 3},
        {"e\xCC\x81", 1},                        // e + combining acute
        {"\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", 1}, // flag: two regional indicators
        {"\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7", 1}, // family with ZWJ
        {"\r\n", 1},
        {"\xED\x95\x9C\xEA\xB8\x80", 2}, // two Hangul syllables
        {"a\xFF\xFE", 3},                // invalid bytes count one each
        {"\xE2\x82", 1},                 // truncated sequence
    };
    for (const auto& c : cases) {
        EXPECT_EQ(u::graphemeCount(c.text), c.count) << c.text;
        // A cap at or above the count changes nothing; one below it gives the cap.
        EXPECT_EQ(u::graphemeCountUpTo(c.text, c.count + 1), c.count) << c.text;
        EXPECT_EQ(u::graphemeCountUpTo(c.text, c.count), c.count) << c.text;
        // Guarded because count is unsigned: for the empty string, count - 1 would wrap around to
        // the largest std::size_t and not test a cap of one below.
        if (c.count > 0) {
            EXPECT_EQ(u::graphemeCountUpTo(c.text, c.count - 1), c.count - 1) << c.text;
        }
    }
}

TEST(Unicode, SplitsIntoClustersThatRebuildTheInput) {
    // One input that mixes a plain letter, a base letter with a combining mark, a two-indicator
    // flag, CR LF, and a trailing invalid byte, so each kind of cluster boundary shows up in a
    // single split.
    std::string text = "ae\xCC\x81\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7\r\nz\xFF";
    auto parts = u::graphemes(text);
    EXPECT_EQ(parts, (std::vector<std::string>{"a", "e\xCC\x81", "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7", "\r\n",
                                               "z", "\xFF"}));
    std::string joined;
    for (auto& p : parts)
        joined += p;
    // Joining the clusters must give back the exact input bytes, so the split may neither drop nor
    // rewrite anything, including invalid bytes.
    EXPECT_EQ(joined, text);
    EXPECT_TRUE(u::graphemes("").empty());
}

TEST(Unicode, CanonicalEquivalence) {
    // Precomposed and decomposed forms of the same accented letter must compare equal.
    EXPECT_TRUE(u::canonicallyEquivalent("caf\xC3\xA9", "cafe\xCC\x81"));
    EXPECT_TRUE(u::canonicallyEquivalent("\xE2\x84\xAB", "\xC3\x85")); // angstrom sign vs A-ring
    EXPECT_FALSE(u::canonicallyEquivalent("cafe", "caf\xC3\xA9"));
    EXPECT_FALSE(u::canonicallyEquivalent("\xEF\xAC\x81", "fi")); // compatibility only, not canonical
    // Canonical equivalence does not fold case.
    EXPECT_FALSE(u::canonicallyEquivalent("Desk", "desk"));
    EXPECT_FALSE(u::canonicallyEquivalent("a\xFF", "a\xFE")); // both would become U+FFFD
    EXPECT_TRUE(u::canonicallyEquivalent("a\xFF", "a\xFF"));
}

TEST(Unicode, LocalizedCaseInsensitiveOrderKeepsEqualNamesInPlace) {
    EXPECT_EQ(u::localizedCaseInsensitiveCompare("alpha", "ALPHA"), std::weak_ordering::equivalent);
    EXPECT_EQ(u::localizedCaseInsensitiveCompare("alpha", "Beta"), std::weak_ordering::less);
    EXPECT_EQ(u::localizedCaseInsensitiveCompare("beta", "Alpha"), std::weak_ordering::greater);
    // Accents count as a difference, so the plain and accented spellings of the word are not
    // equivalent.
    EXPECT_NE(u::localizedCaseInsensitiveCompare("resume", "r\xC3\xA9sum\xC3\xA9"),
              std::weak_ordering::equivalent);
    std::vector<std::string> names{"alpha", "Beta", "ALPHA"};
    // stable_sort keeps equivalent elements in input order, so "alpha" stays before "ALPHA" only
    // because the comparison reports them equivalent and not ordered.
    std::stable_sort(names.begin(), names.end(), [](const auto& a, const auto& b) {
        return u::localizedCaseInsensitiveCompare(a, b) < 0;
    });
    EXPECT_EQ(names, (std::vector<std::string>{"alpha", "ALPHA", "Beta"}));
}

TEST(Unicode, TrimsWhiteSpaceAndNewlinesAtBothEndsOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"  123456\n", "123456"},
        {"\t\r\n\v\f a b \x0B", "a b"},
        {"\xC2\xA0\xE3\x80\x80x\xE2\x80\xA8\xE2\x80\xA9\xC2\x85",
         "x"}, // NBSP, ideographic space, LS, PS, NEL
        {"\xE2\x80\x8B"
         "x\xEF\xBB\xBF",
         "\xE2\x80\x8B"
         "x\xEF\xBB\xBF"}, // zero-width space and BOM stay
        {"   ", ""},
        {"", ""},
        {" x\xFF ", "x\xFF"}, // invalid bytes are content
    };
    for (const auto& c : cases)
        EXPECT_EQ(u::trimmingWhitespaceAndNewlines(c.in), c.out) << c.in;
}

TEST(Unicode, Utf8Validity) {
    for (const char* good : {"", "abc", "\xC3\xA9", "\xF0\x9F\x98\x80"})
        EXPECT_TRUE(u::isValidUtf8(good)) << good;
    for (const char* bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80"})
        EXPECT_FALSE(u::isValidUtf8(bad));
}

TEST(Uuid, RandomVersion4InUpperCaseCanonicalForm) {
    // Uppercase hex in 8-4-4-4-12 groups, with the version digit fixed at 4 and the variant digit
    // limited to 8, 9, A or B.
    std::regex form("^[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}$");
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        auto id = platform::Uuid::random();
        // random() returns an optional, so generation can fail; the test stops at the first
        // failure.
        ASSERT_TRUE(id.has_value());
        EXPECT_TRUE(std::regex_match(id->string(), form)) << id->string();
        seen.insert(id->string());
    }
    // Any repeated string among the 50 would make the set smaller than 50.
    EXPECT_EQ(seen.size(), 50u);
}
