// Time from the desktop listening again to the first state snapshot at the delegate, on real time:
// the 0.1 s immediate reconnect, the access check, the WebSocket handshake, the hello and the
// snapshot. Reported per iteration; the aim is under 0.3 s in all (0.2 s after the 0.1 s delay).
#include "Quorvellan/session/CompanionClient.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

// Counts state updates and keeps the latest status text; every other callback does nothing. The
// benchmark looks only at whether the count grows, so the snapshot's content is never read.
struct SnapshotCounter final : quorvellan::CompanionClientDelegate {
    int snapshots = 0;
    std::string lastStatus;
    void companionClientDidChangeStatus(quorvellan::SessionClient&, std::string_view s) override { lastStatus = s; }
    void companionClientDidUpdateState(quorvellan::SessionClient&, const quorvellan::QuorvellanState&) override {
        ++snapshots;
    }
    void companionClientDidPairUsb(quorvellan::SessionClient&, std::string_view, std::string_view, std::string_view) override {}
    void companionClientDidReceiveClipboard(quorvellan::SessionClient&, std::string_view, std::string_view) override {}
    void companionClientDidUpdateCameraStatus(quorvellan::SessionClient&, const boost::json::object&) override {}
    void companionClientDidUpdateDisplayStatus(quorvellan::SessionClient&, bool, const boost::json::object&) override {}
    void companionClientDidReceiveMediaPacket(quorvellan::SessionClient&, const quorvellan::MediaPacket&) override {}
    void companionClientNeedsPairing(quorvellan::SessionClient&) override {}
    void companionClientDidUpdateGamepadAvailability(quorvellan::SessionClient&, bool, const std::optional<std::string>&) override {}
};

// Times how long the client takes to get a fresh snapshot after the desktop starts listening
// again. The desktop, client and delegate are set up once and reused by all 20 iterations. Only
// the span from ensureConnected to the new snapshot is reported, through manual time.
void BM_DesktopBackToFirstSnapshot(benchmark::State& state) {
    platform::LogCapture quiet;
    auto& loop = platform::MainLoop::installForTesting(std::make_shared<platform::SystemClock>());
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken("tok");
    // The desktop answers each hello with this small state document (no profiles, music
    // unavailable), and its arrival is what each iteration waits for.
    desktop.setSnapshotOnHello(
        R"({"type":"state.snapshot","state":{"profiles":[],"activeProfileId":"p","music":{"isAvailable":false,"isPlaying":false}}})");
    desktop.start();
    quorvellan::CompanionClient::Options options;
    options.cablePort = 0;
    options.cableBindAddresses = std::vector<std::string>{"127.0.0.1"};
    options.pathMonitor = std::make_unique<platform::FakePathMonitor>();
    options.defaults = platform::Defaults::inMemory();
    options.deviceName = [] { return std::string("Bench Phone"); };
    // No stored fingerprint is handed to the client, so every connection starts without one.
    options.storedFingerprint = [] { return std::optional<std::string>(); };
    auto client = quorvellan::CompanionClient::create(*platform::Url::parse(desktop.baseUrl()), "tok", std::nullopt,
                                                      std::move(options));
    auto delegate = std::make_shared<SnapshotCounter>();
    client->setDelegate(delegate);

    for (auto _ : state) {
        // The desktop goes away; the client sees its socket close and stops retrying for now.
        desktop.stopListening();
        // Waits up to 2 s for the client to notice the loss, shown either by a RECONNECTING status
        // or by its WebSocket being down. The result is not checked, so the iteration goes on even
        // if neither happens.
        loop.runUntil([&] { return delegate->lastStatus == "RECONNECTING" || !client->isWebSocketUp(); },
                      platform::Seconds(2));
        // The client is disconnected before the desktop listens again, so the timed attempt is the
        // one ensureConnected starts below.
        client->disconnect();
        // The count is taken before the restart and success means any increase. A snapshot from
        // the connection that just closed therefore cannot end the wait.
        const int before = delegate->snapshots;
        desktop.start();
        // t0 is taken after desktop.start() returns, so the desktop's own start-up is not timed.
        const auto t0 = std::chrono::steady_clock::now();
        client->ensureConnected(true);
        // On a 5 s timeout the iteration skips with an error and the loop ends; the run then exits
        // non-zero.
        if (!loop.runUntil([&] { return delegate->snapshots > before; }, platform::Seconds(5))) {
            state.SkipWithError("no snapshot within 5 s");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
}
BENCHMARK(BM_DesktopBackToFirstSnapshot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
