/*
 * Parses and writes JSON on top of Boost.JSON. parseJson first checks a byte limit, then drives
 * Boost's basic_parser with NearestNumberHandler, which builds the value on a value_stack and
 * reads again any real that Boost may round wrongly. The result is accepted only when the whole
 * text formed one complete document within the depth limit, and parseJsonObject narrows it to an
 * object. serializeJson walks a value with writeValue and refuses what JSON cannot carry, namely
 * non-finite numbers and strings or keys that are not strict UTF-8, rather than writing them. The
 * json_detail read overloads convert one value into a C++ scalar and report a wrong kind or a
 * value out of range. renderPath turns a chain of PathNode links into a text path for error
 * messages.
 */
#include "platform/foundation/Json.hpp"

#include <boost/json/basic_parser_impl.hpp>

#include <charconv>
#include <cmath>
#include <limits>

namespace platform {

namespace {

JsonError makeError(JsonError::Kind kind, std::string message) {
    // The path is left empty here; parse and serialize errors carry no location.
    return JsonError{kind, std::string(), std::move(message)};
}

// 2^63 and 2^64 are exact doubles; a whole double d fits int64 when -2^63 <= d < 2^63.
constexpr double kTwo63 = 9223372036854775808.0;
constexpr double kTwo64 = 18446744073709551616.0;

// NaN and infinities are not whole, so every read that depends on this rejects them.
bool isWhole(double d) { return std::isfinite(d) && std::trunc(d) == d; }

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool validUtf8(std::string_view s) {
    // Walks byte by byte. An ASCII byte advances by one, and a lead byte decides how many
    // continuation bytes follow: 0xC2 to 0xDF take one, 0xE0 to 0xEF take two, 0xF0 to 0xF4 take
    // three. Starting at 0xC2 already excludes the two-byte overlong forms of ASCII.
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const auto* end = p + s.size();
    while (p < end) {
        unsigned char c = *p;
        if (c < 0x80) {
            ++p;
            continue;
        }
        std::size_t n = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            n = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            n = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            n = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        // A lead byte needs n continuation bytes after it, so fewer than n+1 bytes left means the
        // text is truncated.
        if (static_cast<std::size_t>(end - p) <= n) return false;
        for (std::size_t i = 1; i <= n; ++i) {
            if ((p[i] & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (p[i] & 0x3F);
        }
        // For example, E0 80 80 assembles to code point 0, which is overlong for three bytes and
        // is rejected; ED A0 80 gives U+D800, a surrogate. F4 90 80 80 gives 0x110000, which is
        // above the limit.
        if ((n == 2 && cp < 0x800) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        p += n + 1;
    }
    return true;
}

// The whole string is validated before the opening quote is written, so a refused string adds
// nothing to out.
bool writeString(std::string& out, std::string_view s) {
    if (!validUtf8(s)) return false;
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    for (char ch : s) {
        auto c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0xF]);
            } else {
                out.push_back(ch);
            }
        }
    }
    out.push_back('"');
    return true;
}

template <class N> void writeNumber(std::string& out, N n) {
    // std::to_chars writes integers in full and doubles in their shortest form that reads back to
    // the same value, so 0.1 is written as "0.1".
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

// Returns the path of the first value that JSON cannot carry, as a message.
bool writeValue(std::string& out, const boost::json::value& v, std::string& why) {
    // On a refusal, it returns false and puts a short reason in why. The output may then already
    // hold the part written so far, and serializeJson discards it. Arrays and objects recurse, and
    // the first failure stops the whole walk.
    switch (v.kind()) {
    case boost::json::kind::null: out += "null"; return true;
    case boost::json::kind::bool_: out += v.get_bool() ? "true" : "false"; return true;
    case boost::json::kind::int64: writeNumber(out, v.get_int64()); return true;
    case boost::json::kind::uint64: writeNumber(out, v.get_uint64()); return true;
    case boost::json::kind::double_: {
        double d = v.get_double();
        if (!std::isfinite(d)) {
            why = "number is not finite";
            return false;
        }
        // The comparison -0.0 == 0 is true, so negative zero is replaced by positive zero and
        // written as "0".
        if (d == 0) d = 0; // "-0" is a JSON number, but an odd one to send
        writeNumber(out, d);
        return true;
    }
    case boost::json::kind::string:
        if (!writeString(out, v.get_string())) {
            why = "string is not valid UTF-8";
            return false;
        }
        return true;
    case boost::json::kind::array: {
        out.push_back('[');
        bool first = true;
        for (const auto& item : v.get_array()) {
            if (!first) out.push_back(',');
            first = false;
            if (!writeValue(out, item, why)) return false;
        }
        out.push_back(']');
        return true;
    }
    case boost::json::kind::object: {
        out.push_back('{');
        bool first = true;
        for (const auto& kv : v.get_object()) {
            if (!first) out.push_back(',');
            first = false;
            if (!writeString(out, kv.key())) {
                why = "key is not valid UTF-8";
                return false;
            }
            out.push_back(':');
            if (!writeValue(out, kv.value(), why)) return false;
        }
        out.push_back('}');
        return true;
    }
    }
    // Reached only for a kind outside the cases above.
    return false;
}

// from_chars must consume the entire text. Otherwise, or on a range error, the value Boost parsed
// is kept.
double nearestDouble(std::string_view text, double parsed) {
    double value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // Out of range (1e400, 1e-400) keeps the parser's infinity or zero; the grammar was checked already.
    if (ec != std::errc() || end != text.data() + text.size()) return parsed;
    return value;
}

// Boost 1.81 makes a real from its digits m and decimal exponent e with a single multiplication or
// division, m * 10^e or m / 10^-e. That one rounding gives the nearest double whenever m and 10^|e| are
// both exact doubles: m at most 2^53 (which every number of up to 15 significant digits meets) and |e|
// at most 22. Anything else (the 17-digit shortest forms, long mantissas, far exponents) it may read
// one unit in the last place off. `text` is a number the parser accepted.
bool parsedExactly(std::string_view text) {
    // Holds whenever m times 10 plus a digit stays at most 2^53, for example for 1.25, which gives
    // m = 125 and e = -2.
    constexpr std::uint64_t kTwo53 = std::uint64_t(1) << 53;
    constexpr int kExactPowers = 22; // 10^22 is the largest power of ten a double holds exactly
    std::uint64_t m = 0;
    int e = 0;
    // The sign is skipped because it does not affect exactness.
    std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
    bool fraction = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '.') {
            fraction = true;
            continue;
        }
        if (c == 'e' || c == 'E') break;
        const unsigned d = static_cast<unsigned>(c - '0');
        // This rearrangement checks m * 10 + d <= 2^53 without overflowing. A 17-digit mantissa
        // always fails here, so such numbers go to nearestDouble.
        if (m > (kTwo53 - d) / 10) return false;
        m = m * 10 + d;
        // Each fraction digit lowers the decimal exponent by one. Leading zeros count too, so
        // 0.001 gives m = 1 and e = -3.
        if (fraction) --e;
    }
    // The loop stopped at 'e' or 'E', so an exponent follows. An explicit exponent is added to the
    // fraction's, so 0.5e-30 gives e = -1 - 30 = -31 and is not exact.
    if (i < text.size()) {
        ++i;
        bool negative = false;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
        int x = 0;
        for (; i < text.size(); ++i) {
            x = x * 10 + (text[i] - '0');
            // Exponents past 1000 are not exact, and stopping here also keeps x from overflowing.
            if (x > 1000) return false;
        }
        e += negative ? -x : x;
    }
    return e >= -kExactPowers && e <= kExactPowers;
}

// Builds a value like Boost's own parser, except for the reals Boost can read wrongly (above): those
// are read again from their text with std::from_chars, which gives the nearest double, so a number
// written and read back is the number written. The common short decimals are taken as parsed.
struct NearestNumberHandler {
    // The limits are the largest the Boost containers allow, so the handler adds no size limit of
    // its own; depth is limited by the parse options.
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    using string_view = boost::json::string_view;
    using error_code = boost::json::error_code;

    // Boost's helper for building values bottom-up: scalars, keys and string pieces are pushed as
    // they arrive, and each closing bracket gathers the last n entries.
    boost::json::value_stack st;
    std::string numberStart; // the leading pieces of a number split across writes

    // The temp buffer is scratch space for the stack; the storage for the result is set afterwards
    // through reset.
    NearestNumberHandler(unsigned char* temp, std::size_t size) : st(boost::json::storage_ptr(), temp, size) {}

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) { return true; }
    bool on_object_end(std::size_t n, error_code&) {
        // Takes the n key-value pairs pushed since the object began.
        st.push_object(n);
        return true;
    }
    bool on_array_begin(error_code&) { return true; }
    bool on_array_end(std::size_t n, error_code&) {
        st.push_array(n);
        return true;
    }
    // Pieces of a key that is split across the input are gathered with push_chars; on_key then
    // adds the last piece and finishes the key.
    bool on_key_part(string_view s, std::size_t, error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_key(string_view s, std::size_t, error_code&) {
        st.push_key(s);
        return true;
    }
    bool on_string_part(string_view s, std::size_t, error_code&) {
        st.push_chars(s);
        return true;
    }
    bool on_string(string_view s, std::size_t, error_code&) {
        st.push_string(s);
        return true;
    }
    // Number text seen before the final callback is kept here, because on_double needs the whole
    // text to read it again.
    bool on_number_part(string_view s, error_code&) {
        numberStart.append(s.data(), s.size());
        return true;
    }
    // The integer kinds are taken as parsed, so any saved number text is dropped.
    bool on_int64(std::int64_t i, string_view, error_code&) {
        numberStart.clear();
        st.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, string_view, error_code&) {
        numberStart.clear();
        st.push_uint64(u);
        return true;
    }
    bool on_double(double d, string_view s, error_code&) {
        std::string_view text(s.data(), s.size());
        if (!numberStart.empty()) {
            numberStart.append(text);
            text = numberStart;
        }
        // The check runs on the full text, with saved pieces put first; short, common decimals
        // keep Boost's value, and the rest are read again.
        st.push_double(parsedExactly(text) ? d : nearestDouble(text, d));
        numberStart.clear();
        return true;
    }
    bool on_bool(bool b, error_code&) {
        st.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        st.push_null();
        return true;
    }
    // Only reachable if the parse options allow comments; their text is ignored.
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }
};

} // namespace

// Example: kind wrongType, path "a.b" and message "expected a string" give "JSON wrong type at
// a.b: expected a string". An empty path or message drops its part, so a syntax error reads "JSON
// syntax: <reason>".
std::string JsonError::describe() const {
    const char* kindText = "";
    switch (kind) {
    case Kind::tooLarge: kindText = "too large"; break;
    case Kind::syntax: kindText = "syntax"; break;
    case Kind::notObject: kindText = "not an object"; break;
    case Kind::missing: kindText = "missing"; break;
    case Kind::null: kindText = "null"; break;
    case Kind::wrongType: kindText = "wrong type"; break;
    case Kind::outOfRange: kindText = "out of range"; break;
    case Kind::unserialisable: kindText = "unserialisable"; break;
    }
    std::string out = "JSON ";
    out += kindText;
    if (!path.empty()) {
        out += " at ";
        out += path;
    }
    if (!message.empty()) {
        out += ": ";
        out += message;
    }
    return out;
}

expected<boost::json::value, JsonError> parseJson(std::string_view text, boost::json::storage_ptr storage,
                                                   std::size_t maxBytes) {
    // The size is checked before any parsing, so oversized input costs nothing beyond the
    // comparison.
    if (text.size() > maxBytes)
        return unexpected(makeError(JsonError::Kind::tooLarge,
                                    "text of " + std::to_string(text.size()) + " bytes exceeds " +
                                        std::to_string(maxBytes)));
    boost::json::parse_options options;
    options.max_depth = kMaxJsonDepth;
    // This stack buffer is scratch space for the value_stack while it builds the value; the result
    // itself is allocated from storage.
    unsigned char temp[4096];
    boost::json::basic_parser<NearestNumberHandler> parser(options, temp, sizeof temp);
    // Every value produced from here on is allocated from the caller's storage.
    parser.handler().st.reset(std::move(storage));
    boost::system::error_code ec;
    // A single call with more set to false passes the whole text as the complete input.
    std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // Bytes left over after one complete value, as in "{} x", count as a syntax error.
    if (!ec && used < text.size()) ec = boost::json::error::extra_data;
    if (!ec && !parser.done()) ec = boost::json::error::incomplete;
    if (ec) return unexpected(makeError(JsonError::Kind::syntax, ec.message()));
    // The value takes ownership of the storage, so an arena passed in stays alive as long as the
    // value does.
    return parser.handler().st.release();
}

expected<boost::json::value, JsonError> parseJson(std::string_view text, std::size_t maxBytes) {
    // One arena per parsed text: a message is decoded and dropped whole, so freeing piecemeal buys
    // nothing and the arena makes the parse markedly cheaper. The value keeps the arena alive.
    return parseJson(text, boost::json::make_shared_resource<boost::json::monotonic_resource>(), maxBytes);
}

expected<boost::json::object, JsonError> parseJsonObject(std::string_view text, std::size_t maxBytes) {
    auto v = parseJson(text, maxBytes);
    if (!v) return unexpected(v.error());
    if (!v->is_object()) return unexpected(makeError(JsonError::Kind::notObject, "expected an object"));
    // The object keeps the storage of the parsed value, so with the two-argument parseJson it
    // still lives in the arena.
    return std::move(v->get_object());
}

// The result is either complete JSON or an error of kind unserialisable with the reason from
// writeValue; a partial text is never returned.
expected<std::string, JsonError> serializeJson(const boost::json::value& value) {
    std::string out;
    std::string why;
    if (!writeValue(out, value, why)) return unexpected(makeError(JsonError::Kind::unserialisable, why));
    return out;
}

namespace json_detail {

// Only a JSON string is accepted; numbers are not turned into text.
Fail read(const boost::json::value& v, std::string& out) {
    const boost::json::string* s = v.if_string();
    if (s == nullptr) return Fail::wrongType;
    out.assign(s->data(), s->size());
    return Fail::none;
}

Fail read(const boost::json::value& v, bool& out) {
    const bool* b = v.if_bool();
    if (b == nullptr) return Fail::wrongType;
    out = *b;
    return Fail::none;
}

// Whole doubles are accepted: 4.0 gives 4, while 4.5 and 1e19 are out of range. A uint64 above the
// int64 maximum is out of range too.
Fail read(const boost::json::value& v, std::int64_t& out) {
    switch (v.kind()) {
    case boost::json::kind::int64: out = v.get_int64(); return Fail::none;
    case boost::json::kind::uint64:
        if (v.get_uint64() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return Fail::outOfRange;
        out = static_cast<std::int64_t>(v.get_uint64());
        return Fail::none;
    case boost::json::kind::double_: {
        double d = v.get_double();
        if (!isWhole(d) || d < -kTwo63 || d >= kTwo63) return Fail::outOfRange;
        out = static_cast<std::int64_t>(d);
        return Fail::none;
    }
    default: return Fail::wrongType;
    }
}

// Negative integers are out of range. A double must be whole and lie in [0, 2^64), so -0.0 passes
// and gives 0.
Fail read(const boost::json::value& v, std::uint64_t& out) {
    switch (v.kind()) {
    case boost::json::kind::int64:
        if (v.get_int64() < 0) return Fail::outOfRange;
        out = static_cast<std::uint64_t>(v.get_int64());
        return Fail::none;
    case boost::json::kind::uint64: out = v.get_uint64(); return Fail::none;
    case boost::json::kind::double_: {
        double d = v.get_double();
        if (!isWhole(d) || d < 0 || d >= kTwo64) return Fail::outOfRange;
        out = static_cast<std::uint64_t>(d);
        return Fail::none;
    }
    default: return Fail::wrongType;
    }
}

// Integers above 2^53 come back rounded to the nearest double. An infinity, which the parser keeps
// for a literal such as 1e400, is out of range.
Fail read(const boost::json::value& v, double& out) {
    switch (v.kind()) {
    case boost::json::kind::int64: out = static_cast<double>(v.get_int64()); return Fail::none;
    case boost::json::kind::uint64: out = static_cast<double>(v.get_uint64()); return Fail::none;
    case boost::json::kind::double_:
        if (!std::isfinite(v.get_double())) return Fail::outOfRange;
        out = v.get_double();
        return Fail::none;
    default: return Fail::wrongType;
    }
}

// Magnitudes above the largest float are refused. Smaller values are rounded to float precision,
// and values below float's range become subnormal or zero.
Fail read(const boost::json::value& v, float& out) {
    double d = 0;
    if (auto f = read(v, d); f != Fail::none) return f;
    if (std::fabs(d) > static_cast<double>(std::numeric_limits<float>::max())) return Fail::outOfRange;
    out = static_cast<float>(d);
    return Fail::none;
}

// Collects the nodes from the leaf up to the root, then writes them root first. Keys are joined
// with '.', and indices are written as [n] with no dot: key "items", index 2 and key "name" give
// "items[2].name", and a root index gives "[0].x".
std::string renderPath(const PathNode* node) {
    std::vector<const PathNode*> chain;
    for (; node != nullptr; node = node->parent) chain.push_back(node);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        if ((*it)->isIndex) {
            out += '[';
            out += std::to_string((*it)->index);
            out += ']';
        } else {
            if (!out.empty()) out += '.';
            out.append((*it)->key.data(), (*it)->key.size());
        }
    }
    return out;
}

} // namespace json_detail

} // namespace platform
