#pragma once
// A connection made on its own queue to a peer socket on loopback, ready to send. With a socket
// buffer size, both ends use it (the kernel rounds it up to its smallest), so large messages are
// written in parts.
#include "platform/loop/SerialQueue.hpp"
#include "platform/net/TcpConnection.hpp"

#include <boost/asio/ip/tcp.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

struct LoopbackLink {
    boost::asio::io_context peerIo;
    boost::asio::ip::tcp::acceptor acceptor{peerIo};
    boost::asio::ip::tcp::socket peer{peerIo};
    std::unique_ptr<platform::SerialQueue> queue = std::make_unique<platform::SerialQueue>("test.tcp-link");
    std::shared_ptr<platform::TcpConnection> connection;

    explicit LoopbackLink(int socketBuffer = 0) {
        namespace asio = boost::asio;
        using tcp = asio::ip::tcp;
        acceptor.open(tcp::v4());
        if (socketBuffer > 0) acceptor.set_option(asio::socket_base::receive_buffer_size(socketBuffer)); // inherited by the peer
        acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        acceptor.listen();
        auto ready = std::make_shared<std::atomic<bool>>(false);
        queue->sync([&] {
            tcp::socket s(queue->io());
            s.open(tcp::v4());
            if (socketBuffer > 0) s.set_option(asio::socket_base::send_buffer_size(socketBuffer));
            s.connect(acceptor.local_endpoint());
            connection = platform::TcpConnection::adopt(queue->io(), std::move(s));
            connection->setStateHandler([ready](platform::TcpConnectionState st, const platform::NetError*) {
                if (st == platform::TcpConnectionState::ready) ready->store(true);
            });
            connection->start();
        });
        acceptor.accept(peer);
        for (int i = 0; i < 5000 && !ready->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(ready->load()) << "the connection never became ready";
    }
    ~LoopbackLink() {
        if (queue) queue->sync([&] { connection.reset(); });
    }
};
