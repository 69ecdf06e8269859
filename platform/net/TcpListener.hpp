#pragma once
// A TCP listener with the events of a network-framework listener (ready, waiting, failed, cancelled)
// and a handler for each new connection. It listens only on the addresses it is given (never on every
// interface) and, by default, closes an accepted connection whose peer is not on the interface of the
// address it came in on, before the connection is handed to anyone. It can also admit only peers of
// this machine that run as given users (PeerCredentials.hpp); a refused connection is closed before
// a byte goes either way and reported to the refused handler.
//
// Threading: create() anywhere; everything else and every handler on the io_context given to create(),
// except cancel(), which may be called from any thread.
#include "platform/foundation/Expected.hpp"
#include "platform/net/NetError.hpp"
#include "platform/net/PeerCredentials.hpp"
#include "platform/net/TcpConnection.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

enum class TcpListenerState { setup, ready, waiting, failed, cancelled };

struct TcpListenerOptions {
    // Numeric addresses to listen on; wildcard addresses are refused.
    std::vector<std::string> bindAddresses{"127.0.0.1", "::1"};
    std::uint16_t port = 0; // 0: the system picks one (every address then shares the first one's port)
    bool requirePeerOnBoundInterface = true;
    // When set, a peer of this machine is accepted only when its socket belongs to one of these
    // users; one whose owner cannot be read is refused. A peer of another host (reachable only
    // through a non-loopback bind address) has no user here: the interface rule alone admits it.
    std::optional<std::vector<std::uint32_t>> allowedPeerUids;
};

enum class TcpRefusalReason {
    outsideInterface, // the peer is not on the interface of the address it came in on
    peerUser,         // the peer's socket belongs to a user that is not allowed
    unknownPeer,      // a peer of this machine whose socket's owner could not be read
};

struct TcpRefusal {
    boost::asio::ip::tcp::endpoint peer;
    TcpRefusalReason reason = TcpRefusalReason::outsideInterface;
    std::optional<PeerCredentials> credentials; // with peerUser, the process id looked up
};

// An address of a local interface with its netmask, as getifaddrs reports it.
struct InterfaceAddress {
    boost::asio::ip::address address;
    boost::asio::ip::address netmask;
};
std::vector<InterfaceAddress> localInterfaceAddresses();
// True when `peer` lies on the interface that holds `local`: any loopback peer for a loopback local
// address, otherwise the peer must be inside the local address's subnet. An address not held by any
// interface admits no peer.
bool peerOnBoundInterface(const boost::asio::ip::address& local, const boost::asio::ip::address& peer,
                          const std::vector<InterfaceAddress>& interfaces);
// True for a loopback address and for any address an interface of this machine holds.
bool isAddressOfThisMachine(const boost::asio::ip::address& a, const std::vector<InterfaceAddress>& interfaces);

class TcpListener : public std::enable_shared_from_this<TcpListener> {
public:
    using StateHandler = std::function<void(TcpListenerState, const NetError* error)>;
    using ConnectionHandler = std::function<void(std::shared_ptr<TcpConnection>)>;
    using RefusedHandler = std::function<void(const TcpRefusal& refusal)>;

    // Fails when an address is not numeric, is a wildcard, or the list is empty.
    static expected<std::shared_ptr<TcpListener>, NetError> create(boost::asio::io_context& io,
                                                                   TcpListenerOptions options);
    ~TcpListener();
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;

    void setStateHandler(StateHandler h) { stateHandler_ = std::move(h); }
    void setNewConnectionHandler(ConnectionHandler h) { connectionHandler_ = std::move(h); }
    void setRefusedHandler(RefusedHandler h) { refusedHandler_ = std::move(h); }

    // Binds and listens (asynchronously); reports ready, or waiting when no address is available
    // yet, or failed.
    void start();
    // Stops listening; reports cancelled once. Safe from any thread.
    void cancel();

    TcpListenerState state() const { return state_; }
    // The bound endpoints, once ready.
    std::vector<boost::asio::ip::tcp::endpoint> localEndpoints() const;
    std::uint16_t port() const;

private:
    TcpListener(boost::asio::io_context& io, std::vector<boost::asio::ip::address> addresses,
                TcpListenerOptions options);
    void setState(TcpListenerState s, const NetError* error = nullptr);
    void bindAll();
    void acceptOn(std::size_t index);
    void closeAll();

    boost::asio::io_context& io_;
    std::vector<boost::asio::ip::address> addresses_;
    TcpListenerOptions options_;
    std::vector<std::unique_ptr<boost::asio::ip::tcp::acceptor>> acceptors_;
    StateHandler stateHandler_;
    ConnectionHandler connectionHandler_;
    RefusedHandler refusedHandler_;
    TcpListenerState state_ = TcpListenerState::setup;
};

} // namespace platform
