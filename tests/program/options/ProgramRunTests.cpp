/*
 * Runs runProgram in-process with fake wiring that counts analytics setup and controller creation
 * and records the arguments it is launched with. It captures the program's stdout and stderr text
 * so tests can check exit status, messages and a headless screenshot.
 */
#include "Quorvellan/program/Program.hpp"

#include "platform/foundation/AppInfo.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/loop/MainLoop.hpp"
#include "tests/platform/foundation/TempDir.hpp"

#include <gtest/gtest.h>

#include <sstream>

using namespace quorvellan::program;
using platform::LaunchEnvironment;

namespace {

struct Run {
    int status = -1;
    std::string out, err;
    int controllersMade = 0;
    int analyticsConfigured = 0;
    std::vector<std::string> argumentsSeen;
};

// env entries are "KEY=VALUE" strings. By default the launch environment is empty.
Run run(std::vector<std::string> args, std::vector<std::string> env = {}) {
    Run r;
    std::ostringstream out, err;
    AppWiring wiring;
    wiring.configureAnalytics = [&] { ++r.analyticsConfigured; };
    wiring.makeMainController = [&](const LaunchEnvironment& launch) -> std::shared_ptr<platform::ViewController> {
        ++r.controllersMade;
        r.argumentsSeen = launch.arguments();
        auto vc = std::make_shared<platform::ViewController>();
        // A known colour, so the screenshot test can check one channel of it.
        vc->view()->setBackgroundColor(platform::Color::fromHex("#1DB954"));
        return vc;
    };
    // The status comes straight from runProgram, and the two streams take its normal and error
    // output.
    r.status = runProgram(LaunchEnvironment(std::move(args), env), wiring, {out, err});
    r.out = out.str(), r.err = err.str();
    return r;
}

TEST(ProgramRun, ABadCommandLineExitsTwoWithTheUsage) {
    auto r = run({"--bogus"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("unknown option \"--bogus\""), std::string::npos);
    EXPECT_NE(r.err.find("usage: quorvellan"), std::string::npos);
    // A refused command line ends before any controller is built.
    EXPECT_EQ(r.controllersMade, 0);
    auto help = run({"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: quorvellan"), std::string::npos);
}

TEST(ProgramRun, WithoutADisplayItSaysHowToRunAndFails) {
    // The environment holds only HOME, so no display is named, and the program must fail before
    // building the controller.
    auto r = run({"--device", "tablet"}, {"HOME=/nowhere"});
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.err.find("xvfb-run -a"), std::string::npos) << r.err;
    EXPECT_EQ(r.controllersMade, 0);
}

TEST(ProgramRun, HeadlessScreenshotShowsTheMainScreenAtTheDeviceSize) {
    testsupport::TempDir dir;
    auto file = (dir / "shot.png").string();
    // Points AppInfo at the temporary directory so resourceDirectory resolves there. It is reset
    // below so later tests do not inherit it.
    platform::AppInfo::setMain(platform::AppInfo::atDirectory(dir.path()));
    auto r = run({"--headless", "--device=tablet", "--screenshot", file, "--after", "0", "--preview"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.controllersMade, 1);
    EXPECT_EQ(r.analyticsConfigured, 1);
    EXPECT_EQ(r.argumentsSeen.back(), "--preview"); // the app's switches reach it
    auto image = platform::Image::readPng(file);
    ASSERT_TRUE(image.has_value());
    // The tablet's 1024x768 points at scale 2 give 2048x1536, and (1024, 768) is the centre pixel.
    EXPECT_EQ(image->pixelWidth(), 2048); // 1024 points at scale 2
    EXPECT_EQ(image->pixelHeight(), 1536);
    auto c = image->pixel(1024, 768);
    // 0xB9 is the green byte of #1DB954.
    EXPECT_EQ(c.g, 0xB9);
    // Named images come from the app's resource folder.
    EXPECT_EQ(platform::Image::resourceDirectory(), dir.path().string());
    platform::AppInfo::setMain(nullptr);

    // The parent directory does not exist, so writing fails. That gives status 1, unlike the 2 for
    // a bad command line.
    auto bad = run({"--headless", "--screenshot", (dir / "missing" / "x.png").string(), "--after", "0"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("cannot write the screenshot"), std::string::npos);
}

} // namespace
