/*
 * Checks the FFmpeg-backed video sink against H.264 pictures encoded by the test support code.
 * Every picture of a 640 by 360 pattern must decode at its size, carry its frame counter and stay
 * close to the rendered pattern. Most tests build the sink synchronous and read status and
 * displayedFrame right after enqueue. The threaded tests instead pump a real-time main loop to
 * observe the redraw requests the worker posts. Further tests cover failure and flush, reopening
 * on new parameter sets, the pixel cap, queue back-pressure, and colour matrix and range.
 */
#include "platform/media/FfmpegVideoSink.hpp"
#include "platform/media/VideoFrameConverter.hpp"

#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <gtest/gtest.h>

using namespace platform;

namespace {

// Encoded once on first use and shared by every test. It has 45 pictures with a keyframe every 15,
// so the keyframes are 0, 15 and 30.
const qvtest::EncodedStream& stream() {
    static const auto s = qvtest::encodePattern(45, {.width = 640, .height = 360, .fps = 30, .keyint = 15});
    return s;
}

// Synchronous, so enqueue leaves its result visible at once. maxPixels defaults to the library's
// cap unless a test lowers it.
std::shared_ptr<FfmpegVideoSink> syncSink(std::int64_t maxPixels = kDefaultMaxVideoPixels) {
    return FfmpegVideoSink::make({.threads = 2, .queueCapacity = 3, .maxPixels = maxPixels, .synchronous = true});
}

TEST(FfmpegVideoSink, DecodesEveryPictureAtItsSizeWithConsecutiveCountersAndGoodPsnr) {
    const auto& s = stream();
    ASSERT_TRUE(s.units.front().keyframe);
    TestPattern pattern(640, 360);
    auto sink = syncSink();
    int newFrames = 0;
    sink->setOnNewFrame([&] { ++newFrames; });
    VideoFormatDescriptionPtr format;
    for (std::size_t i = 0; i < s.units.size(); ++i) {
        // A format description is taken from each keyframe and reused for the pictures after it
        // until the next keyframe.
        if (s.units[i].keyframe) format = qvtest::formatOf(s.units[i].bytes);
        ASSERT_TRUE(format);
        EXPECT_EQ(format->width(), 640);
        EXPECT_EQ(format->height(), 360);
        sink->enqueue(qvtest::sampleOf(format, s.units[i].bytes));
        ASSERT_EQ(sink->status(), VideoSink::Status::rendering) << sink->errorDescription();
        auto f = sink->displayedFrame();
        ASSERT_TRUE(f) << "picture " << i;
        EXPECT_EQ(f->width, 640);
        EXPECT_EQ(f->height, 360);
        // The counter read back from the luma plane must equal the picture's index in decode
        // order.
        auto counter = pattern.readCounter(f->planes[0], f->strides[0]);
        ASSERT_TRUE(counter);
        EXPECT_EQ(*counter, i);
        EXPECT_GE(qvtest::framePsnr(*f, pattern.render(std::uint32_t(i))), 30.0) << "picture " << i;
    }
    // One new-frame callback for each picture enqueued.
    EXPECT_EQ(newFrames, int(s.units.size()));
    // Identical parameter sets at every keyframe: the decoder was opened once.
    EXPECT_EQ(sink->decoderOpenCount(), 1);
}

TEST(FfmpegVideoSink, TruncatedPictureFailsUntilFlushedThenTheNextKeyframePlays) {
    const auto& s = stream();
    auto sink = syncSink();
    auto format = qvtest::formatOf(s.units[0].bytes);
    for (int i = 0; i < 3; ++i) sink->enqueue(qvtest::sampleOf(format, s.units[i].bytes));
    // Keeps only the first third of picture 3's bytes, which puts the sink into failed.
    auto cut = s.units[3].bytes;
    cut.resize(cut.size() / 3);
    sink->enqueue(qvtest::sampleOf(format, cut));
    ASSERT_EQ(sink->status(), VideoSink::Status::failed);
    EXPECT_FALSE(sink->errorDescription().empty());
    EXPECT_FALSE(sink->isReadyForMoreMediaData());
    const auto before = sink->decodedFrameCount();
    sink->enqueue(qvtest::sampleOf(format, s.units[4].bytes));
    EXPECT_EQ(sink->decodedFrameCount(), before) << "a failed sink decodes nothing";
    // Flushing clears both the failure and the shown image, and the sink is ready for input again.
    sink->flushAndRemoveImage();
    EXPECT_NE(sink->status(), VideoSink::Status::failed);
    EXPECT_FALSE(sink->displayedFrame());
    EXPECT_TRUE(sink->isReadyForMoreMediaData());
    // Picture 15 is the next keyframe, so it decodes without the pictures dropped before it.
    sink->enqueue(qvtest::sampleOf(format, s.units[15].bytes));
    ASSERT_TRUE(s.units[15].keyframe);
    auto f = sink->displayedFrame();
    ASSERT_TRUE(f);
    EXPECT_EQ(TestPattern(640, 360).readCounter(f->planes[0], f->strides[0]), 15u);
}

TEST(FfmpegVideoSink, NewParameterSetsReopenTheDecoder) {
    // A separate 320 by 180 stream has different parameter sets, so switching to it opens the
    // decoder a second time.
    auto other = qvtest::encodePattern(2, {.width = 320, .height = 180, .keyint = 30});
    const auto& s = stream();
    auto sink = syncSink();
    sink->enqueue(qvtest::sampleOf(qvtest::formatOf(s.units[0].bytes), s.units[0].bytes));
    sink->enqueue(qvtest::sampleOf(qvtest::formatOf(other.units[0].bytes), other.units[0].bytes));
    EXPECT_EQ(sink->decoderOpenCount(), 2);
    ASSERT_TRUE(sink->displayedFrame());
    EXPECT_EQ(sink->displayedFrame()->width, 320);
}

TEST(FfmpegVideoSink, PictureOverThePixelCapFailsWithoutDecoding) {
    const auto& s = stream();
    // The cap is one below 640·360 = 230,400, so even the first picture is over it and nothing is
    // shown.
    auto sink = syncSink(640 * 360 - 1);
    sink->enqueue(qvtest::sampleOf(qvtest::formatOf(s.units[0].bytes), s.units[0].bytes));
    EXPECT_EQ(sink->status(), VideoSink::Status::failed);
    EXPECT_FALSE(sink->displayedFrame());
}

TEST(FfmpegVideoSink, WorkerThreadPublishesAndPostsOneCoalescedRedraw) {
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    const auto& s = stream();
    // Not synchronous: a worker decodes, and the new-frame callback arrives through the main loop.
    auto sink = FfmpegVideoSink::make({.threads = 2, .queueCapacity = 3});
    int redraws = 0;
    sink->setOnNewFrame([&] { ++redraws; });
    auto format = qvtest::formatOf(s.units[0].bytes);
    std::size_t sent = 0;
    // Without main running, at most one redraw request is waiting however many pictures decode.
    while (sent < 10) {
        if (sink->isReadyForMoreMediaData()) sink->enqueue(qvtest::sampleOf(format, s.units[sent++].bytes));
        else std::this_thread::yield();
    }
    ASSERT_TRUE(loop.runUntil([&] { return sink->decodedFrameCount() == 10 && redraws > 0; }, Seconds(10)));
    // Pumps 50 ms more so any further posted redraws run before they are counted.
    loop.runUntil([] { return false; }, Seconds(0.05));
    EXPECT_LT(redraws, 10);
    // The frame left on display is the last one sent, counter 9.
    EXPECT_EQ(TestPattern(640, 360).readCounter(sink->displayedFrame()->planes[0], sink->displayedFrame()->strides[0]), 9u);
}

TEST(FfmpegVideoSink, FullQueueIsNotReadyAndDestroyingMidStreamIsSafe) {
    auto& loop = MainLoop::installForTesting(std::make_shared<SystemClock>());
    const auto& s = stream();
    auto format = qvtest::formatOf(s.units[0].bytes);
    for (int round = 0; round < 5; ++round) {
        // With a queue of two, the loop below keeps feeding only while the sink reports ready.
        auto sink = FfmpegVideoSink::make({.threads = 2, .queueCapacity = 2});
        int accepted = 0;
        for (int i = 0; i < 20; ++i)
            if (sink->isReadyForMoreMediaData()) {
                sink->enqueue(qvtest::sampleOf(format, s.units[i].bytes));
                ++accepted;
            }
        EXPECT_LT(accepted, 20) << "a queue of two fills while the worker decodes";
        // Destroyed with pictures still in flight.
        sink.reset(); // while pictures are in flight; posted redraws must find nothing
    }
    // Runs any redraws posted by the destroyed sinks, which must then find nothing to call.
    loop.runUntil([] { return false; }, Seconds(0.1));
}

} // namespace

namespace {

struct Rgb {
    int r, g, b;
};

// The YUV a limited- or full-range stream with matrix (kr, kb) carries for an RGB colour.
std::array<std::uint8_t, 3> yuvOf(Rgb c, double kr, double kb, bool full) {
    // Worked example, red with BT.601 limited: y = 0.299, cb = −0.299/1.772 ≈ −0.169 and cr = 0.5.
    // That gives Y = 16 + 219·0.299 ≈ 81, Cb ≈ 128 − 37.8 ≈ 90 and Cr = 128 + 112 = 240.
    const double r = c.r / 255.0, g = c.g / 255.0, b = c.b / 255.0;
    const double y = kr * r + (1 - kr - kb) * g + kb * b;
    const double cb = (b - y) / (2 * (1 - kb)), cr = (r - y) / (2 * (1 - kr));
    // Rounds to nearest and clamps into 0..255 before narrowing to a byte.
    auto q = [](double v) { return std::uint8_t(std::clamp(std::lround(v), 0L, 255L)); };
    if (full) return {q(255 * y), q(128 + 255 * cb), q(128 + 255 * cr)};
    return {q(16 + 219 * y), q(128 + 224 * cb), q(128 + 224 * cr)};
}

} // namespace

TEST(FfmpegVideoSink, PureColoursComeOutTrueInTheMatrixAndRangeTheStreamSignals) {
    struct Case {
        const char* name;
        int h264Matrix; // as the VUI writes it
        bool full;
        double kr, kb;  // what the encoding side used
        ColorMatrix matrix;
    };
    const Case cases[] = {
        {"BT.601 limited", 6, false, 0.299, 0.114, ColorMatrix::bt601},
        {"BT.601 full", 6, true, 0.299, 0.114, ColorMatrix::bt601},
        {"BT.709 limited", 1, false, 0.2126, 0.0722, ColorMatrix::bt709},
        {"BT.709 full", 1, true, 0.2126, 0.0722, ColorMatrix::bt709},
        {"BT.2020 limited", 9, false, 0.2627, 0.0593, ColorMatrix::bt2020},
        {"unsignalled: BT.601", 2, false, 0.299, 0.114, ColorMatrix::bt601},
    };
    const Rgb colours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}, {0, 0, 0}};
    constexpr int W = 128, H = 96;
    for (const auto& c : cases) {
        qvtest::X264TestEncoder enc({.width = W, .height = H, .keyint = 1, .colorMatrix = c.h264Matrix, .fullRange = c.full});
        ASSERT_TRUE(enc.ok());
        auto sink = syncSink();
        VideoFrameConverter converter;
        for (const auto colour : colours) {
            const auto yuv = yuvOf(colour, c.kr, c.kb, c.full);
            // 4:2:0 layout: each chroma plane has a quarter of the luma samples, and every sample
            // holds the one colour.
            std::vector<std::uint8_t> y(W * H, yuv[0]), u(W * H / 4, yuv[1]), v(W * H / 4, yuv[2]);
            auto unit = enc.encode(y.data(), u.data(), v.data(), true);
            ASSERT_FALSE(unit.bytes.empty());
            sink->enqueue(qvtest::sampleOf(qvtest::formatOf(unit.bytes), unit.bytes));
            auto f = sink->displayedFrame();
            ASSERT_TRUE(f) << c.name << ": " << sink->errorDescription();
            EXPECT_EQ(f->matrix, c.matrix) << c.name;
            EXPECT_EQ(f->range, c.full ? ColorRange::full : ColorRange::limited) << c.name;
            // Converted at another size, as the display view does.
            constexpr int OW = 64, OH = 48;
            std::vector<std::uint8_t> bgra(OW * OH * 4);
            // Scales 128 by 96 down to 64 by 48 while converting to four bytes per pixel.
            ASSERT_TRUE(converter.convertToBgra(*f, bgra.data(), OW * 4, OW, OH));
            // The centre pixel starts at (24·64 + 32)·4 = 6272. The checks read byte 2 as red,
            // byte 1 as green and byte 0 as blue, each within 4.
            const std::uint8_t* px = &bgra[(OH / 2 * OW + OW / 2) * 4];
            EXPECT_NEAR(px[2], colour.r, 4) << c.name << " colour " << colour.r << "," << colour.g << "," << colour.b;
            EXPECT_NEAR(px[1], colour.g, 4) << c.name << " colour " << colour.r << "," << colour.g << "," << colour.b;
            EXPECT_NEAR(px[0], colour.b, 4) << c.name << " colour " << colour.r << "," << colour.g << "," << colour.b;
        }
    }
}
