// From a finger on the real input overlay to the desktop's fast-input lane: touches through the
// window, the controller's per-frame flush, the real session client connected to the test desktop,
// "transport.ready" configuring the authenticated lane, and the desktop opening the datagrams.
#include "tests/app/controller/ControllerFixture.hpp"
#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"
#include "tests/support/desktop/UdpTestDesktop.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include "Quorvellan/links/TrackpadUdpClient.hpp"
#include "Quorvellan/session/CompanionClient.hpp"

namespace qvtest {
namespace {

using platform::Point;

// The same three base64 strings are decoded into the test lane's session in SetUp and sent as text
// in the "transport.ready" message, so the client and the lane hold matching session values.
const char* kSessionId = "EBESExQVFhcYGRobHB0eHw==";
const char* kKey = "AwoRGB8mLTQ7QklQV15lbHN6gYiPlp2kq7K5wMfO1dw=";
const char* kPrefix = "obLD1A==";

class EndToEnd : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        desktop.setAcceptedToken("tok-1");
        desktop.setSnapshotOnHello(
            R"({"type":"state.snapshot","state":{"profiles":[],"activeProfileId":"p","music":{"isAvailable":false,"isPlaying":false}}})");
        desktop.start();
        // The lane is created anew on every SetUp, so the second pass of the test starts with an
        // empty list of opened datagrams.
        lane = std::make_unique<testdesktop::UdpDesktop>();
        lane->session = testdesktop::Session{*platform::crypto::base64Decode(kSessionId),
                                             *platform::crypto::base64Decode(kKey),
                                             *platform::crypto::base64Decode(kPrefix)};
    }
    void TearDown() override {
        // The real client is dropped first, before the base fixture tears down the state it was
        // built with.
        real.reset();
        ControllerFixture::TearDown();
    }
    // Generous: it returns as soon as the condition holds, and sanitizer builds under load are slow.
    bool until(const std::function<bool()>& pred, double s = 20) { return loop().runUntil(pred, platform::Seconds(s)); }

    // Builds its own controller instead of the fixture's start(): the trackpad surface must be the
    // real overlay, the modes surface is left null, and the session client is the real
    // CompanionClient, kept in `real` so the test can reach its trackpad UDP side.
    void startConnected(int speedIndex) {
        storeToken("tok-1", desktop.baseUrl());
        // Both settings are written before the overlay is created from these defaults, so the
        // overlay starts with the chosen speed index.
        defaults->setBool(quorvellan::TrackpadOverlayView::kGuideCompletedKey, true);
        defaults->setInteger(quorvellan::TrackpadSettings::kSpeedIndexKey, speedIndex);
        overlay = platform::View::make<quorvellan::TrackpadOverlayView>(defaults);
        auto env = environment();
        env.surfaces.trackpad = std::make_shared<quorvellan::TrackpadOverlayHost>(overlay);
        env.surfaces.modes = nullptr;
        env.makeSessionClient = [this](const platform::Url& url, std::optional<std::string> token) {
            real = quorvellan::CompanionClient::create(url, std::move(token), std::nullopt,
                                                       testClientOptions(defaults));
            return std::static_pointer_cast<quorvellan::SessionClient>(real);
        };
        platform::OffscreenHostConfig config;
        config.size = {844, 390};
        host = std::make_unique<platform::OffscreenHost>(config);
        controller = std::make_shared<quorvellan::MainViewController>(std::move(env));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
        // Waits for the controller itself to report the connection before the desktop pushes
        // "transport.ready", so the message reaches a connected client.
        ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }));
        // The port is the lane's own, so the client's datagrams go to the in-process UDP desktop
        // that opens them.
        desktop.sendText(std::string(R"({"type":"transport.ready","fastLane":{"sessionId":")") + kSessionId +
                         R"(","key":")" + kKey + R"(","noncePrefix":")" + kPrefix + R"(","port":)" +
                         std::to_string(lane->port()) + "}}");
        // Opening trackpad mode only after the UDP side reports secure makes every move take the
        // authenticated lane configured by the ready message.
        ASSERT_TRUE(until([&] { return real->trackpadUdp().isSecure(); }));
        controller->activateInputMode(quorvellan::TrackpadInputMode::trackpad);
        // 0.3 s lets the mode's opening finish, and the rendered frame gives the overlay's surface
        // the frame the touch script aims at.
        advance(0.3);
        host->renderFrame();
    }

    // The move datagrams the desktop opened: their dx and dy summed.
    Point movedSum() const {
        // Only move datagrams count; each holds dx as a float32 in its first four bytes and dy in
        // the next four.
        Point sum;
        for (const auto& o : lane->opened)
            if (o.kind == std::uint8_t(quorvellan::TrackpadEventKind::move))
                sum = {sum.x + testdesktop::readF32(o.plain.data()), sum.y + testdesktop::readF32(o.plain.data() + 4)};
        return sum;
    }

    TestDesktop desktop;
    std::unique_ptr<testdesktop::UdpDesktop> lane;
    std::shared_ptr<quorvellan::CompanionClient> real;
    std::shared_ptr<quorvellan::TrackpadOverlayView> overlay;
};

TEST_F(EndToEnd, AFingerOnTheOverlayReachesTheDesktopsLane) {
    // Two passes with two speeds; for the second, TearDown then SetUp rebuild the desktop, lane
    // and fixture, so each pass sums its own datagrams.
    for (int speedIndex : {1, 2}) {
        SCOPED_TRACE(speedIndex);
        if (speedIndex == 2) {
            TearDown();
            SetUp();
        }
        startConnected(speedIndex);
        const auto surface = overlay->surfaceView()->frame();
        // Starting 80 pt inside the surface's left edge at mid-height leaves room for the 120 pt
        // move to the right.
        Point p{surface.minX() + 80, surface.midY()};
        platform::testing::TouchScript script(*host->window());
        script.down(1, p);
        advance(1.0 / 60);
        // 40 frames of a 3 pt step right and a 1 pt step up, 60 Hz.
        for (int i = 0; i < 40; ++i) {
            p = {p.x + 3, p.y - 1};
            script.move(1, p);
            advance(1.0 / 60);
        }
        script.up(1);
        advance(1.0 / 60);
        // Expected totals: 40 steps × 3 pt = 120 pt right and 40 × 1 pt = 40 pt up (negative y),
        // each times the speed factor of the pass.
        const double factor = quorvellan::TrackpadSettings::speedFactor(speedIndex);
        // Datagrams arrive asynchronously, so the sum is polled; 0.05 absorbs float32 rounding
        // over many small deltas.
        ASSERT_TRUE(until([&] { return std::abs(movedSum().x - 120 * factor) < 0.05; }))
            << "sum " << movedSum().x << " of " << lane->opened.size() << " datagrams";
        EXPECT_NEAR(movedSum().y, -40 * factor, 0.05);
        // 40 frames of movement must give more than 20 datagrams: the flush sends per frame,
        // neither per touch sample nor once at the end.
        EXPECT_GT(lane->opened.size(), 20u) << "one move per frame, not one per touch sample or one in all";
    }
}

} // namespace
} // namespace qvtest
