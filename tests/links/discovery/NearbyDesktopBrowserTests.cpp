// The browser's merge, ranking and publication rules, on a scripted DNS-SD browser and a real UDP
// probe aimed at a loopback responder.
#include "Quorvellan/links/NearbyDesktopBrowser.hpp"

#include "FakeDnsSdBrowser.hpp"
#include "LoopbackResponder.hpp"

#include <gtest/gtest.h>

using namespace quorvellan;
using namespace discovery_test;
using namespace std::chrono_literals;

namespace {

// Runs on a virtual clock, so timed work happens only when a test advances time or runs pending
// tasks. DNS-SD events come from scripted FakeDnsSdBrowser calls, and UDP probes go to the
// responder's port. Members initialize in declaration order, so clock and responder exist before
// SetUp uses them.
class NearbyDesktopBrowserTest : public ::testing::Test {
protected:
    void SetUp() override {
        browser = NearbyDesktopBrowser::create(dnsSd, platform::BroadcastTarget{"127.0.0.1", responder.port()});
        // Each publication is appended: size() counts publications and back() is the latest.
        browser->onChange = [this](const std::vector<NearbyDesktop>& list) { published.push_back(list); };
    }

    // Resolves a service found under `name` with the given addresses, port and TXT strings.
    std::shared_ptr<FakeDnsSdService> announce(const std::string& name, std::vector<platform::SocketAddressBlob> addrs,
                                               int port = 4177, std::optional<std::string> host = std::nullopt,
                                               std::vector<std::string> txt = {}) {
        // Finds and resolves in one go, returning the service so a test can fire further events on
        // it.
        auto s = std::make_shared<FakeDnsSdService>(name);
        dnsSd->find(s);
        s->resolved(port, addrs, std::move(host), std::move(txt));
        return s;
    }

    static std::vector<std::string> urlTexts(const NearbyDesktop& d) {
        std::vector<std::string> out;
        for (const auto& u : d.candidateUrls) out.push_back(u.string());
        return out;
    }

    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    platform::MainLoop& loop = platform::MainLoop::installForTesting(clock);
    LoopbackResponder responder;
    std::shared_ptr<FakeDnsSdBrowser> dnsSd = std::make_shared<FakeDnsSdBrowser>();
    std::shared_ptr<NearbyDesktopBrowser> browser;
    std::vector<std::vector<NearbyDesktop>> published;
};

// With no reply configured and no services, there is one probe and one search but nothing to
// publish. stop() here publishes nothing, unlike after an earlier non-empty list.
TEST_F(NearbyDesktopBrowserTest, QuietBrowserNeverPublishes) {
    browser->start();
    // The responder reads only inside poll(), so the predicate must call it.
    ASSERT_TRUE(loop.runUntil([&] { responder.poll(); return responder.totalProbes() == 1; }, 5s));
    EXPECT_EQ(dnsSd->searches, (std::vector<std::string>{"_quorvellan._tcp. in local."}));
    EXPECT_EQ(responder.payloads.front(), "TOLVAREN_DISCOVER_V1");
    browser->stop();
    loop.runPending();
    EXPECT_TRUE(published.empty());
}

TEST_F(NearbyDesktopBrowserTest, PublishesInItsOwnTaskAndStopPublishesOneEmptyList) {
    browser->start();
    auto s = std::make_shared<FakeDnsSdService>("Desk");
    dnsSd->find(s);
    // Finding a service starts its resolution at once, with a 5 s timeout.
    EXPECT_EQ(s->resolveCalls, 1);
    EXPECT_DOUBLE_EQ(s->lastTimeout, 5.0);
    s->resolved(4177, {ipv4("192.168.1.3")}, std::nullopt, {"id=A1"});
    // The publication is queued as a loop task rather than made from within the resolve callback.
    EXPECT_TRUE(published.empty()) << "never from inside an event handler";
    // The callback in place at delivery time is the one called.
    std::vector<std::vector<NearbyDesktop>> late;
    // Replaced before the task runs: the callback is read at delivery, so `late` receives the
    // list.
    browser->onChange = [&](const auto& list) { late.push_back(list); };
    loop.runPending();
    ASSERT_EQ(late.size(), 1u);
    ASSERT_EQ(late[0].size(), 1u);
    EXPECT_EQ(late[0][0].id, "A1");
    EXPECT_EQ(late[0][0].name, "Desk");
    EXPECT_EQ(late[0][0].url.string(), "http://192.168.1.3:4177");

    browser->stop();
    // A second stop() adds nothing: exactly one empty list follows.
    browser->stop();
    loop.runPending();
    ASSERT_EQ(late.size(), 2u);
    EXPECT_TRUE(late[1].empty());
    EXPECT_GE(s->stopCalls, 1);
}

// The UDP reply carries the same id, A1, so it merges into the DNS-SD entry. The name stays
// "Desk", not "Other", and the UDP candidate comes from the responder's source address, 127.0.0.1.
TEST_F(NearbyDesktopBrowserTest, DnsSdAndUdpEntriesOfOneDesktopMergeUnderTheDnsSdName) {
    responder.reply = "TOLVAREN_HERE_V1\r\nA1\r\nOther\r\n4177\r\n";
    browser->start();
    announce("Desk", {ipv4("192.168.1.20")}, 4177, std::nullopt, {"id=A1"});
    ASSERT_TRUE(loop.runUntil(
        [&] {
            responder.poll();
            // An earlier publication may hold only the DNS-SD address; the wait is for the merged
            // one with two candidates.
            return !published.empty() && published.back().size() == 1 && published.back()[0].candidateUrls.size() == 2;
        },
        5s));
    const auto& d = published.back()[0];
    EXPECT_EQ(d.id, "A1");
    EXPECT_EQ(d.name, "Desk");
    EXPECT_EQ(urlTexts(d), (std::vector<std::string>{"http://192.168.1.20:4177", "http://127.0.0.1:4177"}));
    EXPECT_EQ(d.url, d.candidateUrls.front());
}

TEST_F(NearbyDesktopBrowserTest, RanksAddressesOfOneService) {
    browser->start();
    announce("Desk", {ipv4("10.0.0.7"), ipv4("192.168.1.20"), ipv4("192.168.1.3"), ipv4("172.20.0.5"), ipv4("172.32.0.5"),
                      ipv6("2001:db8::5")},
             4177, std::nullopt, {"id=A1"});
    // A scoped fe80::1, a two-byte blob of another family, and a host name with a final dot.
    announce("Laptop", {ipv6("fe80::1", 1), {0x01, 0x00}}, 4177, "Laptop.local.", {"id=B2"});
    loop.runPending();
    // Each resolution queues its own publication. One runPending therefore delivers two lists, the
    // second holding both desktops sorted by name.
    ASSERT_EQ(published.size(), 2u);
    ASSERT_EQ(published.back().size(), 2u);
    EXPECT_EQ(urlTexts(published.back()[0]),
              (std::vector<std::string>{"http://192.168.1.20:4177", "http://192.168.1.3:4177", "http://10.0.0.7:4177",
                                        "http://172.20.0.5:4177", "http://172.32.0.5:4177", "http://[2001:db8::5]:4177"}));
    // A scoped link-local address and a blob of another family give nothing; the host name (final
    // dot removed) is what is left.
    EXPECT_EQ(urlTexts(published.back()[1]), (std::vector<std::string>{"http://Laptop.local:4177"}));
}

// Byte order would put "Beta" (B is 0x42) before "alpha" (a is 0x61); ignoring case reverses that.
TEST_F(NearbyDesktopBrowserTest, SortsByNameIgnoringCase) {
    browser->start();
    announce("Beta", {ipv4("192.168.1.2")}, 4177, std::nullopt, {"id=2"});
    announce("alpha", {ipv4("192.168.1.1")}, 4177, std::nullopt, {"id=1"});
    loop.runPending();
    ASSERT_EQ(published.back().size(), 2u);
    EXPECT_EQ(published.back()[0].name, "alpha");
    EXPECT_EQ(published.back()[1].name, "Beta");
}

// A valid TXT "id" is used as is, even when empty. With no "id" or non-UTF-8 text, the id becomes
// name|type|domain. Entries sort by name: BadId, EmptyId, NoId, NoTxt.
TEST_F(NearbyDesktopBrowserTest, IdentityFallsBackToTheServiceKey) {
    browser->start();
    announce("NoTxt", {ipv4("192.168.1.1")});
    announce("NoId", {ipv4("192.168.1.2")}, 4177, std::nullopt, {"os=linux"});
    announce("BadId", {ipv4("192.168.1.3")}, 4177, std::nullopt, {"id=\xC3"});
    announce("EmptyId", {ipv4("192.168.1.4")}, 4177, std::nullopt, {"id="});
    loop.runPending();
    ASSERT_EQ(published.back().size(), 4u);
    EXPECT_EQ(published.back()[0].id, "BadId|_quorvellan._tcp.|local.");
    EXPECT_EQ(published.back()[1].id, "");
    EXPECT_EQ(published.back()[2].id, "NoId|_quorvellan._tcp.|local.");
    EXPECT_EQ(published.back()[3].id, "NoTxt|_quorvellan._tcp.|local.");
}

TEST_F(NearbyDesktopBrowserTest, RemovalPublishesOnlyWhenNoMoreAreComing) {
    browser->start();
    auto a = announce("A", {ipv4("192.168.1.1")}, 4177, std::nullopt, {"id=1"});
    auto b = announce("B", {ipv4("192.168.1.2")}, 4177, std::nullopt, {"id=2"});
    loop.runPending();
    auto before = published.size();
    // Removal matches by name, so a fresh object named "A" removes the announced one.
    // moreComing=true holds the publication back.
    dnsSd->remove(std::make_shared<FakeDnsSdService>("A"), true);
    loop.runPending();
    EXPECT_EQ(published.size(), before);
    dnsSd->remove(std::make_shared<FakeDnsSdService>("B"), false);
    loop.runPending();
    ASSERT_EQ(published.size(), before + 1);
    EXPECT_TRUE(published.back().empty());
    // A removed service's later resolution no longer counts.
    b->resolved(4177, {ipv4("192.168.1.2")}, std::nullopt, {"id=2"});
    loop.runPending();
    EXPECT_EQ(published.size(), before + 1);
}

// A second find with the same name supersedes "old". A resolution with port 0, or a failure,
// forgets the service, so its later resolution is ignored.
TEST_F(NearbyDesktopBrowserTest, IgnoresStaleUnusableAndStoppedResolutions) {
    browser->start();
    auto old = std::make_shared<FakeDnsSdService>("Desk");
    dnsSd->find(old);
    auto current = std::make_shared<FakeDnsSdService>("Desk");
    dnsSd->find(current);
    old->resolved(4177, {ipv4("192.168.1.1")}, std::nullopt, {"id=old"});
    auto zeroPort = announce("ZeroPort", {ipv4("192.168.1.5")}, 0, std::nullopt, {"id=Z"});
    zeroPort->resolved(4177, {ipv4("192.168.1.5")}, std::nullopt, {"id=Z"}); // forgotten after port 0
    auto failed = std::make_shared<FakeDnsSdService>("Failed");
    dnsSd->find(failed);
    failed->failed();
    failed->resolved(4177, {ipv4("192.168.1.6")}, std::nullopt, {"id=F"});
    loop.runPending();
    EXPECT_TRUE(published.empty());

    current->resolved(4177, {ipv4("192.168.1.2")}, std::nullopt, {"id=new"});
    loop.runPending();
    ASSERT_EQ(published.size(), 1u);
    ASSERT_EQ(published[0].size(), 1u);
    EXPECT_EQ(published[0][0].id, "new");

    // While stopped, services are still found and resolved, but give no entries.
    browser->stop();
    loop.runPending();
    auto whileStopped = std::make_shared<FakeDnsSdService>("Late");
    dnsSd->find(whileStopped);
    EXPECT_EQ(whileStopped->resolveCalls, 1);
    whileStopped->resolved(4177, {ipv4("192.168.1.7")}, std::nullopt, {"id=L"});
    loop.runPending();
    ASSERT_EQ(published.size(), 2u);
    EXPECT_TRUE(published[1].empty());
}

// There is one reply per probe, at 0, 0.35, 0.9, 1.8 and 2.8 s (the steps add up to these). All
// five are identical, so only the first changes the list.
TEST_F(NearbyDesktopBrowserTest, FiveIdenticalUdpRepliesPublishOnce) {
    responder.reply = "TOLVAREN_HERE_V1\nA1\nDesk\n4177";
    browser->start();
    ASSERT_TRUE(loop.runUntil([&] { responder.poll(); return !published.empty(); }, 5s));
    for (double step : {0.35, 0.55, 0.9, 1.0}) {
        int before = responder.totalProbes();
        loop.advance(platform::Seconds(step));
        ASSERT_TRUE(loop.runUntil([&] { responder.poll(); return responder.totalProbes() == before + 1; }, 5s));
    }
    // All five replies have been sent; one from another desktop follows them on the same path, so
    // once it is published the five identical ones have all been read and handed over.
    ASSERT_TRUE(loop.runUntil([&] { responder.poll(); loop.runPending(); return responder.totalProbes() == 5; }, 5s));
    ASSERT_EQ(responder.sessionPorts.size(), 1u);
    responder.sendTo(responder.sessionPorts.front(), "TOLVAREN_HERE_V1\nB2\nEnd\n4178");
    ASSERT_TRUE(loop.runUntil([&] { return !published.empty() && published.back().size() == 2; }, 5s));
    // Two publications only: A1 alone, then A1 with B2.
    ASSERT_EQ(published.size(), 2u) << "the identical replies published nothing";
    ASSERT_EQ(published[0].size(), 1u);
    EXPECT_EQ(published[0][0].url.string(), "http://127.0.0.1:4177");
    // B2's desktop is second because "Desk" sorts before "End".
    EXPECT_EQ(published[1][1].id, "B2");
}

TEST_F(NearbyDesktopBrowserTest, StartWhileRunningDoesNothingAndRestartBeginsAfresh) {
    responder.reply = "TOLVAREN_HERE_V1\nA1\nDesk\n4177";
    browser->start();
    ASSERT_TRUE(loop.runUntil([&] { responder.poll(); return !published.empty(); }, 5s));
    // start() while running neither searches again nor publishes.
    browser->start();
    EXPECT_EQ(dnsSd->searches.size(), 1u);

    browser->stop();
    // A restart opens a new search and probe session. published gets the empty list from stop(),
    // then A1 again: three lists in all.
    browser->start();
    EXPECT_EQ(dnsSd->searches.size(), 2u);
    ASSERT_TRUE(loop.runUntil([&] { responder.poll(); return published.size() == 3; }, 5s));
    EXPECT_TRUE(published[1].empty());
    EXPECT_EQ(published[2].size(), 1u);
    EXPECT_EQ(responder.sessionPorts.size(), 2u) << "the restart opened a second probe session";
}

} // namespace
