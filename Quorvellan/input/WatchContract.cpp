/*
 * Reads and writes what crosses the watch link: the fixed 24-byte motion packet, the JSON event
 * dictionaries, the phone's state dictionary, and the rule for when to republish it. The packet
 * carries a kind byte and three little-endian floats at offsets 12, 16 and 20, and bytes 6 to 11
 * are written as zero and never read. The helpers in the anonymous namespace read JSON fields
 * strictly, so a wrong type gives nothing instead of throwing, and the caller's default applies.
 */
#include "Quorvellan/input/WatchContract.hpp"

#include <boost/json/array.hpp>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace quorvellan {

namespace {

// Builds the value least significant byte first, so the wire order is little-endian whatever the
// host's order; parse checks the length is 24 before any read.
float readFloat(std::span<const std::uint8_t> d, std::size_t at) {
    const std::uint32_t bits = std::uint32_t(d[at]) | std::uint32_t(d[at + 1]) << 8 | std::uint32_t(d[at + 2]) << 16 |
                               std::uint32_t(d[at + 3]) << 24;
    return std::bit_cast<float>(bits);
}

// Byte i takes bits 8i to 8i+7, so 1.0f (bits 0x3F800000) is written as 00 00 80 3F; the vector
// must already hold at+4 bytes.
void writeFloat(std::vector<std::uint8_t>& d, std::size_t at, float v) {
    const auto bits = std::bit_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) d[at + std::size_t(i)] = std::uint8_t(bits >> (8 * i));
}

template <class T> T clampDt(T dt) { return std::clamp(dt, T(WatchMotionPacket::kMinDt), T(WatchMotionPacket::kMaxDt)); }

// A number of any representation, when it is one.
std::optional<double> number(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return std::nullopt;
    // Strings, booleans, null, arrays and objects fall through to nothing, so value_or at the call
    // site supplies the default.
    if (v->is_double()) return v->get_double();
    if (v->is_int64()) return double(v->get_int64());
    if (v->is_uint64()) return double(v->get_uint64());
    return std::nullopt;
}

// A whole-valued double counts, so "fingers": 2.0 gives 2, while 2.5 or 1e20 gives nothing and the
// caller's default.
std::optional<std::int64_t> integer(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (!v) return std::nullopt;
    if (v->is_int64()) return v->get_int64();
    if (v->is_uint64()) {
        // Casting a value above 2^63−1 would wrap to a negative number, so such values are
        // refused.
        if (v->get_uint64() > std::uint64_t(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return std::int64_t(v->get_uint64());
    }
    if (v->is_double()) {
        const double d = v->get_double();
        // Exactly integral and inside the range (2^63 itself is outside).
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 || d >= 9223372036854775808.0)
            return std::nullopt;
        // The cast is well defined because d was just checked to be integral and inside [−2^63,
        // 2^63).
        return std::int64_t(d);
    }
    return std::nullopt;
}

// Only a real JSON bool counts; 1 or "true" give nothing.
std::optional<bool> boolean(const boost::json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    if (v && v->is_bool()) return v->get_bool();
    return std::nullopt;
}

} // namespace

std::optional<WatchMotionPacket> WatchMotionPacket::parse(std::span<const std::uint8_t> d) {
    if (d.size() != kSize || std::memcmp(d.data(), "TVTM", 4) != 0 || d[4] != 1) return std::nullopt;
    if (d[5] != 1 && d[5] != 2) return std::nullopt;
    WatchMotionPacket p;
    p.kind = Kind(d[5]);
    p.dx = readFloat(d, 12);
    p.dy = readFloat(d, 16);
    p.dt = readFloat(d, 20);
    // Non-finite values are rejected before clamping, because std::clamp returns a NaN unchanged
    // and would let it through.
    if (!std::isfinite(p.dx) || !std::isfinite(p.dy) || !std::isfinite(p.dt)) return std::nullopt;
    p.dt = clampDt(p.dt);
    return p;
}

std::vector<std::uint8_t> WatchMotionPacket::encode() const {
    // Zero-filled, so the unused bytes 6 to 11 go out as zero, and the version byte is always 1.
    std::vector<std::uint8_t> d(kSize, 0);
    std::memcpy(d.data(), "TVTM", 4);
    d[4] = 1;
    d[5] = std::uint8_t(kind);
    writeFloat(d, 12, dx);
    writeFloat(d, 16, dy);
    writeFloat(d, 20, dt);
    return d;
}

std::optional<WatchEvent> WatchEvent::decode(const boost::json::object& m) {
    WatchEvent e;
    const auto* name = m.if_contains("event");
    // Returns a state event with every default, not nothing.
    if (!name || !name->is_string()) return e;
    const std::string_view n = name->get_string();
    if (n == "state") e.kind = Kind::state;
    else if (n == "mode") e.kind = Kind::mode;
    else if (n == "contact") e.kind = Kind::contact;
    else if (n == "move") e.kind = Kind::move;
    else if (n == "scroll") e.kind = Kind::scroll;
    else if (n == "click") e.kind = Kind::click;
    else e.kind = Kind::unknown;

    // Each kind reads only its own keys; every other field keeps the struct's default.
    switch (e.kind) {
    case Kind::mode: e.active = boolean(m, "active").value_or(false); break;
    case Kind::contact:
        e.active = boolean(m, "active").value_or(false);
        // No range check: any integer that converts exactly is taken as the finger count.
        e.fingers = integer(m, "fingers").value_or(1);
        break;
    case Kind::move:
    case Kind::scroll: {
        e.dx = number(m, "dx").value_or(0);
        e.dy = number(m, "dy").value_or(0);
        // A missing dt means one frame at 60 Hz for a move (≈0.0167) or at 30 Hz for a scroll
        // (≈0.0333), both inside the clamp range.
        e.dt = number(m, "dt").value_or(e.kind == Kind::move ? 1.0 / 60 : 1.0 / 30);
        if (!std::isfinite(e.dx) || !std::isfinite(e.dy) || !std::isfinite(e.dt)) return std::nullopt;
        e.dt = clampDt(e.dt);
        break;
    }
    case Kind::click: {
        const auto* b = m.if_contains("button");
        // Anything other than the exact string "right" is a left click.
        e.button = b && b->is_string() && b->get_string() == "right" ? "right" : "left";
        break;
    }
    case Kind::state:
    case Kind::unknown: break;
    }
    return e;
}

boost::json::object watchStatePayload(const std::string& status, const std::string& computerName,
                                      const std::string& activeDesktopId,
                                      const std::vector<WatchDesktopEntry>& desktops) {
    boost::json::array list;
    for (const auto& d : desktops) list.push_back(boost::json::object{{"id", d.id}, {"name", d.name}, {"url", d.url}});
    // "connected" comes from an exact match, so a status of "connected" or "Connected" gives
    // false.
    return boost::json::object{
        {"type", "tolvaren.trackpad.state"},
        {"connected", status == "CONNECTED"},
        {"status", status},
        {"computerName", computerName},
        {"activeDesktopId", activeDesktopId},
        {"desktops", std::move(list)},
    };
}

// Only status and computer name are compared, so a change in the active desktop or the desktop
// list alone needs force to go out.
bool WatchBridgePublicationGate::shouldPublish(const std::string& status, const std::string& computerName, bool force) {
    WatchBridgeConnectionState state{status, computerName};
    if (force || !lastPublishedState || *lastPublishedState != state) {
        // The state is recorded only when publishing, so after one publish every identical call
        // returns false until something changes or force is set.
        lastPublishedState = std::move(state);
        return true;
    }
    return false;
}

} // namespace quorvellan
