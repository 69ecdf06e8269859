/*
 * Builds the second-screen values and turns them into JSON objects. The descriptor constructor
 * normalises orientation, scale and logical size, and secondScreenCompatible can shrink the result
 * into a 1080p box for legacy desktops. The body functions assemble the "display.control" and
 * "touch.input" messages the session client sends. Two helpers keep the JSON free of overflowed
 * integers and float noise: a saturating double-to-int64 conversion and a float-to-double
 * conversion through the float's shortest decimal form.
 */
#include "Quorvellan/session/SecondScreenMessages.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <utility>

namespace quorvellan {

using platform::JsonObjectBuilder;

namespace {

// Saturating conversion of a rounded double: absurd inputs (a scale of 1e-300) must not overflow.
std::int64_t toInt64(double d) {
    // Casting NaN to an integer is undefined, so NaN gives 0.
    if (std::isnan(d)) return 0;
    // Values at or beyond the int64 range clamp to its ends, because casting them would be
    // undefined. This upper literal rounds to 2^63 as a double, so >= catches every value that
    // does not fit.
    if (d >= 9223372036854775807.0) return std::numeric_limits<std::int64_t>::max();
    if (d <= -9223372036854775808.0) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(d);
}

// A float pressure as the double of its shortest decimal form, so 0.3f goes out as 0.3 rather than
// 0.30000001192092896.
double floatForJson(float f) {
    char buf[32];
    // Without a format, to_chars writes the shortest text that reads back as the same float.
    // Parsing that text as a double gives the nearest double to it: 0.3f becomes "0.3", then 0.3.
    // If parsing fails, d keeps the plainly widened value.
    auto r = std::to_chars(buf, buf + sizeof buf, f);
    double d = f;
    std::from_chars(buf, r.ptr, d);
    return d;
}

} // namespace

NativeDisplayDescriptor::NativeDisplayDescriptor(std::int64_t width_, std::int64_t height_, double scaleFactor_,
                                                 std::int64_t framerate_,
                                                 std::optional<std::int64_t> logicalWidth_,
                                                 std::optional<std::int64_t> logicalHeight_,
                                                 std::string orientation_, std::optional<std::string> deviceModel_)
    : framerate(framerate_), orientation(std::move(orientation_)), deviceModel(std::move(deviceModel_)) {
    // The sides are ordered first (w is the short side) and then swapped for landscape. For
    // example, 1170 x 2532 reported as "landscape" becomes width 2532 and height 1170, while any
    // other orientation string keeps the portrait order.
    std::int64_t w = std::min(width_, height_);
    std::int64_t h = std::max(width_, height_);
    if (orientation == "landscape") std::swap(w, h);
    width = w;
    height = h;
    // The comparison is false for NaN, so NaN, zero and negative scales all become 1.
    scaleFactor = scaleFactor_ > 0 ? scaleFactor_ : 1.0;
    // Example: width 1170 at scale 3 gives logical 390. Width 1125 at scale 2 gives 562.5, which
    // rounds to 563.
    logicalWidth = logicalWidth_ ? *logicalWidth_ : toInt64(std::round(static_cast<double>(w) / scaleFactor));
    logicalHeight = logicalHeight_ ? *logicalHeight_ : toInt64(std::round(static_cast<double>(h) / scaleFactor));
}

NativeDisplayDescriptor NativeDisplayDescriptor::secondScreenCompatible(std::int64_t width, std::int64_t height,
                                                                        double scaleFactor, std::int64_t framerate,
                                                                        std::string orientation,
                                                                        std::optional<std::string> deviceModel,
                                                                        bool legacy) {
    NativeDisplayDescriptor d(width, height, scaleFactor, framerate, std::nullopt, std::nullopt,
                              std::move(orientation), std::move(deviceModel));
    if (!legacy) return d;
    const bool landscape = d.orientation == "landscape";
    const double boundsWidth = landscape ? 1920.0 : 1080.0;
    const double boundsHeight = landscape ? 1080.0 : 1920.0;
    const double dw = static_cast<double>(d.width);
    const double dh = static_cast<double>(d.height);
    // k never exceeds 1, so nothing is enlarged. Landscape 3840 x 2160 gives k = min(1, 0.5, 0.5)
    // = 0.5, hence 1920 x 1080. A side of 0 divides to infinity, which min ignores.
    const double k = std::min({1.0, boundsWidth / dw, boundsHeight / dh});
    auto fit = [k](double side) {
        std::int64_t v = toInt64(std::floor(k * side));
        // Raising the value to 2 before clearing bit 0 keeps zero-sized or tiny sides at 2. An odd
        // result loses one: 885 becomes 884.
        if (v < 2) v = 2;
        return v & ~std::int64_t{1};
    };
    const std::int64_t fw = fit(dw);
    const std::int64_t fh = fit(dh);
    // Rebuilt through the constructor with scale 1 and explicit logical sizes equal to the pixel
    // sizes. Floor and evening are monotonic, so fw and fh keep the order the constructor expects
    // for this orientation.
    return NativeDisplayDescriptor(fw, fh, 1.0, std::min<std::int64_t>(d.framerate, 60), fw, fh, d.orientation,
                                   d.deviceModel);
}

boost::json::object NativeDisplayDescriptor::toJson() const {
    // The capacity 8 matches the eight keys. deviceModel is left out when it is absent.
    return JsonObjectBuilder(8)
        .set("width", width)
        .set("height", height)
        .set("scaleFactor", scaleFactor)
        .set("framerate", framerate)
        .set("logicalWidth", logicalWidth)
        .set("logicalHeight", logicalHeight)
        .set("orientation", orientation)
        .setOptional("deviceModel", deviceModel)
        .object();
}

boost::json::object NormalizedTouchPoint::toJson() const {
    std::optional<double> p;
    // Pressure passes through floatForJson. Altitude and azimuth go out as they are, when present.
    if (pressure) p = floatForJson(*pressure);
    return JsonObjectBuilder(6)
        .set("id", id)
        .set("x", x)
        .set("y", y)
        .setOptional("pressure", p)
        .setOptional("altitude", altitude)
        .setOptional("azimuth", azimuth)
        .object();
}

boost::json::object TouchInputMessage::toJson() const {
    return JsonObjectBuilder(5)
        .set("type", type)
        .set("touches", touches)
        .setOptional("scrollDeltaX", scrollDeltaX)
        .setOptional("scrollDeltaY", scrollDeltaY)
        .setOptional("timestampUs", timestampUs)
        .object();
}

boost::json::object displayControlBody(std::string_view action,
                                       const std::optional<NativeDisplayDescriptor>& descriptor) {
    JsonObjectBuilder b(10);
    // The descriptor's fields are written flat beside "type" and "action", not nested. Without a
    // descriptor the body holds only those two keys.
    b.set("type", "display.control").set("action", action);
    if (descriptor) {
        b.set("width", descriptor->width)
            .set("height", descriptor->height)
            .set("scaleFactor", descriptor->scaleFactor)
            .set("framerate", descriptor->framerate)
            .set("logicalWidth", descriptor->logicalWidth)
            .set("logicalHeight", descriptor->logicalHeight)
            .set("orientation", descriptor->orientation)
            .setOptional("deviceModel", descriptor->deviceModel);
    }
    return std::move(b).build();
}

boost::json::object touchInputBody(std::string_view action, const std::vector<NormalizedTouchPoint>& touches,
                                   std::optional<double> scrollDeltaX, std::optional<double> scrollDeltaY,
                                   const std::optional<std::string>& button, std::uint64_t timestampUs) {
    boost::json::array points;
    points.reserve(touches.size());
    for (const auto& t : touches) {
        // Each point carries only id, x, y and pressure, so altitude and azimuth are dropped here.
        // A missing pressure is sent as 1.0.
        points.push_back(JsonObjectBuilder(4)
                             .set("id", t.id)
                             .set("x", t.x)
                             .set("y", t.y)
                             .set("pressure", t.pressure ? floatForJson(*t.pressure) : 1.0)
                             .object());
    }
    return JsonObjectBuilder(7)
        .set("type", "touch.input")
        .set("action", action)
        .set("touches", std::move(points))
        .setOptional("scrollDeltaX", scrollDeltaX)
        .setOptional("scrollDeltaY", scrollDeltaY)
        .setOptional("button", button)
        .set("timestampUs", timestampUs)
        .object();
}

// A message's own timestamp wins even when it is 0. A non-positive clock reading gives 0 instead
// of wrapping to a huge unsigned value.
std::uint64_t touchInputTimestampUs(const TouchInputMessage& message, std::int64_t nowWallMicros) {
    if (message.timestampUs) return *message.timestampUs;
    return nowWallMicros > 0 ? static_cast<std::uint64_t>(nowWallMicros) : 0;
}

} // namespace quorvellan
