// A connection's owner and its queue go away while a large send is still being written: the write
// then fails on the network thread, after the queue's io_context is gone, and must find nothing of
// it to post to (AddressSanitizer).
#include "platform/loop/SerialQueue.hpp"
#include "platform/net/TcpConnection.hpp"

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
    asio::io_context peerIo;
    tcp::acceptor acceptor(peerIo, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket peer(peerIo);

    auto queue = std::make_unique<platform::SerialQueue>("test.tcp-teardown");
    std::shared_ptr<platform::TcpConnection> connection;
    auto ready = std::make_shared<std::atomic<bool>>(false);
    auto completions = std::make_shared<std::atomic<int>>(0);
    queue->sync([&] {
        tcp::socket s(queue->io());
        s.connect(acceptor.local_endpoint());
        connection = platform::TcpConnection::adopt(queue->io(), std::move(s));
        connection->setStateHandler([ready](platform::TcpConnectionState st, const platform::NetError*) {
            if (st == platform::TcpConnectionState::ready) ready->store(true);
        });
        connection->start();
    });
    acceptor.accept(peer);
    for (int i = 0; i < 5000 && !ready->load(); ++i) std::this_thread::sleep_for(1ms);
    ASSERT_TRUE(ready->load());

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
