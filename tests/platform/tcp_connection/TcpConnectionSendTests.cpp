// Sends from several threads at once, on a socket whose buffers are far smaller than the messages:
// every message is written in parts, some by the sending thread and the rest by the network thread,
// while other threads' messages queue behind. The peer must still read every message whole, each
// thread's in the order it sent them, and every send must end exactly once.
#include "LoopbackLink.hpp"

#include <gtest/gtest.h>

#include <boost/asio/read.hpp>

#include <atomic>
#include <barrier>
#include <chrono>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

// The smallest socket buffers the kernel allows: every message is written in parts.
constexpr int kTinyBuffer = 1024;

// What every send reported: written and failed counts, per send, so a double report shows.
struct Reports {
    explicit Reports(std::size_t sends) : written(sends), failed(sends) {}
    std::vector<std::atomic<int>> written, failed;
    int total() const {
        int n = 0;
        for (std::size_t i = 0; i < written.size(); ++i) n += written[i] + failed[i];
        return n;
    }
};


// Message `seq` of thread `t`: a length prefix as its head, then a body that names both and is
// filled with a pattern of its own. Sizes run from a few bytes to many times the socket buffers.
Bytes body(int t, std::uint32_t seq) {
    Bytes b(9 + (seq * 7919u + std::uint32_t(t) * 104729u) % 60000u);
    b[0] = static_cast<std::uint8_t>(t);
    std::memcpy(b.data() + 1, &seq, 4);
    for (std::size_t i = 5; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 31 + seq + t);
    return b;
}
Bytes head(std::size_t n) {
    return {static_cast<std::uint8_t>(n >> 24), static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n)};
}

TEST(TcpConnectionSend, MessagesLargerThanTheSocketBuffersArriveWholeAndInOrderFromEveryThread) {
    LoopbackLink link(kTinyBuffer);
    // Thread 3 is the connection's own queue, sending through send() rather than a sender.
    constexpr int threads = 4;
    constexpr std::uint32_t rounds = 200;
    Reports reports(threads * rounds);
    auto done = [&](std::size_t i) { return reports.written[i] + reports.failed[i] > 0; };
    auto sender = link.connection->sender();
    // Each round every thread sends one message at the same moment: one of them finds the socket
    // free and writes what it takes, the others queue behind it while it writes. The next round
    // starts once a thread's message is written, so the socket is free again by then as a rule.
    std::barrier meet(threads);
    std::vector<std::thread> producers;
    for (int t = 0; t < threads; ++t)
        producers.emplace_back([&, t] {
            for (std::uint32_t seq = 0; seq < rounds; ++seq) {
                auto b = std::make_shared<const Bytes>(body(t, seq));
                const std::size_t i = t * rounds + seq;
                meet.arrive_and_wait();
                if (t < 3) {
                    sender.send(head(b->size()), b, [&reports, i] { ++reports.written[i]; },
                                [&reports, i](std::optional<platform::NetError>) { ++reports.failed[i]; });
                } else {
                    link.queue->sync([&] {
                        Bytes m = head(b->size());
                        m.insert(m.end(), b->begin(), b->end());
                        link.connection->send(std::move(m), [&reports, i](std::optional<platform::NetError> e) {
                            ++(e ? reports.failed[i] : reports.written[i]);
                        });
                    });
                }
                for (int k = 0; k < 10000 && !done(i); ++k) std::this_thread::sleep_for(100us);
            }
        });

    std::uint32_t next[threads] = {};
    std::size_t messages = 0;
    while (messages < threads * rounds) {
        // Now and then the peer falls behind, and the sends find the socket full.
        if (messages % 97 == 0) std::this_thread::sleep_for(2ms);
        Bytes h(4);
        asio::read(link.peer, asio::buffer(h));
        const std::size_t n = std::size_t(h[0]) << 24 | std::size_t(h[1]) << 16 | std::size_t(h[2]) << 8 | h[3];
        ASSERT_GE(n, 9u);
        Bytes b(n);
        asio::read(link.peer, asio::buffer(b));
        const int t = b[0];
        ASSERT_LT(t, threads);
        std::uint32_t seq = 0;
        std::memcpy(&seq, b.data() + 1, 4);
        ASSERT_EQ(seq, next[t]) << "thread " << t << " lost or reordered a message";
        ASSERT_EQ(b, body(t, seq)) << "thread " << t << " message " << seq << " arrived damaged";
        ++next[t];
        ++messages;
    }
    for (auto& p : producers) p.join();
    for (std::size_t i = 0; i < reports.written.size(); ++i) {
        EXPECT_EQ(reports.written[i], 1) << "send " << i;
        EXPECT_EQ(reports.failed[i], 0) << "send " << i;
    }
}

// The connection ends while threads keep sending into a full socket: each send still ends once,
// written or failed, and none after the end is written.
TEST(TcpConnectionSend, EverySendEndsOnceWhenTheConnectionEnds) {
    enum class Ending { peerCloses, cancelled, ownerDropsIt };
    for (Ending ending : {Ending::peerCloses, Ending::cancelled, Ending::ownerDropsIt}) {
        SCOPED_TRACE(static_cast<int>(ending));
        LoopbackLink link(kTinyBuffer);
        constexpr int threads = 3;
        constexpr std::uint32_t perThread = 400;
        Reports reports(threads * perThread);
        auto sender = link.connection->sender();
        std::atomic<int> started{0};
        std::vector<std::thread> producers;
        for (int t = 0; t < threads; ++t)
            producers.emplace_back([&, t] {
                for (std::uint32_t seq = 0; seq < perThread; ++seq) {
                    if (seq == 20) ++started;
                    auto b = std::make_shared<const Bytes>(body(t, seq));
                    const std::size_t i = t * perThread + seq;
                    sender.send(head(b->size()), b, [&reports, i] { ++reports.written[i]; },
                                [&reports, i](std::optional<platform::NetError>) { ++reports.failed[i]; });
                }
            });
        while (started < threads) std::this_thread::yield();
        switch (ending) {
        case Ending::peerCloses:
            link.peer.close();
            break;
        case Ending::cancelled:
            link.connection->cancel();
            break;
        case Ending::ownerDropsIt:
            link.queue->sync([&] { link.connection.reset(); });
            break;
        }
        for (auto& p : producers) p.join();
        for (int i = 0; i < 10000 && reports.total() < int(reports.written.size()); ++i)
            std::this_thread::sleep_for(1ms);
        int failed = 0;
        for (std::size_t i = 0; i < reports.written.size(); ++i) {
            EXPECT_EQ(reports.written[i] + reports.failed[i], 1) << "send " << i;
            failed += reports.failed[i];
        }
        EXPECT_GT(failed, 0); // far more than the buffers hold was sent after the end
    }
}

} // namespace
