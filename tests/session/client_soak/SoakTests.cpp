// 1,000 connect/drop cycles against the test desktop: descriptors and live heap allocations stay flat
// (and resident memory, where no sanitizer's own bookkeeping inflates it).
#include "Quorvellan/session/CompanionClient.hpp"

#include "tests/session/client/ClientFixture.hpp"
#include "tests/support/Teardown.hpp"
#include "tests/support/desktop/TestDesktop.hpp"

#include "platform/foundation/Log.hpp"

#include <malloc.h>

#include <cstdio>
#include <fstream>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QV_SOAK_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QV_SOAK_SANITIZED 1
#endif
#endif

#ifdef QV_SOAK_SANITIZED
// Exported by every sanitizer runtime that replaces malloc (ASan, TSan); gcc ships no header for it.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

using namespace std::chrono_literals;
using qvtest::openDescriptors;

namespace {

// Bytes held in live heap allocations. Under a sanitizer its allocator keeps the count; freed blocks
// it holds in quarantine are not counted.
std::size_t liveHeapBytes() {
#ifdef QV_SOAK_SANITIZED
    return __sanitizer_get_current_allocated_bytes();
#else
    const auto info = ::mallinfo2();
    return info.uordblks + info.hblkhd;
#endif
}

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    return 0;
}

// The test desktop runs in this process and keeps every request, upgrade target and message it saw.
// Its share of the heap, at least: what a copy of those records holds.
std::size_t desktopRecordBytes(const qvtest::TestDesktop& desktop) {
    const auto before = liveHeapBytes();
    const auto texts = desktop.receivedTexts();
    const auto targets = desktop.upgradeTargets();
    const auto requests = desktop.httpRequests();
    const auto datagrams = desktop.datagrams();
    return liveHeapBytes() - before;
}

// At most: the desktop's vectors grow by doubling, so they may hold one spare slot per record.
std::size_t desktopRecordBytesAtMost(const qvtest::TestDesktop& desktop) {
    return desktopRecordBytes(desktop) +
           (desktop.receivedTexts().size() + desktop.upgradeTargets().size() + desktop.datagrams().size()) *
               sizeof(std::string) +
           desktop.httpRequests().size() * sizeof(qvtest::TestDesktop::Request);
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

    // Each cycle empties the recording and keeps its own log lines, so that only what the client and
    // its links hold can make the live heap grow.
    auto cycle = [&](std::size_t i) {
        platform::LogCapture cycleLines;
        ASSERT_TRUE(until([&] { return delegate->states.size() == 1; })) << "cycle " << i;
        desktop.dropWebSockets();
        ASSERT_TRUE(untilStatus("RECONNECTING")) << "cycle " << i;
        delegate->states.clear();
        delegate->statuses.clear();
        delegate->events.clear();
        loop.advance(500ms); // a handshake reset the backoff: the first retry waits 0.5 s
    };
    const std::size_t warmup = 100, total = 1000;
    for (std::size_t i = 0; i < warmup; ++i) cycle(i);
    // Every measurement is taken at the same point of a cycle: connected, with the state received.
    ASSERT_TRUE(until([&] { return delegate->states.size() == 1; }));
    const auto fds = openDescriptors();
    const auto rss = residentKiB();
    const auto records = desktopRecordBytes(desktop);
    const auto heap = liveHeapBytes();
    for (std::size_t i = warmup; i < total; ++i) {
        cycle(i);
        if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(until([&] { return delegate->states.size() == 1; }));
    EXPECT_LE(openDescriptors(), fds + 2);
    const auto heapGrowth = static_cast<long>(liveHeapBytes()) - static_cast<long>(heap);
    const auto recordGrowth = static_cast<long>(desktopRecordBytesAtMost(desktop)) - static_cast<long>(records);
    std::printf("soak: %zu cycles, live heap %+ld bytes (desktop records at most %+ld), resident %+ld KiB\n",
                total - warmup, heapGrowth, recordGrowth, residentKiB() - rss);
    // 64 KiB covers allocator caches and timers that settle; one leaked read buffer is 64 KiB alone,
    // and 73 bytes a cycle add up to more.
    EXPECT_LE(heapGrowth - recordGrowth, 64 * 1024) << "live heap allocations grew";
#ifndef QV_SOAK_SANITIZED
    // Shadow memory and quarantine make the resident size meaningless under a sanitizer.
    EXPECT_LE(residentKiB(), rss + 4096) << "resident memory grew by more than 4 MiB";
#endif
    EXPECT_EQ(desktop.webSocketSessionCount(), total + 1);
}

} // namespace
