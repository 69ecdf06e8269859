// Who may connect to the cable listener: the owner of a loopback peer's socket is read from the
// kernel, and only the app's own user and the users of the setting are let in.
#include "Quorvellan/links/CableTransport.hpp"

#include "tests/links/cable/CableTestDesktop.hpp"
#include "tests/support/links/ForeignPeer.hpp"

#include "platform/foundation/Defaults.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/net/PeerCredentials.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

using namespace quorvellan;
using namespace std::chrono_literals;

namespace {

using boost::asio::ip::make_address;
using boost::asio::ip::tcp;

// For each loopback family, a client in this process connects to a listener of its own, and the
// accepted socket's (local, remote) ends are looked up, which resolves to the client's socket; so
// the owner must be the effective uid and the holding process this one.
TEST(PeerCredentials, ALoopbackPeerIsThisUserAndProcess) {
    boost::asio::io_context io;
    for (const char* address : {"127.0.0.1", "::1"}) {
        SCOPED_TRACE(address);
        boost::system::error_code ec;
        tcp::acceptor acceptor(io);
        // Open and bind report through the error code, so a machine without that loopback skips
        // the family instead of throwing.
        acceptor.open(tcp::endpoint(make_address(address), 0).protocol(), ec);
        if (!ec) acceptor.bind({make_address(address), 0}, ec);
        if (ec) continue; // no IPv6 loopback here
        acceptor.listen();
        tcp::socket client(io);
        client.connect(acceptor.local_endpoint());
        tcp::socket accepted = acceptor.accept();
        const auto credentials = platform::tcpPeerCredentials(accepted.local_endpoint(), accepted.remote_endpoint());
        ASSERT_TRUE(credentials);
        EXPECT_EQ(credentials->uid, ::geteuid());
        EXPECT_EQ(platform::processHoldingSocket(credentials->inode), ::getpid());
        // The ends swapped name the accepted socket itself, which is ours too, but another socket.
        const auto own = platform::tcpPeerCredentials(accepted.remote_endpoint(), accepted.local_endpoint());
        ASSERT_TRUE(own);
        // A different inode shows that the lookup depends on the order of the two ends, not just
        // on the pair.
        EXPECT_NE(own->inode, credentials->inode);
        // No socket of this machine has that pair of ends.
        EXPECT_FALSE(platform::tcpPeerCredentials(accepted.local_endpoint(),
                                                  tcp::endpoint(accepted.remote_endpoint().address(), 1)));
    }
}

// Each row writes a defaults file, reads the allowed uids from it, and checks both the list and
// whether a line naming the setting's key was logged.
TEST(CableAllowedUsers, SettingRows) {
    struct Row {
        const char* name;
        const char* json; // nullptr: absent
        std::vector<std::uint32_t> expected;
        bool logged;
    };
    // Every malformed row (the all-ones uid, a negative, a string, a bare number) gives an empty
    // list and a log line; an absent key gives an empty list silently, and 1001.0 counts as 1001.
    const Row rows[] = {
        {"absent", nullptr, {}, false},
        {"two users", "[65534, 1001]", {65534, 1001}, false},
        {"a whole number written as a real", "[1001.0]", {1001}, false},
        {"no user", "[4294967295]", {}, true},
        {"negative", "[-2]", {}, true},
        {"a text", "[\"1001\"]", {}, true},
        {"not a list", "1001", {}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // mkstemp fills in the XXXXXX in place, so the template must be a writable array; it
        // creates and opens the file.
        char path[] = "/tmp/qv-uids-XXXXXX";
        const int fd = ::mkstemp(path);
        ASSERT_GE(fd, 0);
        // Without JSON the file holds an empty object, so the key is missing while the file still
        // parses.
        const std::string text = r.json ? std::string(R"({"quor-vellan-usb-allowed-uids":)") + r.json + "}" : "{}";
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        ::close(fd);
        // Captured per row, after the file is written, so each row's log check sees only its own
        // read.
        platform::LogCapture log;
        EXPECT_EQ(CableTransport::allowedPeerUidsFromDefaults(*platform::Defaults::atFile(path)), r.expected);
        EXPECT_EQ(log.contains("quor-vellan-usb-allowed-uids"), r.logged);
        ::unlink(path);
    }
}

class CablePeerTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock = std::make_shared<platform::VirtualClock>();
        loop = &platform::MainLoop::installForTesting(clock);
    }
    // Also called by hand between rows below, so it must leave the fixture ready for another
    // startCable: stopped, handlers dropped, link released.
    void TearDown() override {
        if (!cable) return;
        cable->stop();
        cable->onConnected = nullptr;
        cable->onText = nullptr;
        cable.reset();
    }
    // Port 0 takes an ephemeral port; waiting for a listening endpoint lets port() read front()
    // safely afterwards.
    void startCable(std::vector<std::uint32_t> allowed) {
        CableTransport::Options o;
        o.port = 0;
        o.bindAddresses = {"127.0.0.1"};
        o.allowedPeerUids = std::move(allowed);
        cable = CableTransport::create(o);
        cable->onConnected = [this] { ++connections; };
        cable->onText = [this](std::string t) { texts.push_back(std::move(t)); };
        cable->start();
        ASSERT_TRUE(loop->runUntil([&] { return !cable->listeningEndpoints().empty(); }, 5s));
    }
    std::uint16_t port() { return cable->listeningEndpoints().front().port(); }
    // The 15 s bounds the peer's run; the extra 0.1 s lets handlers the link posted to the main
    // loop run before counts are checked.
    void waitFor(qvtest::ForeignPeer& peer) {
        ASSERT_TRUE(loop->runUntil([&] { return peer.finished(); }, 15s));
        loop->runFor(platform::Seconds(0.1)); // whatever the link posted to main has arrived
    }

    std::shared_ptr<platform::VirtualClock> clock;
    platform::MainLoop* loop = nullptr;
    std::shared_ptr<CableTransport> cable;
    int connections = 0;
    std::vector<std::string> texts;
};

TEST_F(CablePeerTest, OnlyTheAppsUserAndAllowedUsersGetIn) {
    if (auto why = qvtest::foreignPeerUnavailable()) GTEST_SKIP() << *why;
    const std::uint32_t nobody = *qvtest::nobodyUid();
    struct Row {
        const char* name;
        // No uid means the peer runs as the app's own user.
        std::optional<std::uint32_t> peerUid;
        std::vector<std::uint32_t> allowed;
        bool accepted;
    };
    const Row rows[] = {
        {"the app's own user", std::nullopt, {}, true},
        {"another user", nobody, {}, false},
        {"another user named in the setting", nobody, {nobody}, true},
        {"another user, the setting naming someone else", nobody, {nobody - 1}, false},
    };
    const auto hello = testdesktop::frame(testdesktop::bytesOf(R"({"type":"transport.keepalive"})"));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Each row needs a fresh link built with its own allowed list.
        TearDown();
        connections = 0;
        texts.clear();
        startCable(r.allowed);
        // Started after the link listens, so only lines caused by this row's peer are seen.
        platform::LogCapture log;
        qvtest::ForeignPeer peer(port(), r.peerUid, hello, 1, 500);
        waitFor(peer);
        EXPECT_EQ(peer.exitCode(), 0);
        EXPECT_EQ(connections, r.accepted ? 1 : 0);
        EXPECT_EQ(texts.size(), r.accepted ? 1u : 0u);
        if (!r.accepted) {
            EXPECT_EQ(peer.received(), ""); // closed before a byte
            // A refusal must name both the peer's uid and its process id.
            EXPECT_TRUE(log.contains("uid=" + std::to_string(nobody) + " pid=" + std::to_string(peer.pid())))
                << (log.lines().empty() ? "" : log.lines().back());
        }
    }
}

TEST_F(CablePeerTest, ARefusedPeerIsLoggedOnceAndTheDesktopStillGetsIn) {
    if (auto why = qvtest::foreignPeerUnavailable()) GTEST_SKIP() << *why;
    startCable({});
    platform::LogCapture log;
    qvtest::ForeignPeer stranger(port(), qvtest::nobodyUid(), {}, 3, 500);
    waitFor(stranger);
    EXPECT_EQ(stranger.received(), "");
    // Counts lines carrying the refusal text; exactly one is expected, and no line may mention
    // keepalive.
    std::size_t refusals = 0;
    for (const auto& line : log.lines()) {
        EXPECT_EQ(line.find("keepalive"), std::string::npos);
        refusals += line.find("Tolvaren USB refused") != std::string::npos;
    }
    EXPECT_EQ(refusals, 1u);
    // The listener goes on: the desktop's own tunnel (this user) connects afterwards.
    testdesktop::CableDesktop desktop(port());
    // This desktop runs as the test's user, so it is let in; connections reaching exactly 1 also
    // shows the stranger was never counted as connected.
    desktop.write(testdesktop::frame(testdesktop::bytesOf(R"({"type":"transport.keepalive"})")));
    EXPECT_TRUE(loop->runUntil([&] { return connections == 1 && texts.size() == 1; }, 5s));
}

} // namespace
