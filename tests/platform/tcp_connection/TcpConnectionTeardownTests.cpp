// A connection's owner and its queue go away while a large send is still being written: the write
// then fails on the network thread, after the queue's io_context is gone, and must find nothing of
// it to post to (AddressSanitizer).
#include "LoopbackLink.hpp"

#include <gtest/gtest.h>

#include <boost/asio/connect.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;

TEST(TcpConnectionTeardown, WriteFailingAfterItsQueueIsGoneReportsNowhere) {
    LoopbackLink link;
    auto& queue = link.queue;
    auto& connection = link.connection;
    auto& peer = link.peer;
    auto completions = std::make_shared<std::atomic<int>>(0);

    // Far more than the socket buffers hold while the peer reads nothing: the write stays in flight.
    queue->sync([&] {
        connection->send(std::vector<std::uint8_t>(64u << 20, 0x5a),
                         [completions](std::optional<platform::NetError>) { ++*completions; });
        connection.reset();
    });
    queue.reset();

    // The write now fails (or was already aborted) with its owner gone: its report is dropped, or ran
    // on the queue before the queue ended, but nothing may touch the freed queue (AddressSanitizer).
    peer.close();
    std::this_thread::sleep_for(200ms); // the network thread fails the write meanwhile
    EXPECT_LE(completions->load(), 1) << "a send completed more than once";
}

} // namespace
