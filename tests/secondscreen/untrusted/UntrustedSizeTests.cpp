// A desktop (or anything on the cable) that sends a picture larger than the display the phone
// described gets no decoder allocation for it: neither a tiny keyframe claiming 8192x8192 nor a real
// stream a little over the bound raises the peak resident memory by a picture's worth.
#include "Quorvellan/secondscreen/SecondScreenEngine.hpp"

#include "platform/foundation/Log.hpp"
#include "platform/loop/Clock.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/media/FfmpegVideoSink.hpp"
#include "tests/support/media/SpsWriter.hpp"
#include "tests/support/media/StreamFixture.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

using namespace quorvellan;
using namespace platform;
using Bytes = std::vector<std::uint8_t>;

namespace {

// kB from /proc/self/status.
std::int64_t statusKb(const std::string& key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind(key + ":", 0) == 0) return std::stoll(line.substr(key.size() + 1));
    return -1;
}

// Resets the peak (VmHWM) to the current resident size.
bool resetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5";
    out.flush();
    return bool(out);
}

Bytes annexB(std::initializer_list<Bytes> nals) {
    Bytes out;
    for (auto& n : nals) {
        out.insert(out.end(), {0, 0, 0, 1});
        out.insert(out.end(), n.begin(), n.end());
    }
    return out;
}

MediaPacket keyframe(Bytes payload) {
    return MediaPacket(MediaPacketHeader(MediaChannel::secondScreenVideo, MediaPacketType::keyframe,
                                         MediaFlags::keyframe(), 0, 0, 0),
                       std::move(payload));
}

TEST(UntrustedSizes, AKeyframeLargerThanTheDisplayFailsWithoutAllocatingAPicture) {
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    // Both made before the probe: a real 2560x1600 keyframe (4.1 million pixels against a phone's 3.0)
    // and a 2 KB keyframe whose SPS claims 8192x8192.
    const auto big = qvtest::encodePattern(1, {.width = 2560, .height = 1600, .fps = 30, .keyint = 30});
    Bytes claim = annexB({qvtest::makeSps({.profile = 100, .level = 52, .widthMbs = 512, .heightMapUnits = 512}),
                          {0x68, 0xCE, 0x38, 0x80}, {0x65, 0x88, 0x84}});
    claim.resize(2048, 0x5A);
    const auto small = qvtest::encodePattern(1, {.width = 1280, .height = 720, .fps = 30, .keyint = 30});

    auto sink = FfmpegVideoSink::make({.threads = 2, .synchronous = true});
    SecondScreenEngine engine(sink);
    engine.setDisplayDescriptor(
        NativeDisplayDescriptor::secondScreenCompatible(1170, 2532, 3.0, 60, "portrait", "t", false));
    LogCapture log;

    ASSERT_TRUE(resetPeak()) << "/proc/self/clear_refs is not writable";
    const std::int64_t before = statusKb("VmRSS");
    engine.handleVideoPacket(keyframe(claim));
    engine.handleVideoPacket(keyframe(big.units[0].bytes));
    const std::int64_t peak = statusKb("VmHWM");
    EXPECT_FALSE(engine.formatDescription());
    EXPECT_EQ(sink->decodedFrameCount(), 0u);
    EXPECT_TRUE(log.contains("Stream picture 8192x8192 is larger than the display"));
    EXPECT_TRUE(log.contains("Stream picture 2560x1600 is larger than the display"));
    // One 2560x1600 picture is 6,000 kB; an 8192x8192 one 98,000 kB. Nothing near either was made.
    EXPECT_LT(peak - before, 2'000) << "peak rose by " << (peak - before) << " kB";
    RecordProperty("peak_rise_kb", std::to_string(peak - before));

    // A stream within the bound still plays.
    engine.handleVideoPacket(keyframe(small.units[0].bytes));
    ASSERT_TRUE(engine.formatDescription());
    EXPECT_EQ(sink->decodedFrameCount(), 1u) << sink->errorDescription();
}

} // namespace
