#pragma once
// An IPv4 UDP socket that may send to a broadcast address, for discovery probes. Non-blocking; its
// readiness is watched on the io_context it was opened on, so every handler runs on that context's
// thread (a SerialQueue's, for discovery).
#include "platform/foundation/Expected.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Where probes go. Taken from a setting so that tests (and unusual networks) can aim them elsewhere
// than the limited-broadcast address.
struct BroadcastTarget {
    std::string address = "255.255.255.255";
    std::uint16_t port = 4179;

    // The IPv4 socket address, or nothing when `address` is not a dotted-quad IPv4 literal.
    std::optional<sockaddr_in> socketAddress() const;
    bool operator==(const BroadcastTarget&) const = default;
};

class BroadcastSocket {
public:
    // socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP), SO_BROADCAST on, O_NONBLOCK. Unbound: the system picks
    // the port on the first send, and replies come back to it.
    static expected<std::unique_ptr<BroadcastSocket>, std::error_code> open(boost::asio::io_context& io);
    ~BroadcastSocket();
    BroadcastSocket(const BroadcastSocket&) = delete;
    BroadcastSocket& operator=(const BroadcastSocket&) = delete;

    int nativeHandle() const;
    bool isOpen() const;

    std::error_code sendTo(std::span<const std::uint8_t> payload, const sockaddr_in& to);

    struct Datagram {
        std::size_t size = 0; // bytes placed in the buffer (a longer datagram is cut to the buffer)
        sockaddr_storage sender{};
        socklen_t senderLength = 0;
    };
    // One datagram, or the error (would_block when drained).
    expected<Datagram, std::error_code> receiveFrom(std::span<std::uint8_t> buffer);

    // Calls `handler` on the io_context's thread once the socket is readable (or with
    // operation_aborted after close()).
    void waitReadable(std::function<void(std::error_code)> handler);
    // Cancels the wait and closes the socket.
    void close();

private:
    BroadcastSocket(boost::asio::io_context& io, int fd);
    boost::asio::posix::stream_descriptor descriptor_;
};

// Numeric host text of a socket address (getnameinfo with NI_NUMERICHOST), or nothing.
std::optional<std::string> numericHostOf(const sockaddr* address, socklen_t length);

} // namespace platform
