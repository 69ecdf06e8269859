#pragma once
// A connected UDP socket with the events of a network-framework UDP connection: it resolves its host,
// connects (so the kernel drops datagrams from any other peer), reports ready or failed, receives one
// datagram at a time on its io_context and sends without waiting from any thread.
#include "platform/net/NetError.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/udp.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <vector>

namespace platform {

enum class UdpConnectionState { setup, preparing, ready, failed, cancelled };

class UdpConnection : public std::enable_shared_from_this<UdpConnection> {
public:
    using StateHandler = std::function<void(UdpConnectionState, const NetError* error)>;
    // One datagram (empty optional when the receive brought none) or the error that ended receiving.
    using ReceiveHandler =
        std::function<void(std::optional<std::vector<std::uint8_t>> datagram, std::optional<NetError> error)>;

    static std::shared_ptr<UdpConnection> create(boost::asio::io_context& io, std::string host, std::uint16_t port);
    ~UdpConnection();
    UdpConnection(const UdpConnection&) = delete;
    UdpConnection& operator=(const UdpConnection&) = delete;

    // Handlers run on the io_context; set them before start().
    void setStateHandler(StateHandler h) { stateHandler_ = std::move(h); }
    void start();
    // Asks for one datagram; the handler runs on the io_context.
    void receive(ReceiveHandler handler);
    // One datagram, handed to the kernel without blocking; any thread. False when the connection is
    // not ready or the kernel refused it (the caller does not learn more, as with a datagram lost on
    // the way).
    bool send(std::span<const std::uint8_t> datagram);
    // Stops sends at once, closes the socket on the io_context, reports cancelled. Any thread.
    void cancel();

    UdpConnectionState state() const { return state_.load(); }
    std::optional<boost::asio::ip::udp::endpoint> remoteEndpoint() const;

private:
    UdpConnection(boost::asio::io_context& io, std::string host, std::uint16_t port);
    void setState(UdpConnectionState s, const NetError* error = nullptr);
    void connectTo(const boost::asio::ip::udp::endpoint& ep);

    boost::asio::io_context& io_;
    std::string host_;
    std::uint16_t port_;
    boost::asio::ip::udp::socket socket_;
    std::shared_ptr<boost::asio::ip::udp::resolver> resolver_;
    StateHandler stateHandler_;
    std::atomic<UdpConnectionState> state_{UdpConnectionState::setup};
    // Guards the descriptor against being closed while another thread sends on it.
    mutable std::shared_mutex fdMutex_;
    int fd_ = -1;
    std::optional<boost::asio::ip::udp::endpoint> remote_;
    std::vector<std::uint8_t> receiveBuffer_;
};

} // namespace platform
