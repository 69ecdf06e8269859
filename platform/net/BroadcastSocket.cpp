/*
 * Wraps a raw IPv4 UDP socket in an asio stream_descriptor that is used only for readiness. open()
 * creates and configures the descriptor, sendTo and receiveFrom call sendto and recvfrom directly,
 * and waitReadable lets the io_context report when data is there. A caller waits for readability
 * and then calls receiveFrom until it returns would_block.
 */
#include "platform/net/BroadcastSocket.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {

std::optional<sockaddr_in> BroadcastTarget::socketAddress() const {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = htons(port);
    // inet_pton accepts only a numeric dotted-quad, so a host name gives nothing.
    if (inet_pton(AF_INET, address.c_str(), &sin.sin_addr) != 1) return std::nullopt;
    return sin;
}

expected<std::unique_ptr<BroadcastSocket>, std::error_code> BroadcastSocket::open(boost::asio::io_context& io) {
    int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return unexpected(std::error_code(errno, std::system_category()));
    int one = 1;
    if (::setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0) {
        // errno is captured before close() can overwrite it.
        auto ec = std::error_code(errno, std::system_category());
        ::close(fd);
        return unexpected(ec);
    }
    (void)::fcntl(fd, F_SETFL, O_NONBLOCK);
    // The constructor is private, hence new instead of make_unique.
    return std::unique_ptr<BroadcastSocket>(new BroadcastSocket(io, fd));
}

BroadcastSocket::BroadcastSocket(boost::asio::io_context& io, int fd) : descriptor_(io, fd) {}

BroadcastSocket::~BroadcastSocket() { close(); }

int BroadcastSocket::nativeHandle() const {
    // native_handle() is not const on stream_descriptor, so the const method casts constness away.
    return const_cast<boost::asio::posix::stream_descriptor&>(descriptor_).native_handle();
}

bool BroadcastSocket::isOpen() const { return descriptor_.is_open(); }

std::error_code BroadcastSocket::sendTo(std::span<const std::uint8_t> payload, const sockaddr_in& to) {
    if (!isOpen()) return std::make_error_code(std::errc::bad_file_descriptor);
    auto n = ::sendto(nativeHandle(), payload.data(), payload.size(), 0, reinterpret_cast<const sockaddr*>(&to),
                      sizeof to);
    // On this non-blocking socket, a full send buffer comes back as the errno error rather than
    // blocking.
    if (n < 0) return {errno, std::system_category()};
    return {};
}

expected<BroadcastSocket::Datagram, std::error_code> BroadcastSocket::receiveFrom(std::span<std::uint8_t> buffer) {
    if (!isOpen()) return unexpected(std::make_error_code(std::errc::bad_file_descriptor));
    Datagram d;
    // senderLength is in/out: the room in `sender` going in, and the actual address length coming
    // out.
    d.senderLength = sizeof d.sender;
    auto n = ::recvfrom(nativeHandle(), buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&d.sender),
                        &d.senderLength);
    if (n < 0) return unexpected(std::error_code(errno, std::system_category()));
    // The count of bytes placed in the buffer; a datagram longer than the buffer loses its excess.
    d.size = static_cast<std::size_t>(n);
    return d;
}

void BroadcastSocket::waitReadable(std::function<void(std::error_code)> handler) {
    descriptor_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                           [handler = std::move(handler)](const boost::system::error_code& ec) {
                               // The boost error value is carried over under the system category.
                               handler(ec ? std::error_code(ec.value(), std::system_category()) : std::error_code{});
                           });
}

void BroadcastSocket::close() {
    // Repeated calls do nothing. The cancel makes a pending waitReadable complete with
    // operation_aborted.
    if (!descriptor_.is_open()) return;
    boost::system::error_code ignored;
    descriptor_.cancel(ignored);
    descriptor_.close(ignored);
}

std::optional<std::string> numericHostOf(const sockaddr* address, socklen_t length) {
    if (!address) return std::nullopt;
    // Sized as NI_MAXHOST, the largest host text getnameinfo writes.
    char host[1025] = {};
    if (::getnameinfo(address, length, host, sizeof host, nullptr, 0, NI_NUMERICHOST) != 0) return std::nullopt;
    return std::string(host);
}

} // namespace platform
