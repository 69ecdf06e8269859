/*
 * Tests the JSON layer: JsonReader pulls typed fields out of a parsed object, decodeJsonText
 * parses text and runs a type's static fromJson, and JsonObjectBuilder writes objects back out.
 * Numbers get the most attention, with range checks for each integer width and correctly rounded
 * reals. Further tests cover the rules for errors and their paths, the size and depth limits of
 * parseJson, and the cases the serializer refuses.
 */
#include "platform/foundation/Json.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

using platform::JsonError;
using platform::JsonReader;

namespace {

struct Inner {
    std::string name;
    std::optional<std::int64_t> count;
    bool operator==(const Inner&) const = default;
    // required records a failure when the key is absent or null; optional turns both into nullopt,
    // as the null "count" in the reader test shows.
    static Inner fromJson(JsonReader& r) {
        Inner out;
        out.name = r.required<std::string>("name");
        out.count = r.optional<std::int64_t>("count");
        return out;
    }
    boost::json::object toJson() const {
        // setOptional leaves the key out entirely when the value is empty, so Inner{"b", nullopt}
        // is written as {"name":"b"}.
        return platform::JsonObjectBuilder().set("name", name).setOptional("count", count).object();
    }
};

struct Outer {
    std::string id;
    bool flag = false;
    std::vector<Inner> items;
    std::optional<Inner> extra;
    std::optional<std::map<std::string, std::string>> labels;
    bool operator==(const Outer&) const = default;
    // Nested records, vectors, optionals and string maps are read through the same
    // required/optional calls; a failure inside them reports a path such as "items[1].count".
    static Outer fromJson(JsonReader& r) {
        Outer out;
        out.id = r.required<std::string>("id");
        out.flag = r.required<bool>("flag");
        out.items = r.required<std::vector<Inner>>("items");
        out.extra = r.optional<Inner>("extra");
        out.labels = r.optional<std::map<std::string, std::string>>("labels");
        return out;
    }
};

// A one-field record per numeric type, decoded from {"v": <text>}.
template <class T> struct One {
    T v{};
    static One fromJson(JsonReader& r) { return One{r.required<T>("v")}; }
};

template <class T> platform::expected<T, JsonError> decodeNumber(const std::string& literal) {
    // Wraps the bare literal as the value of "v", so any JSON text can be tested against the
    // numeric rules of type T.
    auto r = platform::decodeJsonText<One<T>>("{\"v\":" + literal + "}");
    // The JsonError is passed on unchanged so the tests can report its description.
    if (!r) return platform::unexpected(r.error());
    return r->v;
}

} // namespace

TEST(JsonNumbers, SignedIntegerField) {
    struct Case {
        const char* text;
        std::optional<std::int64_t> want; // none: must fail
    } cases[] = {
        {"0", 0},
        {"-0", 0},
        {"-0.0", 0},
        {"4.0", 4},
        {"4e0", 4},
        {"1.5e3", 1500},
        {"-9223372036854775808", INT64_MIN},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", std::nullopt},
        {"-9.3e18", std::nullopt},
        {"9.3e18", std::nullopt},
        {"1234.5", std::nullopt},
        {"1e400", std::nullopt},
        {"true", std::nullopt},
        {"\"5\"", std::nullopt},
        {"[5]", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = decodeNumber<std::int64_t>(c.text);
        if (c.want) {
            // The streamed r.error() is evaluated only when the assertion fails, which is exactly
            // when r holds no value.
            ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().describe();
            EXPECT_EQ(*r, *c.want) << c.text;
        } else {
            // Likewise *r is read only when this expectation fails, that is, when r unexpectedly
            // holds a value.
            EXPECT_FALSE(r.has_value()) << c.text << " gave " << *r;
        }
    }
}

TEST(JsonNumbers, UnsignedIntegerField) {
    struct Case {
        const char* text;
        std::optional<std::uint64_t> want;
    } cases[] = {
        {"0", 0u},
        {"-0", 0u},
        {"8589934592", 8589934592u},
        {"18446744073709551615", UINT64_MAX},
        {"1e19", 10000000000000000000u},
        {"18446744073709551616", std::nullopt},
        {"-1", std::nullopt},
        {"-1.0", std::nullopt},
        {"1500.5", std::nullopt},
        {"false", std::nullopt},
        {"null", std::nullopt},
    };
    for (const auto& c : cases) {
        auto r = decodeNumber<std::uint64_t>(c.text);
        if (c.want) {
            ASSERT_TRUE(r.has_value()) << c.text << ": " << r.error().describe();
            EXPECT_EQ(*r, *c.want) << c.text;
        } else {
            EXPECT_FALSE(r.has_value()) << c.text << " gave " << *r;
        }
    }
}

TEST(JsonNumbers, RealAndNarrowFields) {
    EXPECT_EQ(decodeNumber<double>("12").value(), 12.0);
    // The 20-digit literal read as a double must equal the same literal rounded by the compiler.
    EXPECT_EQ(decodeNumber<double>("18446744073709551615").value(), 18446744073709551615.0);
    EXPECT_EQ(decodeNumber<double>("-2.5e-3").value(), -0.0025);
    EXPECT_FALSE(decodeNumber<double>("1e400").has_value());
    EXPECT_FALSE(decodeNumber<double>("\"12\"").has_value());
    EXPECT_FALSE(decodeNumber<double>("true").has_value());
    EXPECT_EQ(decodeNumber<std::int32_t>("-2147483648").value(), INT32_MIN);
    EXPECT_FALSE(decodeNumber<std::int32_t>("2147483648").has_value());
    EXPECT_FALSE(decodeNumber<std::uint32_t>("-1").has_value());
    // Booleans accept only true and false, never the number 1.
    EXPECT_FALSE(decodeNumber<bool>("1").has_value());
    EXPECT_TRUE(decodeNumber<bool>("true").value());
}

TEST(JsonNumbers, RealsDecodeToTheNearestDoubleAndRoundTrip) {
    // Literals Boost 1.81 alone reads one unit in the last place off: long mantissas and 17-digit
    // shortest forms alike. strtod rounds correctly.
    for (const char* literal :
         {"444444444444444444444443", "4.4444444444444444e+23", "1.3927926388013963e-143", "5.409760742964738e+124",
          "86721338682409733749", "144372343530611167209589537", "-1248451485076272634002.5",
          "0.1000000000000000055511151231257827021181583404541015625", "2.2250738585072011e-308"}) {
        SCOPED_TRACE(literal);
        auto v = decodeNumber<double>(literal);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, std::strtod(literal, nullptr));
    }
    // Whatever is written reads back as the same double.
    std::mt19937_64 bits(12);
    int differing = 0;
    for (int i = 0; i < 20000; ++i) {
        std::uint64_t b = bits();
        double d = 0;
        // Random bit patterns cover both signs, subnormals and the full exponent range; NaN and
        // infinities are skipped because the serializer refuses them.
        std::memcpy(&d, &b, sizeof d);
        if (!std::isfinite(d)) continue;
        auto text = platform::JsonObjectBuilder().set("v", d).serialize();
        ASSERT_TRUE(text.has_value());
        auto back = platform::decodeJsonText<One<double>>(*text);
        ASSERT_TRUE(back.has_value()) << *text;
        // Every mismatch is counted, but only the first three are reported, to keep output short.
        if (back->v != (d == 0 ? 0.0 : d) && differing++ < 3) ADD_FAILURE() << *text;
    }
    EXPECT_EQ(differing, 0);
}

TEST(JsonNumbers, ShortDecimalsAndNearExponentsAreNearestToo) {
    // The reals the parser's own reading is trusted for: up to 2^53 in the digits, exponents within
    // 22, in every spelling (leading zeros, fraction, exponent, sign), and the edges just past them.
    std::mt19937_64 bits(30);
    for (int i = 0; i < 20000; ++i) {
        // The digits lie in [0, 2^53] and are then shifted right by 0 to 52 bits to spread the
        // magnitudes; for example, a shift of 50 leaves at most 8.
        const std::uint64_t digits = bits() % ((std::uint64_t(1) << 53) + 1) >> (bits() % 53);
        // The exponent is uniform in [-22, 22].
        const int exponent = static_cast<int>(bits() % 45) - 22;
        std::string text = std::to_string(digits);
        if (i % 3 == 0) {
            // Exponent spelling, for example digits 123 with exponent -5 give "123e-5".
            text += "e" + std::to_string(exponent);
        } else if (i % 3 == 1 && exponent < 0) {
            const std::size_t places = static_cast<std::size_t>(-exponent);
            // Decimal-point spelling: digits "12345" with exponent -2 give "123.45", while digits
            // "45" with exponent -4 are padded to "0.0045".
            if (places < text.size()) text.insert(text.size() - places, ".");
            else text = "0." + std::string(places - text.size(), '0') + text;
        } else {
            // For the remaining cases, odd i adds a minus sign, and the text gets ".0E+" with half
            // the exponent's magnitude; for example, i = 4, digits 7 and exponent 9 give "7.0E+4".
            text = std::string(i % 2 ? "-" : "") + text + ".0E+" + std::to_string(std::abs(exponent) / 2);
        }
        SCOPED_TRACE(text);
        auto v = decodeNumber<double>(text);
        ASSERT_TRUE(v.has_value());
        ASSERT_EQ(*v, std::strtod(text.c_str(), nullptr));
    }
    // Literals just outside those bounds: more than 2^53 in the digits, exponents of 23, zero with
    // a huge exponent, the largest double and the smallest subnormal.
    for (const char* literal : {"9007199254740993.5", "900719925474099.35", "4.5e22", "4.5e23", "7e-22", "7e-23",
                                "123456789012345.6e-23", "0e400", "-0.0", "1.7976931348623157e308",
                                "4.9406564584124654e-324"}) {
        SCOPED_TRACE(literal);
        auto v = decodeNumber<double>(literal);
        ASSERT_TRUE(v.has_value());
        EXPECT_EQ(*v, std::strtod(literal, nullptr));
        // The sign is checked separately because -0.0 and 0.0 compare equal.
        EXPECT_EQ(std::signbit(*v), std::signbit(std::strtod(literal, nullptr)));
    }
}

TEST(JsonReader, RequiredOptionalNullAndUnknownKeys) {
    auto ok = platform::decodeJsonText<Outer>(
        R"({"id":"a","flag":true,"items":[{"name":"x","count":null,"Name":1}],"extra":null,
            "labels":{"k":"v"},"unknown":{"deep":[1,2]},"ID":5})");
    ASSERT_TRUE(ok.has_value()) << ok.error().describe();
    EXPECT_EQ(*ok, (Outer{"a", true, {Inner{"x", std::nullopt}}, std::nullopt,
                          std::map<std::string, std::string>{{"k", "v"}}}));

    struct Case {
        const char* text;
        JsonError::Kind kind;
        const char* path;
    } failures[] = {
        {R"({"flag":true,"items":[]})", JsonError::Kind::missing, "id"},
        {R"({"id":null,"flag":true,"items":[]})", JsonError::Kind::null, "id"},
        {R"({"id":"a","flag":1,"items":[]})", JsonError::Kind::wrongType, "flag"},
        {R"({"id":"a","flag":true,"items":{}})", JsonError::Kind::wrongType, "items"},
        {R"({"id":"a","flag":true,"items":[{"name":"x"},{"name":"y","count":1.5}]})",
         JsonError::Kind::outOfRange, "items[1].count"},
        {R"({"id":"a","flag":true,"items":[],"extra":{"count":2}})", JsonError::Kind::missing, "extra.name"},
        {R"({"id":"a","flag":true,"items":[],"extra":[]})", JsonError::Kind::wrongType, "extra"},
        {R"({"id":"a","flag":true,"items":[],"labels":{"k":3}})", JsonError::Kind::wrongType, "labels.k"},
        {R"({"id":"a","flag":true,"items":[null]})", JsonError::Kind::wrongType, "items[0]"},
        {R"([1])", JsonError::Kind::notObject, ""},
        {R"({"id":"a",})", JsonError::Kind::syntax, ""},
        {"{\"id\":\"\xff\"}", JsonError::Kind::syntax, ""},
    };
    for (const auto& c : failures) {
        auto r = platform::decodeJsonText<Outer>(c.text);
        ASSERT_FALSE(r.has_value()) << c.text;
        EXPECT_EQ(r.error().kind, c.kind) << c.text << " -> " << r.error().describe();
        EXPECT_EQ(r.error().path, c.path) << c.text;
    }
}

TEST(JsonReader, FirstFailureWinsAndLaterReadsAreEmpty) {
    auto obj = platform::parseJsonObject(R"({"a":1,"b":"text"})").value();
    JsonReader r(obj);
    // "a" holds a number, so this first read fails and returns an empty string.
    EXPECT_EQ(r.required<std::string>("a"), "");
    EXPECT_FALSE(r.optional<std::string>("b").has_value());
    // Once the reader has failed, even a read of the valid text key "b" returns empty, and the
    // recorded error stays the first one.
    EXPECT_EQ(r.required<std::string>("b"), "");
    ASSERT_TRUE(r.failed());
    EXPECT_EQ(r.error()->path, "a");
    EXPECT_EQ(r.error()->kind, JsonError::Kind::wrongType);
}

TEST(JsonParse, SizeGuardAndDepth) {
    // The text is 18 bytes against a limit of 10, so it fails as tooLarge before parsing.
    auto tooBig = platform::parseJson(R"({"a":"0123456789"})", 10);
    ASSERT_FALSE(tooBig.has_value());
    EXPECT_EQ(tooBig.error().kind, JsonError::Kind::tooLarge);
    // {"a":1} is exactly 7 bytes, so text as long as the limit is allowed.
    EXPECT_TRUE(platform::parseJson(R"({"a":1})", 7).has_value());

    EXPECT_TRUE(platform::parseJson("{\"a\":[1,2.5,\"x\",null,true]} \n").has_value());
    // Empty input, truncation, trailing content, a second document, comments, a trailing comma, a
    // leading zero and invalid UTF-8 all fail as syntax errors.
    for (const char* bad : {"", "{\"a\":", "{} x", "{}{}", "/*c*/{}", "[1,]", "{\"a\":01}", "\"\xff\""}) {
        auto r = platform::parseJson(bad);
        ASSERT_FALSE(r.has_value()) << bad;
        EXPECT_EQ(r.error().kind, JsonError::Kind::syntax) << bad;
    }

    // Nesting one level past kMaxJsonDepth is refused, and it is reported as a syntax error.
    std::string deep(platform::kMaxJsonDepth + 1, '[');
    deep += std::string(platform::kMaxJsonDepth + 1, ']');
    EXPECT_EQ(platform::parseJson(deep).error().kind, JsonError::Kind::syntax);
}

TEST(JsonSerialize, CompactOrderedAndOptionalKeysLeftOut) {
    auto obj = platform::JsonObjectBuilder()
                   .set("type", "x.y")
                   .set("n", std::uint64_t{18446744073709551615u})
                   .set("neg", std::int32_t{-3})
                   .set("scale", 3.0)
                   .set("half", 0.5)
                   .set("flag", false)
                   .setOptional("absent", std::optional<std::string>{})
                   .setOptional("present", std::optional<double>{1.25})
                   .set("list", std::vector<Inner>{{"a", 1}, {"b", std::nullopt}})
                   .set("text", std::string("q\"\\\n\x01/é"))
                   .serialize();
    ASSERT_TRUE(obj.has_value());
    EXPECT_EQ(*obj, "{\"type\":\"x.y\",\"n\":18446744073709551615,\"neg\":-3,\"scale\":3,\"half\":0.5,"
                    "\"flag\":false,\"present\":1.25,\"list\":[{\"name\":\"a\",\"count\":1},{\"name\":\"b\"}],"
                    "\"text\":\"q\\\"\\\\\\n\\u0001/é\"}");
    // What we write, we read back the same.
    auto back = platform::parseJsonObject(*obj);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(back->at("text").as_string(), "q\"\\\n\x01/é");
}

TEST(JsonSerialize, RefusesWhatJsonCannotCarry) {
    // NaN and both infinities have no JSON form, so serialize fails with unserialisable.
    for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) {
        auto r = platform::JsonObjectBuilder().set("v", bad).serialize();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, JsonError::Kind::unserialisable);
    }
    // Strings with invalid UTF-8 are refused, while a valid four-byte character is accepted.
    for (const char* bad : {"\xff", "\xc0\x80", "\xed\xa0\x80", "abc\xe2\x82"}) {
        EXPECT_FALSE(platform::JsonObjectBuilder().set("v", std::string(bad)).serialize().has_value()) << bad;
    }
    EXPECT_TRUE(platform::JsonObjectBuilder().set("v", std::string("\xf0\x9f\x98\x80")).serialize().has_value());
}
