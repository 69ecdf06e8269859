#pragma once
// One TCP connection with the events of a network-framework connection: a state handler (ready,
// failed, cancelled), bounded receives and message sends with a completion. Every handler runs on the
// io_context the connection was made on (a SerialQueue's, for the cable link).
//
// Sends never wait for the socket: what it takes at once is written right away by the sending thread
// (one non-blocking write), and the rest by one process-wide network thread as the socket drains
// (as a platform network stack writes on its own threads), through a duplicate of the socket's
// descriptor, so a large send never holds up the owner's queue. Completions come back on the owner's
// io_context.
//
// Threading: all members are for the io_context's thread, except cancel(), which may be called from
// any thread and hops there itself.
#include "platform/net/NetError.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace platform {

enum class TcpConnectionState { setup, preparing, ready, failed, cancelled };

class TcpConnection : public std::enable_shared_from_this<TcpConnection> {
public:
    using StateHandler = std::function<void(TcpConnectionState, const NetError* error)>;
    // data: what arrived (may be empty; valid only during the call); isComplete: the peer closed its
    // side; error: the receive failed.
    using ReceiveHandler = std::function<void(std::span<const std::uint8_t> data, bool isComplete,
                                              std::optional<NetError> error)>;
    using SendCompletion = std::function<void(std::optional<NetError> error)>;
    using WrittenHandler = std::function<void()>;

    // Wraps a socket that has already been accepted (the listener makes these).
    static std::shared_ptr<TcpConnection> adopt(boost::asio::io_context& io, boost::asio::ip::tcp::socket socket);
    ~TcpConnection();
    TcpConnection(const TcpConnection&) = delete;
    TcpConnection& operator=(const TcpConnection&) = delete;

    void setStateHandler(StateHandler handler) { stateHandler_ = std::move(handler); }
    // Reports ready (asynchronously) once the socket is usable, with no-delay on.
    void start();
    // One receive of at least `minimum` (>= 1) and at most `maximum` bytes.
    void receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler);
    // Queues one complete message; completions run in the order of the sends, each once its bytes
    // have been handed to the kernel (or with the error that stopped them).
    void send(std::vector<std::uint8_t> message, SendCompletion completion);
    // The same, for a sender that only needs the io_context for a failure: a successful write calls
    // `written` right where the write ended, on the sending thread or the network thread (it must be
    // short and thread-safe), saving a hop per message; a failure calls `failed` on the io_context.
    // Exactly one of the two runs.
    void send(std::vector<std::uint8_t> message, WrittenHandler written, SendCompletion failed);

private:
    struct Writer;

public:
    // Sends on the connection from any thread, without a hop to its io_context: `head` and then
    // `body` in one gathered write, queued behind the sends made before. The body is shared, not
    // copied, and kept until written. `written` and `failed` as for send(); a send on a connection
    // that has since closed fails. Take a sender once the connection is ready.
    class Sender {
    public:
        void send(std::vector<std::uint8_t> head, std::shared_ptr<const std::vector<std::uint8_t>> body,
                  WrittenHandler written, SendCompletion failed) const;

    private:
        friend class TcpConnection;
        std::shared_ptr<Writer> writer_;
    };
    Sender sender() const;
    // Closes the socket; pending receives and sends complete with a cancellation error and the state
    // handler reports cancelled once. Safe from any thread, and more than once.
    void cancel();

    TcpConnectionState state() const { return state_; }
    std::optional<boost::asio::ip::tcp::endpoint> remoteEndpoint() const { return remote_; }
    std::optional<boost::asio::ip::tcp::endpoint> localEndpoint() const { return local_; }

private:
    TcpConnection(boost::asio::io_context& io, boost::asio::ip::tcp::socket socket);
    void setState(TcpConnectionState s, const NetError* error = nullptr);
    void closeWriter();
    void fail(const boost::system::error_code& ec);
    void cancelOnThread();

    // The sending half, owned by the network thread. It holds neither the connection nor its
    // io_context: a write still in flight when the owner and its queue are gone only finds that it
    // has nowhere to report (see OwnerGate in the source).
    struct Pending;
    void enqueue(Pending pending);

    boost::asio::io_context& io_;
    boost::asio::ip::tcp::socket socket_;
    StateHandler stateHandler_;
    TcpConnectionState state_ = TcpConnectionState::setup;
    std::optional<boost::asio::ip::tcp::endpoint> remote_;
    std::optional<boost::asio::ip::tcp::endpoint> local_;
    std::shared_ptr<Writer> writer_;
    bool receiving_ = false;
    std::vector<std::uint8_t> receiveBuffer_;
};

} // namespace platform
