// The engine on the V4L2 backend over the scripted driver: a new mode on the running lens reaches
// the device and the report says what the device took; one-camera machines; a device that says no.
#include "Quorvellan/camera/CameraEngine.hpp"

#include "platform/device/MediaPermissions.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/V4l2CameraBackend.hpp"
#include "tests/support/media/V4l2Double.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace quorvellan;
using namespace platform;
using qvtest::V4l2Double;

namespace {

// Accepts every frame without encoding: these tests look at sizes, not bits.
struct SizeRecorder : H264Encoder {
    // Shared with the fixture's encoderSizes, so every encoder the engine makes appends to one
    // list that outlives the encoder; the mutex lets the fixture read that list while encoders are
    // opened from whatever thread the engine uses.
    std::shared_ptr<std::vector<std::pair<int, int>>> sizes;
    std::shared_ptr<std::mutex> mutex;
    // Each open appends the configured width and height. A reconfiguration that reopens the
    // encoder adds a new entry and keeps the earlier ones, duplicates included.
    platform::expected<void, std::string> open(const H264EncoderConfig& c) override {
        std::lock_guard l(*mutex);
        sizes->emplace_back(c.width, c.height);
        open_ = true;
        return {};
    }
    bool isOpen() const override { return open_; }
    std::vector<std::uint8_t> sps() const override { return {0x67, 0x42}; }
    std::vector<std::uint8_t> pps() const override { return {0x68, 0xce}; }
    // Every frame is accepted and yields no output, so the engine runs its pipeline without real
    // encoding.
    platform::expected<std::vector<EncodedFrame>, std::string> encode(const CameraFrame&, bool) override { return {}; }
    std::vector<EncodedFrame> flush() override { return {}; }
    void close() override { open_ = false; }
    bool open_ = false;
};

// Drives a real CameraEngine on V4l2CameraBackend over the scripted V4l2Double, which the tests
// change under the running engine.
struct EngineOnV4l2 : ::testing::Test {
    MainLoop* loop = nullptr;
    // The backend holds this same driver, so busy flags and node removals set here are what the
    // engine sees on its next device access.
    std::shared_ptr<V4l2Double> driver = std::make_shared<V4l2Double>();
    std::shared_ptr<CameraEngine> engine;
    std::shared_ptr<std::mutex> mutex = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::pair<int, int>>> encoderSizes = std::make_shared<std::vector<std::pair<int, int>>>();
    // Filled by the onError callback under the shared mutex; read through errorList.
    std::vector<std::string> errors;

    // A fresh test main loop and one webcam node for each test; the tests refer to that node as
    // /dev/video0.
    void SetUp() override {
        loop = &MainLoop::installForTesting(std::make_shared<SystemClock>());
        driver->addNode(V4l2Double::webcam());
    }
    void TearDown() override {
        // The engine goes first, and the loop is drained afterwards, so work it posts while
        // shutting down still runs while the fixture is alive.
        engine.reset();
        loop->runPending();
    }
    std::shared_ptr<V4l2CameraBackend> backend;
    std::shared_ptr<qvtest::FakeVideoDeviceMonitor> monitor = std::make_shared<qvtest::FakeVideoDeviceMonitor>();
    // Builds the engine with video already authorized, so start is not held up on permission.
    void make() {
        auto permissions = std::make_shared<RecordingMediaPermissions>();
        permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
        CameraEngine::Environment env;
        backend = std::make_shared<V4l2CameraBackend>(driver, monitor);
        env.backend = backend;
        env.permissions = permissions;
        env.defaults = Defaults::inMemory();
        // Captures this so each encoder the engine makes records into the fixture's list and
        // mutex.
        env.makeEncoder = [this] {
            auto e = std::make_unique<SizeRecorder>();
            e->sizes = encoderSizes;
            e->mutex = mutex;
            return std::unique_ptr<H264Encoder>(std::move(e));
        };
        engine = CameraEngine::create(env);
        engine->setOnError([this](const std::string& e) {
            std::lock_guard l(*mutex);
            errors.push_back(e);
        });
        // Landscape keeps preset sizes in their usual order, 1280 by 720 for 720p, which is what
        // encoderSaw and reported are checked against.
        engine->setVideoOrientation(VideoOrientation::landscapeRight);
    }
    // Yields nullopt if the completion has not arrived within runUntil's 5 seconds, so
    // ASSERT_EQ(start(...), true) also fails on a hang.
    std::optional<bool> start(const char* resolution, int fps) {
        std::optional<bool> result;
        engine->start(resolution, std::nullopt, fps, std::nullopt, [&](bool ok) { result = ok; });
        runUntil([&] { return result.has_value(); });
        return result;
    }
    // Drains the main loop every 2 ms until done holds or 5 seconds pass. It returns quietly on
    // timeout, so callers assert afterwards.
    void runUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < until) {
            loop->runPending();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    // True if any encoder opened at that size, not only the most recent one.
    bool encoderSaw(int w, int h) {
        std::lock_guard l(*mutex);
        return std::find(encoderSizes->begin(), encoderSizes->end(), std::pair{w, h}) != encoderSizes->end();
    }
    std::vector<std::string> errorList() {
        std::lock_guard l(*mutex);
        return errors;
    }
    // Reads the numeric width, height and fps from the engine's report; at throws if a key is
    // missing.
    static std::tuple<std::int64_t, std::int64_t, std::int64_t> reported(const boost::json::object& s) {
        return {s.at("width").as_int64(), s.at("height").as_int64(), s.at("fps").as_int64()};
    }
};

TEST_F(EngineOnV4l2, ANewModeOnTheRunningLensReachesTheDeviceAndTheReport) {
    make();
    ASSERT_EQ(start("720p", 30), true);
    runUntil([&] { return encoderSaw(1280, 720); });
    EXPECT_TRUE(encoderSaw(1280, 720));
    // First 1080p at 15 fps, then back to 720p at 30. Each step must reach the driver with
    // streaming still on, show up in the report, and reopen the encoder at the new size.
    for (auto [preset, fps, w, h] : {std::tuple{"1080p", 15, 1920, 1080}, std::tuple{"720p", 30, 1280, 720}}) {
        bool applied = false;
        engine->applyConfiguration(std::string(preset), std::nullopt, fps, std::nullopt, [&] { applied = true; });
        runUntil([&] { return applied; });
        auto state = driver->state("/dev/video0");
        EXPECT_EQ(std::tuple(state.width, state.height, state.fps, state.streaming), std::tuple(w, h, fps, true));
        EXPECT_EQ(reported(engine->captureSettings()), std::tuple(w, h, fps));
        // The init-captures copy the bound values into the lambda.
        runUntil([&, w = w, h = h] { return encoderSaw(w, h); });
        EXPECT_TRUE(encoderSaw(w, h)) << preset;
    }
    // The webcam has no 24 fps: the report carries the rate the device took, not the one asked.
    bool applied = false;
    // Only the frame rate is given here.
    engine->applyConfiguration(std::nullopt, std::nullopt, 24, std::nullopt, [&] { applied = true; });
    runUntil([&] { return applied; });
    // Checked against the driver's own state rather than 24, because the report must follow the
    // device.
    EXPECT_EQ(std::get<2>(reported(engine->captureSettings())), driver->state("/dev/video0").fps);
    EXPECT_TRUE(errorList().empty());
}

TEST_F(EngineOnV4l2, ABusyCameraFailsTheStartWithItsReason) {
    make();
    driver->setBusy("/dev/video0", true);
    EXPECT_EQ(start("720p", 30), false);
    // The error may arrive after the completion, so the test waits for it before comparing.
    runUntil([&] { return !errorList().empty(); });
    EXPECT_EQ(errorList(), std::vector<std::string>{"The camera is in use by another application"});
    EXPECT_FALSE(engine->isRunning());
    // Once the other application lets go, the same request starts.
    driver->setBusy("/dev/video0", false);
    EXPECT_EQ(start("720p", 30), true);
    EXPECT_TRUE(engine->isRunning());
}

// The reconfiguration fails on a busy device and must stop the engine with one error. An unplug
// later adds a second one.
TEST_F(EngineOnV4l2, AFailedRestartAndAnUnpluggedCameraStopTheEngineWithTheReason) {
    make();
    ASSERT_EQ(start("720p", 30), true);
    driver->setBusy("/dev/video0", true);
    bool applied = false;
    engine->applyConfiguration(std::string("1080p"), std::nullopt, 30, std::nullopt, [&] { applied = true; });
    runUntil([&] { return applied; });
    EXPECT_FALSE(engine->isRunning());
    EXPECT_EQ(errorList(), std::vector<std::string>{"The camera is in use by another application"});

    driver->setBusy("/dev/video0", false);
    ASSERT_EQ(start("720p", 30), true);
    driver->removeNode("/dev/video0");
    // Both the second error and the stop are awaited, because they can reach main separately.
    runUntil([&] { return errorList().size() == 2 && !engine->isRunning(); });
    EXPECT_EQ(errorList().back(), "The camera was disconnected");
    EXPECT_FALSE(engine->isRunning());
}

// With only a back camera, switchCamera reports back and capture keeps running with no error.
TEST_F(EngineOnV4l2, FlipOnAOneCameraMachineKeepsTheRunningLens) {
    make();
    ASSERT_EQ(start("720p", 30), true);
    EXPECT_TRUE(engine->hasDevice(CameraPosition::back));
    EXPECT_FALSE(engine->hasDevice(CameraPosition::front));
    std::optional<CameraPosition> now;
    engine->switchCamera([&](CameraPosition p) { now = p; });
    runUntil([&] { return now.has_value(); });
    EXPECT_EQ(now, CameraPosition::back);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_TRUE(errorList().empty());
}

TEST_F(EngineOnV4l2, TheScreensReadsOnMainOpenNoDeviceAndScanNothing) {
    make();
    ASSERT_EQ(start("720p", 30), true);
    // Baselines are taken after start, so only the reads below are measured.
    const auto scans = backend->scanCount();
    const auto mainOpens = driver->opensFrom(std::this_thread::get_id());
    // What the capture label, the lens button and the report read, on main, many times over.
    for (int i = 0; i < 24; ++i) {
        auto report = engine->captureSettings();
        // The webcam double offers 3 modes; after a second webcam is plugged in the count becomes
        // 6, so the report lists modes across every lens.
        EXPECT_EQ(report.at("modes").as_array().size(), 3u);
        EXPECT_EQ(engine->cameraLenses().size(), 1u);
        EXPECT_TRUE(engine->lensId());
        EXPECT_FALSE(engine->hasDevice(CameraPosition::front));
    }
    EXPECT_EQ(backend->scanCount(), scans);
    EXPECT_EQ(driver->opensFrom(std::this_thread::get_id()), mainOpens);
    EXPECT_EQ(mainOpens, 0u);
    // A second camera plugged in shows in the next read, still without a scan on main.
    driver->addNode(V4l2Double::webcam("/dev/video1", "usb-0000:00:14.0-2"));
    // No loop drain follows, so the new device must be visible as soon as emit returns.
    monitor->emit({VideoDeviceEvent::Action::add, "/dev/video1"});
    EXPECT_EQ(engine->cameraLenses().size(), 2u); // both rear cameras are lenses to choose from
    EXPECT_EQ(engine->captureSettings().at("modes").as_array().size(), 6u);
    EXPECT_EQ(backend->devices().size(), 2u);
    EXPECT_EQ(driver->opensFrom(std::this_thread::get_id()), 0u);
}

} // namespace
