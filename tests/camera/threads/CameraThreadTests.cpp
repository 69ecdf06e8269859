// Cross-thread teardown: the engine is let go on main while its capture queue waits in the session
// client's hop to main. Run under ThreadSanitizer by scripts/test.
#include "Quorvellan/camera/CameraEngine.hpp"
#include "Quorvellan/session/CompanionClient.hpp"

#include "platform/media/SyntheticCameraBackend.hpp"
#include "tests/session/client/ClientFixture.hpp"

#include <atomic>
#include <chrono>
#include <thread>

using namespace platform;
using namespace quorvellan;
using namespace std::chrono_literals;

struct CameraThreads : qvtest::ClientFixture {};

TEST_F(CameraThreads, DestroyOnMainWhileAnEncodeWaitsOnTheHop) {
    // No desktop: the client has neither cable nor socket, so an off-main send hops to main.
    client = makeClient("http://127.0.0.1:9", "tok");
    auto backend = SyntheticCameraBackend::singleRearCamera(SyntheticCameraDevice::Pacing::pushed);
    auto permissions = std::make_shared<RecordingMediaPermissions>();
    permissions->setStatus(MediaType::video, AuthorizationStatus::authorized);
    CameraEngine::Environment env;
    env.backend = backend;
    env.permissions = permissions;
    env.defaults = defaults;
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        auto engine = CameraEngine::create(env);
        std::atomic<bool> hopping{false};
        std::atomic<int> refusals{0};
        engine->setOnVideoPacket([&, c = client.get()](const MediaPacket& p) {
            hopping = true;
            const bool ok = c->sendMediaPacket(p);
            if (!ok) ++refusals;
            return ok;
        });
        std::optional<bool> started;
        engine->setVideoOrientation(VideoOrientation::landscapeRight);
        engine->start("640x360", CameraPosition::back, 30, std::nullopt, [&](bool ok) { started = ok; });
        ASSERT_TRUE(until([&] { return started.has_value(); }));
        ASSERT_TRUE(*started);
        ASSERT_TRUE(backend->device("synthetic-rear-wide")->pushFrame(1'000'000));
        // The main thread does not turn its loop now: the capture queue is stuck in the hop.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!hopping.load() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        ASSERT_TRUE(hopping.load());
        std::weak_ptr<CameraEngine> weak = engine;
        const auto t0 = std::chrono::steady_clock::now();
        engine.reset();
        const auto took = std::chrono::steady_clock::now() - t0;
        EXPECT_LT(took, CompanionClient::mediaHopTimeout + 100ms);
        // The hop times out as a refusal, the queue's work lets go of the engine, and the timed-out
        // hop never runs later.
        const auto until2 = std::chrono::steady_clock::now() + 10s;
        while (!weak.expired() && std::chrono::steady_clock::now() < until2) std::this_thread::sleep_for(1ms);
        EXPECT_TRUE(weak.expired());
        EXPECT_EQ(refusals.load(), 1);
        // The engine's destructor stops the device, and it can run on the capture queue: the weak
        // reference reads expired as soon as the last owner lets go, while that destructor may
        // still be under way.
        EXPECT_TRUE(until([&] { return !backend->device("synthetic-rear-wide")->isCapturing(); }));
    }
}
