/*
 * Shared scaffolding for the companion-client tests. RecordingDelegate turns each delegate
 * callback into a string in `events` and also keeps typed copies of statuses, states and media
 * packets. testClientOptions fills client options for an isolated client. ClientFixture ties a
 * virtual clock, a main loop installed on that clock, in-memory preferences and the delegate
 * together. Tests call makeClient, then pump real sockets with until or untilStatus while the
 * virtual clock stands still, and move timers separately with loop.advance. TearDown releases the
 * client and then drains the loop's pending tasks.
 */
#pragma once
// A session client on the virtual clock with a recording delegate, in-memory preferences, a fake
// path monitor and an ephemeral cable port.
#include "Quorvellan/session/CompanionClient.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/net/PathMonitor.hpp"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <functional>

#include <memory>
#include <string>
#include <vector>

namespace qvtest {

// Records every callback in arrival order so a test can compare the whole sequence with one
// vector, while the typed vectors keep the payloads for field checks.
class RecordingDelegate final : public quorvellan::CompanionClientDelegate {
public:
    std::vector<std::string> events; // "status:CONNECTED", "state", "needsPairing", ...
    std::vector<std::string> statuses;
    std::vector<double> statusTimes; // the clock's uptime at each status, parallel to statuses
    // Source of the stamps in statusTimes; when unset, each status is stamped 0.0. makeClient
    // points it at the fixture's clock.
    std::function<double()> now;
    std::vector<quorvellan::QuorvellanState> states;
    std::vector<quorvellan::MediaPacket> packets;
    // Counts pairing requests separately from the "needsPairing" event, so revocation tests can
    // wait on a number.
    int needsPairing = 0;

    // Exact matches only, so counting "status:CONNECTED" never counts "status:CONNECTING".
    std::size_t count(const std::string& event) const { return std::ranges::count(events, event); }

    void companionClientDidChangeStatus(quorvellan::SessionClient&, std::string_view status) override {
        statuses.emplace_back(status);
        statusTimes.push_back(now ? now() : 0.0);
        events.push_back("status:" + std::string(status));
    }
    void companionClientDidUpdateState(quorvellan::SessionClient&, const quorvellan::QuorvellanState& s) override {
        states.push_back(s);
        events.push_back("state");
    }
    void companionClientDidPairUsb(quorvellan::SessionClient&, std::string_view token, std::string_view id,
                                   std::string_view name) override {
        events.push_back("pairUsb:" + std::string(token) + "," + std::string(id) + "," + std::string(name));
    }
    void companionClientDidReceiveClipboard(quorvellan::SessionClient&, std::string_view text,
                                            std::string_view id) override {
        events.push_back("clipboard:" + std::string(text) + "," + std::string(id));
    }
    void companionClientDidUpdateCameraStatus(quorvellan::SessionClient&, const boost::json::object& m) override {
        // Keeps only the message's "type" string; boost::json's at() and as_string() throw if
        // "type" is absent or not a string.
        events.push_back("camera:" + std::string(m.at("type").as_string()));
    }
    void companionClientDidUpdateDisplayStatus(quorvellan::SessionClient&, bool active,
                                               const boost::json::object&) override {
        events.push_back(std::string("display:") + (active ? "1" : "0"));
    }
    void companionClientDidReceiveMediaPacket(quorvellan::SessionClient&, const quorvellan::MediaPacket& p) override {
        packets.push_back(p);
        events.push_back("media");
    }
    void companionClientNeedsPairing(quorvellan::SessionClient&) override {
        ++needsPairing;
        events.push_back("needsPairing");
    }
    void companionClientDidUpdateGamepadAvailability(quorvellan::SessionClient&, bool available,
                                                     const std::optional<std::string>& message) override {
        // A missing message prints as "-", so "gamepad:0,-" means unavailable with no message.
        events.push_back(std::string("gamepad:") + (available ? "1" : "0") + "," + message.value_or("-"));
    }
};

// Smallest snapshot the tests use: no profiles, active profile "p" and music unavailable; the
// lifecycle tests check state()->activeProfileId against that "p".
inline const char* kSnapshot =
    R"({"type":"state.snapshot","state":{"profiles":[],"activeProfileId":"p","music":{"isAvailable":false,"isPlaying":false}}})";

// A client under test: an ephemeral cable port on loopback, a fake path monitor (handed back through
// `pathMonitor` when given), these preferences, a fixed device name and no pinned fingerprint.
inline quorvellan::CompanionClient::Options
testClientOptions(std::shared_ptr<platform::Defaults> defaults, platform::FakePathMonitor** pathMonitor = nullptr,
                  quorvellan::CompanionClient::Options options = {}) {
    // Port 0 lets the operating system pick a free port; tests read the real one back through
    // cableListeningPort().
    options.cablePort = 0;
    options.cableBindAddresses = std::vector<std::string>{"127.0.0.1"};
    auto monitor = std::make_unique<platform::FakePathMonitor>();
    // The raw pointer stays valid only while the client that owns the monitor lives.
    if (pathMonitor) *pathMonitor = monitor.get();
    options.pathMonitor = std::move(monitor);
    options.defaults = std::move(defaults);
    options.deviceName = [] { return std::string("Test Phone"); };
    options.storedFingerprint = [] { return std::optional<std::string>(); };
    return options;
}

// Test base whose members initialise in declaration order: the clock exists before the loop is
// installed on it, and defaults and delegate exist before makeClient uses them.
struct ClientFixture : ::testing::Test {
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    // From here on, loop.advance moves this clock's timers, while runUntil only pumps socket I/O.
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    std::shared_ptr<platform::Defaults> defaults = platform::Defaults::inMemory();
    std::shared_ptr<RecordingDelegate> delegate = std::make_shared<RecordingDelegate>();
    // Repointed by every makeClient call, so it refers to the fake monitor of the most recently
    // made client.
    platform::FakePathMonitor* pathMonitor = nullptr;
    std::shared_ptr<quorvellan::CompanionClient> client;

    // Builds a client but does not store it in `client`; tests assign the result. The URL must
    // parse, because the parse result is dereferenced directly.
    std::shared_ptr<quorvellan::CompanionClient> makeClient(const std::string& url, std::optional<std::string> token,
                                                            std::optional<std::string> fingerprint = std::nullopt,
                                                            quorvellan::CompanionClient::Options options = {}) {
        auto c = quorvellan::CompanionClient::create(*platform::Url::parse(url), std::move(token),
                                                     std::move(fingerprint),
                                                     testClientOptions(defaults, &pathMonitor, std::move(options)));
        // Captures the clock's shared_ptr, so the stamp source lives as long as the delegate holds
        // this function.
        delegate->now = [c = clock] { return c->uptime(); };
        // Tests that replace `delegate` must call makeClient again so the new delegate is the one
        // attached.
        c->setDelegate(delegate);
        return c;
    }

    // Runs real sockets until pred holds (virtual timers do not move).
    bool until(const std::function<bool()>& pred, double seconds = 5.0) {
        return loop.runUntil(pred, platform::Seconds(seconds));
    }
    // `times` counts reports cumulatively; untilStatus("RECONNECTING", 3) waits for the third such
    // report since the delegate was made.
    bool untilStatus(const std::string& s, std::size_t times = 1) {
        return until([&] { return delegate->count("status:" + s) >= times; });
    }
    // The cable listener starts on the cable's own queue; its port is known once it listens.
    std::uint16_t cablePort() {
        // If the listener has not bound within until's 5 s, this returns 0.
        until([&] { return client->cableListeningPort() != 0; });
        return client->cableListeningPort();
    }
    // Releases the client before draining pending loop tasks, so tasks the client queued run out
    // after it is gone rather than being left on the loop.
    void TearDown() override {
        client.reset();
        loop.runPending();
    }
};

// Parses text into an object so JSON compares by content rather than by key order or spacing;
// throws if the text is not a JSON object.
inline boost::json::object parsed(const std::string& text) { return boost::json::parse(text).as_object(); }

} // namespace qvtest
