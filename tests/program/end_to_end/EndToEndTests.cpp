// Runs the real program headless with folders of its own, seeded through the same back ends the
// app reads (the private secret file, the preferences file), against a TestDesktop on loopback,
// and looks at the screenshot it writes.
#include "Quorvellan/links/TolvarenUdpDiscovery.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/session/KeychainStore.hpp"
#include "platform/foundation/Defaults.hpp"
#include "platform/graphics/Image.hpp"
#include "platform/security/FileSecretStore.hpp"
#include "tests/platform/foundation/TempDir.hpp"
#include "tests/program/end_to_end/StandInWindowManager.hpp"
#include "tests/support/ProgramRun.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>

namespace {

using testsupport::TempDir;

constexpr const char* kToken = "e2e-token-1";
// U+2588 FULL BLOCK: a row of them draws one solid bar in the label's colour.
std::string blocks(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xe2\x96\x88";
    return s;
}

// A UDP socket on loopback where the discovery probe is aimed, so the test sees it arrive and
// nothing is broadcast.
class ProbeCatcher {
public:
    ProbeCatcher() {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~ProbeCatcher() { ::close(fd_); }
    std::uint16_t port() const { return port_; }
    int datagramsWaiting() const {
        int n = 0;
        char buf[2048];
        while (::recv(fd_, buf, sizeof buf, 0) >= 0) ++n;
        return n;
    }

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

class ProgramFixture : public ::testing::Test {
protected:
    TempDir home;

    std::filesystem::path configHome() const { return home / "config"; }
    std::filesystem::path dataHome() const { return home / "data"; }

    // The same back ends the program picks without a Secret Service: the private file under the
    // data folder and the preferences file under the config folder.
    void seed(const std::string& serverUrl, std::uint16_t probePort) {
        platform::FileSecretStore secrets(dataHome() / "quorvellan" / "secrets.json");
        quorvellan::KeychainStore keychain(std::string(quorvellan::KeychainStore::sharedService), &secrets);
        ASSERT_TRUE(keychain.set(kToken, quorvellan::KeychainStore::tokenAccount));
        ASSERT_TRUE(keychain.set(serverUrl, quorvellan::KeychainStore::serverAccount));
        auto defaults = platform::Defaults::atFile(configHome() / "quorvellan" / "defaults.json");
        // A relaunch, not a fresh installation (which clears what the secret store kept).
        ASSERT_TRUE(defaults->setBool(quorvellan::MainViewController::installPairingMarkerKey, true));
        ASSERT_TRUE(defaults->setInteger(quorvellan::CompanionClient::kCablePortDefaultsKey, 0));
        ASSERT_TRUE(defaults->setString(quorvellan::TolvarenUdpDiscovery::kProbeAddressKey, "127.0.0.1"));
        ASSERT_TRUE(defaults->setInteger(quorvellan::TolvarenUdpDiscovery::kProbePortKey, probePort));
    }

    // Starts the program with these arguments in the folders above (see runProgram).
    //   prefix: a program that starts ours (xvfb-run);
    //   stopWhen: once it holds, the program is asked to stop with SIGTERM, as a user's kill does.
    qvtest::ProgramResult run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
                              std::vector<std::string> prefix = {}, std::function<bool()> stopWhen = {},
                              std::chrono::seconds limit = std::chrono::seconds(60)) {
        return qvtest::runProgram({.program = QV_PROGRAM_PATH,
                                   .args = args,
                                   .home = home.path(),
                                   .extraEnv = extraEnv,
                                   .prefix = std::move(prefix),
                                   .stopWhen = std::move(stopWhen),
                                   .limit = limit});
    }
};

// The program with a test desktop to reach: the desktop takes the token and answers hello with a
// snapshot; the program is seeded with its address and aims its discovery probe at `probe`.
class DesktopProgramFixture : public ProgramFixture {
protected:
    qvtest::TestDesktop desktop;
    ProbeCatcher probe;

    void startDesktop(const std::string& snapshotOnHello) {
        desktop.setAcceptedToken(kToken);
        desktop.setSnapshotOnHello(snapshotOnHello);
        desktop.start();
        seed(desktop.baseUrl(), probe.port());
    }
};

// A block of light grey or white at least `minRun` wide and `minRows` high (the clock's digits).
bool hasLightArea(const platform::Image& image, int minRun, int minRows) {
    int stacked = 0;
    for (int y = 0; y < image.pixelHeight(); ++y) {
        int run = 0, best = 0;
        for (int x = 0; x < image.pixelWidth(); ++x) {
            auto p = image.pixel(x, y);
            run = (p.r >= 180 && p.g >= 180 && p.b >= 180) ? run + 1 : 0;
            best = std::max(best, run);
        }
        stacked = best >= minRun ? stacked + 1 : 0;
        if (stacked >= minRows) return true;
    }
    return false;
}

std::string snapshot(const std::string& title) {
    return R"({"type":"state.snapshot","state":{"desktopPlatform":"linux","profiles":[],"activeProfileId":"p",)"
           R"("music":{"isAvailable":true,"isPlaying":true,"title":")" +
           title + R"(","artist":"E2E"}}})";
}

bool receivedHello(const qvtest::TestDesktop& desktop) {
    for (const auto& t : desktop.receivedTexts())
        if (t.find("\"client.hello\"") != std::string::npos) return true;
    return false;
}

// Holds once `pred` has held for `grace` (time for the program to draw what it just received), so
// a slow start under load does not eat into the wait.
std::function<bool()> settledAfter(std::function<bool()> pred, std::chrono::milliseconds grace) {
    auto since = std::make_shared<std::optional<std::chrono::steady_clock::time_point>>();
    return [pred = std::move(pred), grace, since] {
        if (!*since && pred()) *since = std::chrono::steady_clock::now();
        return *since && std::chrono::steady_clock::now() - **since >= grace;
    };
}

// The program opens on the clock page; the music page itself is rendered from a live session in
// the dashboard's own end-to-end test. Here: the whole start-up reaches the desktop and draws.
TEST_F(DesktopProgramFixture, OpensTheSessionAndDrawsTheDashboard) {
    startDesktop(snapshot(blocks(12)));

    const auto shot = qvtest::artifactPath("quorvellan-e2e-connected.png", "program");
    // The screenshot is taken when the run ends: a second after the desktop heard hello.
    auto r = run({"--headless", "--screenshot", shot, "--after", "60"}, {}, {},
                 settledAfter([&] { return receivedHello(desktop); }, std::chrono::milliseconds(1000)));
    ASSERT_EQ(r.status, 0) << r.err << r.out;

    // The session went the whole way: access check with the token, the socket, hello.
    EXPECT_GE(desktop.webSocketSessionCount(), 1u);
    EXPECT_TRUE(receivedHello(desktop));
    EXPECT_GE(probe.datagramsWaiting(), 1) << "the discovery probe goes where the preference says";
    // One line for the missing Secret Service, and nothing in the log ever holds the token.
    EXPECT_EQ(r.out.find(kToken), std::string::npos);
    EXPECT_EQ(r.err.find(kToken), std::string::npos);

    auto image = platform::Image::readPng(shot);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->pixelWidth(), 844 * 3);
    // The dashboard's clock page, not the pairing panel: its light digits fill large areas.
    EXPECT_TRUE(hasLightArea(*image, 40 * 3, 20 * 3)) << "see " << shot;
}

// The same through the SDL window on a virtual display: the window's own pixels.
TEST_F(DesktopProgramFixture, TheWindowDrawsTheDashboardUnderAVirtualDisplay) {
    startDesktop(snapshot(blocks(12)));

    const auto shot = qvtest::artifactPath("quorvellan-e2e-window.png", "program");
    // Looking for a free display from a number of its own keeps clear of other tests' xvfb-run.
    const std::string firstDisplay = std::to_string(200 + ::getpid() % 700);
    auto r = run({"--screenshot", shot, "--after", "3"}, {},
                 {QV_XVFB_RUN, "-a", "-n", firstDisplay, "-s", "-screen 0 1280x800x24"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(receivedHello(desktop));
    auto image = platform::Image::readPng(shot);
    ASSERT_TRUE(image.has_value()) << image.error();
    EXPECT_EQ(image->pixelWidth(), 844); // one pixel per point in a window
    EXPECT_TRUE(hasLightArea(*image, 40, 20)) << "see " << shot;
}

// Asked to stop (Ctrl-C, a kill), the program ends its run loop and exits cleanly.
TEST_F(DesktopProgramFixture, AStopRequestEndsTheRunCleanly) {
    startDesktop(snapshot("Song"));
    auto r = run({"--headless"}, {}, {}, [&] { return receivedHello(desktop); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(receivedHello(desktop));
}

TEST_F(DesktopProgramFixture, ADesktopRefusingTheUpgradeGetsNoSession) {
    desktop.setHandshakeStatus(403);
    startDesktop(snapshot(blocks(12)));

    const auto shot = qvtest::artifactPath("quorvellan-e2e-refused.png", "program");
    auto r = run({"--headless", "--screenshot", shot, "--after", "60"}, {}, {},
                 settledAfter([&] { return !desktop.upgradeTargets().empty(); }, std::chrono::milliseconds(1000)));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(desktop.webSocketSessionCount(), 0u);
    EXPECT_FALSE(receivedHello(desktop));
    EXPECT_TRUE(platform::Image::readPng(shot).has_value());
}

int hellosHeard(const qvtest::TestDesktop& desktop) {
    int n = 0;
    for (const auto& t : desktop.receivedTexts())
        if (t.find("\"client.hello\"") != std::string::npos) ++n;
    return n;
}

// A window manager that starts with the program (a session's autostart) may answer the window's
// map late, or not at all. The program runs regardless: its session reaches the desktop while the
// window waits, it draws once the manager maps it, and a stop ends it within 2 s either way.
TEST_F(DesktopProgramFixture, TheProgramRunsWhileTheWindowManagerHoldsItsWindowBack) {
    startDesktop(snapshot(blocks(12)));
    qvtest::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    struct Case {
        const char* name;
        bool mapsLate;
    };
    // Each case twice, a fresh manager and program every time, on the one display.
    for (const Case c : {Case{"maps late", true}, Case{"never maps", false}, Case{"maps late", true},
                         Case{"never maps", false}}) {
        SCOPED_TRACE(c.name);
        qvtest::StandInWindowManager manager(display.name());
        ASSERT_TRUE(manager.managing());
        const int hellosBefore = hellosHeard(desktop);
        bool running = false, drawn = false;
        // The desktop's hello shows the program got past its window and runs its loop; only then is
        // the window mapped (late) or left as it is (never), and the program is stopped once it drew.
        auto r = run({}, {"DISPLAY=" + display.name()}, {},
                     [&] {
                         if (!running) {
                             running = hellosHeard(desktop) > hellosBefore;
                             if (running && c.mapsLate) manager.mapNow();
                             return running && !c.mapsLate;
                         }
                         drawn = manager.lightPixels() > 500;
                         return drawn;
                     },
                     std::chrono::seconds(30));
        EXPECT_TRUE(running) << "the session never started: the program waited on its window";
        EXPECT_GE(manager.mapRequests(), 1);
        EXPECT_EQ(manager.mapped(), c.mapsLate);
        EXPECT_EQ(drawn, c.mapsLate) << "the mapped window shows what the program drew";
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_TRUE(r.stopToExit.has_value()) << r.err;
        EXPECT_LT(r.stopToExit->count(), 2000);
    }
}

// A manager starting with the program can take the window's first map request while it sets
// itself up and never act on it. The program asks again, and the window appears with its drawing.
TEST_F(DesktopProgramFixture, AWindowWhoseFirstMapRequestIsLostStillAppears) {
    startDesktop(snapshot(blocks(12)));
    qvtest::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        qvtest::StandInWindowManager manager(display.name(), qvtest::StandInWindowManager::Mode::dropFirstMap);
        ASSERT_TRUE(manager.managing());
        bool drawn = false;
        auto r = run({}, {"DISPLAY=" + display.name()}, {}, [&] { return drawn = manager.lightPixels() > 500; },
                     std::chrono::seconds(30));
        EXPECT_TRUE(drawn) << "the window never appeared: " << manager.mapRequests() << " map request(s)";
        EXPECT_GE(manager.mapRequests(), 2);
        EXPECT_EQ(r.status, 0) << r.err;
    }
}

// A manager that was killed leaves its check property on the root. Without a manager running, the
// program still gives its window the keyboard, as it does on a bare display.
TEST_F(DesktopProgramFixture, AStaleWindowManagerCheckDoesNotKeepTheKeyboardFromTheWindow) {
    startDesktop(snapshot(blocks(12)));
    qvtest::VirtualDisplay display;
    ASSERT_FALSE(display.name().empty()) << "Xvfb did not start";
    ASSERT_TRUE(display.leaveStaleManagerCheck());
    std::string focused;
    auto r = run({}, {"DISPLAY=" + display.name()}, {},
                 [&] { return hellosHeard(desktop) > 0 && (focused = display.focusedWindowName()) == "Quorvellan"; },
                 std::chrono::seconds(30));
    EXPECT_EQ(focused, "Quorvellan");
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(ProgramFixture, WithoutADisplayTheMessageNamesXvfbRun) {
    // No display at all, and a display that is not there (SDL must not settle for a window nobody
    // sees).
    for (const std::vector<std::string>& env : {std::vector<std::string>{}, {"DISPLAY=:4329"}}) {
        auto r = run({"--device", "tablet"}, env);
        EXPECT_EQ(r.status, 1) << testing::PrintToString(env);
        EXPECT_NE(r.err.find("xvfb-run -a"), std::string::npos) << r.err;
    }
}

TEST_F(ProgramFixture, AnUnknownOptionExitsTwoWithTheUsage) {
    auto r = run({"--headless", "--frobnicate"});
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("usage: quorvellan"), std::string::npos) << r.err;
}

} // namespace
