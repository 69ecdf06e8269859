// The token goes over the cable only to a peer of the app's own user or of a user the setting names;
// what any other local process sends changes nothing.
#include "tests/links/cable/CableTestDesktop.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/links/ForeignPeer.hpp"

#include "Quorvellan/links/CableTransport.hpp"

using namespace qvtest;

namespace {

struct CablePeerSession : ClientFixture {};

TEST_F(CablePeerSession, TokenAndPairingOnlyForAllowedUsers) {
    if (auto why = foreignPeerUnavailable()) GTEST_SKIP() << *why;
    const std::uint32_t nobody = *nobodyUid();
    struct Row {
        const char* name;
        std::optional<std::uint32_t> peerUid;
        bool allowNobody;
        bool trusted; // gets the hello with the token, and its "usb.paired" is taken
    };
    const Row rows[] = {
        {"the app's own user", std::nullopt, false, true},
        {"another user", nobody, false, false},
        {"another user named in the setting", nobody, true, true},
    };
    const auto paired = testdesktop::frame(testdesktop::bytesOf(
        R"({"type":"usb.paired","token":"tok-rogue","desktopId":"rogue","desktopName":"Rogue"})"));
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        client.reset();
        delegate->events.clear();
        if (r.allowNobody) defaults->setIntegerArray(quorvellan::CableTransport::allowedUidsDefaultsKey, {nobody});
        else defaults->remove(quorvellan::CableTransport::allowedUidsDefaultsKey);
        client = makeClient("http://127.0.0.1:9", "tok-secret");
        // Held open a while after the hello, so that its "usb.paired" is not dropped with a closed
        // connection before the client reads it.
        ForeignPeer peer(cablePort(), r.peerUid, paired, 1, 3000, 500);
        ASSERT_TRUE(until([&] { return peer.finished(); }, 15));
        EXPECT_EQ(peer.exitCode(), 0);
        if (r.trusted) {
            EXPECT_NE(peer.received().find("client.hello"), std::string::npos);
            EXPECT_NE(peer.received().find("tok-secret"), std::string::npos);
            EXPECT_TRUE(until([&] { return delegate->count("pairUsb:tok-rogue,rogue,Rogue") == 1; }));
            EXPECT_EQ(client->token(), "tok-rogue");
        } else {
            EXPECT_EQ(peer.received(), ""); // not a byte: the token never left
            loop.runFor(platform::Seconds(0.3));
            EXPECT_TRUE(delegate->events.empty()) << delegate->events.front();
            EXPECT_EQ(client->token(), "tok-secret");
            EXPECT_FALSE(client->isCableConnected());
        }
    }
}

} // namespace
