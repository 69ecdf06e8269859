// Pairing through the session client, then opening the session with the token it got.
#include "Quorvellan/session/CompanionClient.hpp"

#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/session/PairingDesktop.hpp"
#include "tests/support/session/PairingFrontDoor.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

namespace {

struct PairingEndToEnd : qvtest::ClientFixture {};

} // namespace

TEST_F(PairingEndToEnd, PairedTokenOpensTheSession) {
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken("tok-e2e");
    desktop.setSnapshotOnHello(std::string(qvtest::kSnapshot));
    desktop.start();
    qvtest::PairingFrontDoor front(desktop.port(), qvtest::pairingSessionJson({{"pin", "482913"}}),
                                   R"({"token":"tok-e2e"})");

    // Not paired yet: no token, an address that is not the desktop's.
    client = makeClient(qvtest::loopbackUrl("http", qvtest::refusedPort()).string(), std::nullopt);
    auto typed = quorvellan::CompanionClient::normalizedServerUrl("  " + front.baseUrl() + "/ignored?x=1 ");
    ASSERT_TRUE(typed.has_value());

    std::optional<quorvellan::PairingResult> result;
    client->pairEffortlessly(std::vector<platform::Url>{*typed}, "", "attempt-1",
                             [&](quorvellan::PairingResult r) { result = std::move(r); });
    ASSERT_TRUE(until([&] { return result.has_value(); }, 15.0));
    ASSERT_TRUE(result->has_value()) << quorvellan::describePairingError(result->error());
    const quorvellan::PairedDesktopAccess& access = **result;
    EXPECT_EQ(access.token, "tok-e2e");
    EXPECT_EQ(access.desktopName, "Studio");
    EXPECT_EQ(access.endpoint, *typed);
    ASSERT_EQ(front.confirmBodies().size(), 1u);
    EXPECT_EQ(boost::json::parse(front.confirmBodies()[0]).at("name").as_string(), "Test Phone");

    // The owner switches the client to the paired desktop; the probe and the session accept the token.
    client->update(access.endpoint, access.token, access.certificateSha256);
    std::optional<bool> probed;
    client->probeAccess(access.endpoint, access.certificateSha256, [&](bool ok) { probed = ok; });
    ASSERT_TRUE(until([&] { return probed.has_value(); }));
    EXPECT_TRUE(*probed);

    client->connect();
    ASSERT_TRUE(untilStatus("CONNECTED"));
    ASSERT_TRUE(desktop.waitFor([&] { return !desktop.receivedTexts().empty(); }, std::chrono::seconds(5)));
    auto hello = qvtest::parsed(desktop.receivedTexts().front());
    EXPECT_EQ(hello.at("type").as_string(), "client.hello");
    EXPECT_EQ(hello.at("token").as_string(), "tok-e2e");
    ASSERT_TRUE(until([&] { return client->state().has_value(); }));
}
