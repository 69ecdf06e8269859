// The trackpad settings over stored preferences (defaults, clamping, junk), their controls, and the
// computer button.
#include "Quorvellan/input/TrackpadComputerButton.hpp"
#include "Quorvellan/input/TrackpadSettings.hpp"
#include "platform/device/Haptics.hpp"
#include "platform/host/OffscreenHost.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/ui/TouchScript.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace quorvellan {
namespace {
using platform::Defaults;

// Each case writes its own file under the test artifacts, in a subdirectory named by the caller,
// so the cases never read each other's preferences.
std::shared_ptr<Defaults> defaultsFromJson(const std::string& name, const std::string& json) {
    auto dir = std::filesystem::path(qvtest::artifactPath("", "input-settings")) / name;
    std::filesystem::create_directories(dir);
    auto file = dir / "defaults.json";
    // The temporary stream is flushed and closed at the end of this statement, before
    // Defaults::atFile opens the file.
    std::ofstream(file) << json;
    return Defaults::atFile(file);
}

// With nothing stored, both switches are on and the speed index is 1, whose factor is 1.0.
TEST(TrackpadSettingsLoad, AFreshInstallationUsesTheDefaults) {
    auto d = Defaults::inMemory();
    TrackpadSettings s = TrackpadSettings::load(*d);
    EXPECT_TRUE(s.combinedTrackpadEnabled);
    EXPECT_TRUE(s.naturalScrollingEnabled);
    EXPECT_EQ(s.inputSpeedIndex, 1);
    EXPECT_DOUBLE_EQ(s.speedFactor(), 1.0);
}

// The speed index is clamped to 0..2 after conversion: 7 gives 2, -3 gives 0, 1.9 is cut to 1 and
// 1e300 gives 2. Strings, arrays, objects, null and a file that is not JSON all fall back to the
// defaults.
TEST(TrackpadSettingsLoad, StoredValuesAreReadAndTheSpeedIsClamped) {
    struct Row {
        const char* json;
        bool combined, natural;
        int speed;
    } rows[] = {
        {R"({"tolvaren-combined-trackpad-enabled":false,"tolvaren-natural-scrolling-enabled":false,"tolvaren-trackpad-speed-index":0})",
         false, false, 0},
        {R"({"tolvaren-trackpad-speed-index":7})", true, true, 2},
        {R"({"tolvaren-trackpad-speed-index":-3})", true, true, 0},
        {R"({"tolvaren-trackpad-speed-index":1.9})", true, true, 1},
        {R"({"tolvaren-trackpad-speed-index":1e300})", true, true, 2},
        {R"({"tolvaren-trackpad-speed-index":true})", true, true, 1},
        // Junk of every other kind gives the default.
        {R"({"tolvaren-combined-trackpad-enabled":"no","tolvaren-natural-scrolling-enabled":[false],"tolvaren-trackpad-speed-index":"2"})",
         true, true, 1},
        {R"({"tolvaren-combined-trackpad-enabled":null,"tolvaren-natural-scrolling-enabled":{"x":0},"tolvaren-trackpad-speed-index":{}})",
         true, true, 1},
        {R"(not json at all)", true, true, 1},
    };
    // The counter names each row's directory, case0, case1 and so on.
    int i = 0;
    for (auto& r : rows) {
        auto d = defaultsFromJson("case" + std::to_string(i++), r.json);
        TrackpadSettings s = TrackpadSettings::load(*d);
        EXPECT_EQ(s.combinedTrackpadEnabled, r.combined) << r.json;
        EXPECT_EQ(s.naturalScrollingEnabled, r.natural) << r.json;
        EXPECT_EQ(s.inputSpeedIndex, r.speed) << r.json;
    }
    EXPECT_DOUBLE_EQ(TrackpadSettings::speedFactor(0), 0.7);
    EXPECT_DOUBLE_EQ(TrackpadSettings::speedFactor(2), 1.4);
    // speedFactor clamps an out-of-range index the same way: 9 gives the 1.4 of index 2 and -1
    // gives the 0.7 of index 0.
    EXPECT_DOUBLE_EQ(TrackpadSettings::speedFactor(9), 1.4);
    EXPECT_DOUBLE_EQ(TrackpadSettings::speedFactor(-1), 0.7);
}

class SettingsControlsTest : public ::testing::Test {
protected:
    // The controls are placed at fixed frames in the window, so the tap points in the tests land
    // on known segments.
    SettingsControlsTest() {
        platform::MainLoop::installForTesting(clock);
        platform::Haptics::setShared(haptics);
        window->setFrame({0, 0, 600, 400});
        settings = TrackpadSettings::load(*defaults);
        controls = std::make_unique<TrackpadSettingsControls>(settings, defaults);
        controls->inputSpeedControl()->setFrame({20, 20, 124, 28});
        controls->scrollDirectionControl()->setFrame({200, 20, 140, 28});
        controls->keyboardToggleContainer()->setFrame({400, 20, 132, 36});
        window->addSubview(controls->inputSpeedControl());
        window->addSubview(controls->scrollDirectionControl());
        window->addSubview(controls->keyboardToggleContainer());
        window->layoutIfNeeded();
    }
    // Clears the shared haptics so the recorder is not left installed for later tests.
    ~SettingsControlsTest() override { platform::Haptics::setShared(nullptr); }
    std::shared_ptr<platform::VirtualClock> clock = std::make_shared<platform::VirtualClock>();
    std::shared_ptr<platform::RecordingHaptics> haptics = std::make_shared<platform::RecordingHaptics>();
    std::shared_ptr<Defaults> defaults = Defaults::inMemory();
    std::shared_ptr<platform::Window> window = platform::View::make<platform::Window>();
    TrackpadSettings settings;
    std::unique_ptr<TrackpadSettingsControls> controls;
};

TEST_F(SettingsControlsTest, ControlsShowTheSettingsAndWriteThroughAtOnce) {
    EXPECT_EQ(controls->inputSpeedControl()->selectedSegmentIndex(), 1);
    EXPECT_EQ(controls->scrollDirectionControl()->selectedSegmentIndex(), 0);
    EXPECT_TRUE(controls->keyboardToggle()->isOn());
    EXPECT_EQ(controls->inputSpeedControl()->titleForSegment(0), "0.7x");
    EXPECT_EQ(controls->scrollDirectionControl()->titleForSegment(1), "Inverted");
    EXPECT_EQ(controls->keyboardToggleLabel()->text(), "Keyboard");
    // An untouched segmented control rests at alpha 0.58; touching it brightens it.
    EXPECT_DOUBLE_EQ(controls->inputSpeedControl()->alpha(), 0.58);
    EXPECT_EQ(controls->inputSpeedControl()->tintColor(), platform::Color::fromHex("#454347"));

    platform::testing::TouchScript s(*window);
    // 20 + 124 x 5/6 is about 123.3, the middle of the third of three segments. The change is
    // written to the defaults at once.
    s.tap(1, {20 + 124 * 5 / 6.0, 34}); // "1.4x"
    EXPECT_EQ(settings.inputSpeedIndex, 2);
    EXPECT_EQ(defaults->getInteger(TrackpadSettings::kSpeedIndexKey), 2);
    // 200 + 140 x 3/4 = 305 is the middle of the second of two segments. The waits keep the taps
    // apart, and each changed segment gives one selection haptic, two in all.
    s.wait(2).tap(2, {200 + 140 * 3 / 4.0, 34}); // "Inverted"
    EXPECT_FALSE(settings.naturalScrollingEnabled);
    // Turning natural scrolling off stores an explicit false rather than removing the key.
    EXPECT_TRUE(defaults->objectExists(TrackpadSettings::kNaturalScrollingKey));
    EXPECT_FALSE(defaults->getBool(TrackpadSettings::kNaturalScrollingKey));
    EXPECT_EQ(haptics->count(platform::RecordingHaptics::Kind::selection), 2u);

    std::vector<bool> toggles;
    controls->onKeyboardToggleChanged = [&](bool on) { toggles.push_back(on); };
    auto sw = controls->keyboardToggle();
    // Passing nullptr converts to the switch's window, which is where the taps are placed.
    platform::Point c = sw->convertPointTo(sw->bounds().center(), nullptr);
    s.wait(2).tap(3, c);
    EXPECT_EQ(toggles, std::vector<bool>{false});
    EXPECT_FALSE(settings.combinedTrackpadEnabled);
    EXPECT_TRUE(defaults->objectExists(TrackpadSettings::kCombinedTrackpadKey));
    // Reloading from the same defaults shows that the switch change was persisted, not only kept
    // in memory.
    EXPECT_TRUE(TrackpadSettings::load(*defaults).combinedTrackpadEnabled == false);
}

TEST_F(SettingsControlsTest, TouchingASegmentedControlBrightensItUntilAboutASecondAfterTheLift) {
    auto speed = controls->inputSpeedControl();
    platform::testing::TouchScript s(*window);
    // Within 0.12 s of touch-down the control has brightened to 0.9.
    s.down(1, {40, 34}).wait(0.12);
    EXPECT_NEAR(speed->presentationAlpha(), 0.9, 1e-6);
    s.wait(0.5).up(1);
    s.wait(0.79);
    // 0.79 s after the lift it is still at 0.9, since the dimming waits 0.8 s before starting.
    EXPECT_NEAR(speed->presentationAlpha(), 0.9, 1e-6); // still waiting out the 0.8 s delay
    s.wait(0.2);
    double mid = speed->presentationAlpha();
    EXPECT_LT(mid, 0.9);
    EXPECT_GT(mid, 0.58);
    s.wait(0.2); // 1.19 s after the lift
    // 1.19 s after the lift the fade is over and the alpha is back to the resting 0.58.
    EXPECT_NEAR(speed->presentationAlpha(), 0.58, 1e-6);
}

TEST(ComputerButton, TextDotAndSpokenValue) {
    platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    auto b = platform::View::make<TrackpadComputerButton>();
    // Surrounding spaces and the newline are trimmed from the shown name, and the spoken value
    // appends the connection state.
    b->setComputer("  Studio Mac\n", true);
    EXPECT_EQ(b->nameLabel()->text(), "Studio Mac");
    EXPECT_EQ(b->accessibilityValue(), "Studio Mac, connected");
    EXPECT_EQ(b->statusDot()->backgroundColor(), TrackpadComputerButton::connectedColor());
    struct Row {
        std::optional<std::string> name;
    } blanks[] = {{std::nullopt}, {"   "}, {"\u00a0\u2028 "}};
    for (auto& r : blanks) {
        b->setComputer(r.name, false);
        EXPECT_EQ(b->nameLabel()->text(), "Switch computer");
        EXPECT_EQ(b->accessibilityValue(), "Switch computer, connecting");
        EXPECT_EQ(b->statusDot()->backgroundColor(), TrackpadComputerButton::connectingColor());
    }
    EXPECT_EQ(b->accessibilityLabel(), "Switch computer");
    EXPECT_TRUE(b->isAccessibilityElement());
    EXPECT_TRUE(platform::any(b->accessibilityTraits(), platform::AccessibilityTraits::button));
    // The icon does not take touches, so a tap on it reaches the button.
    EXPECT_FALSE(b->iconView()->isUserInteractionEnabled());
}

TEST(ComputerButton, ALongNameIsCutAndTheDotStaysInTheFrame) {
    platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    platform::OffscreenHostConfig config;
    config.size = {260, 60};
    config.scale = 2.0;
    platform::OffscreenHost host(config);
    auto b = platform::View::make<TrackpadComputerButton>();
    b->setFrame({10, 12, 164, 36});
    host.window()->addSubview(b);
    b->setComputer("The very long name of a desktop computer in the studio", true);
    host.renderFrame();
    EXPECT_TRUE(b->nameLabel()->isTruncated());
    auto dot = b->statusDot()->frame();
    // In a 164 x 36 button the 6 pt dot sits 10 pt from the right edge, at x 148. Its top of 15
    // puts its centre at 18, half the height, as does the 28 pt icon at y 4.
    EXPECT_EQ(dot, (platform::Rect{164 - 10 - 6, 15, 6, 6}));
    EXPECT_EQ(b->iconView()->frame(), (platform::Rect{5, 4, 28, 28}));
    auto label = b->nameLabel()->frame();
    EXPECT_DOUBLE_EQ(label.x(), 36);
    // The label runs from x 36 to 7 pt before the dot, 141, and the long name is truncated to fit.
    EXPECT_DOUBLE_EQ(label.maxX(), dot.x() - 7);
    // The dot is drawn: its centre is green on the render.
    auto px = host.lastFrame().pixelAt({10 + dot.midX(), 12 + dot.midY()});
    EXPECT_GT(px.g, px.r);
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("computer-button-long-name.png", "input")));

    b->setComputer("Mac mini", false);
    host.renderFrame();
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("computer-button-short-name.png", "input")));
}

} // namespace
} // namespace quorvellan

namespace quorvellan {
namespace {
TEST(SettingsControlsLook, RendersForAPerson) {
    platform::MainLoop::installForTesting(std::make_shared<platform::VirtualClock>());
    auto defaults = platform::Defaults::inMemory();
    TrackpadSettings settings = TrackpadSettings::load(*defaults);
    // The speed index is set to 2 after loading, and syncFromSettings is called before rendering.
    settings.inputSpeedIndex = 2;
    TrackpadSettingsControls controls(settings, defaults);
    controls.syncFromSettings();
    platform::OffscreenHostConfig config;
    config.size = {600, 80};
    config.scale = 2.0;
    platform::OffscreenHost host(config);
    host.window()->setBackgroundColor(platform::Color::fromHex("#070102"));
    controls.inputSpeedControl()->setFrame({20, 20, 124, 28});
    controls.scrollDirectionControl()->setFrame({180, 20, 140, 28});
    controls.keyboardToggleContainer()->setFrame({360, 16, 132, 36});
    host.window()->addSubview(controls.inputSpeedControl());
    host.window()->addSubview(controls.scrollDirectionControl());
    host.window()->addSubview(controls.keyboardToggleContainer());
    host.renderFrame();
    auto sw = controls.keyboardToggle()->frame();
    // The switch sits 7 pt inside the right edge of its 132 x 36 container, 125. It is centred
    // vertically at 18, with the label starting at x 10.
    EXPECT_DOUBLE_EQ(sw.maxX(), 132 - 7);
    EXPECT_DOUBLE_EQ(sw.midY(), 18);
    EXPECT_DOUBLE_EQ(controls.keyboardToggleLabel()->frame().x(), 10);
    ASSERT_TRUE(host.writePng(qvtest::artifactPath("trackpad-settings-controls.png", "input")));
}
} // namespace
} // namespace quorvellan
