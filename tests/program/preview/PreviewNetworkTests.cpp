// Preview touches no network and no port: while `quorvellan --headless --preview` runs, a UDP socket
// on loopback where the discovery probe is aimed receives nothing and the cable port refuses a
// connection. An ordinary launch in the same setting does both, so the watchers are known to see.
#include "Quorvellan/app/MainViewController.hpp"
#include "Quorvellan/links/TolvarenUdpDiscovery.hpp"
#include "Quorvellan/session/CompanionClient.hpp"
#include "platform/foundation/Defaults.hpp"
#include "tests/platform/foundation/TempDir.hpp"
#include "tests/support/ProgramRun.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>

namespace {

sockaddr_in loopback(std::uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    return a;
}

// A socket of that type bound to an ephemeral loopback port.
int boundSocket(int type, std::uint16_t& port) {
    const int fd = ::socket(AF_INET, type | SOCK_CLOEXEC, 0);
    auto a = loopback(0);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
    return fd;
}

bool tcpConnects(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    auto a = loopback(port);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ::close(fd);
    return ok;
}

TEST(PreviewNetwork, PreviewSendsNoProbeAndOpensNoPort) {
    struct Row {
        const char* name;
        std::vector<std::string> args;
        bool touchesNetwork;
    };
    const Row rows[] = {
        {"an ordinary launch", {"--headless"}, true},
        {"--preview", {"--headless", "--preview"}, false},
        {"--pairing-preview", {"--headless", "--pairing-preview"}, false},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        testsupport::TempDir home;
        std::uint16_t probePort = 0, cablePort = 0;
        const int probe = boundSocket(SOCK_DGRAM | SOCK_NONBLOCK, probePort);
        // A port free a moment ago, for the cable listener.
        ::close(boundSocket(SOCK_STREAM, cablePort));
        auto defaults = platform::Defaults::atFile(home / "config" / "quorvellan" / "defaults.json");
        ASSERT_TRUE(defaults->setBool(quorvellan::MainViewController::installPairingMarkerKey, true));
        ASSERT_TRUE(defaults->setInteger(quorvellan::CompanionClient::kCablePortDefaultsKey, cablePort));
        ASSERT_TRUE(defaults->setString(quorvellan::TolvarenUdpDiscovery::kProbeAddressKey, "127.0.0.1"));
        ASSERT_TRUE(defaults->setInteger(quorvellan::TolvarenUdpDiscovery::kProbePortKey, probePort));

        int datagrams = 0;
        bool cableAnswered = false;
        const auto started = std::chrono::steady_clock::now();
        auto watch = [&] {
            char buf[2048];
            while (::recv(probe, buf, sizeof buf, 0) >= 0) ++datagrams;
            cableAnswered = cableAnswered || tcpConnects(cablePort);
            // The probe goes out five times within 2.8 s of the start; the listener opens at once.
            const bool seenAll = datagrams > 0 && cableAnswered;
            return seenAll || std::chrono::steady_clock::now() - started > std::chrono::seconds(4);
        };
        const auto result = qvtest::runProgram(
            {.program = QV_PROGRAM_PATH, .args = r.args, .home = home.path(), .stopWhen = watch});
        ::close(probe);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(datagrams > 0, r.touchesNetwork) << datagrams << " probes";
        EXPECT_EQ(cableAnswered, r.touchesNetwork);
        EXPECT_EQ((result.out + result.err).find("USB listener"), std::string::npos) << result.out << result.err;
    }
}

} // namespace
