// 1,000 connect/drop cycles against the test desktop: descriptors and resident memory stay flat.
#include "Quorvellan/session/CompanionClient.hpp"

#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include "platform/foundation/Log.hpp"

#include <dirent.h>

#include <fstream>

using namespace std::chrono_literals;

namespace {

std::size_t openDescriptors() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (::readdir(d)) ++n;
        ::closedir(d);
    }
    return n;
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

struct Soak : qvtest::ClientFixture {};

TEST_F(Soak, ThousandConnectDropCyclesLeakNothing) {
    platform::LogCapture quiet; // one access-check line per cycle
    qvtest::TestDesktop desktop;
    desktop.setAcceptedToken("tok");
    desktop.setSnapshotOnHello(qvtest::kSnapshot);
    desktop.start();
    client = makeClient(desktop.baseUrl(), "tok");
    client->connect();

    auto cycle = [&](std::size_t i) {
        ASSERT_TRUE(until([&] { return delegate->states.size() == i + 1; })) << "cycle " << i;
        desktop.dropWebSockets();
        ASSERT_TRUE(untilStatus("RECONNECTING", i + 1)) << "cycle " << i;
        loop.advance(500ms); // a handshake reset the backoff: the first retry waits 0.5 s
    };
    const std::size_t warmup = 100, total = 1000;
    for (std::size_t i = 0; i < warmup; ++i) cycle(i);
    const auto fds = openDescriptors();
    const auto rss = residentKiB();
    for (std::size_t i = warmup; i < total; ++i) {
        cycle(i);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(until([&] { return delegate->states.size() == total + 1; }));
    EXPECT_LE(openDescriptors(), fds + 2);
    EXPECT_LE(residentKiB(), rss + 4096) << "resident memory grew by more than 4 MiB";
    EXPECT_EQ(desktop.webSocketSessionCount(), total + 1);
}

} // namespace
