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
#include "tests/support/SanitizerEnvironment.hpp"
#include "tests/support/TestArtifacts.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <thread>

extern char** environ;

namespace {

using testsupport::TempDir;

constexpr const char* kToken = "e2e-token-1";
// U+2588 FULL BLOCK: a row of them draws one solid bar in the label's colour.
std::string blocks(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "\xe2\x96\x88";
    return s;
}

struct Result {
    int status = -1; // exit code, or -signal
    std::string out, err;
};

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

    // Starts the program with these arguments and a clean environment of its own: the folders
    // above, no display unless given, and a session bus address that answers nothing, so the
    // secret file is used.
    //   prefix: a program that starts ours (xvfb-run);
    //   stopWhen: once it holds, the program is asked to stop with SIGTERM, as a user's kill does.
    Result run(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv = {},
               std::vector<std::string> prefix = {}, std::function<bool()> stopWhen = {},
               std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::vector<std::string> env = {
            "HOME=" + home.path().string(),
            "XDG_CONFIG_HOME=" + configHome().string(),
            "XDG_DATA_HOME=" + dataHome().string(),
            "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (home / "no-bus").string(),
            "PATH=/usr/bin:/bin",
            "LANG=C.UTF-8",
        };
        // A sanitizer build's runtime settings (its suppressions above all) belong to the test run,
        // not to the program's own environment: they pass through.
        qvtest::passSanitizerSettings(env);
        env.insert(env.end(), extraEnv.begin(), extraEnv.end());
        std::vector<std::string> argv = std::move(prefix);
        argv.push_back(QV_PROGRAM_PATH);
        argv.insert(argv.end(), args.begin(), args.end());
        auto cstrs = [](std::vector<std::string>& v) {
            std::vector<char*> p;
            for (auto& s : v) p.push_back(s.data());
            p.push_back(nullptr);
            return p;
        };
        auto a = cstrs(argv), e = cstrs(env);
        const auto outFile = (home / "stdout.txt").string(), errFile = (home / "stderr.txt").string();
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = -1;
        Result r;
        int rc = posix_spawn(&pid, argv[0].c_str(), &actions, nullptr, a.data(), e.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) {
            r.err = "spawn failed";
            return r;
        }
        int status = 0;
        const auto deadline = std::chrono::steady_clock::now() + limit;
        bool stopSent = false;
        while (::waitpid(pid, &status, WNOHANG) == 0) {
            if (stopWhen && !stopSent && stopWhen()) {
                ::kill(pid, SIGTERM);
                stopSent = true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                r.err = "timed out; ";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // waiting on a child process
        }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
        r.out = testsupport::readText(outFile);
        r.err += testsupport::readText(errFile);
        return r;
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
TEST_F(ProgramFixture, OpensTheSessionAndDrawsTheDashboard) {
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken(kToken);
    desktop.setSnapshotOnHello(snapshot(blocks(12)));
    desktop.start();
    ProbeCatcher probe;
    seed(desktop.baseUrl(), probe.port());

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
TEST_F(ProgramFixture, TheWindowDrawsTheDashboardUnderAVirtualDisplay) {
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken(kToken);
    desktop.setSnapshotOnHello(snapshot(blocks(12)));
    desktop.start();
    ProbeCatcher probe;
    seed(desktop.baseUrl(), probe.port());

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
TEST_F(ProgramFixture, AStopRequestEndsTheRunCleanly) {
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken(kToken);
    desktop.setSnapshotOnHello(snapshot("Song"));
    desktop.start();
    ProbeCatcher probe;
    seed(desktop.baseUrl(), probe.port());
    auto r = run({"--headless"}, {}, {}, [&] { return receivedHello(desktop); });
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(receivedHello(desktop));
}

TEST_F(ProgramFixture, ADesktopRefusingTheUpgradeGetsNoSession) {
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken(kToken);
    desktop.setHandshakeStatus(403);
    desktop.setSnapshotOnHello(snapshot(blocks(12)));
    desktop.start();
    ProbeCatcher probe;
    seed(desktop.baseUrl(), probe.port());

    const auto shot = qvtest::artifactPath("quorvellan-e2e-refused.png", "program");
    auto r = run({"--headless", "--screenshot", shot, "--after", "60"}, {}, {},
                 settledAfter([&] { return !desktop.upgradeTargets().empty(); }, std::chrono::milliseconds(1000)));
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_EQ(desktop.webSocketSessionCount(), 0u);
    EXPECT_FALSE(receivedHello(desktop));
    EXPECT_TRUE(platform::Image::readPng(shot).has_value());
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
