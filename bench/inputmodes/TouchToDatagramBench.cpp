// Touch-to-datagram latency on real time: a finger step on the input overlay, the controller's
// 60 Hz flush, the real session client's authenticated lane, and the desktop's loopback receive;
// next to the bare lane (sendBinary to receive) in the same run. Each reports its median and p99
// (manual time per iteration is the latency). The aim: the median within one display frame
// (16.7 ms) of the bare send.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/links/TrackpadUdpClient.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"
#include "tests/support/desktop/TestDesktop.hpp"
#include "tests/support/desktop/UdpTestDesktop.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/net/PathMonitor.hpp"
#include "platform/security/SecretStore.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;
// These three base64 strings go into laneSession() for the receiving side and, unchanged, into the
// transport.ready message. Both ends therefore hold the same lane credentials.
const char* kSessionId = "EBESExQVFhcYGRobHB0eHw==";
const char* kKey = "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dw=";
const char* kPrefix = "obLD1A==";

platform::MainLoop& loop() { return platform::MainLoop::main(); }
// Runs the main loop until pred holds or s seconds pass. With a predicate that is always false, it
// works as a wait that keeps the loop servicing sockets and timers.
bool until(const std::function<bool()>& pred, double s = 5) { return loop().runUntil(pred, platform::Seconds(s)); }

// The decode results are dereferenced without a check, so the constants must stay valid base64.
testdesktop::Session laneSession() {
    return {*platform::crypto::base64Decode(kSessionId), *platform::crypto::base64Decode(kKey),
            *platform::crypto::base64Decode(kPrefix)};
}

// Counts every move datagram the lane has opened so far. Callers compare it with a count taken
// before the send, so only a newly arrived move ends a wait.
std::size_t moves(const testdesktop::UdpDesktop& lane) {
    return std::size_t(std::count_if(lane.opened.begin(), lane.opened.end(), [](const testdesktop::Opened& o) {
        return o.kind == std::uint8_t(quorvellan::TrackpadEventKind::move);
    }));
}

// Sorts the samples and reports them in milliseconds. The median index is size/2, which is the
// upper middle for an even count. The p99 index is size*99/100, capped at the last sample: 120
// samples give index 118 and 2000 give 1980. With no samples, nothing is reported.
void report(benchmark::State& state, std::vector<double>& samples) {
    if (samples.empty()) return;
    std::sort(samples.begin(), samples.end());
    state.counters["median_ms"] = samples[samples.size() / 2] * 1e3;
    state.counters["p99_ms"] = samples[std::min(samples.size() - 1, samples.size() * 99 / 100)] * 1e3;
}

// The test desktop accepts "tok-1" and answers hello with a minimal snapshot. The keychain below
// is prefilled with that token and the desktop's URL, so the controller connects on its own.
void BM_TouchToDatagram(benchmark::State& state) {
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken("tok-1");
    desktop.setSnapshotOnHello(
        R"({"type":"state.snapshot","state":{"profiles":[],"activeProfileId":"p","music":{"isAvailable":false,"isPlaying":false}}})");
    desktop.start();
    testdesktop::UdpDesktop lane;
    lane.session = laneSession();

    platform::MemorySecretStore secrets;
    quorvellan::KeychainStore keychain{"bench.quorvellan", &secrets};
    quorvellan::TrustedDesktopStore trusted{"bench-trusted", keychain};
    keychain.set("tok-1", quorvellan::MainViewController::tokenKey);
    keychain.set(desktop.baseUrl(), quorvellan::MainViewController::serverKey);
    auto defaults = platform::Defaults::inMemory();
    defaults->setBool(quorvellan::TrackpadOverlayView::kGuideCompletedKey, true);
    auto overlay = platform::View::make<quorvellan::TrackpadOverlayView>(defaults);

    // Filled by makeSessionClient, so the bench can reach the real client's trackpad lane later.
    std::shared_ptr<quorvellan::CompanionClient> client;
    quorvellan::MainEnvironment env;
    env.makeSessionClient = [&](const platform::Url& url, std::optional<std::string> token) {
        quorvellan::CompanionClient::Options options;
        // Port 0 on loopback lets the system pick a free port, and the fake path monitor keeps
        // network changes out of the run.
        options.cablePort = 0;
        options.cableBindAddresses = std::vector<std::string>{"127.0.0.1"};
        options.pathMonitor = std::make_unique<platform::FakePathMonitor>();
        options.defaults = defaults;
        options.deviceName = [] { return std::string("Bench Phone"); };
        options.storedFingerprint = [] { return std::optional<std::string>(); };
        client = quorvellan::CompanionClient::create(url, std::move(token), std::nullopt, std::move(options));
        return std::static_pointer_cast<quorvellan::SessionClient>(client);
    };
    env.keychain = &keychain;
    env.trustedDesktops = &trusted;
    env.defaults = defaults;
    env.haptics = std::make_shared<platform::Haptics>();
    env.surfaces.trackpad = std::make_shared<quorvellan::TrackpadOverlayHost>(overlay);

    platform::OffscreenHostConfig config;
    config.size = {844, 390};
    platform::OffscreenHost host(config);
    auto controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
    host.window()->setRootViewController(controller);
    host.window()->makeKeyAndVisible();
    host.renderFrame();
    if (!until([&] { return controller->connectionStatus() == "CONNECTED"; })) {
        state.SkipWithError("the test desktop did not connect");
        return;
    }
    // Hands the client the same credentials as laneSession() plus the receiver's port. Once the
    // client applies them, its lane reports isSecure().
    desktop.sendText(std::string(R"({"type":"transport.ready","fastLane":{"sessionId":")") + kSessionId +
                     R"(","key":")" + kKey + R"(","noncePrefix":")" + kPrefix + R"(","port":)" +
                     std::to_string(lane.port()) + "}}");
    if (!until([&] { return client->trackpadUdp().isSecure(); })) {
        state.SkipWithError("the lane was not configured");
        return;
    }
    controller->activateInputMode(quorvellan::TrackpadInputMode::trackpad);
    // Runs the loop for 0.3 s before rendering, so the overlay's surface frame read below comes
    // from a laid-out view.
    until([] { return false; }, 0.3);
    host.renderFrame();

    const auto surface = overlay->surfaceView()->frame();
    platform::Point p{surface.midX(), surface.midY()};
    platform::testing::TouchScript script(*host.window());
    // The finger lands at the surface's center and rests 0.05 s before the first timed move.
    script.down(1, p);
    until([] { return false; }, 0.05);
    // Each move shifts 3 pt horizontally and reverses before passing within 20 pt of either edge
    // of the surface.
    double step = 3;
    std::vector<double> samples;
    int iteration = 0;
    for (auto _ : state) {
        // A finger lands at any point of a frame: spread the touches over the frame's phase (right
        // after a receive the next flush is a whole frame away, the worst case).
        const double phase = double((iteration++ * 7) % 16) / 16.0 / 60.0;
        until([] { return false; }, phase);
        const auto before = moves(lane);
        if (p.x + step > surface.maxX() - 20 || p.x + step < surface.minX() + 20) step = -step;
        p = {p.x + step, p.y};
        // t0 is taken after the phase wait, so the timed span runs from the move to the datagram's
        // receipt, including the wait for the next flush.
        const auto t0 = Clock::now();
        script.move(1, p);
        // After a one-second timeout the loop breaks with the samples gathered so far, and they
        // are still reported.
        if (!until([&] { return moves(lane) > before; }, 1)) {
            state.SkipWithError("no datagram within a second");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        // With UseManualTime, this value, not wall time around the iteration, is the benchmark's
        // time.
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    // Lifts the finger and leaves trackpad mode, then runs the loop briefly so the teardown
    // traffic is processed.
    script.up(1);
    report(state, samples);
    controller->deactivateTrackpadMode();
    until([] { return false; }, 0.2);
}
// A fixed 120 iterations keep the run short, since each one waits out a fraction of a frame plus
// the flush.
BENCHMARK(BM_TouchToDatagram)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(120);

// Same receiver and credentials, but no controller or overlay: each iteration measures one
// sendBinary through loopback to the receiver opening it.
void BM_BareLaneSend(benchmark::State& state) {
    testdesktop::UdpDesktop desk;
    desk.session = laneSession();
    auto lane = quorvellan::TrackpadUdpClient::create(quorvellan::TrackpadUdpClient::Variant::modern);
    lane->configureSecure(*platform::Url::parse("http://127.0.0.1:4177"), kSessionId, kKey, kPrefix, desk.port());
    // Waits up to 5 s for the lane; the result is not checked, and a lane that never readies shows
    // up as the one-second skip below.
    until([&] { return lane->isReady(); });
    // Pre-incremented, so the first datagram carries sequence 1 and every send gets a new number.
    std::uint64_t seq = 0;
    std::vector<double> samples;
    for (auto _ : state) {
        const auto before = moves(desk);
        const auto t0 = Clock::now();
        lane->sendBinary(quorvellan::TrackpadUdpClient::EventKind::move, ++seq, 1.5f, -2.0f, 1, 0);
        if (!until([&] { return moves(desk) > before; }, 1)) {
            state.SkipWithError("no datagram within a second");
            break;
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
        state.SetIterationTime(seconds);
        samples.push_back(seconds);
    }
    report(state, samples);
    lane->cancel();
}
BENCHMARK(BM_BareLaneSend)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2000);

} // namespace
