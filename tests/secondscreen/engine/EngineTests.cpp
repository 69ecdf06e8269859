/*
 * Feeds SecondScreenEngine hand-built Annex B packets against a FakeVideoSink. A keyframe's
 * parameter sets become the format description, and only its slice is enqueued, length-prefixed. A
 * gate uses the keyframe flag and the sink's state to decide whether a packet plays, is dropped or
 * flushes the sink. Streams larger than the display, rounded up to whole macroblocks, are refused.
 * Further tests cover the frame-log throttle and reset, the display descriptor built from the
 * shared Screen::main() and an optional scene-orientation source, touch normalisation, and
 * luminance read from the sink's shown frame.
 */
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/ui/Screen.hpp"
#include "tests/support/media/SpsWriter.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;
using namespace platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Fixed NAL unit bodies used as they stand: pps() must equal kPps byte for byte and the enqueued
// sample must end with kIdr, so changing them changes those expectations.
const Bytes kPps{0x68, 0xCE, 0x38, 0x80};
const Bytes kIdr{0x65, 0x88, 0x84, 0x00, 0x33};
const Bytes kDelta{0x41, 0x9A, 0x02};

// Puts a 4-byte start code before each unit; annexB({kDelta}) is 4 + 3 = 7 bytes, the payload size
// the waiting log line reports.
Bytes annexB(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

// The 640x360 stream: 40 macroblocks of 16 give 640 columns and 23 rows a coded height of 368,
// which cropBottom 4 reduces to the 360 the case names give.
Bytes sps640() { return qvtest::makeSps({.widthMbs = 40, .heightMapUnits = 23, .cropBottom = 4}); }

MediaPacket videoPacket(Bytes payload, std::uint16_t flags, MediaPacketType type = MediaPacketType::data,
                        MediaChannel channel = MediaChannel::secondScreenVideo) {
    return MediaPacket(MediaPacketHeader(channel, type, MediaFlags{flags}, 0, 0, 0), std::move(payload));
}
// SPS, PPS and slice with flags 1, the state every gate case starts from; deltaPacket carries only
// kDelta with flags 0.
MediaPacket keyPacket() { return videoPacket(annexB({sps640(), kPps, kIdr}), 1, MediaPacketType::keyframe); }
MediaPacket deltaPacket() { return videoPacket(annexB({kDelta}), 0); }

// Engine and test share the one sink, so the test can steer its readiness, failure and pixel cap
// and read what was enqueued.
struct Fixture {
    std::shared_ptr<FakeVideoSink> sink = std::make_shared<FakeVideoSink>();
    SecondScreenEngine engine{sink};
};

TEST(SecondScreenEngine, KeyframeTakesParameterSetsAndEnqueuesOnlyTheSlice) {
    Fixture f;
    LogCapture log;
    // The slice follows a 3-byte start code while the parameter sets use 4-byte ones, so both
    // framings must be split.
    f.engine.handleVideoPacket(videoPacket(
        [] {
            Bytes b = annexB({sps640(), kPps});
            b.insert(b.end(), {0, 0, 1});
            b.insert(b.end(), kIdr.begin(), kIdr.end());
            return b;
        }(),
        1));
    ASSERT_TRUE(f.engine.formatDescription());
    EXPECT_EQ(*f.engine.sps(), sps640());
    EXPECT_EQ(*f.engine.pps(), kPps);
    ASSERT_EQ(f.sink->enqueued().size(), 1u);
    // The slice reaches the sink with a 4-byte big-endian length, here 5 for the five bytes of
    // kIdr, in place of its start code; SPS and PPS are not enqueued.
    Bytes expected{0, 0, 0, 5};
    expected.insert(expected.end(), kIdr.begin(), kIdr.end());
    EXPECT_EQ(f.sink->enqueued()[0].data, expected);
    EXPECT_EQ(f.sink->enqueued()[0].format->width(), 640);
    EXPECT_TRUE(log.contains("[SecondScreenEngine] New formatDescription generated from keyframe: "));
    EXPECT_TRUE(log.contains("[SecondScreenEngine] Frame #1 enqueued. Layer status=0, error=nil"));
}

// Gate table: {waiting, not ready, failed} x {keyframe, delta} on a fake sink. A packet of type 1
// ("keyframe") with flags 0 is a delta: only the flag decides.
TEST(SecondScreenEngine, GateTable) {
    // Each case builds a fresh engine and plays one keyframe so a format exists; waiting comes
    // from a delta sent while the sink is not ready, after which readiness returns and only the
    // gate remains.
    enum class Start { streaming, waiting, notReady, failed };
    struct Case {
        const char* name;
        Start start;
        bool keyframe;
        bool typeKeyframeFlagsZero;
        bool enqueued;
        int flushes;
        bool waitingAfter;
    };
    const Case cases[] = {
        {"streaming delta plays", Start::streaming, false, false, true, 0, false},
        {"streaming keyframe plays", Start::streaming, true, false, true, 0, false},
        {"waiting delta dropped", Start::waiting, false, false, false, 0, true},
        {"waiting keyframe plays", Start::waiting, true, false, true, 0, false},
        {"type 1 with flags 0 while waiting is a delta", Start::waiting, false, true, false, 0, true},
        {"not ready delta arms the gate", Start::notReady, false, false, false, 0, true},
        {"not ready keyframe flushes and plays", Start::notReady, true, false, true, 1, false},
        {"failed delta flushes and gates", Start::failed, false, false, false, 1, true},
        {"failed keyframe flushes and plays", Start::failed, true, false, true, 1, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.engine.handleVideoPacket(keyPacket());
        if (c.start == Start::waiting) {
            f.sink->setReady(false);
            f.engine.handleVideoPacket(deltaPacket());
            f.sink->setReady(true);
            ASSERT_TRUE(f.engine.waitingForKeyframe()) << c.name;
        }
        if (c.start == Start::notReady) f.sink->setReady(false);
        if (c.start == Start::failed) f.sink->fail("decode failed");
        // Cleared so enqueued() and flushCount() count only the packet under test.
        f.sink->clearRecord();
        LogCapture log;
        MediaPacket p = c.keyframe ? keyPacket()
                                   : (c.typeKeyframeFlagsZero ? videoPacket(annexB({kDelta}), 0, MediaPacketType::keyframe)
                                                              : deltaPacket());
        f.engine.handleVideoPacket(p);
        EXPECT_EQ(f.sink->enqueued().size(), c.enqueued ? 1u : 0u) << c.name;
        EXPECT_EQ(f.sink->flushCount(), c.flushes) << c.name;
        EXPECT_EQ(f.engine.waitingForKeyframe(), c.waitingAfter) << c.name;
        EXPECT_EQ(log.contains("Display layer failed: decode failed, flushing..."), c.start == Start::failed) << c.name;
    }
}

TEST(SecondScreenEngine, NoFormatDropsWithWaitingLineAndOtherChannelsChangeNothing) {
    Fixture f;
    LogCapture log;
    // With no format yet a delta is dropped and its 7-byte payload is logged; a full keyframe on
    // the camera channel is ignored and sets no format.
    f.engine.handleVideoPacket(deltaPacket());
    EXPECT_TRUE(log.contains("[SecondScreenEngine] Waiting for SPS/PPS keyframe (payload=7 bytes)"));
    f.engine.handleVideoPacket(videoPacket(annexB({sps640(), kPps, kIdr}), 1, MediaPacketType::keyframe,
                                           MediaChannel::cameraVideo));
    EXPECT_FALSE(f.engine.formatDescription());
    EXPECT_TRUE(f.sink->enqueued().empty());
    // Start code alone: no NAL unit, no sample.
    f.engine.handleVideoPacket(keyPacket());
    // A bare 3-byte start code after a valid keyframe holds no NAL unit, so no sample is made.
    f.engine.handleVideoPacket(videoPacket({0, 0, 1}, 0));
    EXPECT_TRUE(log.contains("createSampleBuffer returned nil for payload=3 bytes"));
}

TEST(SecondScreenEngine, HugeSpsGivesNoFormatAndWaits) {
    Fixture f;
    LogCapture log;
    // 1024 by 1024 macroblocks is 16384x16384 pixels; it is refused with no display descriptor
    // set, and the engine keeps waiting as if no keyframe had come.
    auto huge = qvtest::makeSps({.level = 52, .widthMbs = 1024, .heightMapUnits = 1024});
    f.engine.handleVideoPacket(videoPacket(annexB({huge, kPps, kIdr}), 1));
    EXPECT_FALSE(f.engine.formatDescription());
    EXPECT_TRUE(f.sink->enqueued().empty());
    EXPECT_TRUE(log.contains("Waiting for SPS/PPS keyframe"));
    // Over the sink's own cap as well.
    f.sink->setMaxPixels(640 * 360 - 1);
    f.engine.handleVideoPacket(keyPacket());
    EXPECT_FALSE(f.engine.formatDescription());
}

TEST(SecondScreenEngine, FrameLogThrottleAndReset) {
    Fixture f;
    LogCapture log;
    f.engine.handleVideoPacket(keyPacket());
    // One keyframe plus 119 deltas makes 120 enqueued frames; lines appear for frames 1 to 5, 60
    // and 120, seven in all.
    for (int i = 0; i < 119; ++i) f.engine.handleVideoPacket(deltaPacket());
    int frameLines = 0;
    for (auto& l : log.lines())
        if (l.find("] Frame #") != std::string::npos) ++frameLines;
    EXPECT_EQ(frameLines, 7); // 1-5, 60, 120
    EXPECT_TRUE(log.contains("Frame #120 enqueued"));
    // reset drops format, SPS and the counter; a delta afterwards is not counted without a
    // description, and the next keyframe counts from 1 again.
    f.engine.reset();
    EXPECT_FALSE(f.engine.formatDescription());
    EXPECT_FALSE(f.engine.sps());
    EXPECT_EQ(f.engine.frameSequence(), 0);
    f.engine.handleVideoPacket(deltaPacket());
    EXPECT_EQ(f.engine.frameSequence(), 0) << "no description after a reset";
    f.engine.handleVideoPacket(keyPacket());
    EXPECT_EQ(f.engine.frameSequence(), 1);
}

TEST(DisplayDescriptor, OrientationTable) {
    // 393x852 points at scale 3 is 1179x2556 native pixels, or 2556x1179 turned.
    Screen::main().configure({393, 852}, 3.0, 120);
    struct Case {
        const char* name;
        std::optional<Size> size;
        std::optional<InterfaceOrientation> scene;
        std::int64_t width, height;
        const char* orientation;
    };
    const Case cases[] = {
        {"portrait size", Size{393, 852}, std::nullopt, 1179, 2556, "portrait"},
        {"landscape size", Size{852, 393}, std::nullopt, 2556, 1179, "landscape"},
        {"square is landscape", Size{500, 500}, std::nullopt, 2556, 1179, "landscape"},
        {"no size, landscape scene", std::nullopt, InterfaceOrientation::landscapeLeft, 2556, 1179, "landscape"},
        {"no size, portrait scene", std::nullopt, InterfaceOrientation::portrait, 1179, 2556, "portrait"},
        {"no size, no scene, portrait screen", std::nullopt, std::nullopt, 1179, 2556, "portrait"},
        {"zero size falls through", Size{0, 400}, InterfaceOrientation::landscapeRight, 2556, 1179, "landscape"},
    };
    // A size with both sides positive decides, a square counting as landscape; otherwise the scene
    // source decides, then the screen's own shape. Size{0, 400} is unusable and falls through to
    // the landscape scene.
    for (const auto& c : cases) {
        // A static source shared by all engines, nullptr meaning none; it is cleared after the
        // loop so later tests do not inherit it.
        SecondScreenEngine::setWindowSceneOrientationSource(
            c.scene ? std::function<std::optional<InterfaceOrientation>()>([o = *c.scene] { return o; }) : nullptr);
        auto d = SecondScreenEngine::currentNativeDisplayDescriptor(c.size, std::string("Test Phone"));
        EXPECT_EQ(d.width, c.width) << c.name;
        EXPECT_EQ(d.height, c.height) << c.name;
        EXPECT_EQ(d.orientation, c.orientation) << c.name;
        EXPECT_EQ(d.framerate, 120) << c.name;
        EXPECT_EQ(d.deviceModel, std::optional<std::string>("Test Phone"));
    }
    SecondScreenEngine::setWindowSceneOrientationSource(nullptr);
    Screen::main().configure({393, 852}, 3.0, 0);
    // With the screen reporting 0 Hz the framerate falls back to 60; the screen is then set back
    // to 390x844 at 60 Hz for later tests.
    EXPECT_EQ(SecondScreenEngine::currentNativeDisplayDescriptor(Size{1, 2}, std::nullopt).framerate, 60);
    Screen::main().configure({390, 844}, 3.0, 60);
}

TEST(TouchNormalisation, ClampsAndStampsNeverNegative) {
    struct Case {
        const char* name;
        std::int64_t wall;
        Point p;
        Size size;
        bool sent;
        double x, y;
        std::uint64_t stamp;
    };
    // x and y are divided by the size and clamped to 0..1: -10/400 becomes 0 and 500/800 gives
    // 0.625. The stamp is the clock's wall value, a negative one giving 0 instead of wrapping; a
    // zero or NaN width sends nothing.
    const Case cases[] = {
        {"outside left clamps", 1'700'000'000'000'000, {-10, 500}, {400, 800}, true, 0, 0.625, 1'700'000'000'000'000},
        {"bottom-right corner", 5, {400, 800}, {400, 800}, true, 1, 1, 5},
        {"wall clock before 1970 stamps 0", -3'000'000, {200, 200}, {400, 800}, true, 0.5, 0.25, 0},
        {"zero width sends nothing", 5, {1, 1}, {0, 800}, false, 0, 0, 0},
        {"NaN size sends nothing", 5, {1, 1}, {std::nan(""), 800}, false, 0, 0, 0},
    };
    for (const auto& c : cases) {
        // The second argument is the wall clock the touch stamp comes from; each case installs its
        // own.
        MainLoop::installForTesting(std::make_shared<VirtualClock>(1000.0, c.wall));
        Fixture f;
        std::vector<TouchInputMessage> got;
        f.engine.onTouchInput = [&](const TouchInputMessage& m) { got.push_back(m); };
        f.engine.handleTouch(c.p, c.size, "move", 7, 0.5f);
        ASSERT_EQ(got.size(), c.sent ? 1u : 0u) << c.name;
        if (!c.sent) continue;
        EXPECT_EQ(got[0].type, "move");
        ASSERT_EQ(got[0].touches.size(), 1u);
        EXPECT_EQ(got[0].touches[0].id, 7);
        EXPECT_DOUBLE_EQ(got[0].touches[0].x, c.x) << c.name;
        EXPECT_DOUBLE_EQ(got[0].touches[0].y, c.y) << c.name;
        EXPECT_EQ(got[0].touches[0].pressure, std::optional<float>(0.5f));
        EXPECT_FALSE(got[0].touches[0].altitude);
        EXPECT_EQ(got[0].timestampUs, std::optional<std::uint64_t>(c.stamp)) << c.name;
    }
}

// A luma plane whose value encodes its position: column x has luma x (0..199), so the mean of the
// sample grid tells which columns were read.
TEST(Luminance, SamplesTheFortyGridPointsOfTheRectangle) {
    Fixture f;
    EXPECT_FALSE(f.engine.averageDisplayedLuminance({0, 0, 1, 1})) << "no picture";
    const int W = 200, H = 100;
    // Chroma is neutral 128; only luma, where each value is its column index, sets the mean.
    std::vector<std::uint8_t> y(W * H), u(W * H / 4, 128), v(W * H / 4, 128);
    for (int r = 0; r < H; ++r)
        for (int c = 0; c < W; ++c) y[r * W + c] = std::uint8_t(c);
    f.sink->showFrame(makeI420Frame(W, H, y, u, v));
    struct Case {
        const char* name;
        Rect rect;
        double expectedMeanColumn;
    };
    // The means match four evenly spaced columns truncated to whole pixels: the full width reads
    // 0, 66, 132 and 199, mean 397/4 = 99.25; the right half reads 100, 133, 166 and 199; a
    // rectangle past the right edge reads only 199.
    const Case cases[] = {
        {"whole picture: columns 0, 66, 132, 199", {0, 0, 1, 1}, (0 + 66 + 132 + 199) / 4.0},
        {"zero width samples one column", {0.5, 0, 0, 1}, 100},
        {"right half", {0.5, 0.2, 0.5, 0.5}, (100 + 133 + 166 + 199) / 4.0},
        {"beyond the picture clamps", {1.5, 0, 1, 1}, 199},
    };
    for (const auto& c : cases) {
        auto l = f.engine.averageDisplayedLuminance(c.rect);
        ASSERT_TRUE(l) << c.name;
        EXPECT_NEAR(*l, c.expectedMeanColumn / 255.0, 1e-9) << c.name;
    }
    EXPECT_FALSE(f.engine.averageDisplayedLuminance({std::nan(""), 0, 1, 1}));
    std::vector<std::uint8_t> black(W * H, 16);
    f.sink->showFrame(makeI420Frame(W, H, black, u, v));
    // Luma 16 reads as 16/255, not 0, so raw code values are averaged.
    EXPECT_NEAR(*f.engine.averageDisplayedLuminance({0, 0, 1, 1}), 16 / 255.0, 1e-9) << "video range not rescaled";
}

} // namespace

namespace {
// Scale 1, 60 Hz, and portrait unless wider than tall, so a square counts as portrait.
NativeDisplayDescriptor display(std::int64_t w, std::int64_t h) {
    return NativeDisplayDescriptor::secondScreenCompatible(w, h, 1.0, 60, w > h ? "landscape" : "portrait", "t", false);
}
} // namespace

TEST(SecondScreenEngine, StreamsAreDecodedOnlyUpToTheDisplayRoundedToMacroblocks) {
    struct Case {
        const char* name;
        std::int64_t displayW, displayH;
        std::uint64_t widthMbs, heightMbs, cropBottom; // the stream's SPS
        bool accepted;
    };
    // The limit is a pixel count, not a per-side bound: 1920x1088 is 2,088,960 pixels, under
    // 1184x2544 = 3,012,096, though 1920 exceeds 1184. The 640x368 coded stream fits a 640x360
    // display because 360 rounds up to 368, and is one 16-row macroblock row too tall for 640x352.
    const Case cases[] = {
        {"640x360 on a 640x360 display (coded 640x368)", 640, 360, 40, 23, 4, true},
        {"the same stream on the display turned", 360, 640, 40, 23, 4, true},
        {"one macroblock row more than the display rounds to", 640, 352, 40, 23, 4, false},
        {"1080p on a 1080p display", 1920, 1080, 120, 68, 4, true},
        {"1080p on a 1170x2532 phone", 1170, 2532, 120, 68, 4, true},
        {"8192x8192 on a phone", 1170, 2532, 512, 512, 0, false},
    };
    for (const auto& c : cases) {
        Fixture f;
        LogCapture log;
        f.engine.setDisplayDescriptor(display(c.displayW, c.displayH));
        auto sps = qvtest::makeSps({.level = 52, .widthMbs = c.widthMbs, .heightMapUnits = c.heightMbs, .cropBottom = c.cropBottom});
        f.engine.handleVideoPacket(videoPacket(annexB({sps, kPps, kIdr}), 1, MediaPacketType::keyframe));
        EXPECT_EQ(f.engine.formatDescription() != nullptr, c.accepted) << c.name;
        EXPECT_EQ(f.sink->enqueued().size(), c.accepted ? 1u : 0u) << c.name;
        EXPECT_EQ(log.contains("is larger than the display"), !c.accepted) << c.name;
        if (c.accepted) continue;
        // One line per refused stream, not one per packet.
        f.engine.handleVideoPacket(videoPacket(annexB({sps, kPps, kIdr}), 1, MediaPacketType::keyframe));
        int refusals = 0;
        for (auto& l : log.lines())
            if (l.find("is larger than the display") != std::string::npos) ++refusals;
        EXPECT_EQ(refusals, 1) << c.name;
    }
    // 1170 rounds up to 1184 and 2532 to 2544; the product is the same either way round, so
    // orientation leaves the limit unchanged.
    EXPECT_EQ(SecondScreenEngine::pixelLimit(display(1170, 2532)), 1184 * 2544);
    EXPECT_EQ(SecondScreenEngine::pixelLimit(display(2532, 1170)), 1184 * 2544);
}
