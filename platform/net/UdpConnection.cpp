/*
 * Drives a connected UDP socket through setup, preparing and ready or failed on its io_context.
 * start() connects directly to an address literal or resolves the host first and uses the first
 * result. receive() reads one datagram into a member buffer. send() runs from any thread on the
 * raw descriptor under a shared lock, while cancel() and the destructor clear that descriptor
 * under the exclusive lock, so no send uses it once closed. The state is atomic because send()
 * reads it off the io_context.
 */
#include "platform/net/UdpConnection.hpp"

#include <boost/asio/post.hpp>

#include <cerrno>
#include <mutex>

#include <sys/socket.h>

namespace platform {

namespace asio = boost::asio;
using udp = asio::ip::udp;

std::shared_ptr<UdpConnection> UdpConnection::create(asio::io_context& io, std::string host, std::uint16_t port) {
    return std::shared_ptr<UdpConnection>(new UdpConnection(io, std::move(host), port));
}

UdpConnection::UdpConnection(asio::io_context& io, std::string host, std::uint16_t port)
    : io_(io), host_(std::move(host)), port_(port), socket_(io) {}

// The exclusive lock waits for sends in progress before the socket closes.
UdpConnection::~UdpConnection() {
    std::unique_lock lock(fdMutex_);
    fd_ = -1;
    boost::system::error_code ec;
    socket_.close(ec);
}

void UdpConnection::setState(UdpConnectionState s, const NetError* error) {
    auto old = state_.load();
    // Failed and cancelled are final, and a repeated state is not reported twice.
    if (old == s || old == UdpConnectionState::failed || old == UdpConnectionState::cancelled) return;
    state_ = s;
    if (stateHandler_) {
        auto h = stateHandler_;
        h(s, error);
    }
}

void UdpConnection::start() {
    auto self = shared_from_this();
    asio::post(io_, [self] {
        if (self->state_ != UdpConnectionState::setup) return;
        self->setState(UdpConnectionState::preparing);
        boost::system::error_code ec;
        // A literal skips the resolver; otherwise the resolver is kept in a member so it lives
        // until its callback.
        auto literal = asio::ip::make_address(self->host_, ec);
        if (!ec) {
            self->connectTo(udp::endpoint(literal, self->port_));
            return;
        }
        self->resolver_ = std::make_shared<udp::resolver>(self->io_);
        std::weak_ptr<UdpConnection> weak = self;
        self->resolver_->async_resolve(
            self->host_, std::to_string(self->port_), asio::ip::resolver_base::numeric_service,
            [weak](const boost::system::error_code& ec, udp::resolver::results_type results) {
                auto self = weak.lock();
                // After cancel() or a failure the state is no longer preparing, so a late result
                // is ignored.
                if (!self || self->state_ != UdpConnectionState::preparing) return;
                self->resolver_.reset();
                if (ec || results.empty()) {
                    NetError e = NetError::stream(ec ? ec.message() : "Host not found");
                    self->setState(UdpConnectionState::failed, &e);
                    return;
                }
                self->connectTo(results.begin()->endpoint());
            });
    });
}

void UdpConnection::connectTo(const udp::endpoint& ep) {
    boost::system::error_code ec;
    socket_.open(ep.protocol(), ec);
    // Connecting makes the kernel drop datagrams from other peers.
    if (!ec) socket_.connect(ep, ec);
    if (!ec) socket_.non_blocking(true, ec);
    if (ec) {
        socket_.close(ec);
        NetError e = NetError::stream(ec.message());
        setState(UdpConnectionState::failed, &e);
        return;
    }
    {
        // The descriptor is published before ready is set, and send() needs both.
        std::unique_lock lock(fdMutex_);
        fd_ = socket_.native_handle();
        remote_ = ep;
    }
    setState(UdpConnectionState::ready);
}

void UdpConnection::receive(ReceiveHandler handler) {
    auto self = shared_from_this();
    if (state_ != UdpConnectionState::ready) {
        // Posted rather than called inline, so the handler never runs inside receive().
        asio::post(io_, [handler = std::move(handler)] { handler(std::nullopt, NetError::stream("Not connected")); });
        return;
    }
    // 65536 bytes holds any datagram UDP can carry.
    receiveBuffer_.resize(65536);
    socket_.async_receive(asio::buffer(receiveBuffer_), [self, handler = std::move(handler)](
                                                             const boost::system::error_code& ec, std::size_t n) {
        if (ec == asio::error::connection_refused) {
            // An ICMP "port unreachable" for an earlier datagram: nothing arrived and the connection
            // stays usable (the desktop's receiver may start later).
            handler(std::nullopt, std::nullopt);
            return;
        }
        if (ec) {
            handler(std::nullopt, NetError::stream(ec.message()));
            return;
        }
        // Copies only the n bytes received; an empty datagram gives an empty vector, not an empty
        // optional.
        handler(std::vector<std::uint8_t>(self->receiveBuffer_.begin(), self->receiveBuffer_.begin() + n),
                std::nullopt);
    });
}

// Up to three tries, retrying only on EINTR or ECONNREFUSED; example: EINTR twice then success
// returns true. A short write returns false.
bool UdpConnection::send(std::span<const std::uint8_t> datagram) {
    std::shared_lock lock(fdMutex_);
    if (fd_ < 0 || state_ != UdpConnectionState::ready) return false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        auto n = ::send(fd_, datagram.data(), datagram.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n >= 0) return static_cast<std::size_t>(n) == datagram.size();
        // A refused earlier datagram surfaces here once; this one may still go through.
        if (errno != EINTR && errno != ECONNREFUSED) return false;
    }
    return false;
}

void UdpConnection::cancel() {
    {
        // Sends stop before this returns; the socket itself is closed on its own thread.
        std::unique_lock lock(fdMutex_);
        // Cleared first so sends stop before this returns, even while the close waits for the
        // io_context.
        fd_ = -1;
    }
    auto self = shared_from_this();
    auto run = [self] {
        if (self->state_ == UdpConnectionState::cancelled) return;
        if (self->resolver_) self->resolver_->cancel();
        boost::system::error_code ec;
        self->socket_.close(ec);
        auto old = self->state_.load();
        // setState() would drop this change, so failed becomes cancelled silently, without a
        // handler call.
        if (old == UdpConnectionState::failed) {
            self->state_ = UdpConnectionState::cancelled;
            return;
        }
        self->setState(UdpConnectionState::cancelled);
    };
    if (io_.get_executor().running_in_this_thread())
        run();
    else
        asio::post(io_, run);
}

std::optional<udp::endpoint> UdpConnection::remoteEndpoint() const {
    std::shared_lock lock(fdMutex_);
    return remote_;
}

} // namespace platform
