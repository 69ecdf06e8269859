#pragma once
// What crosses the watch link: the 24-byte "TVTM" motion packet, the watch's event dictionaries,
// the state dictionary the phone publishes, and the rule that decides when the phone republishes.
// Pure values and functions: the bridge that moves them is WatchTrackpadBridge (app).
#include <boost/json/object.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace quorvellan {

struct WatchMotionPacket {
    enum class Kind : std::uint8_t { move = 1, scroll = 2 };
    static constexpr std::size_t kSize = 24;
    static constexpr double kMinDt = 1.0 / 120;
    static constexpr double kMaxDt = 1.0 / 15;

    Kind kind = Kind::move;
    float dx = 0, dy = 0, dt = 0;

    // Nothing when the length is not 24, the magic is not "TVTM", the version is not 1, the kind is
    // neither 1 nor 2, or any of dx, dy, dt is not finite. dt is clamped to [1/120, 1/15].
    static std::optional<WatchMotionPacket> parse(std::span<const std::uint8_t> data);
    // The 24 bytes of a packet (the watch end's encoder, used by tests and tools).
    std::vector<std::uint8_t> encode() const;
};

// A watch event, decoded with its defaults.
struct WatchEvent {
    enum class Kind { state, mode, contact, move, scroll, click, unknown };
    Kind kind = Kind::state;
    bool active = false;
    std::int64_t fingers = 1;
    double dx = 0, dy = 0, dt = 0;
    std::string button = "left"; // "left" or "right"

    // Never fails: an absent or non-text "event" is a state request, a key that is absent or does
    // not convert exactly takes its default, dt is clamped to [1/120, 1/15]. A move or scroll with
    // a non-finite dx, dy or dt is dropped (nothing).
    static std::optional<WatchEvent> decode(const boost::json::object& message);
};

struct WatchDesktopEntry {
    std::string id, name, url;
};

// The state dictionary: "type", "connected", "status", "computerName", "activeDesktopId",
// "desktops" (id, name, url each). Tokens never go to the watch.
boost::json::object watchStatePayload(const std::string& status, const std::string& computerName,
                                      const std::string& activeDesktopId,
                                      const std::vector<WatchDesktopEntry>& desktops);

struct WatchBridgeConnectionState {
    std::string status;
    std::string computerName;
    friend bool operator==(const WatchBridgeConnectionState&, const WatchBridgeConnectionState&) = default;
};

struct WatchBridgePublicationGate {
    std::optional<WatchBridgeConnectionState> lastPublishedState;
    bool shouldPublish(const std::string& status, const std::string& computerName, bool force);
};

} // namespace quorvellan
