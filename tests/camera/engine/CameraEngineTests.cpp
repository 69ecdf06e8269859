/*
 * Tests the camera engine against a synthetic camera backend, a recording permissions object and a
 * scripted fake H.264 encoder, using a main loop on the system clock and the engine's own capture
 * queue. The fixture's encoder factory hands the engine a forwarding shell and keeps the fake so
 * tests can inspect its opens, calls and closes. Video packets and error strings arrive from the
 * capture queue, so the fixture collects them under one mutex. Frames are pushed one at a time,
 * and each push waits for the capture queue and then the main loop, so every assertion sees all
 * the work done for the frames before it. The static tests pin resolution parsing, bitrate and
 * stabilisation ranking; the fixture tests cover lenses, mode and format choice, consent,
 * reconfiguration, and packet layout, keyframe forcing and sequence numbers.
 */
#include "Quorvellan/camera/CameraEngine.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/loop/SerialQueue.hpp"
#include "platform/media/SyntheticCameraBackend.hpp"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

#include <mutex>

using namespace quorvellan;
using namespace platform;

namespace {

using Pacing = SyntheticCameraDevice::Pacing;

// Shared state for the engine tests. By default the backend is one rear camera whose frames are
// only produced by explicit pushes, video permission is authorized, and defaults live in memory.
// accept decides what the packet callback returns, so a test can act as a link that refuses
// packets.
struct Fixture : ::testing::Test {
    MainLoop* loop = nullptr;
    std::shared_ptr<SyntheticCameraBackend> backend;
    std::shared_ptr<RecordingMediaPermissions> permissions = std::make_shared<RecordingMediaPermissions>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<FakeEncoder> lastEncoder;
    std::vector<std::shared_ptr<FakeEncoder>> encoders;
    std::function<void(FakeEncoder&)> prepareEncoder;
    std::shared_ptr<CameraEngine> engine;
    std::mutex mutex;
    std::vector<MediaPacket> packets;
    std::vector<std::string> errors;
    std::function<bool(const MediaPacket&)> accept = [](const MediaPacket&) { return true; };

    void SetUp() override {
        loop = &MainLoop::installForTesting(std::make_shared<SystemClock>());
        backend = SyntheticCameraBackend::singleRearCamera(Pacing::pushed);
        permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    }
    // The engine is released first, and the main loop then runs any completions it had already
    // posted, so none is left over for the next test.
    void TearDown() override {
        engine.reset();
        MainLoop::main().runPending();
    }

    // Each call builds a new engine over the current backend, permissions and defaults and stores
    // it in engine. A test can swap backend between calls, or call make again to check what a
    // fresh engine reads back from defaults.
    std::shared_ptr<CameraEngine> make() {
        CameraEngine::Environment env;
        env.backend = backend;
        env.permissions = permissions;
        env.defaults = defaults;
        // Called by the engine each time it needs an encoder. prepareEncoder can script the fake,
        // for example to fail its open, before the engine sees it. encoders keeps every fake in
        // creation order, and lastEncoder is the most recent one.
        env.makeEncoder = [this] {
            auto e = std::make_shared<FakeEncoder>();
            if (prepareEncoder) prepareEncoder(*e);
            std::lock_guard l(mutex);
            encoders.push_back(e);
            lastEncoder = e;
            // The engine owns a unique_ptr; the test keeps a view through a forwarding shell.
            struct Shell : H264Encoder {
                std::shared_ptr<FakeEncoder> e;
                platform::expected<void, std::string> open(const H264EncoderConfig& c) override { return e->open(c); }
                bool isOpen() const override { return e->isOpen(); }
                std::vector<std::uint8_t> sps() const override { return e->sps(); }
                std::vector<std::uint8_t> pps() const override { return e->pps(); }
                platform::expected<std::vector<EncodedFrame>, std::string> encode(const CameraFrame& f, bool k) override {
                    return e->encode(f, k);
                }
                std::vector<EncodedFrame> flush() override { return e->flush(); }
                void close() override { e->close(); }
            };
            auto shell = std::make_unique<Shell>();
            shell->e = e;
            return std::unique_ptr<H264Encoder>(std::move(shell));
        };
        engine = CameraEngine::create(env);
        engine->setOnVideoPacket([this](const MediaPacket& p) {
            std::lock_guard l(mutex);
            packets.push_back(p);
            return accept(p);
        });
        engine->setOnError([this](const std::string& e) {
            std::lock_guard l(mutex);
            errors.push_back(e);
        });
        return engine;
    }

    // Syncing with an empty block waits until every task queued before it on the capture queue has
    // run. Running the main loop afterwards then delivers any callbacks that those tasks posted to
    // it.
    void drain() {
        engine->captureQueueForTesting()->sync([] {});
        loop->runPending();
    }

    // Returns nullopt if the completion has not run within five seconds, so a hang shows up as a
    // failed comparison instead of blocking the test.
    std::optional<bool> startSync(std::string res, std::optional<CameraPosition> pos, int fps,
                                  std::optional<std::string> lens = std::nullopt) {
        std::optional<bool> result;
        engine->start(std::move(res), pos, fps, std::move(lens), [&](bool ok) { result = ok; });
        loop->runUntil([&] { return result.has_value(); }, Seconds(5));
        return result;
    }
    void applySync(std::optional<std::string> res, std::optional<CameraPosition> pos, std::optional<int> fps,
                   std::optional<std::string> lens) {
        bool done = false;
        engine->applyConfiguration(res, pos, fps, lens, [&] { done = true; });
        ASSERT_TRUE(loop->runUntil([&] { return done; }, Seconds(5)));
    }
    std::shared_ptr<SyntheticCameraDevice> device(const std::string& id) { return backend->device(id); }
    // Pushes a frame on the running input and waits until the capture queue is done with it.
    void push(std::int64_t timestampUs) {
        // The running input must be a synthetic device, because only a synthetic device can push
        // frames on demand.
        auto input = std::dynamic_pointer_cast<SyntheticCameraDevice>(engine->session().input());
        ASSERT_TRUE(input);
        ASSERT_TRUE(input->pushFrame(timestampUs));
        drain();
    }
    std::vector<MediaPacket> takePackets() {
        std::lock_guard l(mutex);
        return std::exchange(packets, {});
    }
    std::vector<std::string> takeErrors() {
        std::lock_guard l(mutex);
        return std::exchange(errors, {});
    }
};

// Builds a pushed-pacing synthetic camera whose id and name are the same string; torch says
// whether it has a torch.
std::shared_ptr<SyntheticCameraDevice> camera(std::string id, CameraPosition pos, CameraDeviceType type,
                                              std::vector<CameraFormat> formats, bool torch = true) {
    return std::make_shared<SyntheticCameraDevice>(
        SyntheticCameraSpec{id, id, pos, type, std::move(formats), torch, {true, true, true, true, true}},
        Pacing::pushed);
}

CameraFormat fmt(int w, int h, std::vector<FrameRateRange> ranges,
                 std::vector<StabilizationMode> stab = {StabilizationMode::standard}) {
    return CameraFormat{w, h, std::move(ranges), std::move(stab)};
}

} // namespace

TEST(CameraEngineRules, ResolutionTexts) {
    struct Case {
        const char* text;
        int w, h;
    } cases[] = {{"480p", 640, 480},      {"720p", 1280, 720},        {"1080p", 1920, 1080}, {"2160p", 3840, 2160},
                 {"4k", 3840, 2160},      {"4K", 1280, 720},          {"720P", 1280, 720},   {"1920X1080", 1280, 720},
                 {"640xx480", 640, 480},  {"640x480x30", 1280, 720},  {"1921x1080", 1280, 720},
                 {"4100x2160", 1280, 720}, {"0x0", 1280, 720},        {"1920x1080", 1920, 1080},
                 {"x2x4x", 2, 4},         {"99999999999999999999x2", 1280, 720}, {"-2x4", 1280, 720}, {"", 1280, 720}};
    for (auto& c : cases) EXPECT_EQ(CameraEngine::dimensions(c.text), std::make_pair(c.w, c.h)) << c.text;
}

TEST(CameraEngineRules, BitrateAndStabilisationRanks) {
    // 1920 × 1080 × 30 / 7 is 8,886,857. For 4K at 60 fps the same formula gives about 71 million,
    // and 192x144 at 30 fps gives about 118 thousand, so the expected 50,000,000 and 500,000 act
    // as a ceiling and a floor.
    EXPECT_EQ(CameraEngine::bitrateFor(1920, 1080, 30), 1920 * 1080 * 30 / 7);
    EXPECT_EQ(CameraEngine::bitrateFor(3840, 2160, 60), 50'000'000);
    EXPECT_EQ(CameraEngine::bitrateFor(192, 144, 30), 500'000);
    using S = StabilizationMode;
    struct Case {
        std::vector<S> modes;
        int responsive, maximum;
        S strongest;
    } cases[] = {{{}, 2, 6, S::off},
                 {{S::standard}, 1, 3, S::standard},
                 {{S::standard, S::cinematic}, 1, 2, S::cinematic},
                 {{S::cinematicExtended}, 2, 1, S::cinematicExtended},
                 {{S::previewOptimized}, 2, 5, S::previewOptimized},
                 {{S::previewOptimized, S::standard}, 1, 3, S::standard}};
    for (auto& c : cases) {
        // Only the stabilisation modes vary between cases; the size and rate range are the same in
        // every case.
        CameraFormat f{640, 480, {{1, 30}}, c.modes};
        EXPECT_EQ(CameraEngine::stabilizationPreference(f, "responsive"), c.responsive);
        EXPECT_EQ(CameraEngine::stabilizationPreference(f, "maximum"), c.maximum);
        EXPECT_EQ(CameraEngine::defaultStabilizationMode(f), c.strongest);
    }
}

TEST_F(Fixture, LensListsLabelsAndOpaqueIds) {
    backend = SyntheticCameraBackend::tripleRearAndFront(Pacing::pushed);
    make();
    // The synthetic triple camera is listed first and is the default lens. Each label is the
    // position, a middle dot and the lens kind, while the front camera has its own label.
    std::vector<CameraLens> want = {{"synthetic-triple", "Rear \u00B7 Automatic", CameraPosition::back},
                                    {"synthetic-wide", "Rear \u00B7 Main", CameraPosition::back},
                                    {"synthetic-tele", "Rear \u00B7 Telephoto", CameraPosition::back},
                                    {"synthetic-ultrawide", "Rear \u00B7 Ultra-wide", CameraPosition::back},
                                    {"synthetic-front", "Front camera", CameraPosition::front}};
    EXPECT_EQ(engine->cameraLenses(), want);
    EXPECT_EQ(engine->lensId(), "synthetic-triple");

    // One rear camera is listed once (default and discovery are the same device).
    backend = SyntheticCameraBackend::singleRearCamera(Pacing::pushed);
    make();
    ASSERT_EQ(engine->cameraLenses().size(), 1u);
    EXPECT_EQ(engine->cameraLenses()[0].label, "Rear \u00B7 Main");

    // A path, a rear lens asked for the front, an unknown id: unavailable, nothing opened or changed.
    backend = SyntheticCameraBackend::tripleRearAndFront(Pacing::pushed);
    make();
    // Each case, whether a path-like id, a rear lens asked for as front, or an unknown id, must
    // fail with the same error and leave no input, a default config and no device capturing.
    for (auto [lens, pos] : {std::pair<std::string, CameraPosition>{"/dev/video0", CameraPosition::back},
                             {"synthetic-tele", CameraPosition::front},
                             {"../synthetic-wide", CameraPosition::back}}) {
        EXPECT_EQ(startSync("720p", pos, 30, lens), false) << lens;
        EXPECT_EQ(takeErrors(), std::vector<std::string>{"The selected camera lens is unavailable"});
        EXPECT_FALSE(engine->session().hasInput());
        EXPECT_EQ(engine->config(), CameraEngine::Config{});
    }
    for (auto& d : backend->devices()) EXPECT_FALSE(std::static_pointer_cast<SyntheticCameraDevice>(d)->isCapturing());
}

TEST_F(Fixture, CaptureModesFromFormats) {
    // The expected list below leaves out 4224x3168, 1281x720 and the fixed 29.97 fps 1280x720
    // format. It merges the two 1920x1080 formats into one mode whose rates reach 60, and it gives
    // 4032x3024 rates from 15 even though its range starts at 3.
    backend->setDevices(
        {camera("rear", CameraPosition::back, CameraDeviceType::wideAngle,
                {fmt(640, 480, {{1, 30}}), fmt(4224, 3168, {{1, 30}}), fmt(3840, 2160, {{1, 30}}),
                 fmt(1920, 1080, {{1, 24}}), fmt(1920, 1080, {{1, 60}}), fmt(1281, 720, {{1, 30}}),
                 fmt(1280, 720, {{29.97, 29.97}}), fmt(4032, 3024, {{3, 30}}), fmt(800, 600, {{1, 240}})}),
         camera("front", CameraPosition::front, CameraDeviceType::trueDepth, {fmt(1280, 720, {{1, 30}})}, false)});
    make();
    auto modes = engine->captureModes();
    std::vector<std::tuple<std::string, int, int, std::vector<int>, std::string>> got;
    // Every mode here carries a lens label, so lensLabel can be dereferenced without a check.
    for (auto& m : modes) got.emplace_back(m.position, m.width, m.height, m.frameRates, *m.lensLabel);
    using R = std::vector<int>;
    decltype(got) want = {
        {"back", 4032, 3024, R{15, 20, 24, 25, 30}, "Rear \u00B7 Main"},
        {"back", 3840, 2160, R{15, 20, 24, 25, 30}, "Rear \u00B7 Main"},
        {"back", 1920, 1080, R{15, 20, 24, 25, 30, 50, 60}, "Rear \u00B7 Main"},
        {"back", 800, 600, R{15, 20, 24, 25, 30, 50, 60, 90, 120, 240}, "Rear \u00B7 Main"},
        {"back", 640, 480, R{15, 20, 24, 25, 30}, "Rear \u00B7 Main"},
        {"front", 1280, 720, R{15, 20, 24, 25, 30}, "Front camera"},
    };
    EXPECT_EQ(got, want);
    EXPECT_EQ(boost::json::serialize(modes.back().payload()),
              R"({"position":"front","width":1280,"height":720,"frameRates":[15,20,24,25,30],"lensId":"front","lensLabel":"Front camera"})");
    // With no lens id and no label, the payload leaves both keys out instead of writing null.
    CameraCaptureMode bare{"back", 2, 2, {30}, std::nullopt, std::nullopt};
    EXPECT_FALSE(bare.payload().contains("lensId"));
    EXPECT_FALSE(bare.payload().contains("lensLabel"));
}

TEST_F(Fixture, SetupChoosesModeRateFormatAndBitrate) {
    using S = StabilizationMode;
    // Format 0 is 1920x1080 with standard stabilisation only, format 1 is 1920x1080 whose lowest
    // range is fixed at 30 fps and which also offers cinematicExtended, and format 2 is 640x480 at
    // up to 60 fps.
    backend->setDevices({camera("rear", CameraPosition::back, CameraDeviceType::wideAngle,
                                {fmt(1920, 1080, {{1, 30}, {60, 60}}, {S::standard}),
                                 fmt(1920, 1080, {{30, 30}, {60, 60}}, {S::standard, S::cinematicExtended}),
                                 fmt(640, 480, {{1, 60}}, {S::standard})})});
    make();
    struct Case {
        const char* res;
        int fps;
        const char* policy;
        std::string chosen;
        int chosenFps;
        std::size_t format;
    } cases[] = {
        {"720p", 30, "responsive", "640x480", 30, 2},     // area nearer 720p than 1080p
        {"1080p", 45, "responsive", "1920x1080", 30, 0},  // equal distance: lower rate
        {"1080p", 50, "responsive", "1920x1080", 60, 0},  // earliest format with standard
        {"1080p", 30, "maximum", "1920x1080", 30, 1},     // cinematic extended wins under maximum
        {"1080p", 0, "responsive", "1920x1080", 15, 0},   // fps clamped to 1 then nearest rate
        {"1080p", 500, "responsive", "1920x1080", 60, 0}, // clamped to 240
    };
    for (auto& c : cases) {
        bool policySet = false;
        // The policy is set before each start, so it is in place when that start chooses a format.
        engine->setStabilizationPolicy(c.policy, [&] { policySet = true; });
        ASSERT_TRUE(loop->runUntil([&] { return policySet; }, Seconds(5)));
        ASSERT_EQ(startSync(c.res, CameraPosition::back, c.fps), true) << c.res;
        auto cfg = engine->config();
        EXPECT_EQ(cfg.currentResolution, c.chosen) << c.res << " " << c.fps;
        EXPECT_EQ(cfg.targetFps, c.chosenFps) << c.res << " " << c.fps;
        EXPECT_EQ(cfg.targetBitrate, CameraEngine::bitrateFor(CameraEngine::dimensions(c.chosen).first,
                                                              CameraEngine::dimensions(c.chosen).second, c.chosenFps));
        auto d = device("rear");
        EXPECT_EQ(d->activeFormatIndex(), c.format) << c.res << " " << c.fps << " " << c.policy;
        EXPECT_EQ(d->frameRate(), c.chosenFps);
        EXPECT_FALSE(d->isLocked());
        EXPECT_TRUE(d->autoControlsApplied());
    }
    // The last case's policy is the one stored in defaults.
    EXPECT_EQ(defaults->getString(CameraEngine::kPolicyKey), "responsive");
    EXPECT_TRUE(takeErrors().empty());
}

TEST_F(Fixture, StabilisationPolicyIsExactAndPersisted) {
    make();
    bool called = false;
    // Only exact lowercase names are accepted; "Maximum" is ignored, so its completion never runs
    // and the policy stays "responsive".
    engine->setStabilizationPolicy("Maximum", [&] { called = true; });
    drain();
    EXPECT_FALSE(called);
    EXPECT_EQ(engine->stabilizationPolicy(), "responsive");
    engine->setStabilizationPolicy("maximum", [&] { called = true; });
    ASSERT_TRUE(loop->runUntil([&] { return called; }, Seconds(5)));
    // An accepted policy is written to defaults, and a new engine reads it back.
    EXPECT_EQ(make()->stabilizationPolicy(), "maximum");
    defaults->setString(CameraEngine::kPolicyKey, "MAXIMUM");
    // A stored value that is not an exact name falls back to "responsive".
    EXPECT_EQ(make()->stabilizationPolicy(), "responsive");
}

TEST_F(Fixture, SetupFailuresAndTheirState) {
    struct Case {
        const char* name;
        std::function<void(SyntheticCameraDevice&)> arrange;
        std::string res;
        std::string error;
        bool inputStays;
    } cases[] = {
        {"lock", [](SyntheticCameraDevice& d) { d.failNextLock("busy"); }, "1080p",
         "Could not apply camera settings: busy", true},
        {"no mode for 2160p rate", [](SyntheticCameraDevice&) {}, "2160p", "", true},
    };
    for (auto& c : cases) {
        backend = SyntheticCameraBackend::singleRearCamera(Pacing::pushed);
        make();
        // failNextLock affects only one lock, so the retry further down can succeed.
        c.arrange(*device("synthetic-rear-wide"));
        auto ok = startSync(c.res, CameraPosition::back, 30);
        if (c.error.empty()) {
            // 2160p is a preset: the nearest area wins.
            EXPECT_EQ(ok, true) << c.name;
            EXPECT_EQ(engine->config().currentResolution, "1920x1080");
            continue;
        }
        EXPECT_EQ(ok, false) << c.name;
        EXPECT_EQ(takeErrors(), std::vector<std::string>{c.error}) << c.name;
        EXPECT_EQ(engine->session().hasInput(), c.inputStays);
        EXPECT_EQ(engine->config().currentResolution, c.res);
        EXPECT_FALSE(engine->isRunning());
        // The same start again sets up again rather than starting a half-built session.
        EXPECT_EQ(startSync(c.res, CameraPosition::back, 30), true) << c.name;
        EXPECT_EQ(engine->config().currentResolution, "1920x1080");
    }
    // A camera without any usable format.
    backend->setDevices({camera("odd", CameraPosition::back, CameraDeviceType::wideAngle, {fmt(641, 480, {{1, 30}})})});
    make();
    EXPECT_EQ(startSync("480p", CameraPosition::back, 30), false);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"This camera has no supported video mode"});
    EXPECT_EQ(boost::json::serialize(engine->captureSettings()["modes"]), "[]");
    EXPECT_EQ(engine->captureSettings()["width"], 480); // the requested size, oriented portrait
}

TEST_F(Fixture, StartSkipsAnUnchangedSetupAndStopKeepsInputs) {
    make();
    ASSERT_EQ(startSync("1080p", std::nullopt, 30), true);
    EXPECT_TRUE(engine->isRunning());
    EXPECT_EQ(engine->config().currentResolution, "1920x1080");
    auto d = device("synthetic-rear-wide");
    // The lock failure is armed, so a start that really ran a setup would fail. "1920x1080"
    // matches the current text, so the setup is skipped and the start succeeds.
    d->failNextLock("would be noticed"); // a setup would now fail
    ASSERT_EQ(startSync("1920x1080", std::nullopt, 30), true);
    bool stopped = false;
    // Stopping ends capture but keeps the session's input, so a later start with unchanged
    // settings only resumes.
    engine->stop([&] { stopped = true; });
    ASSERT_TRUE(loop->runUntil([&] { return stopped; }, Seconds(5)));
    EXPECT_FALSE(engine->isRunning());
    EXPECT_FALSE(d->isCapturing());
    EXPECT_TRUE(engine->session().hasInput());
    ASSERT_EQ(startSync("1920x1080", CameraPosition::back, 30), true); // skipped again: still no lock
    EXPECT_TRUE(d->isCapturing());
    // "720p" is no longer the current text: a setup runs and meets the lock failure.
    EXPECT_EQ(startSync("720p", CameraPosition::back, 30), false);
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Could not apply camera settings: would be noticed"});
}

TEST_F(Fixture, ConsentStates) {
    make();
    struct Case {
        AuthorizationStatus status;
        std::optional<bool> answer;
        std::optional<bool> result;
        std::vector<std::string> errors;
    } cases[] = {
        {AuthorizationStatus::authorized, std::nullopt, true, {}},
        {AuthorizationStatus::denied, std::nullopt, false, {"Camera access not authorized"}},
        {AuthorizationStatus::restricted, std::nullopt, false, {"Camera access not authorized"}},
        {AuthorizationStatus::notDetermined, true, true, {}},
        {AuthorizationStatus::notDetermined, false, false, {"Camera access denied by user"}},
    };
    for (auto& c : cases) {
        permissions->setStatus(MediaType::video, c.status);
        std::optional<bool> result;
        engine->start("720p", CameraPosition::back, 30, std::nullopt, [&](bool ok) { result = ok; });
        if (c.answer) {
            EXPECT_EQ(permissions->pendingRequests(), 1u);
            EXPECT_FALSE(result);
            permissions->answerNext(*c.answer);
        }
        loop->runUntil([&] { return result.has_value(); }, Seconds(5));
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(takeErrors(), c.errors);
        // Each case stops the engine so that the next case starts from a session that is not
        // running.
        bool stopped = false;
        engine->stop([&] { stopped = true; });
        loop->runUntil([&] { return stopped; }, Seconds(5));
    }
    // An answer arriving after the engine is gone opens nothing.
    permissions->setStatus(MediaType::video, AuthorizationStatus::notDetermined);
    bool called = false;
    engine->start("720p", CameraPosition::back, 30, std::nullopt, [&](bool) { called = true; });
    std::weak_ptr<CameraEngine> weak = engine;
    // The engine is released while the permission request is still pending.
    engine.reset();
    // The capture queue lets go of its last work a moment after that work's completion ran.
    ASSERT_TRUE(loop->runUntil([&] { return weak.expired(); }, Seconds(5)));
    permissions->answerNext(true);
    // Runs the loop for 50 ms so that a late completion would have had time to run.
    loop->runUntil([] { return false; }, Seconds(0.05));
    EXPECT_FALSE(called);
    EXPECT_FALSE(device("synthetic-rear-wide")->isCapturing());
}

TEST_F(Fixture, ApplyConfigurationSwitchAndTorch) {
    backend = SyntheticCameraBackend::tripleRearAndFront(Pacing::pushed);
    make();
    ASSERT_EQ(startSync("720p", CameraPosition::back, 30), true);
    EXPECT_EQ(engine->lensId(), "synthetic-triple");
    EXPECT_TRUE(engine->hasTorch());
    // Torch levels are clamped; the switch puts a lit torch out.
    struct T {
        bool on;
        float level;
        float want;
    } torches[] = {{true, 0, 0.01f}, {true, 5, 1.0f}, {true, 0.5f, 0.5f}};
    for (auto& t : torches) {
        engine->setTorch(t.on, t.level);
        drain();
        EXPECT_TRUE(engine->isTorchOn());
        EXPECT_FLOAT_EQ(device("synthetic-triple")->torchLevel(), t.want);
    }
    std::optional<CameraPosition> switched;
    // Switching from the rear triple camera goes to the front camera, which has no torch, so the
    // torch that was lit is turned off.
    engine->switchCamera([&](CameraPosition p) { switched = p; });
    ASSERT_TRUE(loop->runUntil([&] { return switched.has_value(); }, Seconds(5)));
    EXPECT_EQ(switched, CameraPosition::front);
    EXPECT_FALSE(engine->isTorchOn());
    EXPECT_FALSE(device("synthetic-triple")->torchOn());
    EXPECT_FALSE(engine->hasTorch());
    engine->setTorch(true, 1);
    drain();
    EXPECT_FALSE(engine->isTorchOn()); // front: nothing
    EXPECT_TRUE(device("synthetic-front")->isCapturing()); // a running session keeps running
    EXPECT_EQ(engine->lensId(), "synthetic-front");

    // Only a position: the default lens of that position. Then a lens of the same position.
    applySync(std::nullopt, CameraPosition::back, std::nullopt, std::nullopt);
    EXPECT_EQ(engine->lensId(), "synthetic-triple");
    applySync(std::nullopt, std::nullopt, std::nullopt, "synthetic-tele");
    EXPECT_EQ(engine->lensId(), "synthetic-tele");
    applySync("1280x720", std::nullopt, 60, std::nullopt);
    EXPECT_EQ(engine->lensId(), "synthetic-tele");
    EXPECT_EQ(engine->config().targetFps, 60);
    // Everything absent: only the completion.
    device("synthetic-tele")->failNextLock("untouched");
    applySync(std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    EXPECT_TRUE(takeErrors().empty());
}

TEST_F(Fixture, ReportBeforeAndAfterSetup) {
    make();
    // Before any setup the report shows the defaults: rear camera, 720p turned portrait to
    // 720x1280, 30 fps, "responsive" and the single rear lens with its four modes.
    auto fresh = engine->captureSettings();
    EXPECT_EQ(fresh["position"], "back");
    // Portrait by default: the report gives the streamed size.
    EXPECT_EQ(fresh["width"], 720);
    EXPECT_EQ(fresh["height"], 1280);
    EXPECT_EQ(fresh["fps"], 30);
    EXPECT_EQ(fresh["rotation"], 0);
    EXPECT_EQ(fresh["stabilizationPolicy"], "responsive");
    EXPECT_EQ(fresh["lensId"], "synthetic-rear-wide");
    EXPECT_EQ(fresh["modes"].as_array().size(), 4u);
    // The orientation is set before the start, so the landscape size 640x360 is reported
    // unrotated.
    engine->setVideoOrientation(VideoOrientation::landscapeRight);
    ASSERT_EQ(startSync("640x360", CameraPosition::back, 60), true);
    auto after = engine->captureSettings();
    EXPECT_EQ(after["width"], 640);
    EXPECT_EQ(after["height"], 360);
    EXPECT_EQ(after["fps"], 60);
    // A size no lens offers is refused and the default applies.
    ASSERT_EQ(startSync("1234x568", CameraPosition::back, 30), true);
    EXPECT_EQ(engine->config().currentResolution, "1280x720");
}

// ---- packets ----

struct Packets : Fixture {
    // Landscape is set before the start, so the encoder opens at the landscape size, 640x360 by
    // default.
    void startLandscape(const std::string& res = "640x360") {
        make();
        engine->setVideoOrientation(VideoOrientation::landscapeRight);
        ASSERT_EQ(startSync(res, CameraPosition::back, 30), true);
    }
};

TEST_F(Packets, KeyframeLayoutSequencesAndHeaders) {
    startLandscape();
    // Thirty-five frames about 33 ms apart; the expectations below want keyframes at frames 0 and
    // 30 only.
    for (int i = 0; i < 35; ++i) push(1'000'000 + i * 33'333);
    auto got = takePackets();
    ASSERT_EQ(got.size(), 35u);
    const std::vector<std::uint8_t> sps{0x67, 0x42, 0xC0, 0x1E, 0xDA}, pps{0x68, 0xCE, 0x3C, 0x80};
    for (std::size_t i = 0; i < got.size(); ++i) {
        auto& p = got[i];
        EXPECT_EQ(p.header.sequence, i + 1);
        EXPECT_EQ(p.header.channel, 1);
        EXPECT_EQ(p.header.payloadLength, p.payload.size());
        // Keyframes have packet type 1 and flags 5, and delta frames have type 0 and flags 4.
        const bool key = i == 0 || i == 30;
        EXPECT_EQ(p.header.packetType, key ? 1 : 0) << i;
        EXPECT_EQ(p.header.flags, key ? 5 : 4) << i;
        std::vector<std::uint8_t> want;
        // A keyframe payload begins with the SPS and the PPS, each after a 4-byte Annex B start
        // code, then the slice with NAL header 0x65. A delta frame has only its slice, with NAL
        // header 0x41. The fake encoder fills the rest with 15 bytes of 0xAB.
        if (key) {
            want = {0, 0, 0, 1};
            want.insert(want.end(), sps.begin(), sps.end());
            want.insert(want.end(), {0, 0, 0, 1});
            want.insert(want.end(), pps.begin(), pps.end());
        }
        want.insert(want.end(), {0, 0, 0, 1, std::uint8_t(key ? 0x65 : 0x41)});
        want.insert(want.end(), 15, 0xAB);
        EXPECT_EQ(p.payload, want) << i;
        // Header timestamps are compared with the camera clock within 5 seconds, not with the
        // pushed frame times.
        EXPECT_NEAR(double(p.header.timestampUs), double(cameraTimestampMicros()), 5e6);
    }
    auto opens = lastEncoder->opens();
    ASSERT_EQ(opens.size(), 1u);
    // The encoder is opened once for the whole run, at the streamed size, rate and bitrateFor
    // value.
    EXPECT_EQ(opens[0], (H264EncoderConfig{640, 360, 30, CameraEngine::bitrateFor(640, 360, 30), 393'216, 1}));
}

TEST_F(Packets, RefusalForcesSpacedKeyframesAndDiscardsDeltas) {
    startLandscape();
    push(0);
    ASSERT_EQ(takePackets().size(), 1u);
    // The link refuses one packet.
    accept = [](const MediaPacket&) { return false; };
    // The refused packet still uses sequence number 2, so the next packet sent gets 3.
    push(33'333);
    auto refused = takePackets();
    ASSERT_EQ(refused.size(), 1u);
    EXPECT_EQ(refused[0].header.sequence, 2u);
    accept = [](const MediaPacket&) { return true; };
    // The next frame is forced; a still-refusing link would not get a keyframe on every frame.
    std::vector<bool> forced;
    for (int i = 2; i < 20; ++i) push(i * 33'333);
    // calls covers every encode on this encoder: index 0 is the first frame, 1 the refused frame,
    // and 2 the next frame. That next frame is forced, while the refused frame was not.
    for (auto& c : lastEncoder->calls()) forced.push_back(c.forceKeyframe);
    EXPECT_TRUE(forced[0]);
    EXPECT_FALSE(forced[1]);
    EXPECT_TRUE(forced[2]);
    auto after = takePackets();
    ASSERT_FALSE(after.empty());
    EXPECT_EQ(after[0].header.packetType, 1);
    EXPECT_EQ(after[0].header.sequence, 3u);
    for (std::size_t i = 1; i < after.size(); ++i) EXPECT_EQ(after[i].header.sequence, after[i - 1].header.sequence + 1);

    // A refusing link: forced keyframes at least 250 ms apart on frame time, frames between not encoded.
    accept = [](const MediaPacket&) { return false; };
    const auto callsBefore = lastEncoder->calls().size();
    // Sixty frames span about 2 seconds of frame time. Spacing forced keyframes by at least 250 ms
    // allows about eight, and frames in between are skipped, so fewer than 20 encodes happen.
    for (int i = 0; i < 60; ++i) push(10'000'000 + i * 33'333);
    auto calls = lastEncoder->calls();
    std::vector<std::int64_t> forcedAt;
    for (std::size_t i = callsBefore; i < calls.size(); ++i)
        if (calls[i].forceKeyframe) forcedAt.push_back(calls[i].timestampUs);
    ASSERT_GE(forcedAt.size(), 6u);
    for (std::size_t i = 1; i < forcedAt.size(); ++i) EXPECT_GE(forcedAt[i] - forcedAt[i - 1], 250'000);
    EXPECT_LT(calls.size() - callsBefore, 20u);
}

TEST_F(Packets, EncoderOutputEdgeCases) {
    startLandscape();
    push(0);
    takePackets();
    using O = FakeEncoder::Outcome;
    auto& enc = *lastEncoder;
    // A delta whose first length is 0: no packet and no sequence number spent.
    enc.script(O{O::frame, false, {0, 0, 0, 0, 0x41}, {}});
    // A delta whose second unit runs past the end: not sent in part.
    enc.script(O{O::frame, false, {0, 0, 0, 1, 0x41, 0, 0, 0, 9, 0x41}, {}});
    // Nothing from the encoder.
    enc.script(O{O::nothing, {}, {}, {}});
    // A good delta.
    enc.script(O{O::frame, false, {0, 0, 0, 2, 0x41, 0x9A}, {}});
    // An error: reported with the frame's size and rate.
    enc.script(O{O::error, {}, {}, "boom"});
    for (int i = 1; i <= 5; ++i) push(i * 33'333);
    auto got = takePackets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header.sequence, 2u);
    // The 4-byte length prefix 2 comes out as a 4-byte start code, so a length-prefixed unit
    // becomes Annex B.
    EXPECT_EQ(got[0].payload, (std::vector<std::uint8_t>{0, 0, 0, 1, 0x41, 0x9A}));
    EXPECT_EQ(takeErrors(), std::vector<std::string>{"Camera encoding failed (640 \u00D7 360, 30 fps): boom"});
}

TEST_F(Packets, SequenceWrapsAndNoConsumerKeepsForcing) {
    startLandscape();
    // The first packet after this gets 4294967295 and the second wraps to 0, so the setter sets
    // the last number used.
    engine->setSequenceNumberForTesting(4'294'967'294u);
    push(0);
    push(33'333);
    auto got = takePackets();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].header.sequence, 4'294'967'295u);
    EXPECT_EQ(got[1].header.sequence, 0u);
    engine->setOnVideoPacket(nullptr);
    // Three frames 300 ms apart, further apart than the 250 ms spacing, so the forcing checked
    // below is not held back by it.
    for (int i = 0; i < 3; ++i) push(1'000'000 + i * 300'000);
    auto calls = lastEncoder->calls();
    // The first of them was not forced (the link had taken the packet before); its packet found no
    // consumer, so the next ones are.
    EXPECT_FALSE(calls[calls.size() - 3].forceKeyframe);
    for (std::size_t i = calls.size() - 2; i < calls.size(); ++i) EXPECT_TRUE(calls[i].forceKeyframe);
    // Sequence numbers are still spent without a consumer: 0 before, then 1, 2 and 3 for these
    // three frames.
    EXPECT_EQ(engine->sequenceNumber(), 3u);
}

TEST_F(Packets, EncoderOpenFailureReportsOnEveryFrame) {
    // Each encoder the engine creates fails to open with this status.
    prepareEncoder = [](FakeEncoder& e) { e.failOpen("-12902"); };
    startLandscape();
    push(0);
    push(33'333);
    // The engine tries to open an encoder again on each frame, so every frame reports the error
    // and no packet is sent.
    EXPECT_EQ(takeErrors(), (std::vector<std::string>{"Failed to initialize hardware video encoder: status -12902",
                                                      "Failed to initialize hardware video encoder: status -12902"}));
    EXPECT_TRUE(takePackets().empty());
}

TEST_F(Packets, OrientationChangeRebuildsTheEncoderWithAKeyframe) {
    startLandscape();
    push(0);
    push(33'333);
    takePackets();
    // The new orientation is seen at the next frame: the old encoder is closed once and a second
    // one opens at 360x640 and starts with a keyframe.
    engine->setVideoOrientation(VideoOrientation::portrait);
    drain();
    push(66'666);
    auto got = takePackets();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].header.packetType, 1);
    ASSERT_EQ(encoders.size(), 2u);
    EXPECT_EQ(encoders[1]->opens()[0].width, 360);
    EXPECT_EQ(encoders[1]->opens()[0].height, 640);
    EXPECT_EQ(encoders[0]->closes(), 1);
    EXPECT_EQ(engine->captureSettings()["width"], 360);
    EXPECT_EQ(engine->captureSettings()["height"], 640);
}

TEST_F(Packets, KeyframeRequestForcesTheNextFrame) {
    startLandscape();
    push(0);
    push(33'333);
    engine->requestKeyframe();
    // 100 ms after the keyframe at time 0 is within the 250 ms spacing, so this frame is skipped.
    // The request is kept for the frame at 300 ms, which is forced.
    push(100'000); // inside the cool-down after the session's first keyframe: not encoded
    push(300'000);
    auto calls = lastEncoder->calls();
    // Three encodes: time 0, 33 ms, and the forced one at 300 ms.
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[1].forceKeyframe);
    EXPECT_TRUE(calls[2].forceKeyframe);
    EXPECT_EQ(takePackets().back().header.packetType, 1);
}
