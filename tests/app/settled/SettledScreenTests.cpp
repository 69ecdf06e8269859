// A settled screen costs nothing: over the program's own surfaces (the real dashboard, input,
// second-screen and camera overlays), on every device class the layout is built for, once a screen
// has settled, a second of idle display frames runs no layout pass and draws nothing.
#include "tests/app/controller/ControllerFixture.hpp"

#include "Quorvellan/app/MainModeOperations.hpp"

#include "platform/foundation/LaunchEnvironment.hpp"

#include <cctype>
#include <functional>
#include <ostream>

namespace qvtest {
namespace {

using platform::UserInterfaceIdiom;

struct Device {
    const char* name;
    DeviceConfig config;
};

const std::vector<Device> kDevices = {
    {"phone 926x428", {{926, 428}, {}, UserInterfaceIdiom::phone}},
    {"phone 926x428 notch", {{926, 428}, {0, 47, 21, 47}, UserInterfaceIdiom::phone}},
    {"phone 844x390", {{844, 390}, {}, UserInterfaceIdiom::phone}},
    {"phone 844x390 notch", {{844, 390}, {0, 47, 21, 47}, UserInterfaceIdiom::phone}},
    {"phone 568x320", {{568, 320}, {}, UserInterfaceIdiom::phone}},
    {"phone 568x320 insets", {{568, 320}, {0, 20, 0, 20}, UserInterfaceIdiom::phone}},
    {"tablet 1024x768", {{1024, 768}, {}, UserInterfaceIdiom::pad}},
    {"tablet 1366x1024 insets", {{1366, 1024}, {24, 0, 20, 0}, UserInterfaceIdiom::pad}},
};

void PrintTo(const Device& device, std::ostream* out) { *out << device.name; }

// One test per device class, so the table's parts can run side by side (the program is sharded).
class SettledScreen : public ControllerFixture, public ::testing::WithParamInterface<Device> {
protected:
    // The surfaces the program wires, on the fixture's recording session client and stores.
    quorvellan::MainEnvironment environment() override {
        auto env = ControllerFixture::environment();
        env.launch = launch;
        env.surfaces = quorvellan::makeMainSurfaces(permissions);
        return env;
    }

    // Display frames as a host runs them: the loop's work for a frame, then layout and drawing
    // only where something asks for it.
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            advance(1.0 / 60);
            host->renderIfNeeded();
        }
    }

    struct Idle {
        std::uint64_t layoutPasses;
        int renders;
    };
    Idle idleSecond() {
        const auto passes = host->layoutPasses();
        const int renders = host->framesRendered();
        frames(60);
        return {host->layoutPasses() - passes, host->framesRendered() - renders};
    }

    platform::LaunchEnvironment launch;
};

struct Screen {
    const char* name;
    std::vector<std::string> arguments; // launch arguments (the preview pages)
    bool paired;
    std::function<void(SettledScreen&, quorvellan::MainViewController&)> open;
    bool playing = false; // the preview's track plays on
    bool spinning = false; // a waiting look whose activity indicator turns
};

TEST_P(SettledScreen, IdleFramesRunNoLayoutAndDrawNothing) {
    const Device& device = GetParam();
    using quorvellan::TrackpadInputMode;
    auto page = [](int index) {
        return [index](SettledScreen&, quorvellan::MainViewController& c) { c.snapPager(index); };
    };
    auto input = [](TrackpadInputMode mode) {
        return [mode](SettledScreen&, quorvellan::MainViewController& c) { c.activateInputMode(mode); };
    };
    const std::vector<Screen> screens = {
        {"pairing panel", {}, false, nullptr},
        // The preview's track plays on behind the panel: its time and progress keep changing
        // unseen, and cost what they do on the music page, no more.
        {"pairing panel over a playing track", {"--preview", "--pairing-preview", "--preview-page=music"}, true, nullptr, true},
        {"dashboard clock", {"--preview"}, true, page(0)},
        {"dashboard music", {"--preview", "--preview-page=music"}, true, nullptr, true},
        {"dashboard system", {"--preview", "--preview-page=system"}, true, nullptr},
        {"dashboard deck", {"--preview", "--preview-page=deck"}, true, nullptr},
        {"dashboard preferences", {"--preview", "--preview-page=preferences"}, true, nullptr},
        {"demo", {}, false, [](SettledScreen&, quorvellan::MainViewController& c) { c.enterDemoMode(); }},
        {"trackpad", {}, true, input(TrackpadInputMode::trackpad)},
        {"keyboard", {}, true, input(TrackpadInputMode::keyboard)},
        {"numpad", {}, true, input(TrackpadInputMode::numpad)},
        {"gamepad", {}, true, input(TrackpadInputMode::controller)},
        {"second screen", {"--preview", "--preview-page=second-screen"}, true, nullptr, false, true},
        {"second screen menu", {"--preview", "--preview-page=second-screen-menu"}, true, nullptr, false, true},
        {"camera", {}, true,
         [](SettledScreen&, quorvellan::MainViewController& c) { c.environment().surfaces.modes->requestCameraMode({}); }},
    };
    for (const auto& screen : screens) {
        SCOPED_TRACE(std::string(device.name) + " / " + screen.name);
        TearDown();
        SetUp();
        launch = platform::LaunchEnvironment(screen.arguments, {});
        keychain.remove(quorvellan::MainViewController::tokenKey);
        if (screen.paired) storeToken();
        start(device.config);
        frames(30);
        if (screen.open) screen.open(*this, *controller);
        // Animations, the first data and the clock's first tick come and go.
        frames(90);
        const Idle idle = idleSecond();
        if (screen.playing) {
            // Playing music is not idle: the elapsed time and the progress bar redraw, but
            // only when what they show changed (whole pixels, whole seconds), not on every
            // tick of the progress timer, and neither asks for layout.
            EXPECT_LT(idle.renders, 10);
            EXPECT_EQ(idle.layoutPasses, 0u);
            continue;
        }
        EXPECT_EQ(idle.layoutPasses, 0u);
        if (screen.spinning) {
            // The preview's second screen waits for a stream: only the spinner draws, at its
            // own pace, and nothing is laid out again for it.
            EXPECT_LE(idle.renders, 15);
            continue;
        }
        EXPECT_EQ(idle.renders, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Devices, SettledScreen, ::testing::ValuesIn(kDevices),
                         [](const ::testing::TestParamInfo<Device>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

} // namespace
} // namespace qvtest
