// The camera's platform pieces: NV12 rotation, the synthetic camera, the capture session, the x264
// encoder, consent asking, and a real V4L2 camera where the machine has one.
#include "platform/device/MediaPermissions.hpp"
#include "platform/device/ScreenBrightness.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/CaptureSession.hpp"
#include "platform/media/H264Bitstream.hpp"
#include "platform/media/H264Encoder.hpp"
#include "platform/media/SyntheticCameraBackend.hpp"
#include "platform/media/TestPattern.hpp"
#include "platform/media/V4l2CameraBackend.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <unistd.h>

using namespace platform;

namespace {

// Builds a frame whose every byte differs: luma counts up from 0 and the interleaved chroma from
// 100, w*h/2 bytes. After a rotation each output byte therefore names the source position it came
// from. For 4x2 that is luma 0..7 and chroma 100..103, which form two U/V pairs.
CameraFrame numbered(int w, int h) {
    CameraFrame f;
    f.width = w;
    f.height = h;
    for (int i = 0; i < w * h; ++i) f.y.push_back(std::uint8_t(i));
    for (int i = 0; i < w * h / 2; ++i) f.uv.push_back(std::uint8_t(100 + i));
    return f;
}

// Renders the numbered test-pattern picture as I420 and interleaves its separate U and V planes
// into NV12. This gives frames with real picture content in the layout the rotation and encoder
// code take.
CameraFrame pattern(int w, int h, std::uint32_t index) {
    TestPattern p(w, h);
    auto i420 = p.render(index);
    return nv12FromI420(w, h, i420.y.data(), i420.u.data(), i420.v.data());
}

} // namespace

// Each case lists the expected size and byte order after rotateNv12. At 90 the first output row is
// source column 0 read bottom to top (4 then 0), which is a clockwise turn, and -90 must give the
// same bytes as 270.
TEST(Nv12, RotationsAndMirrorPlaceEveryPixel) {
    // 4x2 luma, 2x1 chroma pairs.
    auto f = numbered(4, 2);
    // Chroma pairs move as units. The 2x1 pair grid becomes 1x2 at 90 with its order kept. At 180
    // and 270 the pair 102,103 comes first, while U stays before V inside each pair.
    struct Case {
        int degrees;
        int w, h;
        std::vector<int> y, uv;
    } cases[] = {
        {0, 4, 2, {0, 1, 2, 3, 4, 5, 6, 7}, {100, 101, 102, 103}},
        {90, 2, 4, {4, 0, 5, 1, 6, 2, 7, 3}, {100, 101, 102, 103}},
        {180, 4, 2, {7, 6, 5, 4, 3, 2, 1, 0}, {102, 103, 100, 101}},
        {270, 2, 4, {3, 7, 2, 6, 1, 5, 0, 4}, {102, 103, 100, 101}},
        {-90, 2, 4, {3, 7, 2, 6, 1, 5, 0, 4}, {102, 103, 100, 101}},
    };
    for (auto& c : cases) {
        auto r = rotateNv12(f, c.degrees);
        EXPECT_EQ(r.width, c.w) << c.degrees;
        EXPECT_EQ(r.height, c.h) << c.degrees;
        EXPECT_EQ(std::vector<int>(r.y.begin(), r.y.end()), c.y) << c.degrees;
        EXPECT_EQ(std::vector<int>(r.uv.begin(), r.uv.end()), c.uv) << c.degrees;
    }
    // Mirroring reverses each luma row but swaps whole chroma pairs, so 102,103 comes before
    // 100,101 rather than the four bytes being reversed one by one.
    auto m = mirrorNv12(f);
    EXPECT_EQ(std::vector<int>(m.y.begin(), m.y.end()), (std::vector<int>{3, 2, 1, 0, 7, 6, 5, 4}));
    EXPECT_EQ(std::vector<int>(m.uv.begin(), m.uv.end()), (std::vector<int>{102, 103, 100, 101}));
    // Four quarter turns give the picture back; a short buffer is left alone.
    auto big = pattern(64, 96, 3);
    auto back = rotateNv12(rotateNv12(rotateNv12(rotateNv12(big, 90), 90), 90), 90);
    EXPECT_EQ(back.y, big.y);
    EXPECT_EQ(back.uv, big.uv);
    // With one chroma byte removed the buffer is shorter than w*h/2, and rotateNv12 returns the
    // frame unrotated: its width stays 4 instead of becoming 2.
    auto shortFrame = f;
    shortFrame.uv.pop_back();
    EXPECT_EQ(rotateNv12(shortFrame, 90).width, 4);
}

TEST(X264, BaselineStreamWithSeparateParameterSetsAndForcedIdr) {
    X264Encoder enc;
    // The first two fields are the picture size, as the SPS check below confirms.
    H264EncoderConfig cfg{320, 180, 30, 400'000, 393'216, 1};
    ASSERT_TRUE(enc.open(cfg));
    auto sps = h264::readSps(enc.sps());
    ASSERT_TRUE(sps);
    // 66 is the H.264 Baseline profile_idc.
    EXPECT_EQ(sps->profileIdc, 66);
    EXPECT_EQ(sps->width, 320);
    EXPECT_EQ(sps->height, 180);
    // NAL type 8 is a picture parameter set. The parameter sets are handed out by sps() and pps(),
    // not placed inside the encoded frames.
    EXPECT_EQ(h264::nalType(enc.pps()), 8);
    std::vector<bool> keys;
    int outputs = 0;
    // Seventy pictures are stamped about 33 ms apart, and picture 40 asks for a forced keyframe.
    for (int i = 0; i < 70; ++i) {
        auto frame = pattern(320, 180, std::uint32_t(i));
        frame.timestampUs = 1'000'000 + i * 33'333;
        auto out = enc.encode(frame, i == 40);
        ASSERT_TRUE(out);
        for (auto& f : *out) {
            ++outputs;
            keys.push_back(f.keyframe);
            // Output frames are length-prefixed. Converting them to Annex B lets splitAnnexB walk
            // the NAL units, none of which may be an SPS (7) or PPS (8). A type 5 IDR slice must
            // appear exactly when the frame is flagged as a keyframe.
            auto annexB = h264::lengthPrefixedToAnnexB(f.data);
            ASSERT_TRUE(annexB);
            for (auto nal : h264::splitAnnexB(*annexB)) {
                EXPECT_NE(h264::nalType(nal), 7);
                EXPECT_NE(h264::nalType(nal), 8);
                EXPECT_EQ(h264::nalType(nal) == 5, f.keyframe);
            }
        }
    }
    // Zero latency: one access unit per picture, at once.
    EXPECT_EQ(outputs, 70);
    // Picture 0 opens the stream and 40 is the forced keyframe. 30 is a keyframe although it was
    // not requested. 39, just before the forced one, is not a keyframe.
    EXPECT_TRUE(keys[0]);
    EXPECT_TRUE(keys[30]);
    EXPECT_TRUE(keys[40]);
    EXPECT_FALSE(keys[39]);
    // A frame whose size differs from the opened 320x180 is refused instead of encoded, and a
    // width of 3 makes open fail.
    auto wrong = pattern(64, 64, 0);
    EXPECT_FALSE(enc.encode(wrong, false));
    EXPECT_FALSE(enc.open({3, 180, 30, 400'000, 393'216, 1}));
}

TEST(X264, VbvBufferIsBoundedByTheFrameCap) {
    // At 8 Mbit/s the buffer would exceed the cap, so the result is 3145, which is 393216 × 8 /
    // 1000 rounded down. At 1 Mbit/s the cap is not reached and 1500 comes back.
    EXPECT_EQ(vbvBufferKbit(8'000'000, 393'216), 3145);
    EXPECT_EQ(vbvBufferKbit(1'000'000, 393'216), 1500);
    // The options are joined with spaces so each flag and its value can be searched for as one
    // substring.
    auto opts = X264Encoder::commandLineOptions({1280, 720, 30, 3'950'000, 393'216, 1});
    std::string joined;
    for (auto& o : opts) joined += o + " ";
    EXPECT_NE(joined.find("--vbv-bufsize 3145"), std::string::npos);
    EXPECT_NE(joined.find("--keyint 30"), std::string::npos);
    EXPECT_NE(joined.find("--profile baseline"), std::string::npos);
}

TEST(CaptureSessionTest, DiscardsFramesWhileTheQueueIsBusyAndRotates) {
    // Installs a fresh main loop on the system clock before any session object exists.
    MainLoop::installForTesting(std::make_shared<SystemClock>());
    // With pushed pacing the synthetic device delivers a frame only when pushFrame is called, so
    // the test decides exactly when each frame arrives.
    auto backend = SyntheticCameraBackend::singleRearCamera(SyntheticCameraDevice::Pacing::pushed);
    auto device = backend->device("synthetic-rear-wide");
    device->setActiveFormat(3); // 640x360
    auto queue = std::make_shared<SerialQueue>("test.capture");
    CaptureSession session;
    std::atomic<int> handled{0};
    std::atomic<bool> hold{false};
    std::vector<std::pair<int, int>> sizes;
    // The handler spins while hold is set, which keeps the serial queue busy so the session's
    // drop-while-busy rule can be seen. sizes is read only after queue->sync, once the handler has
    // returned.
    session.setVideoOutput(queue, [&](const CameraFramePtr& f) {
        while (hold.load()) std::this_thread::yield();
        sizes.emplace_back(f->width, f->height);
        ++handled;
    });
    session.addInput(device);
    ASSERT_TRUE(session.startRunning());
    EXPECT_TRUE(device->isCapturing());
    hold = true;
    device->pushFrame(1);
    device->pushFrame(2); // the queue still holds frame 1: discarded, not queued
    hold = false;
    // sync runs an empty block on the queue and returns after it, so every frame queued before it
    // has been handled.
    queue->sync([] {});
    EXPECT_EQ(handled.load(), 1);
    EXPECT_EQ(session.discardedFrames(), 1u);
    session.setVideoOrientation(VideoOrientation::landscapeRight);
    device->pushFrame(3);
    queue->sync([] {});
    // Frame 1 arrives as 360x640 because under the default orientation the session turned the
    // 640x360 camera frame a quarter turn. After the switch to landscapeRight, frame 3 keeps
    // 640x360.
    EXPECT_EQ(sizes, (std::vector<std::pair<int, int>>{{360, 640}, {640, 360}}));
    // latestFrame holds the most recently delivered frame, which is frame 3 here.
    ASSERT_TRUE(session.latestFrame());
    EXPECT_EQ(session.latestFrame()->width, 640);
    session.stopRunning();
    // Stopping the session also stops the device's capture.
    EXPECT_FALSE(device->isCapturing());
}

TEST(SyntheticCamera, RealTimePacingDeliversAtThePinnedRate) {
    // Without a pacing argument the device produces frames by itself, with no pushFrame needed.
    auto backend = SyntheticCameraBackend::singleRearCamera();
    auto device = backend->device("synthetic-rear-wide");
    device->setActiveFormat(3);
    device->setFrameRate(60);
    std::atomic<int> frames{0};
    std::vector<std::int64_t> stamps;
    std::mutex m;
    // The callback runs on another thread, so stamps is guarded by m, and frames is atomic for the
    // polling loop.
    ASSERT_TRUE(device->startCapture([&](CameraFramePtr f) {
        std::lock_guard l(m);
        stamps.push_back(f->timestampUs);
        ++frames;
    }));
    // Waits for 12 frames but gives up after 5 seconds, so a stalled device fails the assertion
    // below instead of hanging.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (frames.load() < 12 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    device->stopCapture();
    std::lock_guard l(m);
    ASSERT_GE(stamps.size(), 12u);
    // Averages the ten intervals from the second stamp to the twelfth, leaving out the first
    // frame. At 60 fps each interval is about 16667 µs, with 8000 µs of slack.
    const double perFrame = double(stamps[11] - stamps[1]) / 10.0;
    EXPECT_NEAR(perFrame, 16'667, 8'000);
}

TEST(MediaPermissionsAsking, PromptAnswersAreStoredAndRestrictedIsNeverAsked) {
    // requestAccess answers through the main loop, so each answer is seen only after runPending.
    MainLoop::installForTesting(std::make_shared<VirtualClock>());
    auto& loop = MainLoop::main();
    auto defaults = Defaults::inMemory();
    DefaultsMediaPermissions permissions(defaults);
    std::vector<std::function<void(bool)>> prompts;
    std::optional<bool> answer;
    // Without a prompt: refused, nothing stored.
    permissions.requestAccess(MediaType::video, [&](bool g) { answer = g; });
    loop.runPending();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(permissions.authorizationStatus(MediaType::video), AuthorizationStatus::notDetermined);
    // The prompt only records the decide callback, and the test answers it by hand.
    permissions.setPrompt([&](MediaType, std::function<void(bool)> decide) { prompts.push_back(decide); });
    // The first pass grants video and the second denies audio.
    for (bool grant : {true, false}) {
        auto type = grant ? MediaType::video : MediaType::audio;
        answer.reset();
        permissions.requestAccess(type, [&](bool g) { answer = g; });
        // The prompt is called during requestAccess itself, before the loop runs.
        ASSERT_EQ(prompts.size(), 1u);
        prompts[0](grant);
        prompts[0](!grant); // a second answer is ignored
        prompts.clear();
        loop.runPending();
        EXPECT_EQ(answer, grant);
        EXPECT_EQ(permissions.authorizationStatus(type),
                  grant ? AuthorizationStatus::authorized : AuthorizationStatus::denied);
        // Decided: answered from the store, no prompt.
        answer.reset();
        permissions.requestAccess(type, [&](bool g) { answer = g; });
        loop.runPending();
        EXPECT_TRUE(prompts.empty());
        EXPECT_EQ(answer, grant);
    }
    // A stored restricted status is answered false without the prompt ever being shown.
    defaults->setString(DefaultsMediaPermissions::kCameraKey, "restricted");
    permissions.requestAccess(MediaType::video, [&](bool g) { answer = g; });
    loop.runPending();
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(answer, false);
}

TEST(V4l2, ListsModesAndCapturesFromARealCamera) {
    // Looks for any /dev entry whose name starts with video; rfind at position 0 is a starts-with
    // test.
    bool any = false;
    for (auto& e : std::filesystem::directory_iterator("/dev", std::filesystem::directory_options::skip_permission_denied))
        if (e.path().filename().string().rfind("video", 0) == 0) any = true;
    if (!any) GTEST_SKIP() << "no /dev/video device on this machine: the V4L2 camera cannot be exercised";
    V4l2CameraBackend backend;
    auto devices = backend.devices();
    if (devices.empty()) GTEST_SKIP() << "/dev/video nodes exist but none is a streaming capture device";
    auto d = devices.front();
    auto formats = d->formats();
    ASSERT_FALSE(formats.empty());
    // Picks the format with the smallest area, keeping the earliest one on ties.
    std::size_t smallest = 0;
    for (std::size_t i = 0; i < formats.size(); ++i)
        if (formats[i].width * formats[i].height < formats[smallest].width * formats[smallest].height) smallest = i;
    // Format and frame rate are set between lockForConfiguration and unlockForConfiguration. The
    // rate is the maximum of the format's first range.
    ASSERT_TRUE(d->lockForConfiguration());
    d->setActiveFormat(smallest);
    d->setFrameRate(int(formats[smallest].frameRateRanges.front().maxFrameRate));
    d->unlockForConfiguration();
    std::atomic<int> frames{0};
    std::atomic<int> width{0};
    ASSERT_TRUE(d->startCapture([&](CameraFramePtr f) {
        width = f->width;
        ++frames;
    }));
    // Allows up to 10 seconds for three frames.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (frames.load() < 3 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    d->stopCapture();
    EXPECT_GE(frames.load(), 3);
    // The delivered width must equal the chosen format's width, which shows that setActiveFormat
    // took effect.
    EXPECT_EQ(width.load(), formats[smallest].width);
}

TEST(Brightness, BacklightFilesAreReadAndWritten) {
    // A per-process name keeps parallel runs apart. The directory holds one subdirectory with
    // max_brightness and brightness files.
    auto dir = std::filesystem::temp_directory_path() / ("qv-backlight-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "panel");
    std::ofstream(dir / "panel" / "max_brightness") << 400 << '\n';
    std::ofstream(dir / "panel" / "brightness") << 100 << '\n';
    // brightness() is the ratio of brightness to max_brightness: 100 of 400 gives 0.25.
    BacklightBrightness b(dir, false);
    ASSERT_TRUE(b.hasBacklight());
    EXPECT_DOUBLE_EQ(b.brightness(), 0.25);
    b.setBrightness(0.0);
    EXPECT_DOUBLE_EQ(b.brightness(), 0.0);
    // 7 is above the top of the range and reads back as 1.0, the full 400 of 400.
    b.setBrightness(7); // clamped
    EXPECT_DOUBLE_EQ(b.brightness(), 1.0);
    std::filesystem::remove_all(dir);
    // No backlight: a logged no-op that still answers what was asked.
    BacklightBrightness none(dir, false);
    EXPECT_FALSE(none.hasBacklight());
    none.setBrightness(0.3);
    EXPECT_DOUBLE_EQ(none.brightness(), 0.3);
}
