/*
 * Turns a list of numeric addresses into one acceptor each and screens every accepted socket
 * before anyone sees it. start() posts bindAll(), which binds what it can and reports ready,
 * waiting or failed; each bound acceptor then runs its own accept loop that re-arms after every
 * connection. An accepted socket must pass the interface-and-subnet rule and the optional user
 * rule, checked against a fresh interface list, and is then wrapped in a TcpConnection or closed
 * and reported as refused. Failed and cancelled are final states in setState().
 */
#include "platform/net/TcpListener.hpp"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>

#include <algorithm>
#include <cstring>

#include <ifaddrs.h>
#include <netinet/in.h>

namespace platform {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using asio::ip::address;

namespace {

// Copies only the raw address bytes, dropping the port and IPv6 scope id; a null pointer or any
// other family yields a default-constructed address.
address fromSockaddr(const sockaddr* sa) {
    if (!sa) return {};
    if (sa->sa_family == AF_INET) {
        auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        asio::ip::address_v4::bytes_type b;
        std::memcpy(b.data(), &in->sin_addr, 4);
        return asio::ip::address_v4(b);
    }
    if (sa->sa_family == AF_INET6) {
        auto* in6 = reinterpret_cast<const sockaddr_in6*>(sa);
        asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), &in6->sin6_addr, 16);
        return asio::ip::address_v6(b);
    }
    return {};
}

// IPv4-mapped IPv6 peers compare as the IPv4 address they carry.
address normalised(const address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

bool sameSubnet(const address& a, const address& b, const address& mask) {
    if (a.is_v4() != b.is_v4() || a.is_v4() != mask.is_v4()) return false;
    if (a.is_v4()) {
        auto x = a.to_v4().to_uint(), y = b.to_v4().to_uint(), m = mask.to_v4().to_uint();
        return (x & m) == (y & m);
    }
    auto x = a.to_v6().to_bytes(), y = b.to_v6().to_bytes(), m = mask.to_v6().to_bytes();
    for (std::size_t i = 0; i < x.size(); ++i)
        if ((x[i] & m[i]) != (y[i] & m[i])) return false;
    return true;
}

} // namespace

// A failed getifaddrs gives an empty list; entries without an address or netmask, and non-IP
// families, are skipped.
std::vector<InterfaceAddress> localInterfaceAddresses() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (auto* i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || !i->ifa_netmask) continue;
        if (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6) continue;
        out.push_back({fromSockaddr(i->ifa_addr), fromSockaddr(i->ifa_netmask)});
    }
    freeifaddrs(list);
    return out;
}

// A loopback local address decides without the list; otherwise every entry holding the local
// address is tried, and the peer passes if it shares any one entry's subnet.
bool peerOnBoundInterface(const address& localIn, const address& peerIn,
                          const std::vector<InterfaceAddress>& interfaces) {
    address local = normalised(localIn), peer = normalised(peerIn);
    if (local.is_loopback()) return peer.is_loopback();
    if (local.is_unspecified() || peer.is_unspecified()) return false;
    for (const auto& i : interfaces) {
        address a = normalised(i.address);
        if (a.is_v6() && local.is_v6()) {
            // Compare without scope ids (link-local addresses carry one).
            if (a.to_v6().to_bytes() != local.to_v6().to_bytes()) continue;
        } else if (a != local) {
            continue;
        }
        if (sameSubnet(local, peer, i.netmask)) return true;
    }
    return false;
}

bool isAddressOfThisMachine(const address& a, const std::vector<InterfaceAddress>& interfaces) {
    const address n = normalised(a);
    if (n.is_loopback()) return true;
    for (const auto& i : interfaces) {
        const address own = normalised(i.address);
        if (own.is_v6() && n.is_v6() ? own.to_v6().to_bytes() == n.to_v6().to_bytes() : own == n) return true;
    }
    return false;
}

// Every address is checked before anything is built, so one bad entry rejects the whole list.
expected<std::shared_ptr<TcpListener>, NetError> TcpListener::create(asio::io_context& io,
                                                                     TcpListenerOptions options) {
    if (options.bindAddresses.empty()) return unexpected(NetError::stream("No listening address given"));
    std::vector<address> addresses;
    for (const auto& text : options.bindAddresses) {
        boost::system::error_code ec;
        auto a = asio::ip::make_address(text, ec);
        if (ec) return unexpected(NetError::stream("Listening address is not a numeric address"));
        if (a.is_unspecified())
            return unexpected(NetError::stream("Listening on every interface is refused"));
        addresses.push_back(a);
    }
    return std::shared_ptr<TcpListener>(new TcpListener(io, std::move(addresses), std::move(options)));
}

TcpListener::TcpListener(asio::io_context& io, std::vector<address> addresses, TcpListenerOptions options)
    : io_(io), addresses_(std::move(addresses)), options_(std::move(options)) {}

TcpListener::~TcpListener() { closeAll(); }

// A repeat of the current state is dropped, except waiting. The handler is copied so it may
// replace itself while running.
void TcpListener::setState(TcpListenerState s, const NetError* error) {
    if (state_ == TcpListenerState::failed || state_ == TcpListenerState::cancelled) return;
    if (state_ == s && s != TcpListenerState::waiting) return;
    state_ = s;
    if (stateHandler_) {
        auto h = stateHandler_;
        h(s, error);
    }
}

// Only from setup; posting makes the state report arrive later on the io_context, and the captured
// pointer keeps the listener alive until then.
void TcpListener::start() {
    if (state_ != TcpListenerState::setup) return;
    auto self = shared_from_this();
    asio::post(io_, [self] { self->bindAll(); });
}

// A failing address is remembered and skipped, so the listener is ready as soon as one acceptor
// binds.
void TcpListener::bindAll() {
    if (state_ != TcpListenerState::setup) return;
    std::uint16_t port = options_.port;
    boost::system::error_code lastError;
    bool onlyUnavailable = true;
    for (const auto& a : addresses_) {
        auto acc = std::make_unique<tcp::acceptor>(io_);
        tcp::endpoint ep(a, port);
        boost::system::error_code ec;
        acc->open(ep.protocol(), ec);
        if (!ec) acc->set_option(tcp::acceptor::reuse_address(true), ec);
        // An IPv6 acceptor is kept from also taking IPv4 connections.
        if (!ec && a.is_v6()) acc->set_option(asio::ip::v6_only(true), ec);
        if (!ec) acc->bind(ep, ec);
        if (!ec) acc->listen(asio::socket_base::max_listen_connections, ec);
        if (ec) {
            lastError = ec;
            // Only these two errors mean the address is absent; any other makes an all-failed bind
            // a failure instead of waiting.
            if (ec != boost::system::errc::address_not_available && ec != asio::error::address_family_not_supported)
                onlyUnavailable = false;
            continue;
        }
        if (port == 0) port = acc->local_endpoint(ec).port();
        acceptors_.push_back(std::move(acc));
    }
    if (acceptors_.empty()) {
        NetError e = NetError::stream(lastError.message());
        // An address that is not (yet) on any interface may appear later: wait, as a listener does
        // while its network is down.
        setState(onlyUnavailable ? TcpListenerState::waiting : TcpListenerState::failed, &e);
        return;
    }
    setState(TcpListenerState::ready);
    for (std::size_t i = 0; i < acceptors_.size(); ++i) acceptOn(i);
}

void TcpListener::acceptOn(std::size_t index) {
    if (state_ != TcpListenerState::ready || index >= acceptors_.size()) return;
    // The handler holds only a weak pointer, so a pending accept does not keep the listener alive.
    std::weak_ptr<TcpListener> weak = weak_from_this();
    acceptors_[index]->async_accept([weak, index](const boost::system::error_code& ec, tcp::socket socket) {
        auto self = weak.lock();
        if (!self || self->state_ != TcpListenerState::ready) return;
        if (ec) {
            // Aborted accepts come from closeAll(); transient errors re-arm; any other error fails
            // the whole listener.
            if (ec == asio::error::operation_aborted) return;
            if (ec == asio::error::connection_aborted || ec == asio::error::try_again) {
                self->acceptOn(index);
                return;
            }
            NetError e = NetError::stream(ec.message());
            self->closeAll();
            self->setState(TcpListenerState::failed, &e);
            return;
        }
        boost::system::error_code e1, e2;
        auto local = socket.local_endpoint(e1);
        auto peer = socket.remote_endpoint(e2);
        TcpRefusal refusal{peer, TcpRefusalReason::outsideInterface, std::nullopt};
        // If either endpoint cannot be read, the socket is refused with the default
        // outsideInterface reason.
        bool allowed = !e1 && !e2;
        const auto interfaces = localInterfaceAddresses();
        if (allowed && self->options_.requirePeerOnBoundInterface)
            allowed = peerOnBoundInterface(local.address(), peer.address(), interfaces);
        if (allowed && self->options_.allowedPeerUids) {
            const auto& uids = *self->options_.allowedPeerUids;
            // peerUser is set even when allowed, as the reason only matters on refusal. Without
            // credentials, a peer of this machine is refused, while another host keeps the
            // interface rule's verdict.
            if (auto credentials = tcpPeerCredentials(local, peer)) {
                allowed = std::find(uids.begin(), uids.end(), credentials->uid) != uids.end();
                refusal = {peer, TcpRefusalReason::peerUser, credentials};
            } else if (isAddressOfThisMachine(peer.address(), interfaces)) {
                allowed = false;
                refusal = {peer, TcpRefusalReason::unknownPeer, std::nullopt};
            }
        }
        if (!allowed) {
            // The process is looked up while the peer still holds its socket (it lets go once it
            // sees ours closed); nothing has been written.
            if (refusal.credentials) refusal.credentials->pid = processHoldingSocket(refusal.credentials->inode);
            // Closed before a byte goes either way.
            socket.close(e1);
            if (self->refusedHandler_) self->refusedHandler_(refusal);
        } else if (self->connectionHandler_) {
            self->connectionHandler_(TcpConnection::adopt(self->io_, std::move(socket)));
        }
        // Re-armed after each connection, admitted or refused, so one acceptor waits for one
        // connection at a time.
        self->acceptOn(index);
    });
}

// Closing makes pending accepts finish with operation_aborted; clearing empties localEndpoints()
// and puts later acceptOn() indices out of range.
void TcpListener::closeAll() {
    for (auto& a : acceptors_) {
        boost::system::error_code ec;
        a->close(ec);
    }
    acceptors_.clear();
}

// Runs on the io_context thread, inline when already there. After a failure, acceptors still close
// but setState() drops the cancelled report.
void TcpListener::cancel() {
    auto self = shared_from_this();
    auto run = [self] {
        if (self->state_ == TcpListenerState::cancelled) return;
        self->closeAll();
        self->setState(TcpListenerState::cancelled);
    };
    if (io_.get_executor().running_in_this_thread())
        run();
    else
        asio::post(io_, run);
}

std::vector<tcp::endpoint> TcpListener::localEndpoints() const {
    std::vector<tcp::endpoint> out;
    for (const auto& a : acceptors_) {
        boost::system::error_code ec;
        auto ep = a->local_endpoint(ec);
        if (!ec) out.push_back(ep);
    }
    return out;
}

// All acceptors share one port; 0 when none is bound.
std::uint16_t TcpListener::port() const {
    auto eps = localEndpoints();
    return eps.empty() ? 0 : eps.front().port();
}

} // namespace platform
