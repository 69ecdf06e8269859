#pragma once
// Strict typed JSON on Boost.JSON.
//
// Inbound: text is parsed under a size guard, then decoded all or nothing into typed records with a
// JsonReader. The rules, the same for every record:
//   - keys match exactly (case included); keys a record does not name are ignored;
//   - an optional field that is absent or null has no value;
//   - a required field that is absent or null fails the whole decode;
//   - a value of the wrong JSON type fails the whole decode, for optional fields too;
//   - the first failure wins and is kept with its path ("profiles[2].pages[0].columns"); once a
//     reader has failed, every further read returns an empty value and changes nothing.
//
// Numbers. Signed and unsigned integer fields take a JSON number whose value is a whole number that
// fits the field; real fields take any finite JSON number. A number written with a zero fraction or an
// exponent counts by its value: 4.0 and 4e0 are the integer 4, as the desktop may write whole numbers
// either way, while 4.5 fails an integer field. Beyond 2^53 such a number has already been rounded by
// the parser; it is accepted with the rounded value when that still fits. Negative numbers fail an
// unsigned field, -0 and -0.0 are 0. true/false are never numbers, and numbers never booleans.
// Numbers too large for a double (1e400) fail every numeric field. A number with a fraction or an
// exponent decodes to the double nearest to its text, however many digits it has, so whatever
// serializeJson writes reads back as the same double.
//
// Outbound: JsonObjectBuilder builds an object in key order; optional values are left out, never
// written as null. serializeJson writes one compact UTF-8 text and refuses what JSON cannot carry
// (non-finite numbers, strings that are not valid UTF-8).
#include "platform/foundation/Expected.hpp"

#include <boost/json.hpp>

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace platform {

struct JsonError {
    enum class Kind {
        tooLarge,        // text longer than the caller's limit
        syntax,          // not JSON (including invalid UTF-8 and nesting deeper than the limit)
        notObject,       // the top level is not an object
        missing,         // required key absent
        null,            // required key present with null
        wrongType,       // value of another JSON type
        outOfRange,      // a number that does not fit the field, or a fraction in an integer field
        unserialisable,  // outbound value JSON cannot carry
    };
    Kind kind = Kind::syntax;
    std::string path;    // where it failed, empty for the whole text
    std::string message; // the check that failed

    // One line naming the check and where: never includes the offending value itself.
    std::string describe() const;
    bool operator==(const JsonError&) const = default;
};

// The longest text any link carries (one cable frame).
inline constexpr std::size_t kMaxJsonTextBytes = 12'582'912;
// Nesting accepted by the parser; the deepest document of the protocol uses about ten levels.
inline constexpr std::size_t kMaxJsonDepth = 64;

expected<boost::json::value, JsonError> parseJson(std::string_view text,
                                                   std::size_t maxBytes = kMaxJsonTextBytes);
// The same, with the value's memory from `storage`, which must outlive the value. A text decoded and
// dropped at once parses fastest into a local arena (`&arena` of a boost::json::monotonic_resource):
// the value is then freed with the arena instead of node by node.
expected<boost::json::value, JsonError> parseJson(std::string_view text, boost::json::storage_ptr storage,
                                                   std::size_t maxBytes = kMaxJsonTextBytes);
expected<boost::json::object, JsonError> parseJsonObject(std::string_view text,
                                                          std::size_t maxBytes = kMaxJsonTextBytes);

// Compact UTF-8 text: no white space, keys in the object's order, whole-valued doubles written without
// a fraction ("3", not "3.0"), shortest round-trip form otherwise.
expected<std::string, JsonError> serializeJson(const boost::json::value& value);

class JsonReader;

// A record decodes itself with `static T fromJson(platform::JsonReader&)`.
template <class T>
concept JsonDecodableRecord = requires(JsonReader& r) {
    { T::fromJson(r) } -> std::same_as<T>;
};
// A record encodes itself with `boost::json::object toJson() const`.
template <class T>
concept JsonEncodableRecord = requires(const T& t) {
    { t.toJson() } -> std::same_as<boost::json::object>;
};

namespace json_detail {

enum class Fail { none, wrongType, outOfRange };

Fail read(const boost::json::value& v, std::string& out);
Fail read(const boost::json::value& v, bool& out);
Fail read(const boost::json::value& v, std::int64_t& out);
Fail read(const boost::json::value& v, std::uint64_t& out);
Fail read(const boost::json::value& v, double& out);
Fail read(const boost::json::value& v, float& out);

template <class T> struct IsVector : std::false_type {};
template <class T> struct IsVector<std::vector<T>> : std::true_type {};
template <class T> struct IsStringMap : std::false_type {};
template <class T> struct IsStringMap<std::map<std::string, T, std::less<>>> : std::true_type {};
template <class T> struct IsStringMap<std::map<std::string, T>> : std::true_type {};

template <class T>
concept NarrowInteger = std::integral<T> && !std::same_as<T, bool> &&
                        !std::same_as<T, std::int64_t> && !std::same_as<T, std::uint64_t>;

// One step of the path to a value: an object key or an array index. Built on the stack while
// decoding; the text form is only made when something fails.
struct PathNode {
    const PathNode* parent = nullptr;
    std::string_view key;
    std::size_t index = 0;
    bool isIndex = false;
};
std::string renderPath(const PathNode* node);

} // namespace json_detail

class JsonReader {
public:
    explicit JsonReader(const boost::json::object& object) : object_(object), root_(&ownRoot_) {}
    JsonReader(const JsonReader&) = delete;
    JsonReader& operator=(const JsonReader&) = delete;

    // The value of a required key; on failure an empty T, and the reader has failed.
    template <class T> T required(std::string_view key) {
        T out{};
        if (failed()) return out;
        json_detail::PathNode node{path_, key, 0, false};
        const boost::json::value* v = object_.if_contains(key);
        if (v == nullptr) {
            fail(JsonError::Kind::missing, &node, "required key is absent");
        } else if (v->is_null()) {
            fail(JsonError::Kind::null, &node, "required key is null");
        } else {
            decodeValue(*v, out, &node);
            if (failed()) out = T{};
        }
        return out;
    }

    // The value of an optional key: none when absent or null; a present value of the wrong type fails.
    template <class T> std::optional<T> optional(std::string_view key) {
        if (failed()) return std::nullopt;
        const boost::json::value* v = object_.if_contains(key);
        if (v == nullptr || v->is_null()) return std::nullopt;
        json_detail::PathNode node{path_, key, 0, false};
        std::optional<T> out(std::in_place);
        decodeValue(*v, *out, &node);
        if (failed()) return std::nullopt;
        return out;
    }

    bool ok() const { return !root_->error.has_value(); }
    bool failed() const { return root_->error.has_value(); }
    const std::optional<JsonError>& error() const { return root_->error; }
    const boost::json::object& object() const { return object_; }

    // Records a failure for a check of the record's own (the first failure wins).
    void fail(JsonError::Kind kind, std::string_view key, std::string message) {
        json_detail::PathNode node{path_, key, 0, false};
        fail(kind, &node, std::move(message));
    }

    // The decoded record, or the first failure.
    template <class T> expected<T, JsonError> result(T&& value) const {
        if (failed()) return unexpected(*root_->error);
        return std::forward<T>(value);
    }

private:
    struct Root {
        std::optional<JsonError> error;
    };
    JsonReader(const boost::json::object& object, Root* root, const json_detail::PathNode* path)
        : object_(object), root_(root), path_(path) {}

    void fail(JsonError::Kind kind, const json_detail::PathNode* node, std::string message) {
        if (root_->error) return;
        root_->error = JsonError{kind, json_detail::renderPath(node), std::move(message)};
    }
    void failWith(json_detail::Fail f, const json_detail::PathNode* node, const char* expected) {
        if (f == json_detail::Fail::wrongType)
            fail(JsonError::Kind::wrongType, node, std::string("expected ") + expected);
        else
            fail(JsonError::Kind::outOfRange, node, std::string("number does not fit ") + expected);
    }

    template <class T>
    void decodeValue(const boost::json::value& v, T& out, const json_detail::PathNode* node) {
        using json_detail::Fail;
        if constexpr (std::same_as<T, std::string>) {
            if (auto f = json_detail::read(v, out); f != Fail::none) failWith(f, node, "a string");
        } else if constexpr (std::same_as<T, bool>) {
            if (auto f = json_detail::read(v, out); f != Fail::none) failWith(f, node, "a boolean");
        } else if constexpr (std::same_as<T, std::int64_t>) {
            if (auto f = json_detail::read(v, out); f != Fail::none)
                failWith(f, node, "a signed 64-bit integer");
        } else if constexpr (std::same_as<T, std::uint64_t>) {
            if (auto f = json_detail::read(v, out); f != Fail::none)
                failWith(f, node, "an unsigned 64-bit integer");
        } else if constexpr (json_detail::NarrowInteger<T>) {
            using Wide = std::conditional_t<std::is_signed_v<T>, std::int64_t, std::uint64_t>;
            Wide wide = 0;
            auto f = json_detail::read(v, wide);
            if (f == Fail::none && !std::in_range<T>(wide)) f = Fail::outOfRange;
            if (f != Fail::none)
                failWith(f, node, std::is_signed_v<T> ? "a signed integer" : "an unsigned integer");
            else
                out = static_cast<T>(wide);
        } else if constexpr (std::same_as<T, double> || std::same_as<T, float>) {
            if (auto f = json_detail::read(v, out); f != Fail::none) failWith(f, node, "a number");
        } else if constexpr (std::same_as<T, boost::json::value>) {
            out = v;
        } else if constexpr (std::same_as<T, boost::json::object>) {
            if (!v.is_object()) return failWith(Fail::wrongType, node, "an object");
            out = v.get_object();
        } else if constexpr (json_detail::IsVector<T>::value) {
            const boost::json::array* a = v.if_array();
            if (a == nullptr) return failWith(Fail::wrongType, node, "an array");
            out.clear();
            out.reserve(a->size());
            for (std::size_t i = 0; i < a->size(); ++i) {
                json_detail::PathNode item{node, {}, i, true};
                decodeValue((*a)[i], out.emplace_back(), &item);
                if (failed()) return;
            }
        } else if constexpr (json_detail::IsStringMap<T>::value) {
            const boost::json::object* o = v.if_object();
            if (o == nullptr) return failWith(Fail::wrongType, node, "an object");
            out.clear();
            for (const auto& kv : *o) {
                json_detail::PathNode item{node, kv.key(), 0, false};
                typename T::mapped_type mapped{};
                decodeValue(kv.value(), mapped, &item);
                if (failed()) return;
                out.insert_or_assign(std::string(kv.key()), std::move(mapped));
            }
        } else if constexpr (JsonDecodableRecord<T>) {
            const boost::json::object* o = v.if_object();
            if (o == nullptr) return failWith(Fail::wrongType, node, "an object");
            JsonReader child(*o, root_, node);
            out = T::fromJson(child);
        } else {
            static_assert(sizeof(T) == 0, "no JSON decoding for this type");
        }
    }

    const boost::json::object& object_;
    Root ownRoot_;
    Root* root_;
    const json_detail::PathNode* path_ = nullptr;
};

// Decodes a whole record from an object, a value or a text: the record or the first failure.
template <JsonDecodableRecord T> expected<T, JsonError> decodeJson(const boost::json::object& object) {
    JsonReader reader(object);
    T value = T::fromJson(reader);
    return reader.result(std::move(value));
}
template <JsonDecodableRecord T> expected<T, JsonError> decodeJson(const boost::json::value& value) {
    const boost::json::object* o = value.if_object();
    if (o == nullptr) return unexpected(JsonError{JsonError::Kind::notObject, "", "expected an object"});
    return decodeJson<T>(*o);
}
template <JsonDecodableRecord T>
expected<T, JsonError> decodeJsonText(std::string_view text, std::size_t maxBytes = kMaxJsonTextBytes) {
    boost::json::monotonic_resource arena;
    auto parsed = parseJson(text, &arena, maxBytes);
    if (!parsed) return unexpected(parsed.error());
    return decodeJson<T>(*parsed);
}

// ---- outbound ----

inline boost::json::value toJsonValue(std::string_view s) { return boost::json::string(s); }
inline boost::json::value toJsonValue(const std::string& s) { return boost::json::string(s); }
inline boost::json::value toJsonValue(const char* s) { return boost::json::string(s); }
inline boost::json::value toJsonValue(bool b) { return b; }
inline boost::json::value toJsonValue(double d) { return d; }
inline boost::json::value toJsonValue(float f) { return static_cast<double>(f); }
template <std::integral T>
    requires(!std::same_as<T, bool>)
boost::json::value toJsonValue(T v) {
    if constexpr (std::is_signed_v<T>)
        return static_cast<std::int64_t>(v);
    else
        return static_cast<std::uint64_t>(v);
}
inline boost::json::value toJsonValue(boost::json::value v) { return v; }
inline boost::json::value toJsonValue(boost::json::object o) { return o; }
inline boost::json::value toJsonValue(boost::json::array a) { return a; }
template <JsonEncodableRecord T> boost::json::value toJsonValue(const T& record) { return record.toJson(); }
template <class T> boost::json::value toJsonValue(const std::vector<T>& items) {
    boost::json::array a;
    a.reserve(items.size());
    for (const auto& item : items) a.push_back(toJsonValue(item));
    return a;
}
template <class T, class C> boost::json::value toJsonValue(const std::map<std::string, T, C>& items) {
    boost::json::object o;
    for (const auto& [k, item] : items) o.insert_or_assign(k, toJsonValue(item));
    return o;
}

// Builds one object key by key, in order. Optional values are left out when empty.
class JsonObjectBuilder {
public:
    JsonObjectBuilder() = default;
    explicit JsonObjectBuilder(std::size_t capacity) { object_.reserve(capacity); }

    template <class V> JsonObjectBuilder& set(std::string_view key, V&& value) {
        object_.insert_or_assign(key, toJsonValue(std::forward<V>(value)));
        return *this;
    }
    template <class V> JsonObjectBuilder& setOptional(std::string_view key, const std::optional<V>& value) {
        if (value) object_.insert_or_assign(key, toJsonValue(*value));
        return *this;
    }
    const boost::json::object& object() const& { return object_; }
    boost::json::object build() && { return std::move(object_); }
    expected<std::string, JsonError> serialize() const { return serializeJson(object_); }

private:
    boost::json::object object_;
};

} // namespace platform
