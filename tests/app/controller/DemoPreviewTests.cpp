// Demo mode, the preview switches, the preferences page, the prompts and the update flow on fakes
// and the virtual clock.
#include "ControllerFixture.hpp"

#include "platform/device/UrlOpener.hpp"
#include "platform/foundation/AppInfo.hpp"
#include "platform/foundation/Log.hpp"
#include "platform/ui/AlertController.hpp"

#include <cmath>

using namespace qvtest;
using quorvellan::MainViewController;

namespace {

// Adds a launch environment, app info, URL opener and optional update checker, all read when
// environment() runs. A test sets them before start() or before building a controller directly.
class DemoPreviewTests : public ControllerFixture {
protected:
    void SetUp() override {
        ControllerFixture::SetUp();
        // The logo and the other named images come from the source tree's resource folder.
        if (const char* src = std::getenv("QV_SOURCE_DIR")) platform::Image::setResourceDirectory(std::string(src) + "/resources");
    }
    quorvellan::MainEnvironment environment() override {
        auto env = ControllerFixture::environment();
        env.launch = launch;
        env.appInfo = info;
        env.urlOpener = opener;
        // Clearing the recorder leaves update checks to updateChecker, so UpdateFlow can drive the
        // real flow over its own transport.
        env.checkForAppStoreUpdate = nullptr;
        env.updateChecker = checker;
        // Store install is off by default here, so no automatic check runs unless a test sets
        // storeInstall.
        env.shouldAutomaticallyCheckForAppStoreUpdate = [this] { return storeInstall; };
        return env;
    }
    platform::AlertController* alert() {
        // Only an alert counts; any other presented controller, or none, gives nullptr.
        return dynamic_cast<platform::AlertController*>(controller->presentedViewController());
    }
    std::vector<std::string> actionTitles() {
        std::vector<std::string> out;
        if (auto* a = alert())
            for (auto& action : a->actions()) out.push_back(action->title());
        return out;
    }
    // Triggers the first action with that title and advances a second, so work the action
    // schedules on the loop, such as a follow-up alert, has run. No match fails the test.
    void tap(const std::string& title) {
        auto* a = alert();
        ASSERT_NE(a, nullptr);
        for (auto& action : a->actions())
            if (action->title() == title) {
                action->trigger();
                advance(1.0);
                return;
            }
        FAIL() << "no action " << title;
    }
    // Reads through currentState, so it needs a state from demo or preview.
    const quorvellan::MusicState& music() { return controller->currentState()->music; }

    platform::LaunchEnvironment launch;
    std::shared_ptr<platform::AppInfo> info =
        platform::AppInfo::fromInfoText("", R"({"CFBundleShortVersionString":"1.4","CFBundleVersion":"77"})");
    std::shared_ptr<platform::RecordingUrlOpener> opener = std::make_shared<platform::RecordingUrlOpener>();
    std::shared_ptr<quorvellan::AppStoreUpdateChecker> checker;
    bool storeInstall = false;
};

TEST_F(DemoPreviewTests, DemoEntryAndTicks) {
    start();
    controller->enterDemoMode();
    EXPECT_EQ(controller->connectionStatus(), "DEMO");
    EXPECT_TRUE(client->held);
    EXPECT_FALSE(controller->inputGate()->isOpen());
    EXPECT_FALSE(controller->pager()->isHidden());
    // Demo opens at 78 s of a 244 s track at 62 percent volume.
    EXPECT_EQ(music().positionMs, 78000);
    EXPECT_EQ(music().durationMs, 244000);
    EXPECT_EQ(music().volumePercent, 62);
    EXPECT_EQ(music().title, "Glasswater Hours");
    ASSERT_TRUE(controller->demoTimer());
    EXPECT_EQ(controller->demoTimer()->mode(), platform::RunLoopMode::Default);

    // One tick a second moves the position by 1000 ms.
    advance(1.0);
    EXPECT_EQ(music().positionMs, 79000);
    EXPECT_EQ(music().source, "Demo Player");
    const auto& sys = *controller->currentState()->system;
    // The system figures are derived from the tick count; after one tick the network rates use t =
    // 1/7 in the sine and cosine below.
    EXPECT_NEAR(sys.cpuPercent, 31.85, 0.01);
    EXPECT_NEAR(sys.memoryPercent, 54.14, 0.01);
    EXPECT_NEAR(*sys.cpuTemperatureCelsius, 52.29, 0.01);
    EXPECT_NEAR(*sys.gpuTemperatureCelsius, 49.99, 0.01);
    const double t = 1 / 7.0;
    EXPECT_EQ(sys.networkRxBytesPerSec, std::uint64_t(300000 + 180000 * (1 + std::sin(1.7 * t))));
    EXPECT_EQ(sys.networkTxBytesPerSec, std::uint64_t(50000 + 42000 * (1 + std::cos(t))));

    // Wrap, and a paused track keeps its place.
    controller->updateDemoMusic(std::nullopt, 243500, std::nullopt);
    // Worked wrap: 243500 plus 1000 passes the 244000 duration, and the position becomes 244500 -
    // 244000 = 500.
    advance(1.0);
    EXPECT_EQ(music().positionMs, 500);
    // false pauses the track, so three ticks leave it at 500.
    controller->updateDemoMusic(false, std::nullopt, std::nullopt);
    advance(3.0);
    EXPECT_EQ(music().positionMs, 500);

    // The tick waits while a scroll view is dragged (default mode).
    const int ticks = controller->demoTick();
    // While tracking, the Default-mode demo timer does not fire, so three seconds add no tick.
    // After tracking ends it resumes.
    loop().setTracking(true);
    advance(3.0);
    EXPECT_EQ(controller->demoTick(), ticks);
    loop().setTracking(false);
    advance(1.0);
    EXPECT_GT(controller->demoTick(), ticks);
}

TEST_F(DemoPreviewTests, DemoTransportRows) {
    start();
    controller->enterDemoMode();
    // Three steps around three tracks end where they began, back on the first title at position 0.
    for (int i = 0; i < 3; ++i) {
        controller->setDemoTrackIndex((controller->demoTrackIndex() + 1) % 3);
        controller->updateDemoMusic(std::nullopt, 0, std::nullopt);
    }
    EXPECT_EQ(music().title, "Glasswater Hours");
    EXPECT_EQ(music().positionMs, 0);
    struct Row { std::int64_t before; std::int64_t arg; std::int64_t after; };
    // Volume is clamped to 0..100: 98 + 5 gives 100 and 3 - 5 gives 0.
    for (Row r : {Row{98, 98 + 5, 100}, Row{3, 3 - 5, 0}}) {
        controller->updateDemoMusic(std::nullopt, std::nullopt, r.before);
        controller->updateDemoMusic(std::nullopt, std::nullopt, r.arg);
        EXPECT_EQ(music().volumePercent, r.after);
    }
    // Mute at 0 restores 62 (the transport passes 62 when the volume is 0).
    controller->updateDemoMusic(std::nullopt, std::nullopt, music().volumePercent == 0 ? 62 : 0);
    EXPECT_EQ(music().volumePercent, 62);
}

TEST_F(DemoPreviewTests, DemoExitWithAndWithoutToken) {
    // Runs without and then with a saved token; each round builds its own window and controller
    // and drops them at the end.
    for (bool token : {false, true}) {
        SCOPED_TRACE(token);
        if (token) storeToken();
        start();
        bool called = false;
        controller->onExitDemoMode = [&] { called = true; };
        controller->enterDemoMode();
        log->clear();
        // Exit calls the hook, clears the state, releases the hold, reopens the gate and reports
        // OFFLINE without any connect call. The pager stays visible only when a token is saved.
        controller->exitDemoMode();
        EXPECT_TRUE(called);
        EXPECT_EQ(controller->connectionStatus(), "OFFLINE");
        EXPECT_FALSE(controller->currentState());
        EXPECT_FALSE(client->held);
        EXPECT_TRUE(controller->inputGate()->isOpen());
        EXPECT_EQ(controller->pager()->isHidden(), !token);
        EXPECT_EQ(count("client.connect"), 0u);
        // The demo timer is gone, so five seconds leave the tick count at 0.
        advance(5.0);
        EXPECT_EQ(controller->demoTick(), 0);
        host.reset();
        controller.reset();
    }
}

// Every input entry reaches the gate and stops there: nothing is sent in demo mode.
TEST_F(DemoPreviewTests, NoInputLeavesInDemo) {
    storeToken();
    start();
    controller->enterDemoMode();
    log->clear();
    // Calls the client directly, so each input is stopped at the client itself and not only in the
    // views.
    auto& c = *controller->client();
    const std::vector<std::pair<const char*, std::function<void()>>> inputs = {
        {"media control", [&] { c.sendMediaControl("play_pause"); }},
        {"deck tap", [&] { c.invokeButton("preview-copy"); }},
        {"deck page", [&] { c.selectDeckPage("preview-system"); }},
        {"trackpad move", [&] { c.trackpadMove(1, 1, 0.016); }},
        {"trackpad scroll", [&] { c.trackpadScroll(1, 1, 0.016, true); }},
        {"trackpad click", [&] { c.trackpadClick("left"); }},
        {"trackpad mode", [&] { c.trackpadMode(true); }},
        {"key", [&] { c.keyboardKeyEvent("a", true, false); }},
        {"text", [&] { c.keyboardText("x"); }},
        {"gamepad", [&] { c.gamepadState({"a"}, 0, 0, 0, 0, 0, 0); }},
        {"pencil touch", [&] { c.sendTouchInput("down", {}, std::nullopt, std::nullopt, std::nullopt, 1); }},
        {"display", [&] { c.sendDisplayControl("start", std::nullopt); }},
        {"clipboard", [&] { c.syncClipboard("secret"); }},
        {"camera", [&] { c.sendCameraStatus(true, "back", std::nullopt); }},
        {"raw", [&] { c.send({{"type", "x"}}); }},
    };
    for (auto& [name, input] : inputs) {
        input();
        // log->back() is read only when the expectation fails, and the log is not empty then, so
        // it names the entry that got through.
        EXPECT_TRUE(log->empty()) << name << ": " << log->back();
    }
    // Becoming active does not reconnect either.
    platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
    EXPECT_EQ(count("client.ensureConnected(true)"), 0u);
}

// Each case pairs launch arguments with environment entries. QUOR_VELLAN_PREVIEW accepts 1 or yes
// and treats 0 as off. Dense and long-text switches need preview on. An empty
// QUOR_VELLAN_PREVIEW_PAGE gives the page "" even when --preview-page names deck.
TEST_F(DemoPreviewTests, PreviewSwitchTable) {
    struct Case {
        std::vector<std::string> args, env;
        bool preview, pairing;
        std::optional<std::string> page;
        bool dense, longText;
    };
    const std::vector<Case> cases = {
        {{}, {"QUOR_VELLAN_PREVIEW=0"}, false, false, std::nullopt, false, false},
        {{}, {"QUOR_VELLAN_PREVIEW=1"}, true, false, std::nullopt, false, false},
        {{"--preview"}, {"QUOR_VELLAN_PREVIEW=yes"}, true, false, std::nullopt, false, false},
        {{"--pairing-preview"}, {}, true, true, std::nullopt, false, false},
        {{"--preview", "--preview-page=deck"}, {}, true, false, "deck", false, false},
        {{"--preview-page=deck"}, {"QUOR_VELLAN_PREVIEW_PAGE="}, false, false, "", false, false},
        {{}, {"QUOR_VELLAN_PREVIEW_DECK_DENSE=1"}, false, false, std::nullopt, false, false},
        {{"--preview"}, {"QUOR_VELLAN_PREVIEW_DECK_DENSE=1", "QUOR_VELLAN_PREVIEW_LONG_TEXT=1"}, true, false,
         std::nullopt, true, true},
    };
    for (const auto& c : cases) {
        launch = platform::LaunchEnvironment(c.args, c.env);
        // Built without a window: the preview switches are read from the launch at construction.
        auto vc = std::make_shared<MainViewController>(environment());
        EXPECT_EQ(vc->isPreviewMode(), c.preview);
        EXPECT_EQ(vc->isPairingPreviewMode(), c.pairing);
        EXPECT_EQ(vc->previewPage(), c.page);
        EXPECT_EQ(vc->isDenseDeckPreview(), c.dense);
        EXPECT_EQ(vc->isLongTextPreview(), c.longText);
        const auto state = vc->makeDeckPreviewState();
        const auto& nav = state.profiles.at(0).pages.at(0);
        // A dense deck page has 40 buttons in 8 columns; a plain one has 12 in 4.
        EXPECT_EQ(nav.buttons.size(), c.dense ? 40u : 12u);
        EXPECT_EQ(nav.columns, c.dense ? 8 : 4);
    }
}

TEST_F(DemoPreviewTests, PreviewOpensNoSessionAndJumpsOnce) {
    struct Case { std::string page; int expected; };
    // Page to index: "" stays on 0, music 1, system 2, deck 3, preferences 4.
    for (const Case& c : std::vector<Case>{{"", 0}, {"music", 1}, {"system", 2}, {"deck", 3}, {"preferences", 4}}) {
        SCOPED_TRACE(c.page);
        // A saved pairing each round shows that preview connects nothing even when it could.
        storeToken();
        launch = platform::LaunchEnvironment({"--preview", "--preview-page=" + c.page}, {});
        log->clear();
        start();
        EXPECT_EQ(count("client.connect"), 0u);
        EXPECT_TRUE(client->held);
        // Preview fills the state with a sample profile named "Power User".
        ASSERT_TRUE(controller->currentState());
        EXPECT_EQ(controller->currentState()->profiles.at(0).name, "Power User");
        EXPECT_EQ(controller->pageDotsView()->currentPage(), c.expected);
        if (!c.page.empty()) {
            host->renderFrame();
            ASSERT_TRUE(host->writePng(artifactPath("preview-" + c.page + "-phone.png")));
        }
        // The user moves the pager; later passes leave it there.
        controller->snapPager(0);
        host->renderFrame();
        EXPECT_EQ(controller->pageDotsView()->currentPage(), 0);
        // Becoming active neither reconnects nor jumps the pager back to the preview page.
        platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
        EXPECT_EQ(count("client.ensureConnected(true)"), 0u);
        host.reset();
        controller.reset();
    }
}

// The preferences page in demo mode on a tablet, and the pixels that say so: the panel and the dot.
TEST_F(DemoPreviewTests, PreferencesPictureOnTablet) {
    launch = platform::LaunchEnvironment({"--preview-page=preferences"}, {"QUOR_VELLAN_PREVIEW=1"});
    // A 1024 x 768 tablet window with no insets.
    start({{1024, 768}, {}, platform::UserInterfaceIdiom::pad});
    controller->enterDemoMode();
    controller->snapPager(4);
    const auto& image = host->renderFrame();
    ASSERT_TRUE(image.writePng(artifactPath("preferences-demo-tablet.png")));
    auto& dot = *controller->preferencesConnectionDot();
    // The dot's bounds in window coordinates; the pixel at their centre is sampled.
    const auto center = dot.convertRectTo(dot.bounds(), nullptr);
    const auto p = image.pixelAt({center.origin.x + center.size.width / 2, center.origin.y + center.size.height / 2});
    // Matches the demo dot colour #d39b37 that PreferencesRenderTable checks, within 3 per
    // channel.
    EXPECT_NEAR(p.r, 0xd3, 3);
    EXPECT_NEAR(p.g, 0x9b, 3);
    EXPECT_NEAR(p.b, 0x37, 3);
}

TEST_F(DemoPreviewTests, PreferencesRenderTable) {
    start();
    (void)controller->preferencesView();
    // The call above built the page, so the dot and labels exist and this reference holds through
    // the state changes below.
    auto& dot = *controller->preferencesConnectionDot();
    // Demo.
    controller->enterDemoMode();
    EXPECT_EQ(controller->preferencesConnectionStatusLabel()->text(), "DEMO");
    EXPECT_EQ(dot.backgroundColor(), platform::Color::fromHex("#d39b37"));
    EXPECT_FALSE(controller->exitDemoButton()->isHidden());
    EXPECT_TRUE(controller->disconnectComputerButton()->isHidden());
    EXPECT_EQ(controller->preferencesConnectionDetailLabel()->text(), "On-device simulation\nNo desktop required");
    auto overview = [&] {
        std::string out;
        // Each row's value followed by "|", in a fixed order, so one string compares all seven
        // rows.
        for (const char* row : {"Link", "Address", "Paired", "Nearby", "Clipboard", "Usage data", "Automatic check"})
            out += controller->preferencesOverviewValue(row) + "|";
        return out;
    };
    // In demo: a simulated link, no address, no pairings and discovery off.
    EXPECT_EQ(overview(), "Simulation|On this device|None|Search off|Off|On|Off|");
    controller->exitDemoMode();
    EXPECT_EQ(overview(), "Not connected|Not paired|None|None found|Off|On|Off|");
    // Never paired.
    EXPECT_EQ(dot.backgroundColor(), platform::Color::fromHex("#8a1a1d"));
    EXPECT_TRUE(controller->exitDemoButton()->isHidden());
    EXPECT_TRUE(controller->disconnectComputerButton()->isHidden());
    EXPECT_EQ(controller->preferencesConnectionDetailLabel()->text(), "No paired desktop\nOpen pairing to connect");
    // Connected by cable to an unlisted desktop.
    storeToken();
    // The cable flag is set before the status report, because the report is what refreshes the
    // page.
    client->cableConnected = true;
    client->reportStatus("CONNECTED");
    EXPECT_EQ(dot.backgroundColor(), platform::Color::fromHex("#31b46a"));
    EXPECT_EQ(controller->preferencesConnectionDetailLabel()->text(), "Saved desktop\nUSB connection");
    EXPECT_FALSE(controller->disconnectComputerButton()->isHidden());
    // The address is the client's (the built-in default here: the token came after the client).
    EXPECT_EQ(overview(), "USB cable|" + client->serverUrl().host() + ":4177|None|None found|Off|On|Off|");
    // Two pairings, a nearby desktop, clipboard sharing on, a store install; the address is host and
    // port only (an IPv6 host in brackets), never the token.
    trusted.save({"a", "Studio", "http://10.0.0.5:4177", "tok-1", std::nullopt});
    trusted.save({"b", "Den", "http://10.0.0.6:4177", "tok-2", std::nullopt});
    defaults->setBool(MainViewController::clipboardSharingKey, true);
    storeInstall = true;
    client->cableConnected = false;
    // An IPv6 server; the Address row shows its host in brackets with the port and never the
    // token.
    client->update(*platform::Url::parse("http://[fe80::1]:4177"), "tok-1", std::nullopt);
    browser->onChange({quorvellan::NearbyDesktop{"n", "Nook", *platform::Url::parse("http://10.0.0.7:4177"),
                                                 {*platform::Url::parse("http://10.0.0.7:4177")}}});
    client->reportStatus("CONNECTED");
    // Two trusted desktops read "2 computers" and one nearby reads "1 found"; sharing and a store
    // install turn Clipboard to On and the check to Daily.
    EXPECT_EQ(overview(), "Local network|[fe80::1]:4177|2 computers|1 found|On|On|Daily|");
    storeInstall = false;
    defaults->setBool(MainViewController::clipboardSharingKey, false);
    // Waiting; the nearby name by host (any case) and port.
    client->update(*platform::Url::parse("http://10.0.0.5:4177"), "tok-1", std::nullopt);
    auto desktop = [](const char* url) {
        return quorvellan::NearbyDesktop{"d", "Studio", *platform::Url::parse(url), {*platform::Url::parse(url)}};
    };
    // Same host on port 4178 against the client's 4177: no match, so the detail stays "Saved
    // desktop".
    browser->onChange({desktop("http://10.0.0.5:4178")});
    client->reportStatus("RECONNECTING");
    EXPECT_EQ(controller->preferencesConnectionDetailLabel()->text(), "Saved desktop\nWaiting for companion");
    client->update(*platform::Url::parse("http://studio.local:4177"), "tok-1", std::nullopt);
    // Hosts match without regard to case on the same port, so STUDIO.local names the studio.local
    // client as "Studio".
    browser->onChange({desktop("http://STUDIO.local:4177")});
    client->reportStatus("RECONNECTING");
    EXPECT_EQ(controller->preferencesConnectionDetailLabel()->text(), "Studio\nWaiting for companion");
    // Analytics off.
    defaults->setBool(quorvellan::AnalyticsManager::enabledKey, false);
    // The default was changed outside the controller; this explicit render picks it up.
    controller->renderPreferences();
    EXPECT_EQ(controller->analyticsChoicesButton()->currentTitle(), "Usage");
    EXPECT_EQ(controller->analyticsChoicesButton()->accessibilityValue(), "Off");
    // With usage data off the button is dimmed to 0.62.
    EXPECT_DOUBLE_EQ(controller->analyticsChoicesButton()->alpha(), 0.62);
    EXPECT_EQ(controller->preferencesOverviewValue("Usage data"), "Off");
    EXPECT_EQ(controller->versionDescription(), "Version 1.4  (77)");
    // Without CFBundleVersion the build reads as 1; a fresh controller is built so the new info is
    // read.
    info = platform::AppInfo::fromInfoText("", R"({"CFBundleShortVersionString":"1.4"})");
    host.reset();
    controller.reset();
    start();
    EXPECT_EQ(controller->versionDescription(), "Version 1.4  (1)");
}

// The detail names the link honestly: only a TLS session pinned to the desktop's certificate is
// "secure".
TEST_F(DemoPreviewTests, PreferencesConnectionKindRows) {
    struct Row {
        const char* name;
        const char* url;
        std::optional<std::string> fingerprint;
        bool cable;
        const char* detail;
    };
    // Only https with a non-empty fingerprint reads as secure. http with a fingerprint, and https
    // with an empty one, read as not encrypted.
    const std::string fp(64, 'a');
    const Row rows[] = {
        {"plain", "http://10.0.0.5:4177", std::nullopt, false, "Saved desktop\nLocal connection (not encrypted)"},
        {"plain, a fingerprint held", "http://10.0.0.5:4177", fp, false, "Saved desktop\nLocal connection (not encrypted)"},
        {"pinned TLS", "https://10.0.0.5:4180", fp, false, "Saved desktop\nSecure local connection"},
        {"TLS, an empty fingerprint", "https://10.0.0.5:4180", "", false, "Saved desktop\nLocal connection (not encrypted)"},
        {"cable", "http://10.0.0.5:4177", std::nullopt, true, "Saved desktop\nUSB connection"},
    };
    storeToken();
    start();
    (void)controller->preferencesView();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        // Updates the client's URL and fingerprint in place; the status report that follows
        // refreshes the detail.
        client->update(*platform::Url::parse(r.url), "tok-1", r.fingerprint);
        client->cableConnected = r.cable;
        client->reportStatus("CONNECTED");
        EXPECT_EQ(controller->preferencesConnectionDetailLabel()->text(), r.detail);
    }
}

// The preferences page fills its content row on every device, and again after the window turns or
// changes size: the settings panel at the row's leading edge at its share of the width, the
// overview beside it to the row's trailing edge, every overview value inside it, and the pixels
// right of the settings panel are the overview's (before, the rest of the row stood empty).
TEST_F(DemoPreviewTests, PreferencesFillTheirRowOnPhonesAndTablets) {
    using platform::UserInterfaceIdiom;
    struct Change {
        platform::Size size;
        platform::EdgeInsets insets;
    };
    struct Case {
        const char* name;
        DeviceConfig device;
        std::optional<Change> change; // a turn or a window resize after the first picture
    };
    const std::vector<Case> cases = {
        {"phone-844", {{844, 390}, {0, 47, 21, 47}, UserInterfaceIdiom::phone}, std::nullopt},
        {"phone-812", {{812, 375}, {0, 44, 21, 44}, UserInterfaceIdiom::phone}, std::nullopt},
        {"phone-926", {{926, 428}, {}, UserInterfaceIdiom::phone}, std::nullopt},
        {"phone-320", {{568, 320}, {}, UserInterfaceIdiom::phone}, std::nullopt},
        {"tablet-1024", {{1024, 768}, {}, UserInterfaceIdiom::pad}, std::nullopt},
        {"tablet-1366", {{1366, 1024}, {}, UserInterfaceIdiom::pad}, std::nullopt},
        {"phone-turned", {{844, 390}, {0, 47, 21, 0}, UserInterfaceIdiom::phone}, Change{{844, 390}, {0, 0, 21, 47}}},
        {"phone-resized", {{926, 428}, {}, UserInterfaceIdiom::phone}, Change{{700, 360}, {}}},
        {"tablet-resized", {{1024, 768}, {}, UserInterfaceIdiom::pad}, Change{{1366, 1024}, {}}},
        // A phone window resized across the tablet threshold and back: the page follows the class.
        {"phone-grown", {{926, 428}, {}, UserInterfaceIdiom::phone}, Change{{1180, 820}, {}}},
        {"phone-shrunk", {{1180, 820}, {}, UserInterfaceIdiom::phone}, Change{{844, 390}, {0, 47, 21, 47}}},
    };
    const auto panelColour = platform::Color::fromHex("#111113");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::LogCapture capture;
        // Each case opens preview on the preferences page, so no session or demo is needed.
        launch = platform::LaunchEnvironment({"--preview", "--preview-page=preferences"}, {});
        start(c.device);
        if (c.change) {
            // Resize, then a second of clock so the layout that follows it has run before the
            // frame.
            host->resize(c.change->size, c.change->insets);
            advance(1.0);
        }
        const auto& image = host->renderFrame();
        ASSERT_TRUE(image.writePng(artifactPath(std::string("preferences-") + c.name + ".png")));
        EXPECT_EQ(controller->pageDotsView()->currentPage(), 4);
        const double w = host->window()->bounds().size.width, h = host->window()->bounds().size.height;
        const auto insets = controller->view()->safeAreaInsets();
        const bool tablet = controller->usesTabletLayout();
        // Expected row: tablets inset 48 and cap the width at 1180, centred; phones inset by the
        // safe area plus 16 below 410 points high, else 24. Worked: phone-926 gives 24..902,
        // tablet-1024 gives 48..976, tablet-1366 gives 93..1273.
        const double side = tablet ? 48 : (h < 410 ? 16 : 24);
        double rowMin = insets.left + side, rowMax = w - insets.right - side;
        if (tablet) {
            const double width = std::min(w - 96, 1180.0);
            rowMin = (w - width) / 2, rowMax = (w + width) / 2;
        }
        auto inWindow = [](platform::View& v) { return v.convertRectTo(v.bounds(), nullptr); };
        const auto settings = inWindow(*controller->preferencesSettingsPanel());
        const auto overview = inWindow(*controller->preferencesOverviewPanel());
        EXPECT_NEAR(settings.minX(), rowMin, 0.5);
        EXPECT_NEAR(overview.maxX(), rowMax, 0.5);
        const bool padSizes = tablet;
        EXPECT_EQ(controller->preferencesTabletSizes(), tablet);
        EXPECT_EQ(controller->preferencesConnectionStatusLabel()->font().size, tablet ? 23 : 17);
        // Settings take 0.38 of the row on phones and 0.34 on tablets, with a 10 or 16 point gap,
        // and both panels share their top and bottom edges. Worked for phone-926: 878 * 0.38 =
        // 333.64.
        EXPECT_NEAR(settings.size.width, (rowMax - rowMin) * (padSizes ? 0.34 : 0.38), 0.5);
        EXPECT_NEAR(overview.minX() - settings.maxX(), padSizes ? 16 : 10, 0.5);
        EXPECT_NEAR(overview.minY(), settings.minY(), 0.5);
        EXPECT_NEAR(overview.maxY(), settings.maxY(), 0.5);
        EXPECT_GT(overview.size.height, 100);
        // Every overview label must carry text and lie wholly inside the overview panel.
        for (const auto& [name, label] : controller->preferencesOverviewRows()) {
            SCOPED_TRACE(name);
            const auto r = inWindow(*label);
            EXPECT_FALSE(label->text().empty());
            EXPECT_GT(r.size.width, 10);
            EXPECT_GE(r.minX(), overview.minX());
            EXPECT_LE(r.maxX(), overview.maxX());
            EXPECT_GE(r.minY(), overview.minY());
            EXPECT_LE(r.maxY(), overview.maxY());
        }
        // The overview's own fill, just inside its trailing edge and near its foot.
        for (const platform::Point p : {platform::Point{overview.maxX() - 5, overview.midY()},
                                        platform::Point{settings.maxX() + 20, overview.maxY() - 5}}) {
            const auto px = image.pixelAt(p);
            // Colour components are fractions; scaled to bytes and compared within 3.
            EXPECT_NEAR(px.r, int(panelColour.r * 255), 3) << p.x << "," << p.y;
            EXPECT_NEAR(px.g, int(panelColour.g * 255), 3) << p.x << "," << p.y;
            EXPECT_NEAR(px.b, int(panelColour.b * 255), 3) << p.x << "," << p.y;
        }
        // No layout-conflict line containing "Unable to satisfy" may be logged while laying out
        // the page.
        for (const auto& line : capture.lines()) EXPECT_EQ(line.find("Unable to satisfy"), std::string::npos) << line;
        host.reset();
        controller.reset();
    }
}

TEST_F(DemoPreviewTests, PolicyAndTermsLinks) {
    // With no policy and terms URLs, or only http ones, the policy tap shows a "Done" alert and
    // nothing opens. With https ones both links open and no alert shows.
    struct Case { const char* info; bool policyAlert; std::size_t opened; };
    for (const Case& c : std::vector<Case>{
             {R"({})", true, 0},
             {R"({"QuorvellanPrivacyPolicyURL":"http://x.example/p","QuorvellanTermsOfUseURL":"http://x.example/t"})", true, 0},
             {R"({"QuorvellanPrivacyPolicyURL":"https://x.example/p","QuorvellanTermsOfUseURL":"https://x.example/t"})", false, 2},
         }) {
        SCOPED_TRACE(c.info);
        info = platform::AppInfo::fromInfoText("", c.info);
        opener->opened.clear();
        start();
        // Terms is tapped first and never leaves an alert, so the policy check below sees only its
        // own.
        controller->termsOfUseTapped();
        EXPECT_EQ(alert(), nullptr);
        controller->privacyPolicyTapped();
        if (c.policyAlert) {
            ASSERT_NE(alert(), nullptr);
            EXPECT_EQ(alert()->title(), "Privacy Policy");
            EXPECT_EQ(actionTitles(), std::vector<std::string>{"Done"});
        } else {
            EXPECT_EQ(alert(), nullptr);
        }
        EXPECT_EQ(opener->opened.size(), c.opened);
        host.reset();
        controller.reset();
    }
}

TEST_F(DemoPreviewTests, DataSharingChoices) {
    // Analytics is set off before start, so the chooser leads to the enable prompt.
    defaults->setBool(quorvellan::AnalyticsManager::enabledKey, false);
    start();
    (void)controller->preferencesView();
    controller->analyticsChoicesTapped();
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{"Clipboard Sharing", "Anonymous Analytics", "Cancel"}));
    // tap advances a second, long enough for the follow-up prompt to open after the chooser
    // closes.
    tap("Anonymous Analytics");
    // The follow-up opened after the chooser was gone.
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Anonymous Analytics");
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{"Cancel", "Keep Off", "Enable"}));
    tap("Enable");
    EXPECT_TRUE(defaults->getBool(quorvellan::AnalyticsManager::enabledKey));
    EXPECT_EQ(controller->analyticsChoicesButton()->accessibilityValue(), "On");
    ASSERT_FALSE(analyticsClient->events.empty());
    // Enabling also reports an analytics event through the recording client.
    EXPECT_EQ(analyticsClient->events.back().name, "tolvaren_analytics_enabled");
    controller->presentAnalyticsPrivacy();
    // With analytics on, the same prompt offers Disable and Keep On instead.
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{"Cancel", "Disable", "Keep On"}));
    tap("Disable");
    EXPECT_DOUBLE_EQ(controller->analyticsChoicesButton()->alpha(), 0.62);
    EXPECT_EQ(controller->preferencesOverviewValue("Usage data"), "Off");

    // This hook writes the default the Clipboard row reads, standing in for the desktop applying
    // the setting.
    client->onSetClipboardSharingEnabled = [this](bool on) {
        defaults->setBool(MainViewController::clipboardSharingKey, on);
    };
    EXPECT_EQ(controller->preferencesOverviewValue("Clipboard"), "Off");
    controller->presentClipboardPrivacy();
    EXPECT_EQ(actionTitles(), (std::vector<std::string>{"Cancel", "Enable Sharing"}));
    tap("Enable Sharing");
    EXPECT_EQ(count("client.setClipboardSharingEnabled"), 1u);
    EXPECT_EQ(controller->preferencesOverviewValue("Clipboard"), "On") << "the row follows at once";
}

TEST_F(DemoPreviewTests, UpdateFlow) {
    // A transport that answers when the test says so.
    std::vector<std::function<void(platform::HttpResult)>> pending;
    // Version 1.4 (77) with store id 42, shared by the checker and the controller so both see the
    // same installed version.
    auto appInfo = platform::AppInfo::fromInfoText(
        "", R"({"CFBundleShortVersionString":"1.4","CFBundleVersion":"77","QuorvellanAppStoreID":"42"})");
    info = appInfo;
    checker = quorvellan::AppStoreUpdateChecker::make({.defaults = defaults, .info = appInfo,
        .transport = [&](platform::HttpRequest, std::function<void(platform::HttpResult)> done) { pending.push_back(done); },
        .localeRegion = {}, .loop = nullptr});
    // Answers the oldest open request with the given version, then drains the loop so the
    // controller reacts before the next assertion.
    auto answer = [&](const std::string& version) {
        platform::HttpResponse r;
        r.status = 200;
        r.body = R"({"results":[{"version":")" + version + R"(","trackViewUrl":"https://apps.quorvellan.example/app/42"}]})";
        auto done = pending.front();
        pending.erase(pending.begin());
        done(r);
        loop().runPending();
    };
    // Not a store install: never automatic; the button checks.
    start();
    // Not a store install: five seconds make no request.
    advance(5.0);
    EXPECT_TRUE(pending.empty());
    (void)controller->preferencesView();
    controller->checkForUpdatesTapped();
    // While the check is out, the button shows the version with "Checking..." and is disabled; the
    // answer restores "Check update".
    EXPECT_EQ(controller->checkForUpdatesButton()->titleForState(platform::ControlState::normal), "Version 1.4  (77) | Checking...");
    EXPECT_FALSE(controller->checkForUpdatesButton()->isEnabled());
    // 1.4 equals the installed version, so the result is up to date.
    answer("1.4");
    EXPECT_EQ(controller->checkForUpdatesButton()->titleForState(platform::ControlState::normal), "Version 1.4  (77) | Check update");
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Tolvaren is up to date");
    tap("OK");

    // An update found while an alert is up waits for it, then is offered once; "Update" opens the link.
    controller->showAlert("Busy", "");
    controller->checkForUpdatesTapped();
    // The Busy alert holds the screen, so the 1.5 offer keeps waiting, still behind it after ten
    // seconds.
    answer("1.5");
    EXPECT_EQ(alert()->title(), "Busy");
    advance(10.0);
    EXPECT_EQ(alert()->title(), "Busy");
    tap("OK");
    // Once Busy is dismissed, the next retry within two seconds presents the offer.
    advance(2.0);
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->title(), "Tolvaren 1.5 is available");
    EXPECT_TRUE(controller->appStoreUpdateAlertVisible());
    // Offered again while visible: no second prompt stacks, and Update below acts on the one
    // shown.
    controller->presentAppStoreUpdate({"1.5", "https://apps.quorvellan.example/app/42"}, 30);
    tap("Update");
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://apps.quorvellan.example/app/42"});
    EXPECT_FALSE(controller->appStoreUpdateAlertVisible());

    // Dropped after 30 retries.
    controller->showAlert("Busy", "");
    controller->presentAppStoreUpdate({"1.6", "https://apps.quorvellan.example/app/42"}, 30);
    // 62 seconds behind Busy use up all 30 attempts, so closing it afterwards brings no offer.
    advance(62.0);
    tap("OK");
    advance(4.0);
    EXPECT_EQ(alert(), nullptr);
    host.reset();
    controller.reset();

    // A store install checks once, 1.5 s after the first appearance.
    storeInstall = true;
    start();
    advance(1.4);
    EXPECT_TRUE(pending.empty());
    advance(0.2);
    EXPECT_EQ(pending.size(), 1u);
}

} // namespace

namespace {

// The same fixture under another name, for the preview extras.
class PreviewExtrasTests : public DemoPreviewTests {};

TEST_F(PreviewExtrasTests, PairingPreviewShowsThePanelAndDiscoversNothing) {
    // Pairing preview shows the header, hides the pager and starts no discovery.
    launch = platform::LaunchEnvironment({"--pairing-preview"}, {});
    start();
    EXPECT_TRUE(controller->isPreviewMode());
    EXPECT_FALSE(controller->header()->isHidden());
    EXPECT_TRUE(controller->pager()->isHidden());
    EXPECT_EQ(count("browser.start"), 0u);
    const auto status = controller->nearbyStatusLabel()->text();
    // The browser reports anyway; the status label does not change and no probe is sent.
    browser->onChange({quorvellan::NearbyDesktop{"d", "Studio", *platform::Url::parse("http://10.0.0.9:4177"),
                                                 {*platform::Url::parse("http://10.0.0.9:4177")}}});
    EXPECT_EQ(controller->nearbyStatusLabel()->text(), status);
    EXPECT_EQ(count("client.probeAccess"), 0u);
}

// Demo and preview touch no network: no discovery, no update lookup, the client held (which closes
// its cable listener) before anything else reaches it; leaving the demo starts them as a launch does.
class HeldNetworkTests : public DemoPreviewTests {
protected:
    quorvellan::MainEnvironment environment() override {
        auto env = DemoPreviewTests::environment();
        // Restores a recorder so automatic checks land in checks instead of reaching a transport.
        env.checkForAppStoreUpdate = [this](bool userInitiated) { checks.push_back(userInitiated); };
        return env;
    }
    void becomeActive() {
        platform::NotificationCenter::defaultCenter().post(platform::kApplicationDidBecomeActive);
        // Drains the loop so work posted by activation handlers has run before the asserts.
        loop().runPending();
    }
    std::vector<bool> checks;
};

TEST_F(HeldNetworkTests, PreviewHoldsTheClientFromTheStartAndStartsNothing) {
    storeInstall = true;
    storeToken();
    for (const char* argument : {"--preview", "--pairing-preview"}) {
        SCOPED_TRACE(argument);
        host.reset();
        controller.reset();
        checks.clear();
        log->clear();
        launch = platform::LaunchEnvironment({argument}, {});
        start();
        ASSERT_GE(log->size(), 2u);
        // Entry 0 is makeSessionClient from environment(), so the hold is the very first call to
        // reach the new client.
        EXPECT_EQ((*log)[1], "client.setConnectionsHeld(true)"); // right after it is made
        EXPECT_TRUE(client->held);
        becomeActive();
        // Five seconds cover the 1.5 s first automatic check, which still does not run.
        advance(5.0);
        becomeActive();
        EXPECT_EQ(count("browser.start"), 0u);
        EXPECT_EQ(count("client.connect"), 0u);
        EXPECT_EQ(count("client.ensureConnected"), 0u);
        EXPECT_TRUE(checks.empty());
    }
}

TEST_F(HeldNetworkTests, DemoStartsNothingAndLeavingItStartsWhatALaunchDoes) {
    storeInstall = true;
    start();
    // A normal launch starts discovery once; entering demo stops it and holds the client.
    EXPECT_EQ(count("browser.start"), 1u);
    controller->enterDemoMode();
    EXPECT_TRUE(client->held);
    EXPECT_GE(count("browser.stop"), 1u);
    log->clear();
    advance(2.0); // the first automatic check falls into the demo
    becomeActive();
    EXPECT_TRUE(checks.empty());
    EXPECT_EQ(count("browser.start"), 0u);

    // Leaving demo releases the client, starts discovery once and schedules the owed check 1.5 s
    // later.
    controller->exitDemoMode();
    EXPECT_FALSE(client->held);
    EXPECT_EQ(count("browser.start"), 1u);
    advance(1.4);
    EXPECT_TRUE(checks.empty());
    advance(0.2);
    EXPECT_EQ(checks, std::vector<bool>{false});
    // Made up once: a second demo and exit owe nothing more.
    controller->enterDemoMode();
    controller->exitDemoMode();
    advance(2.0);
    EXPECT_EQ(checks.size(), 1u);
    becomeActive(); // a store install checks at every activation outside the demo
    EXPECT_EQ(checks.size(), 2u);
}

TEST_F(PreviewExtrasTests, SecondScreenMenuThroughTheModeSeam) {
    launch = platform::LaunchEnvironment({"--preview", "--preview-page=second-screen-menu"}, {});
    start();
    // At start the page enters second-screen mode with (true, false); the floating menu appears
    // only after 0.3 s.
    EXPECT_EQ(count("modes.activateSecondScreenMode(true,false)"), 1u);
    EXPECT_EQ(count("second.showFloatingMenu"), 0u);
    advance(0.3);
    EXPECT_EQ(count("second.showFloatingMenu"), 1u);
}

TEST_F(PreviewExtrasTests, DocumentsAndLongTextsInDemo) {
    launch = platform::LaunchEnvironment({"--preview"}, {"QUOR_VELLAN_PREVIEW_DECK_DENSE=1"});
    auto vc = std::make_shared<MainViewController>(environment());
    // Dense ids use the zero-based index while copy labels count from one: index 12 is
    // "preview-copy-12" labelled "Copy 13".
    const auto dense = vc->makeDeckPreviewState().profiles.at(0).pages.at(0).buttons;
    ASSERT_EQ(dense.size(), 40u);
    EXPECT_EQ(dense[11].id, "preview-desktop-11");
    EXPECT_EQ(dense[11].label, "Desktop");
    EXPECT_EQ(dense[12].id, "preview-copy-12");
    EXPECT_EQ(dense[12].label, "Copy 13");
    const auto plain = MainViewController(environment()).makeDeckPreviewState();
    // The plain preview's second page has 4 buttons.
    EXPECT_EQ(plain.profiles.at(0).pages.at(1).buttons.size(), 4u);

    // Long texts in demo mode: shown with the demo lyrics until the first tick.
    launch = platform::LaunchEnvironment({}, {"QUOR_VELLAN_PREVIEW_LONG_TEXT=1", "QUOR_VELLAN_PREVIEW_DECK_DENSE=1"});
    start();
    controller->enterDemoMode();
    EXPECT_EQ(controller->currentState()->profiles.at(0).pages.at(0).buttons.size(), 12u);
    EXPECT_EQ(music().title, "A Deliberately Long Song Title That Must Never Overlap Nearby Player Controls");
    ASSERT_TRUE(controller->currentState()->lyrics);
    EXPECT_EQ(controller->currentState()->lyrics->source, "Demo");
    // The first tick replaces the long title with the normal demo track.
    advance(1.0);
    EXPECT_EQ(music().title, "Glasswater Hours");
}

} // namespace
