// The probe session on a real socket aimed at a loopback responder, on virtual time. Every probe is
// counted by the source port it came from: each session has its own socket, hence its own port.
#include "Quorvellan/links/TolvarenUdpDiscovery.hpp"

#include "LoopbackResponder.hpp"

#include "platform/foundation/Log.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;
using namespace discovery_test;
using namespace std::chrono_literals;

namespace {

class TolvarenUdpDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        discovery = TolvarenUdpDiscovery::create([this](const NearbyDesktop& d) { results.push_back(d); },
                                                 platform::BroadcastTarget{"127.0.0.1", responder.port()});
    }

    // Waits until `n` sessions have sent their first probe. Work on the discovery queue runs in
    // order, so once a later session's first probe is here, everything queued before it has run.
    void waitForSessions(std::size_t n) {
        ASSERT_TRUE(loop.runUntil([&] { responder.poll(); return responder.sessionPorts.size() >= n; }, 5s));
    }
    int probesOfSession(std::size_t i) { return responder.probesByPort[responder.sessionPorts.at(i)]; }
    // Advances virtual time to `t` seconds after the start and lets the queue catch up.
    void advanceTo(double t) {
        loop.advance(platform::Seconds(t - elapsed));
        elapsed = t;
    }
    // A new session acts as a fence for everything queued before it.
    void fence() {
        auto sessions = responder.sessionPorts.size();
        discovery->start();
        waitForSessions(sessions + 1);
        loop.runPending();
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    LoopbackResponder responder;
    std::shared_ptr<TolvarenUdpDiscovery> discovery;
    std::vector<NearbyDesktop> results;
    double elapsed = 0;
};

TEST_F(TolvarenUdpDiscoveryTest, SendsFiveProbesOnScheduleAndReadsRepliesUntilTheEnd) {
    discovery->start();
    waitForSessions(1);
    EXPECT_EQ(responder.payloads.front(), "TOLVAREN_DISCOVER_V1");
    int expected = 1;
    for (double t : {0.35, 0.9, 1.8, 2.8}) {
        advanceTo(t - 0.01);
        advanceTo(t);
        ++expected;
        ASSERT_TRUE(loop.runUntil([&] { responder.poll(); return probesOfSession(0) == expected; }, 5s)) << t;
    }
    auto port = responder.sessionPorts[0];
    responder.sendTo(port, "TOLVAREN_HERE_V1\r\nA1\r\nDesk\r\n4177\r\n");
    ASSERT_TRUE(loop.runUntil([&] { return results.size() == 1; }, 5s));
    EXPECT_EQ(results[0].id, "A1");
    EXPECT_EQ(results[0].name, "Desk");
    EXPECT_EQ(results[0].url.string(), "http://127.0.0.1:4177");

    // Junk and bad replies are dropped without disturbing the session.
    responder.sendTo(port, "");
    responder.sendTo(port, "TOLVAREN_HERE_V1\nA1\nDesk\n0");
    responder.sendTo(port, std::string("TOLVAREN_HERE_V1\nA\xFF\nDesk\n4177"));
    responder.sendTo(port, "TOLVAREN_HERE_V1\nB2\nOther\n4178");
    ASSERT_TRUE(loop.runUntil([&] { return results.size() == 2; }, 5s));
    EXPECT_EQ(results[1].id, "B2");

    advanceTo(4.0); // the session ends
    fence();
    responder.sendTo(port, "TOLVAREN_HERE_V1\nC3\nLate\n4177");
    fence();
    EXPECT_EQ(probesOfSession(0), 5);
    EXPECT_EQ(results.size(), 2u) << "a reply after the session's end is never read";
}

TEST_F(TolvarenUdpDiscoveryTest, OnlyTheCurrentSessionSendsProbes) {
    struct Case {
        const char* what;
        std::function<void(TolvarenUdpDiscovery&)> calls;
        std::vector<int> probesPerSession; // before the fence
    };
    std::vector<Case> cases{
        {"start then stop", [](auto& d) { d.start(); d.stop(); }, {1}},
        {"start, stop, start", [](auto& d) { d.start(); d.stop(); d.start(); }, {1, 5}},
        {"start twice", [](auto& d) { d.start(); d.start(); }, {1, 5}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        responder.sessionPorts.clear();
        responder.probesByPort.clear();
        elapsed = 0;
        c.calls(*discovery);
        waitForSessions(c.probesPerSession.size());
        for (double t : {0.35, 0.9, 1.8, 2.8, 4.0, 6.0}) advanceTo(t);
        fence();
        for (std::size_t i = 0; i < c.probesPerSession.size(); ++i) EXPECT_EQ(probesOfSession(i), c.probesPerSession[i]) << i;
        discovery->stop();
        loop.advance(10s);
    }
}

TEST(TolvarenUdpDiscoverySettings, ProbeTargetComesFromDefaultsWithSafeFallback) {
    auto defaults = platform::Defaults::inMemory();
    EXPECT_EQ(TolvarenUdpDiscovery::targetFromDefaults(*defaults), (platform::BroadcastTarget{"255.255.255.255", 4179}));
    defaults->setString(TolvarenUdpDiscovery::kProbeAddressKey, "127.0.0.1");
    defaults->setInteger(TolvarenUdpDiscovery::kProbePortKey, 5000);
    EXPECT_EQ(TolvarenUdpDiscovery::targetFromDefaults(*defaults), (platform::BroadcastTarget{"127.0.0.1", 5000}));
    platform::LogCapture log;
    defaults->setString(TolvarenUdpDiscovery::kProbeAddressKey, "desk.example");
    defaults->setInteger(TolvarenUdpDiscovery::kProbePortKey, 70000);
    EXPECT_EQ(TolvarenUdpDiscovery::targetFromDefaults(*defaults), (platform::BroadcastTarget{"255.255.255.255", 4179}));
    EXPECT_EQ(log.lines().size(), 2u);
}

} // namespace
