/*
 * Checks parseProgramOptions against tables of accepted and refused command lines, and checks the
 * sizes, insets and idioms that deviceProfile gives for each device.
 */
#include "Quorvellan/program/ProgramOptions.hpp"

#include <gtest/gtest.h>

using namespace quorvellan::program;

namespace {

// A case lists the arguments, then the expected device, headless flag, screenshot path and --after
// delay. No arguments gives phone, windowed, and neither option set.
TEST(ProgramOptions, AcceptedCommandLines) {
    struct Case {
        std::vector<std::string> args;
        Device device;
        bool headless;
        std::optional<std::string> screenshot;
        std::optional<double> after;
    };
    // Both "--opt value" and "--opt=value" forms appear. A headless screenshot without --after
    // gets 1.0, a windowed one keeps it unset, and 86400 is accepted as the inclusive upper bound.
    const Case cases[] = {
        {{}, Device::phone, false, std::nullopt, std::nullopt},
        {{"--device", "tablet"}, Device::tablet, false, std::nullopt, std::nullopt},
        {{"--device=phone"}, Device::phone, false, std::nullopt, std::nullopt},
        {{"--headless", "--screenshot", "a.png"}, Device::phone, true, "a.png", 1.0}, // default delay
        {{"--screenshot=a.png", "--headless", "--after", "2.5"}, Device::phone, true, "a.png", 2.5},
        {{"--after=0", "--headless", "--screenshot", "b.png"}, Device::phone, true, "b.png", 0.0},
        {{"--screenshot", "w.png"}, Device::phone, false, "w.png", std::nullopt}, // a window runs until closed
        {{"--headless"}, Device::phone, true, std::nullopt, std::nullopt},
        {{"--after", "86400"}, Device::phone, false, std::nullopt, 86400.0},
        // The app's own switches pass.
        {{"--preview", "--pairing-preview", "--preview-page=music"}, Device::phone, false, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        auto o = parseProgramOptions(c.args);
        // ASSERT stops at the first refused line and prints its arguments and the parser's error.
        ASSERT_TRUE(o.has_value()) << testing::PrintToString(c.args) << ": " << o.error();
        EXPECT_EQ(o->device, c.device) << testing::PrintToString(c.args);
        EXPECT_EQ(o->headless, c.headless) << testing::PrintToString(c.args);
        EXPECT_EQ(o->screenshotPath, c.screenshot) << testing::PrintToString(c.args);
        EXPECT_EQ(o->afterSeconds, c.after) << testing::PrintToString(c.args);
    }
    // The dereference relies on --help parsing successfully.
    EXPECT_TRUE(parseProgramOptions({"--help"})->help);
}

TEST(ProgramOptions, RefusedCommandLinesNameTheProblem) {
    struct Case {
        std::vector<std::string> args;
        const char* fragment;
    };
    // Only a fragment of each error is required. Negative, nan, inf, suffixed ("2s"), over-bound
    // (86401) and empty values all share the "--after needs" message, and "--screenshot=" counts
    // as missing.
    const Case cases[] = {
        {{"--bogus"}, "unknown option \"--bogus\""},
        {{"extra"}, "unknown option \"extra\""},
        {{"--preview-page"}, "unknown option"}, // the app reads only the "=" form
        {{"--headlessx"}, "unknown option"},
        {{"--device"}, "--device needs"},
        {{"--device", "watch"}, "unknown device \"watch\""},
        {{"--screenshot"}, "--screenshot needs"},
        {{"--screenshot="}, "--screenshot needs"},
        {{"--after"}, "--after needs"},
        {{"--after", "-1"}, "--after needs"},
        {{"--after", "nan"}, "--after needs"},
        {{"--after", "inf"}, "--after needs"},
        {{"--after", "2s"}, "--after needs"},
        {{"--after", "86401"}, "--after needs"},
        {{"--after="}, "--after needs"},
    };
    for (const auto& c : cases) {
        auto o = parseProgramOptions(c.args);
        ASSERT_FALSE(o.has_value()) << testing::PrintToString(c.args);
        EXPECT_NE(o.error().find(c.fragment), std::string::npos) << o.error();
    }
}

TEST(ProgramOptions, DeviceProfiles) {
    auto phone = deviceProfile(Device::phone);
    // The braced initialisers are parenthesised because EXPECT_EQ is a macro, and their commas
    // would otherwise split its arguments.
    EXPECT_EQ(phone.size, (platform::Size{844, 390}));
    EXPECT_EQ(phone.safeAreaInsets, (platform::EdgeInsets{0, 47, 21, 47}));
    EXPECT_EQ(phone.idiom, platform::UserInterfaceIdiom::phone);
    auto tablet = deviceProfile(Device::tablet);
    EXPECT_EQ(tablet.size, (platform::Size{1024, 768}));
    EXPECT_EQ(tablet.idiom, platform::UserInterfaceIdiom::pad);
    // Only the tablet's left inset is checked here.
    EXPECT_EQ(tablet.safeAreaInsets.left, 0);
}

} // namespace
