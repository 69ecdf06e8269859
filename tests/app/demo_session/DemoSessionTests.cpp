// Demo mode holds the real session client closed: with a stored pairing and a test desktop on
// loopback, nothing reaches the desktop while the demo runs (becoming active, a usable network path;
// the cable port is closed) and nothing after it ends until something asks to connect.
#include "tests/app/controller/ControllerFixture.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include "Quorvellan/session/CompanionClient.hpp"

#include "platform/foundation/NotificationCenter.hpp"
#include "platform/net/PathMonitor.hpp"

using namespace qvtest;

namespace {

class DemoSessionTest : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        desktop.setAcceptedToken("tok-1");
        desktop.start();
    }
    quorvellan::MainEnvironment environment() override {
        auto env = ControllerFixture::environment();
        env.launch = launch;
        env.makeSessionClient = [this](const platform::Url& url, std::optional<std::string> token) {
            real = quorvellan::CompanionClient::create(url, std::move(token), std::nullopt,
                                                       testClientOptions(defaults, &pathMonitor));
            return std::static_pointer_cast<quorvellan::SessionClient>(real);
        };
        return env;
    }
    void startWithRealClient() {
        storeToken("tok-1", desktop.baseUrl());
        start({.size = {390, 844}});
    }
    bool until(const std::function<bool()>& pred, double seconds = 5) {
        return loop().runUntil(pred, platform::Seconds(seconds));
    }
    struct Seen {
        std::size_t http, texts, sockets;
        friend bool operator==(const Seen&, const Seen&) = default;
    };
    Seen seen() const { return {desktop.httpRequests().size(), desktop.receivedTexts().size(), desktop.webSocketSessionCount()}; }

    TestDesktop desktop;
    platform::LaunchEnvironment launch;
    std::shared_ptr<quorvellan::CompanionClient> real;
    platform::FakePathMonitor* pathMonitor = nullptr;
};

TEST_F(DemoSessionTest, NothingReachesTheDesktopInDemoNorAfterUntilConnect) {
    startWithRealClient();
    ASSERT_TRUE(until([&] { return desktop.openWebSocketCount() == 1; }));
    ASSERT_TRUE(until([&] { return real->cableListeningPort() != 0; }));
    const auto cablePort = real->cableListeningPort();

    controller->enterDemoMode();
    ASSERT_TRUE(until([&] { return desktop.openWebSocketCount() == 0; }));
    const Seen before = seen();

    auto settle = [&] {
        loop().runFor(platform::Seconds(0.3));
        advance(30.0);
        loop().runFor(platform::Seconds(0.5));
    };
    controller->client()->sendMediaControl("play_pause");
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
    settle();
    EXPECT_EQ(seen(), before) << "becoming active";
    pathMonitor->report(platform::PathStatus::satisfied);
    settle();
    EXPECT_EQ(seen(), before) << "a usable path";
    // No port is open: the cable listener is closed for the demo, even after the screen appears.
    controller->viewDidAppear(false);
    EXPECT_EQ(real->cableListeningPort(), 0);
    EXPECT_FALSE(desktop.cableConnect(cablePort));
    loop().runFor(platform::Seconds(0.5));
    advance(30.0);
    loop().runFor(platform::Seconds(0.3));
    EXPECT_EQ(seen(), before);
    EXPECT_TRUE(desktop.cableReceivedTexts().empty());

    controller->exitDemoMode();
    loop().runFor(platform::Seconds(0.3));
    advance(30.0);
    loop().runFor(platform::Seconds(0.3));
    EXPECT_EQ(seen(), before);
    // As at launch, the cable listens again.
    EXPECT_TRUE(until([&] { return real->cableListeningPort() != 0; }));

    controller->client()->connect();
    EXPECT_TRUE(until([&] { return desktop.openWebSocketCount() == 1; }));
}

// A preview with a stored pairing asks the desktop nothing, even after becoming active.
TEST_F(DemoSessionTest, PreviewWithAStoredPairingAsksNothing) {
    launch = platform::LaunchEnvironment({"--preview", "--preview-page=deck"}, {});
    startWithRealClient();
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
    pathMonitor->report(platform::PathStatus::satisfied);
    controller->viewDidAppear(false);
    loop().runFor(platform::Seconds(0.3));
    advance(30.0);
    loop().runFor(platform::Seconds(0.5));
    EXPECT_EQ(seen(), (Seen{0, 0, 0}));
    // The cable listener never opened.
    EXPECT_EQ(real->cableListeningPort(), 0);
    EXPECT_EQ(controller->pageDotsView()->currentPage(), 3);
}

} // namespace
