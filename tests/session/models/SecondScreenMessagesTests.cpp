/*
 * Tests the display descriptor sent to the desktop and the JSON bodies for display control and
 * touch input. The plain constructor orients the size, replaces an invalid scale and derives
 * logical sizes. secondScreenCompatible either passes through to that constructor or fits the
 * display into a bounded, even-sized stream at scale 1. The body builders and toJson leave out
 * fields that are absent, and the exact JSON strings fix the key order.
 */
#include "Quorvellan/session/SecondScreenMessages.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace quorvellan;

namespace {

// value() assumes serialization succeeded; the expected strings check the key order as well as the
// content.
std::string text(const boost::json::object& o) { return platform::serializeJson(o).value(); }

// Groups the four sizes so one EXPECT_EQ compares them, and operator<< prints them readably when
// it fails.
struct Size {
    std::int64_t width, height, logicalWidth, logicalHeight;
};
Size sizeOf(const NativeDisplayDescriptor& d) { return {d.width, d.height, d.logicalWidth, d.logicalHeight}; }
bool operator==(const Size& a, const Size& b) {
    return a.width == b.width && a.height == b.height && a.logicalWidth == b.logicalWidth &&
           a.logicalHeight == b.logicalHeight;
}
std::ostream& operator<<(std::ostream& os, const Size& s) {
    return os << s.width << "x" << s.height << " logical " << s.logicalWidth << "x" << s.logicalHeight;
}

} // namespace

TEST(NativeDisplayDescriptor, NormalisingInitialiser) {
    struct Case {
        std::int64_t w, h;
        double scale;
        std::optional<std::int64_t> lw, lh;
        const char* orientation;
        Size want;
        double wantScale;
    } cases[] = {
        {1170, 2532, 3, {}, {}, "landscape", {2532, 1170, 844, 390}, 3},
        {1170, 2532, 3, {}, {}, "portrait", {1170, 2532, 390, 844}, 3},
        {2532, 1170, 3, {}, {}, "portrait", {1170, 2532, 390, 844}, 3},
        {1170, 2532, 3, {}, {}, "Landscape", {1170, 2532, 390, 844}, 3}, // not exactly "landscape"
        {1170, 2532, 0, {}, {}, "portrait", {1170, 2532, 1170, 2532}, 1},
        {1170, 2532, -2, {}, {}, "portrait", {1170, 2532, 1170, 2532}, 1},
        {1170, 2532, std::nan(""), {}, {}, "portrait", {1170, 2532, 1170, 2532}, 1},
        {1170, 2532, 3, 500, {}, "portrait", {1170, 2532, 500, 844}, 3}, // explicit value kept
        {5, 3, 2, {}, {}, "landscape", {5, 3, 3, 2}, 2},                 // 2.5 and 1.5 round away from zero
        {1170, 2532, 1e-300, {}, {}, "portrait", {1170, 2532, INT64_MAX, INT64_MAX}, 1e-300},
    };
    for (const auto& c : cases) {
        NativeDisplayDescriptor d(c.w, c.h, c.scale, 120, c.lw, c.lh, c.orientation, std::nullopt);
        EXPECT_EQ(sizeOf(d), c.want) << c.w << "x" << c.h << " " << c.orientation << " @" << c.scale;
        EXPECT_EQ(d.scaleFactor, c.wantScale);
        EXPECT_EQ(d.framerate, 120);
        EXPECT_EQ(d.orientation, c.orientation);
    }
}

TEST(NativeDisplayDescriptor, SecondScreenCompatible) {
    struct Case {
        std::int64_t w, h;
        double scale;
        std::int64_t fps;
        const char* orientation;
        Size want;
        std::int64_t wantFps;
    } cases[] = {
        {2208, 1242, 3, 60, "landscape", {1920, 1080, 1920, 1080}, 60},
        {2436, 1125, 3, 60, "landscape", {1920, 886, 1920, 886}, 60},
        {1136, 640, 2, 60, "landscape", {1136, 640, 1136, 640}, 60}, // never enlarged
        {2532, 1170, 3, 120, "landscape", {1918, 886, 1918, 886}, 60}, // 1919 made even
        {1170, 2532, 3, 120, "portrait", {886, 1918, 886, 1918}, 60},
        {1, 1, 1, 30, "landscape", {2, 2, 2, 2}, 30}, // raised to 2
        {3, 7, 1, 30, "portrait", {2, 6, 2, 6}, 30},  // lowest bit cleared
    };
    for (const auto& c : cases) {
        auto d = NativeDisplayDescriptor::secondScreenCompatible(c.w, c.h, c.scale, c.fps, c.orientation, "Phone", true);
        EXPECT_EQ(sizeOf(d), c.want) << c.w << "x" << c.h << " " << c.orientation;
        EXPECT_EQ(d.scaleFactor, 1.0);
        EXPECT_EQ(d.framerate, c.wantFps);
        EXPECT_EQ(d.deviceModel, "Phone");
    }
    // With the last argument false, the result equals the plain constructor with no logical sizes
    // and fps kept at 120. deviceModel is part of equality, so adding a name makes the two
    // unequal.
    auto modern = NativeDisplayDescriptor::secondScreenCompatible(1170, 2532, 3, 120, "landscape", std::nullopt, false);
    EXPECT_EQ(modern, NativeDisplayDescriptor(1170, 2532, 3, 120, std::nullopt, std::nullopt, "landscape", std::nullopt));
    EXPECT_EQ(modern.framerate, 120);

    auto named = NativeDisplayDescriptor(1170, 2532, 3, 120, std::nullopt, std::nullopt, "landscape", "Phone");
    EXPECT_NE(modern, named);
}

TEST(SecondScreenMessages, DisplayControlBody) {
    NativeDisplayDescriptor d(1170, 2532, 3, 120, std::nullopt, std::nullopt, "landscape", "Kim's phone");
    // The landscape descriptor sends 2532 as width. Without a deviceModel the key is left out, and
    // a stop with no descriptor sends only type and action.
    EXPECT_EQ(text(displayControlBody("start", d)),
              R"({"type":"display.control","action":"start","width":2532,"height":1170,"scaleFactor":3,)"
              R"("framerate":120,"logicalWidth":844,"logicalHeight":390,"orientation":"landscape",)"
              R"("deviceModel":"Kim's phone"})");
    d.deviceModel.reset();
    d.scaleFactor = 2.5;
    EXPECT_EQ(text(displayControlBody("start", d)),
              R"({"type":"display.control","action":"start","width":2532,"height":1170,"scaleFactor":2.5,)"
              R"("framerate":120,"logicalWidth":844,"logicalHeight":390,"orientation":"landscape"})");
    EXPECT_EQ(text(displayControlBody("stop", std::nullopt)), R"({"type":"display.control","action":"stop"})");
}

TEST(SecondScreenMessages, TouchInputBody) {
    // In a touch body, an absent pressure is sent as 1, and altitude and azimuth are never sent.
    std::vector<NormalizedTouchPoint> touches = {
        {0, 0.25, 0.75, std::nullopt, 1.2, 0.4}, // no pressure: 1; altitude and azimuth never sent
        {1, 1, 0, 0.3f, std::nullopt, std::nullopt},
    };
    EXPECT_EQ(text(touchInputBody("down", touches, std::nullopt, std::nullopt, std::nullopt, 1700000000123456)),
              R"({"type":"touch.input","action":"down","touches":[{"id":0,"x":0.25,"y":0.75,"pressure":1},)"
              R"({"id":1,"x":1,"y":0,"pressure":0.3}],"timestampUs":1700000000123456})");
    // Scroll deltas and button appear only when given, and -2.0 is written as -2.
    EXPECT_EQ(text(touchInputBody("move", {}, 1.5, -2.0, std::string("left"), 7)),
              R"({"type":"touch.input","action":"move","touches":[],"scrollDeltaX":1.5,"scrollDeltaY":-2,)"
              R"("button":"left","timestampUs":7})");

    // The message's own timestampUs wins; the second argument is used only when it is absent.
    TouchInputMessage m{"click", {}, std::nullopt, std::nullopt, std::nullopt};
    EXPECT_EQ(touchInputTimestampUs(m, 1700000000999999), 1700000000999999u);
    m.timestampUs = 5;
    EXPECT_EQ(touchInputTimestampUs(m, 1700000000999999), 5u);
}

TEST(SecondScreenMessages, CodableKeysLeaveOutAbsentFields) {
    // toJson writes the action under "type" and omits every absent field: unlike touchInputBody,
    // it sends no default pressure and does include azimuth.
    TouchInputMessage m{"up", {{0, 0.5, 0.5, std::nullopt, std::nullopt, 2.0}}, std::nullopt, 3.0, 9};
    EXPECT_EQ(text(m.toJson()),
              R"({"type":"up","touches":[{"id":0,"x":0.5,"y":0.5,"azimuth":2}],"scrollDeltaY":3,"timestampUs":9})");
}
