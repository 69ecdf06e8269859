#pragma once
// Values of the second screen: the phone's display as the desktop needs it to make a virtual display,
// absolute touches on the streamed picture, and the JSON bodies of "display.control" and "touch.input"
// as the session client sends them.
#include "platform/foundation/Json.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvellan {

struct NativeDisplayDescriptor {
    std::int64_t width = 0;         // pixels, in the reported orientation
    std::int64_t height = 0;        // pixels
    double scaleFactor = 1;         // pixels per point, always above 0
    std::int64_t framerate = 0;     // highest refresh rate of the screen
    std::int64_t logicalWidth = 0;  // points
    std::int64_t logicalHeight = 0; // points
    std::string orientation;        // "landscape" or "portrait"
    std::optional<std::string> deviceModel;

    // Normalises: the pixel sizes are ordered by orientation (exactly "landscape": wider than high,
    // anything else: higher than wide); a scale that is not above 0 (NaN included) becomes 1; an
    // absent logical size is the pixel size divided by the scale, rounded half away from zero.
    NativeDisplayDescriptor(std::int64_t width, std::int64_t height, double scaleFactor, std::int64_t framerate,
                            std::optional<std::int64_t> logicalWidth, std::optional<std::int64_t> logicalHeight,
                            std::string orientation, std::optional<std::string> deviceModel);

    // legacy false: the descriptor as the initialiser makes it. legacy true: fitted (never enlarged)
    // into 1920 x 1080 (landscape) or 1080 x 1920, each side made even and at least 2, scale 1, at most
    // 60 frames per second, logical size = pixel size.
    static NativeDisplayDescriptor secondScreenCompatible(std::int64_t width, std::int64_t height,
                                                          double scaleFactor, std::int64_t framerate,
                                                          std::string orientation,
                                                          std::optional<std::string> deviceModel, bool legacy);

    bool operator==(const NativeDisplayDescriptor&) const = default;
    boost::json::object toJson() const;
};

struct NormalizedTouchPoint {
    std::int32_t id = 0;
    double x = 0; // 0 at the left edge, 1 at the right
    double y = 0; // 0 at the top edge, 1 at the bottom
    std::optional<float> pressure;
    std::optional<double> altitude; // carried, never sent in "touch.input"
    std::optional<double> azimuth;

    bool operator==(const NormalizedTouchPoint&) const = default;
    boost::json::object toJson() const;
};

struct TouchInputMessage {
    std::string type; // "down", "move", "up" or "click"; sent as "action"
    std::vector<NormalizedTouchPoint> touches;
    std::optional<double> scrollDeltaX;
    std::optional<double> scrollDeltaY;
    std::optional<std::uint64_t> timestampUs;

    bool operator==(const TouchInputMessage&) const = default;
    boost::json::object toJson() const;
};

// "display.control": "start" with a descriptor, "stop" without.
boost::json::object displayControlBody(std::string_view action,
                                       const std::optional<NativeDisplayDescriptor>& descriptor);

// "touch.input": each point as {"id","x","y","pressure"} with pressure 1 when the point has none;
// scroll deltas and button only when given; timestampUs always.
boost::json::object touchInputBody(std::string_view action, const std::vector<NormalizedTouchPoint>& touches,
                                   std::optional<double> scrollDeltaX, std::optional<double> scrollDeltaY,
                                   const std::optional<std::string>& button, std::uint64_t timestampUs);

// The timestamp a message is sent with: its own, else the current wall-clock time in whole
// microseconds since 1970.
std::uint64_t touchInputTimestampUs(const TouchInputMessage& message, std::int64_t nowWallMicros);

} // namespace quorvellan
