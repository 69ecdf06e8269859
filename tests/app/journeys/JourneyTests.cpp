// Journeys through the program's own wiring: MainEnvironment::production (real dashboard, trackpad
// overlay, second screen, camera, watch bridge, mode operations and session client) in an
// offscreen window on a virtual clock, against test desktops over the WebSocket and the cable.
// Touches land where the controls are drawn, found by their accessibility identifiers. The process
// has XDG folders of its own and a memory secret store.
#include "Quorvellan/app/AppDelegate.hpp"
#include "Quorvellan/app/CameraOverlaySurface.hpp"
#include "Quorvellan/app/InputGatedClient.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/input/TrackpadOverlayView.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "Quorvellan/session/TrustedDesktopStore.hpp"
#include "tests/support/desktop/TestDesktop.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include "platform/device/Application.hpp"
#include "platform/device/MediaPermissions.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/security/SecretStore.hpp"
#include "platform/ui/AlertController.hpp"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

using namespace quorvellan;
using namespace platform;
using qvtest::TestDesktop;

// The folders are set before anything reads the standard preferences or the secret store.
class OwnFolders : public ::testing::Environment {
public:
    void SetUp() override {
        char pattern[] = "/tmp/qv-journeys-XXXXXX";
        root_ = mkdtemp(pattern);
        for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME"}) {
            const auto dir = root_ / name;
            std::filesystem::create_directories(dir);
            setenv(name, dir.c_str(), 1);
        }
        SecretStore::setSharedForTesting(std::make_shared<MemorySecretStore>());
    }
    void TearDown() override {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }

private:
    std::filesystem::path root_;
};
const auto* const kFolders = ::testing::AddGlobalTestEnvironment(new OwnFolders);

const char* kSnapshot =
    R"({"type":"state.snapshot","state":{"desktopPlatform":"windows","profiles":[],"activeProfileId":"p","music":{"isAvailable":false,"isPlaying":false}}})";

// What a desktop had received over each link when a journey began.
struct Mark {
    std::size_t webSocket = 0, cable = 0;
};

// The messages of that type a desktop received over both links since the mark, parsed, in arrival
// order per link.
std::vector<boost::json::object> received(const TestDesktop& desktop, std::string_view type, Mark from = {}) {
    std::vector<boost::json::object> out;
    auto take = [&](const std::vector<std::string>& texts, std::size_t first) {
        for (std::size_t i = first; i < texts.size(); ++i) {
            const auto& t = texts[i];
            boost::system::error_code ec;
            auto v = boost::json::parse(t, ec);
            if (ec || !v.is_object()) continue;
            const auto* found = v.as_object().if_contains("type");
            if (found && found->is_string() && found->as_string() == type) out.push_back(v.as_object());
        }
    };
    take(desktop.receivedTexts(), from.webSocket);
    take(desktop.cableReceivedTexts(), from.cable);
    return out;
}

class Journey : public ::testing::Test {
protected:
    void SetUp() override {
        MainLoop::installForTesting(clock);
        auto& defaults = Defaults::standard();
        defaults.remove(MainEnvironment::installSourceKey);
        defaults.setInteger(CompanionClient::kCablePortDefaultsKey, 0);
        defaults.setBool(TrackpadOverlayView::kGuideCompletedKey, true);
        defaults.setBool(MainViewController::installPairingMarkerKey, true);
        defaults.setString(DefaultsMediaPermissions::kCameraKey, "authorized");
        Application::shared().setState(ApplicationState::active);
        for (auto* d : {&desktop, &other}) {
            d->setAcceptedToken("tok-1");
            d->setSnapshotOnHello(kSnapshot);
            d->start();
        }
    }
    void TearDown() override {
        script.reset();
        if (host) host->window()->setRootViewController(nullptr);
        controller.reset();
        host.reset();
        loop().runPending();
        for (std::string_view account : {MainViewController::tokenKey, MainViewController::serverKey,
                                         MainViewController::activeDesktopIdKey})
            KeychainStore::shared().remove(account);
        TrustedDesktopStore::shared().removeAll();
        Defaults::standard().remove(DefaultsMediaPermissions::kCameraKey);
        AppDelegate::resetOrientationState();
    }
    MainLoop& loop() { return MainLoop::main(); }
    void advance(double s) { loop().advance(Seconds(s)); }
    bool until(const std::function<bool()>& pred, double s = 20) { return loop().runUntil(pred, Seconds(s)); }

    // The program's wiring, paired with `desktop`, shown on a phone in landscape, connected over the
    // WebSocket and (unless told otherwise) the cable.
    void launch(bool cable = true) {
        KeychainStore::shared().set("tok-1", MainViewController::tokenKey);
        KeychainStore::shared().set(desktop.baseUrl(), MainViewController::serverKey);
        KeychainStore::shared().set("desk-a", MainViewController::activeDesktopIdKey);
        host = std::make_unique<OffscreenHost>(
            OffscreenHostConfig{{844, 390}, 3.0, {}, UserInterfaceIdiom::phone, 60, Color::black()});
        controller = std::make_shared<MainViewController>(MainEnvironment::production(LaunchEnvironment{}));
        host->window()->setRootViewController(controller);
        host->window()->makeKeyAndVisible();
        host->renderFrame();
        ASSERT_TRUE(until([&] { return controller->connectionStatus() == "CONNECTED"; }));
        client = std::dynamic_pointer_cast<CompanionClient>(controller->inputGate()->inner());
        ASSERT_TRUE(client);
        if (cable) {
            ASSERT_TRUE(until([&] { return client->cableListeningPort() != 0; }));
            ASSERT_TRUE(desktop.cableConnect(client->cableListeningPort()));
            ASSERT_TRUE(until([&] { return client->isCableConnected(); }));
        }
        controller->snapPager(int(DashboardPage::deck));
        frame();
        loop().runUntil([] { return false; }, Seconds(0.2));
        mark = {desktop.receivedTexts().size(), desktop.cableReceivedTexts().size()};
    }
    std::vector<boost::json::object> sent(std::string_view type) const { return received(desktop, type, mark); }
    void frame() {
        advance(1.0 / 60);
        host->renderFrame();
    }
    // A tap at the centre of the drawn control with that identifier.
    void tap(std::string_view identifier) {
        auto* v = host->window()->findByAccessibilityIdentifier(identifier);
        ASSERT_NE(v, nullptr) << identifier;
        tap(*v, identifier);
    }
    void tap(View& v, std::string_view name) {
        const auto b = v.convertRectTo(v.bounds(), host->window().get());
        ASSERT_GT(b.size.width, 0) << name << " is not laid out";
        platform::testing::TouchScript(*host->window()).tap(1, {b.midX(), b.midY()});
        frame();
    }
    // A drag over the trackpad surface; the last `held` steps stay in the accumulators (no frame
    // passes after them).
    void drag(int steps, int held = 0) {
        auto* surface = controller->environment().surfaces.trackpad->view()->findByAccessibilityIdentifier(
            "input.trackpadSurface");
        ASSERT_NE(surface, nullptr);
        const auto r = surface->convertRectTo(surface->bounds(), host->window().get());
        Point p{r.minX() + 60, r.midY()};
        script = std::make_unique<platform::testing::TouchScript>(*host->window());
        script->down(1, p);
        advance(1.0 / 60);
        for (int i = 0; i < steps; ++i) {
            p = {p.x + 4, p.y};
            script->move(1, p);
            if (i < steps - held) advance(1.0 / 60);
        }
    }
    // The pointer motion in those "trackpad.event" messages, summed.
    static double movedX(const std::vector<boost::json::object>& events) {
        double x = 0;
        for (const auto& m : events)
            if (m.at("event").as_string() == "move") x += m.at("dx").to_number<double>();
        return x;
    }
    // The alert the controller presents, if any.
    std::shared_ptr<AlertController> alert() const {
        auto* presented = controller->presentedViewController();
        if (!dynamic_cast<AlertController*>(presented)) return nullptr;
        return std::static_pointer_cast<AlertController>(presented->shared_from_this());
    }

    std::shared_ptr<VirtualClock> clock = std::make_shared<VirtualClock>();
    TestDesktop desktop, other;
    std::unique_ptr<OffscreenHost> host;
    std::shared_ptr<MainViewController> controller;
    std::shared_ptr<CompanionClient> client;
    std::unique_ptr<platform::testing::TouchScript> script;
    Mark mark;
};

// Each launch button of the deck opens its mode, and the desktop hears the mode's messages: one
// "trackpad.mode" for the second screen (its own message, not a second one from the first frame).
TEST_F(Journey, EachDeckLaunchButtonOpensItsModeAndTheDesktopHearsIt) {
    struct Case {
        const char* button;
        const char* type;      // the message the desktop waits for
        std::size_t trackpadModes; // "trackpad.mode" active messages after a few frames
    };
    const Case cases[] = {
        {"deck.launch.trackpad", "trackpad.mode", 1},
        {"deck.launch.gamepad", "gamepad.mode", 0},
        {"deck.launch.second-screen", "display.control", 1},
        {"deck.launch.camera", "camera.status", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        if (controller) {
            TearDown();
            SetUp();
        }
        launch();
        tap(c.button);
        ASSERT_TRUE(until([&] { return !sent(c.type).empty(); })) << c.type;
        for (int i = 0; i < 10; ++i) frame();
        loop().runUntil([] { return false; }, Seconds(0.2));
        std::size_t active = 0;
        for (const auto& m : sent("trackpad.mode")) active += m.at("active").as_bool();
        EXPECT_EQ(active, c.trackpadModes);
        const auto first = sent(c.type).front();
        if (std::string_view(c.type) == "display.control") {
            EXPECT_EQ(first.at("action").as_string(), "start");
        }
        if (std::string_view(c.type) == "camera.status" || std::string_view(c.type) == "gamepad.mode") {
            EXPECT_TRUE(first.at("active").as_bool());
        }
        EXPECT_FALSE(alert()) << "no alert: the mode opened";
    }
}

TEST_F(Journey, ATrackpadDragReachesTheDesktop) {
    launch();
    tap("deck.launch.trackpad");
    advance(0.3);
    host->renderFrame();
    drag(30);
    script->up(1);
    frame();
    // Every frame's step arrives (the first may go to the touch slop).
    const double step = 4 * TrackpadSettings::speedFactor(1);
    EXPECT_TRUE(until([&] { return movedX(sent("trackpad.event")) >= 29 * step - 0.5; }))
        << movedX(sent("trackpad.event"));
    loop().runUntil([] { return false; }, Seconds(0.2));
    EXPECT_LE(movedX(sent("trackpad.event")), 30 * step + 0.5);
}

// Motion still in the accumulators when the computer changes goes to the desktop it was made for.
// Without a cable: one plugged into the old desktop stays there after the switch and would carry a
// flush made too late to the old desktop all the same. Neither desktop acknowledges the datagram
// lane, so the motion travels as messages on each desktop's WebSocket.
TEST_F(Journey, SwitchingComputersFlushesPendingMotionToTheOldDesktopOnly) {
    for (auto* d : {&desktop, &other}) d->setAcknowledgeDatagrams(false);
    launch(false);
    tap("deck.launch.trackpad");
    advance(0.3);
    host->renderFrame();
    drag(12, 3);
    // What the frames already flushed is in flight: let it all arrive first.
    double before = -1;
    for (int quiet = 0; quiet < 3;) {
        loop().runUntil([] { return false; }, Seconds(0.1));
        const double now = movedX(sent("trackpad.event"));
        quiet = now == before ? quiet + 1 : 0;
        before = now;
    }
    TrustedDesktopCredential credential{.id = "desk-b",
                                        .name = "Other",
                                        .url = other.baseUrl(),
                                        .token = "tok-1",
                                        .certificateSha256 = std::nullopt};
    const auto url = *Url::parse(other.baseUrl());
    const NearbyDesktop next{"desk-b", "Other", url, {url}};
    controller->switchTrackpad(next, credential);
    EXPECT_TRUE(until([&] { return movedX(sent("trackpad.event")) > before; }));
    EXPECT_EQ(client->serverUrl().string(), other.baseUrl());
    script->up(1);
    loop().runUntil([] { return false; }, Seconds(0.3));
    EXPECT_NEAR(movedX(sent("trackpad.event")) - before, 3 * 4 * TrackpadSettings::speedFactor(1), 0.5)
        << "the three pending steps went to the old desktop";
    // The new desktop hears only that the trackpad is active.
    ASSERT_TRUE(until([&] { return !received(other, "trackpad.mode").empty(); }));
    EXPECT_TRUE(received(other, "trackpad.mode").front().at("active").as_bool());
    for (const auto& text : other.receivedTexts()) {
        const std::string type(boost::json::parse(text).as_object().at("type").as_string());
        if (type.starts_with("trackpad.")) {
            EXPECT_EQ(type, "trackpad.mode") << "none of the motion to the new one";
        }
    }
}

// Back to the computer picker from each mode: nothing of the mode keeps running.
TEST_F(Journey, PickerReturnFromEachModeLeavesNothingRunning) {
    for (const char* button : {"deck.launch.trackpad", "deck.launch.gamepad", "deck.launch.second-screen",
                               "deck.launch.camera"}) {
        SCOPED_TRACE(button);
        if (controller) {
            TearDown();
            SetUp();
        }
        launch();
        tap(button);
        advance(0.3);
        host->renderFrame();
        ASSERT_TRUE(until([&] { return !sent("trackpad.mode").empty() ||
                                       !sent("gamepad.mode").empty() ||
                                       !sent("camera.status").empty(); }));
        auto& surfaces = controller->environment().surfaces;
        auto trackpad = std::dynamic_pointer_cast<TrackpadOverlayHost>(surfaces.trackpad)->overlay();
        controller->returnToComputerPicker("SELECT COMPUTER");
        frame();
        EXPECT_FALSE(controller->trackpadDisplayLink()) << "no display link";
        EXPECT_TRUE(trackpad->isHidden());
        EXPECT_FALSE(trackpad->gamepadView()->isControllerActive()) << "gamepad inactive";
        EXPECT_TRUE(surfaces.secondScreen->view()->isHidden());
        EXPECT_TRUE(surfaces.camera->view()->isHidden());
        EXPECT_TRUE(controller->pager()->isScrollEnabled());
    }
}

TEST_F(Journey, MinimisingWithTheCameraUpTurnsItOffAndTellsTheDesktop) {
    launch();
    tap("deck.launch.camera");
    ASSERT_TRUE(until([&] { return !sent("camera.status").empty(); }));
    ASSERT_FALSE(controller->environment().surfaces.camera->view()->isHidden());
    Application::shared().setState(ApplicationState::background);
    frame();
    EXPECT_TRUE(controller->environment().surfaces.camera->view()->isHidden()) << "camera off";
    ASSERT_TRUE(until([&] { return !sent("camera.status").back().at("active").as_bool(); }))
        << "the desktop is told";
}

// The camera screen allows every orientation while it is up and, closed with its own button, turns
// back to what was allowed before (the program's own orientation hooks).
TEST_F(Journey, TheCameraAllowsEveryOrientationWhileUpAndRestoresTheEarlierOnes) {
    launch();
    const auto before = controller->supportedInterfaceOrientations();
    ASSERT_EQ(before, InterfaceOrientationMask::landscape);
    tap("deck.launch.camera");
    ASSERT_TRUE(until([&] { return !sent("camera.status").empty(); }));
    EXPECT_EQ(controller->supportedInterfaceOrientations(), InterfaceOrientationMask::all);
    EXPECT_EQ(AppDelegate::supportedOrientations(), InterfaceOrientationMask::all);
    auto camera = std::dynamic_pointer_cast<CameraOverlaySurface>(controller->environment().surfaces.camera);
    ASSERT_TRUE(camera);
    tap(camera->overlay()->closeButton(), "the camera's close button");
    ASSERT_TRUE(until([&] { return !sent("camera.status").back().at("active").as_bool(); }));
    EXPECT_TRUE(camera->view()->isHidden());
    EXPECT_EQ(controller->supportedInterfaceOrientations(), before);
    EXPECT_EQ(AppDelegate::supportedOrientations(), before);
}

// The camera's consent is still being asked when the second screen opens: the start is cancelled
// (the desktop hears the camera is off) and the later answer opens nothing.
TEST_F(Journey, SecondScreenOpenedWithACameraStartPendingCancelsIt) {
    launch();
    Defaults::standard().remove(DefaultsMediaPermissions::kCameraKey);
    tap("deck.launch.camera");
    auto prompt = alert();
    ASSERT_TRUE(prompt) << "consent is asked";
    controller->dismiss(false);
    frame();
    tap("deck.launch.second-screen");
    ASSERT_TRUE(until([&] { return !sent("display.control").empty(); }));
    ASSERT_TRUE(until([&] { return !sent("camera.status").empty(); }));
    EXPECT_FALSE(sent("camera.status").front().at("active").as_bool());
    for (const auto& action : prompt->actions())
        if (action->title() == "Allow") action->trigger();
    frame();
    EXPECT_TRUE(controller->environment().surfaces.camera->view()->isHidden()) << "the late answer opens nothing";
    EXPECT_FALSE(controller->environment().surfaces.secondScreen->view()->isHidden());
}

// A store installation started as the program starts: one automatic check, 1.5 s after launch.
TEST(JourneyLaunch, AStoreInstallChecksForUpdatesOnceAtOneAndAHalfSeconds) {
    auto clock = std::make_shared<VirtualClock>();
    MainLoop::installForTesting(clock);
    Defaults::standard().setString(MainEnvironment::installSourceKey, "store");
    std::vector<double> checks;
    Application::shared().setState(ApplicationState::inactive);
    AppDelegate::Services services;
    services.makeMainController = [&]() -> std::shared_ptr<ViewController> {
        auto env = MainEnvironment::production(LaunchEnvironment{});
        env.checkForAppStoreUpdate = [&](bool) { checks.push_back(clock->uptime()); };
        return std::make_shared<MainViewController>(std::move(env));
    };
    services.placeWindow = [](const std::shared_ptr<quorvellan::TactileWindow>& w) { w->setFrame({0, 0, 844, 390}); };
    const double start = clock->uptime();
    {
        AppDelegate app(std::move(services));
        app.didFinishLaunching();
        Application::shared().setState(ApplicationState::active);
        MainLoop::main().advance(Seconds(4));
        ASSERT_EQ(checks.size(), 1u);
        EXPECT_NEAR(checks[0] - start, 1.5, 1e-6);
        // A later activation checks again (the checker's daily limit decides what it does).
        Application::shared().setState(ApplicationState::inactive);
        Application::shared().setState(ApplicationState::active);
        EXPECT_EQ(checks.size(), 2u);
        app.window()->setRootViewController(nullptr);
        MainLoop::main().runPending();
    }
    Defaults::standard().remove(MainEnvironment::installSourceKey);
}

} // namespace
