// The camera end to end: a synthetic camera (the moving test pattern with its frame counter) through
// the engine, x264 and the session client onto the landed cable, and what the test desktop receives
// checked as H.264 by ffprobe and decoded back by ffmpeg.
#include "Quorvellan/camera/CameraEngine.hpp"
#include "Quorvellan/session/CompanionClient.hpp"

#include "platform/loop/SerialQueue.hpp"
#include "platform/media/H264Bitstream.hpp"
#include "platform/media/SyntheticCameraBackend.hpp"
#include "platform/media/TestPattern.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <boost/json.hpp>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sys/wait.h>

using namespace platform;
using namespace quorvellan;

namespace {

// Runs a fixed command line (only our own temporary paths in it) and returns its exit status.
int run(const std::string& command) {
    // std::system returns a wait status, not an exit code; a command that ended by a signal gives
    // -1, so it can never pass as the 0 the tests require.
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A file that cannot be opened reads as an empty string, the same as an empty error file.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Mean squared error against a peak of 255: with every byte off by 5 the MSE is 25 and the result
// is 10·log10(65025/25) ≈ 34.2 dB, above the 30 dB bar; identical buffers return 99 instead of
// dividing by zero.
double psnr(const std::uint8_t* a, const std::uint8_t* b, std::size_t n) {
    double se = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        se += d * d;
    }
    if (se == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (se / double(n)));
}

// The camera is paced by pushes, so a frame exists only when push() makes one; each packet the
// engine builds goes through the callback below to the client and is logged together with its
// answer.
struct Pipeline : qvtest::ClientFixture {
    qvtest::TestDesktop desktop;
    std::shared_ptr<SyntheticCameraBackend> backend = SyntheticCameraBackend::singleRearCamera(
        SyntheticCameraDevice::Pacing::pushed);
    std::shared_ptr<RecordingMediaPermissions> permissions = std::make_shared<RecordingMediaPermissions>();
    std::shared_ptr<CameraEngine> engine;
    std::mutex mutex;
    std::vector<MediaPacket> built;  // every packet the engine built, with the link's answer
    // answers[i] is the accepted flag for built[i]; the callback fills both under mutex and the
    // test reads them under the same lock.
    std::vector<bool> answers;
    // When set, the callback answers false without calling sendMediaPacket, so the packet is built
    // but never reaches the desktop.
    std::atomic<bool> refuse{false};
    // Timestamp of the next pushed frame; each push adds 33'333, so 30 pushes advance it by
    // 999'990.
    std::int64_t frameTime = 1'000'000;

    void SetUp() override {
        desktop.setAcceptedToken("tok");
        desktop.start();
        client = makeClient(desktop.baseUrl(), "tok");
        ASSERT_TRUE(desktop.cableConnect(cablePort()));
        // Waits for the first text on the cable so the link is up before the engine exists.
        ASSERT_TRUE(until([&] { return !desktop.cableReceivedTexts().empty(); }));
        permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
        CameraEngine::Environment env;
        env.backend = backend;
        env.permissions = permissions;
        env.defaults = defaults;
        engine = CameraEngine::create(env);
        std::weak_ptr<CompanionClient> weak = client;
        // The value returned here is the engine's answer: false while refusing, otherwise whatever
        // the client's send reports.
        engine->setOnVideoPacket([this, c = client.get()](const MediaPacket& p) {
            const bool accepted = !refuse.load() && c->sendMediaPacket(p);
            std::lock_guard l(mutex);
            built.push_back(p);
            answers.push_back(accepted);
            return accepted;
        });
    }
    void TearDown() override {
        // The engine goes first, and pending main-loop work runs next, so nothing it queued is
        // left when the client fixture tears down.
        engine.reset();
        loop.runPending();
        qvtest::ClientFixture::TearDown();
    }

    bool start(const std::string& res) {
        std::optional<bool> ok;
        // If the wait times out, ok stays empty and value_or turns that into a failed start.
        engine->start(res, CameraPosition::back, 30, std::nullopt, [&](bool r) { ok = r; });
        until([&] { return ok.has_value(); });
        return ok.value_or(false);
    }
    // Waits until the capture queue has done what was asked of it so far.
    void settle() {
        std::atomic<bool> done{false};
        // The capture queue is serial, so once this empty task has run, everything posted before
        // it has run too.
        engine->captureQueueForTesting()->async([&] { done = true; });
        ASSERT_TRUE(until([&] { return done.load(); }, 20));
    }
    // One frame, pushed and fully handled by the capture queue.
    void push(int count = 1) {
        for (int i = 0; i < count; ++i) {
            // dynamic_pointer_cast gives null if the session input is not the synthetic device,
            // and the assert then stops the test.
            auto input = std::dynamic_pointer_cast<SyntheticCameraDevice>(engine->session().input());
            ASSERT_TRUE(input && input->pushFrame(frameTime));
            frameTime += 33'333;
            std::atomic<bool> done{false};
            // Waiting after every single frame keeps the order of built packets and answers the
            // same as the push order.
            engine->captureQueueForTesting()->async([&] { done = true; });
            ASSERT_TRUE(until([&] { return done.load(); }, 20));
        }
    }
    std::vector<MediaPacket> received() {
        std::vector<MediaPacket> out;
        for (auto& f : desktop.cableReceivedMedia()) {
            auto p = MediaPacket::decode(std::span(reinterpret_cast<const std::uint8_t*>(f.data()), f.size()));
            // A frame that fails to decode marks the test failed but is skipped, so the counts
            // below catch it too.
            EXPECT_TRUE(p);
            if (p) out.push_back(*p);
        }
        return out;
    }
    std::size_t acceptedCount() {
        std::lock_guard l(mutex);
        return std::size_t(std::count(answers.begin(), answers.end(), true));
    }
    std::vector<MediaPacket> waitReceived() {
        // Only accepted packets were sent, so refused ones are not waited for.
        const auto want = acceptedCount();
        EXPECT_TRUE(until([&] { return desktop.cableReceivedMedia().size() >= want; }, 20));
        return received();
    }
};

// In payload order; 7 is SPS, 8 is PPS and 5 is an IDR slice in H.264.
std::vector<int> nalTypes(const std::vector<std::uint8_t>& payload) {
    std::vector<int> types;
    for (auto nal : h264::splitAnnexB(payload)) types.push_back(h264::nalType(nal));
    return types;
}

// Every unit after a 4-byte start code, nothing before or between.
bool onlyFourByteStartCodes(const std::vector<std::uint8_t>& payload) {
    // Each unit is put back behind 00 00 00 01; a 3-byte start code, leading bytes or bytes
    // between units make the rebuilt payload differ.
    std::vector<std::uint8_t> rebuilt;
    for (auto nal : h264::splitAnnexB(payload)) {
        rebuilt.insert(rebuilt.end(), {0, 0, 0, 1});
        rebuilt.insert(rebuilt.end(), nal.begin(), nal.end());
    }
    return rebuilt == payload;
}

} // namespace

TEST_F(Pipeline, SyntheticCameraToTheDesktopDecodesAsBaselineH264) {
    engine->setVideoOrientation(VideoOrientation::landscapeRight);
    ASSERT_TRUE(start("640x360"));
    push(75);
    auto packets = waitReceived();
    ASSERT_EQ(packets.size(), 75u);

    // The first packet must be a complete keyframe: SPS, PPS, then IDR.
    ASSERT_EQ(nalTypes(packets[0].payload), (std::vector<int>{7, 8, 5}));
    auto sps = h264::readSps(h264::splitAnnexB(packets[0].payload)[0]);
    ASSERT_TRUE(sps);
    // profile_idc 66 is Baseline; the landscape orientation gives 640 wide by 360 high.
    EXPECT_EQ(sps->profileIdc, 66);
    EXPECT_EQ(sps->width, 640);
    EXPECT_EQ(sps->height, 360);
    int lastKey = 0;
    std::vector<std::uint8_t> stream;
    for (std::size_t i = 0; i < packets.size(); ++i) {
        const auto& p = packets[i];
        SCOPED_TRACE(i);
        EXPECT_TRUE(onlyFourByteStartCodes(p.payload));
        const auto types = nalTypes(p.payload);
        // packetType 1 marks a keyframe, whose flags are 5 (4 with bit 0 set); every other packet
        // has flags 4.
        const bool key = p.header.packetType == 1;
        EXPECT_EQ(p.header.flags, key ? 5 : 4);
        EXPECT_EQ(p.header.channel, 1);
        if (i > 0) {
            EXPECT_EQ(p.header.sequence, packets[i - 1].header.sequence + 1);
        }
        // A keyframe carries exactly one SPS and one PPS, and a delta frame carries none.
        const bool hasSets = std::count(types.begin(), types.end(), 7) == 1 && std::count(types.begin(), types.end(), 8) == 1;
        EXPECT_EQ(hasSets, key);
        if (!key) {
            EXPECT_TRUE(std::find(types.begin(), types.end(), 7) == types.end());
        }
        if (key) {
            EXPECT_LE(int(i) - lastKey, 30);
            lastKey = int(i);
        }
        stream.insert(stream.end(), p.payload.begin(), p.payload.end());
    }
    EXPECT_LE(int(packets.size()) - 1 - lastKey, 30);

    const std::string file = qvtest::artifactPath("camera-640x360.h264", "camera");
    // The payloads joined in order form the Annex B elementary stream that ffprobe and ffmpeg
    // read.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
    const std::string json = file + ".json", errors = file + ".err";
    // Both the exit status and an empty stderr file are required, so decoder warnings also fail
    // the test.
    ASSERT_EQ(run("ffprobe -v error -show_streams -show_frames -of json '" + file + "' > '" + json + "' 2> '" + errors + "'"), 0);
    EXPECT_EQ(readFile(errors), "");
    auto probe = boost::json::parse(readFile(json)).as_object();
    auto& stream0 = probe.at("streams").as_array().at(0).as_object();
    EXPECT_EQ(stream0.at("codec_name"), "h264");
    EXPECT_NE(std::string(stream0.at("profile").as_string()).find("Baseline"), std::string::npos);
    EXPECT_EQ(stream0.at("has_b_frames"), 0);
    auto& frames = probe.at("frames").as_array();
    EXPECT_EQ(frames.size(), 75u);
    for (auto& f : frames) EXPECT_NE(f.as_object().at("pict_type"), "B");

    // Decoded back: the counters come in order and every plane is close to what the camera made.
    const std::string raw = file + ".nv12";
    // Raw NV12 is 640·360 luma bytes plus half as many interleaved chroma bytes, 345,600 per frame
    // and 25,920,000 for 75 frames.
    ASSERT_EQ(run("ffmpeg -v error -y -i '" + file + "' -f rawvideo -pix_fmt nv12 '" + raw + "' 2> '" + errors + "'"), 0);
    EXPECT_EQ(readFile(errors), "");
    const std::string decoded = readFile(raw);
    const std::size_t frameBytes = 640 * 360 * 3 / 2;
    ASSERT_EQ(decoded.size(), frameBytes * 75);
    TestPattern pattern(640, 360);
    std::optional<std::uint32_t> previous;
    double worstY = 99, worstUV = 99;
    for (std::size_t i = 0; i < 75; ++i) {
        const auto* y = reinterpret_cast<const std::uint8_t*>(decoded.data() + i * frameBytes);
        // The counter drawn in the pattern is read from the decoded luma; it must rise strictly
        // from frame to frame, so no frame is lost, repeated or out of order.
        auto counter = pattern.readCounter(y, 640);
        ASSERT_TRUE(counter) << i;
        if (previous) {
            EXPECT_GT(*counter, *previous);
        }
        previous = counter;
        // The frame is rendered again from its counter and compared plane by plane; chroma starts
        // right after the 640·360 luma bytes.
        auto src = pattern.render(*counter);
        auto nv12 = nv12FromI420(640, 360, src.y.data(), src.u.data(), src.v.data());
        worstY = std::min(worstY, psnr(y, nv12.y.data(), nv12.y.size()));
        worstUV = std::min(worstUV, psnr(y + 640 * 360, nv12.uv.data(), nv12.uv.size()));
    }
    EXPECT_GE(worstY, 30.0);
    EXPECT_GE(worstUV, 30.0);
    std::printf("camera pipeline: %zu bytes for 75 frames, worst PSNR Y %.1f dB, UV %.1f dB\n", stream.size(), worstY,
                worstUV);
}

TEST_F(Pipeline, RefusalsOrientationAndANoiseBurst) {
    engine->setVideoOrientation(VideoOrientation::landscapeRight);
    ASSERT_TRUE(start("640x360"));
    push(5);
    // A refusing consumer: the next accepted packet is a keyframe; keyframes while refusing are
    // spaced (20 frames = 0.67 s: at most three forced ones).
    refuse = true;
    push(20);
    refuse = false;
    push(10); // the first ones may fall in the cool-down after the last forced keyframe
    std::size_t firstAfter = 0, keysWhileRefused = 0;
    {
        std::lock_guard l(mutex);
        for (std::size_t i = 0; i < built.size(); ++i) {
            // firstAfter is the first accepted packet right after a refused one; it must be a
            // keyframe.
            if (i > 0 && !answers[i - 1] && answers[i] && firstAfter == 0) firstAfter = i;
            // Keyframes the engine built while the consumer refused; the spacing bounds these to
            // three over 20 frames.
            if (!answers[i] && built[i].header.packetType == 1) ++keysWhileRefused;
        }
        ASSERT_GT(firstAfter, 0u);
        EXPECT_EQ(built[firstAfter].header.packetType, 1);
    }
    EXPECT_LE(keysWhileRefused, 3u);
    auto got = waitReceived();
    // The desktop got every accepted packet and none of the refused ones.
    EXPECT_EQ(got.size(), acceptedCount());

    // Portrait: a keyframe of the new size and a report that says so.
    engine->setVideoOrientation(VideoOrientation::portrait);
    // Settling first makes sure the orientation change was handled before the count is taken.
    settle();
    const auto before = acceptedCount();
    push(2);
    got = waitReceived();
    ASSERT_GT(got.size(), before);
    // Received packets follow the accepted ones in order, so index before is the first packet
    // after the switch.
    const auto& key = got[before];
    ASSERT_EQ(key.header.packetType, 1);
    auto sps = h264::readSps(h264::splitAnnexB(key.payload)[0]);
    ASSERT_TRUE(sps);
    EXPECT_EQ(sps->width, 360);
    EXPECT_EQ(sps->height, 640);
    auto report = engine->captureSettings();
    EXPECT_EQ(report["width"], 360);
    EXPECT_EQ(report["height"], 640);

    // 1080p of pure noise: no frame may exceed what a busy link takes.
    engine->setVideoOrientation(VideoOrientation::landscapeRight);
    backend->device("synthetic-rear-wide")->setFrameSource([](int w, int h, std::uint32_t index) {
        // Seeded by the frame index, so each frame's noise can be reproduced; chroma is w·(h/2)
        // bytes, the NV12 interleaved size.
        std::mt19937 rng(index);
        CameraFrame f;
        f.width = w;
        f.height = h;
        f.y.resize(std::size_t(w) * h);
        f.uv.resize(std::size_t(w) * (h / 2));
        for (auto& b : f.y) b = std::uint8_t(rng());
        for (auto& b : f.uv) b = std::uint8_t(rng());
        return f;
    });
    bool applied = false;
    engine->applyConfiguration("1920x1080", std::nullopt, 30, std::nullopt, [&] { applied = true; });
    ASSERT_TRUE(until([&] { return applied; }));
    EXPECT_EQ(engine->config().currentResolution, "1920x1080");
    // Index of the first packet of the 1080p burst, taken under the lock because the callback also
    // appends to built.
    const auto burstStart = [&] {
        std::lock_guard l(mutex);
        return built.size();
    }();
    push(12);
    // Held to the end of the test while the burst packets are scanned.
    std::lock_guard l(mutex);
    ASSERT_GT(built.size(), burstStart);
    std::size_t biggest = 0;
    for (std::size_t i = burstStart; i < built.size(); ++i) biggest = std::max(biggest, built[i].payload.size());
    EXPECT_LT(biggest, 393'216u);
    std::printf("1080p noise burst: biggest frame %zu bytes\n", biggest);
}
