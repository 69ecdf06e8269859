#include "platform/net/TcpConnection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "platform/loop/SerialQueue.hpp"

#include <array>
#include <deque>
#include <mutex>

#include <sys/socket.h>
#include <sys/uio.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace platform {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// Never destroyed: connections may still post to it while the process exits.
SerialQueue& networkThread() {
    static SerialQueue* q = new SerialQueue("platform.net.tcp-send");
    return *q;
}

// The owner's io_context as the network thread reaches it. A write may complete after its connection's
// owner has gone and destroyed the io_context (a serial queue that is torn down); joining that queue's
// thread does not stop the network thread. So the network thread posts through this gate, which the
// io_context closes as the first step of its own destruction (a service is shut down before the
// io_context's scheduler): from then on the report is dropped, with nobody left to receive it.
class OwnerGate : public asio::execution_context::service {
public:
    struct State {
        std::mutex mutex;
        asio::io_context* io;
    };

    static inline asio::execution_context::id id;

    explicit OwnerGate(asio::io_context& io) : service(io), state_(std::make_shared<State>()) { state_->io = &io; }
    std::shared_ptr<State> state() const { return state_; }

private:
    void shutdown() override {
        std::lock_guard lock(state_->mutex);
        state_->io = nullptr;
    }
    std::shared_ptr<State> state_;
};

} // namespace

struct TcpConnection::Pending {
    std::vector<std::uint8_t> bytes;
    SendCompletion completion;
    WrittenHandler written; // set: success is reported where the write ends, without a hop
    std::shared_ptr<const std::vector<std::uint8_t>> body; // written right after bytes, in the same write
    std::size_t offset = 0; // bytes of the message (bytes, then body) already written
};

// The sending half. Sends come from any thread; one of them at a time holds the turn to write.
//
// The turn goes with `inFlight`, the number of messages handed to the writer and not yet written:
// the sender that raises it from 0 holds the turn and writes its message straight from its own
// thread with one non-blocking gathered write. When the socket takes it whole, the write is done
// (and reported) there, and the turn is given back with the count; a message the socket took only
// part of, or that other sends queued behind, hands the turn to the network thread, which writes
// (asynchronously, as the socket drains) until the count falls to 0 again. So a link that keeps up
// costs one system call per message and not a single hop, lock or wake-up; a full socket costs one
// hop. Only the turn's holder touches the descriptor, and the descriptor is closed by the network
// thread only while it holds the turn (or nobody does), never under a sender's write.
//
// `socket` and everything after `inFlight` belong to the network thread; `fd` is set before the
// first send and only read after.
struct TcpConnection::Writer : std::enable_shared_from_this<Writer> {
    // Set in `inFlight` once the writer is closed: nothing is written after it, and whoever holds
    // the turn then hands it to the network thread, which closes the descriptor.
    static constexpr std::uint64_t closedBit = std::uint64_t{1} << 63;

    std::shared_ptr<OwnerGate::State> owner;
    // For failing the connection on its own thread, if it still exists then.
    std::weak_ptr<TcpConnection> connection;
    std::optional<tcp::socket> socket;
    int fd = -1; // the socket's descriptor, for a sender holding the turn
    std::atomic<std::uint64_t> inFlight{0};

    std::deque<Pending> writes;
    bool hasTurn = false;
    bool writing = false;
    bool closed = false;

    // Runs fn on the owner's io_context, or drops it (here, outside the lock) once that is going away.
    template <typename F>
    void postToOwner(F&& fn) {
        std::unique_lock lock(owner->mutex);
        if (owner->io) asio::post(*owner->io, std::forward<F>(fn));
    }

    void reportFailure(Pending& p, const NetError& e) {
        postToOwner([c = std::move(p.completion), e] {
            if (c) c(e);
        });
    }

    void reportWritten(Pending& p) {
        if (p.written) {
            p.written();
        } else {
            postToOwner([c = std::move(p.completion)] {
                if (c) c(std::nullopt);
            });
        }
    }

    // Any thread.
    void submit(Pending p) {
        const std::uint64_t before = inFlight.fetch_add(1, std::memory_order_acq_rel);
        if (before & closedBit) {
            reportFailure(p, NetError::stream("Operation canceled"));
            return;
        }
        if (before != 0 || fd < 0) {
            toNetworkThread(std::move(p), before == 0);
            return;
        }
        // The turn is ours.
        if (!writeNow(p)) {
            // The socket is full, or the write failed: the network thread takes over from here
            // (and meets the same failure, if it was one).
            toNetworkThread(std::move(p), true);
            return;
        }
        reportWritten(p);
        if (inFlight.fetch_sub(1, std::memory_order_acq_rel) != 1) {
            // Sends queued behind this one, or the writer was closed meanwhile.
            asio::post(networkThread().io(), [self = shared_from_this()] { self->takeTurn(); });
        }
    }

    // The turn's holder: writes what the socket takes without waiting. True once the whole message
    // is written.
    bool writeNow(Pending& p) {
        for (;;) {
            iovec pieces[2];
            int count = 0;
            std::size_t at = p.offset;
            if (at < p.bytes.size()) {
                pieces[count++] = {p.bytes.data() + at, p.bytes.size() - at};
                at = 0;
            } else {
                at -= p.bytes.size();
            }
            if (p.body && at < p.body->size())
                pieces[count++] = {const_cast<std::uint8_t*>(p.body->data()) + at, p.body->size() - at};
            if (count == 0) return true;
            msghdr m{};
            m.msg_iov = pieces;
            m.msg_iovlen = count;
            const ssize_t n = ::sendmsg(fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n < 0) {
                if (errno == EINTR) continue;
                return false;
            }
            p.offset += static_cast<std::size_t>(n);
        }
    }

    // Network thread from here on.
    void toNetworkThread(Pending p, bool withTurn) {
        asio::post(networkThread().io(), [self = shared_from_this(), p = std::move(p), withTurn]() mutable {
            self->arrive(std::move(p), withTurn);
        });
    }

    void arrive(Pending p, bool withTurn) {
        if (closed) {
            reportFailure(p, NetError::stream("Operation canceled"));
            if (withTurn) takeTurn();
            return;
        }
        if (withTurn) {
            // The turn's message goes first: it may be partly written already, and everything
            // queued here was counted after it.
            writes.push_front(std::move(p));
            takeTurn();
        } else {
            writes.push_back(std::move(p));
            if (hasTurn && !writing) writeNext();
        }
    }

    void takeTurn() {
        hasTurn = true;
        if (closed) {
            closeSocket();
        } else if (!writing) {
            writeNext();
        }
    }

    void writeNext() {
        if (writes.empty() || !socket) {
            // A send still on its way here was counted: the turn stays until it has been written.
            writing = false;
            return;
        }
        writing = true;
        const Pending& p = writes.front();
        auto done = [self = shared_from_this()](const boost::system::error_code& ec, std::size_t) { self->written(ec); };
        std::size_t at = p.offset;
        if (at < p.bytes.size()) {
            // One gathered write: the kernel takes both pieces in one call, nothing is copied together.
            std::array<asio::const_buffer, 2> pieces{asio::buffer(p.bytes) + at,
                                                     p.body ? asio::buffer(*p.body) : asio::const_buffer()};
            asio::async_write(*socket, pieces, std::move(done));
        } else {
            asio::async_write(*socket, asio::buffer(*p.body) + (at - p.bytes.size()), std::move(done));
        }
    }

    void written(const boost::system::error_code& ec) {
        writing = false;
        if (writes.empty()) return;
        auto done = std::move(writes.front());
        writes.pop_front();
        if (ec) {
            // Everything queued behind a failed write fails with it.
            auto rest = std::move(writes);
            writes.clear();
            postToOwner([connection = connection, ec, done = std::move(done), rest = std::move(rest)] {
                NetError e = NetError::stream(ec.message());
                if (done.completion) done.completion(e);
                for (auto& p : rest)
                    if (p.completion) p.completion(e);
                if (auto c = connection.lock()) c->fail(ec);
            });
            return;
        }
        reportWritten(done);
        if (closed) {
            closeSocket(); // fails what waited behind it
            return;
        }
        if (inFlight.fetch_sub(1, std::memory_order_acq_rel) == 1) {
            hasTurn = false; // nothing else was counted: the next sender writes straight away
            return;
        }
        writeNext();
    }

    void close() {
        if (closed) return;
        closed = true;
        const std::uint64_t before = inFlight.fetch_or(closedBit, std::memory_order_acq_rel);
        // A sender holding the turn may be writing on the descriptor right now: it hands the turn
        // here when done, and the descriptor is closed then.
        if (hasTurn || (before & ~closedBit) == 0) closeSocket();
    }

    void closeSocket() {
        boost::system::error_code ec;
        if (socket) socket->close(ec); // a write in flight ends with operation_aborted, failing the rest
        if (!writing) {
            auto rest = std::move(writes);
            writes.clear();
            for (auto& p : rest) reportFailure(p, NetError::stream("Operation canceled"));
        }
    }
};

std::shared_ptr<TcpConnection> TcpConnection::adopt(asio::io_context& io, tcp::socket socket) {
    return std::shared_ptr<TcpConnection>(new TcpConnection(io, std::move(socket)));
}

TcpConnection::TcpConnection(asio::io_context& io, tcp::socket socket)
    : io_(io), socket_(std::move(socket)), writer_(std::make_shared<Writer>()) {
    writer_->owner = asio::use_service<OwnerGate>(io_).state();
    boost::system::error_code ec;
    auto r = socket_.remote_endpoint(ec);
    if (!ec) remote_ = r;
    auto l = socket_.local_endpoint(ec);
    if (!ec) local_ = l;
}

TcpConnection::~TcpConnection() {
    boost::system::error_code ec;
    socket_.close(ec);
    // Writes still in flight hold the writer, not the connection: they end on the network thread,
    // which also closes the duplicate descriptor.
    asio::post(networkThread().io(), [writer = std::move(writer_)] { writer->close(); });
}

void TcpConnection::setState(TcpConnectionState s, const NetError* error) {
    if (state_ == s) return;
    // failed and cancelled are final.
    if (state_ == TcpConnectionState::failed || state_ == TcpConnectionState::cancelled) return;
    state_ = s;
    if (stateHandler_) {
        auto handler = stateHandler_;
        handler(s, error);
    }
}

void TcpConnection::start() {
    if (state_ != TcpConnectionState::setup) return;
    setState(TcpConnectionState::preparing);
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    if (socket_.is_open()) {
        int fd = ::dup(socket_.native_handle());
        if (fd >= 0) {
            // Opened here, used only on the network thread from now on.
            auto& writeSocket = writer_->socket.emplace(networkThread().io());
            auto local = socket_.local_endpoint(ec);
            writeSocket.assign(ec ? tcp::v4() : local.protocol(), fd, ec);
            if (ec) {
                ::close(fd);
                writer_->socket.reset();
            } else {
                writer_->fd = fd;
            }
        }
    }
    writer_->connection = weak_from_this();
    auto self = shared_from_this();
    asio::post(io_, [self] {
        if (self->state_ != TcpConnectionState::preparing) return;
        if (!self->socket_.is_open() || !self->writer_->socket) {
            NetError e = NetError::stream("Socket is not connected");
            self->setState(TcpConnectionState::failed, &e);
            return;
        }
        self->setState(TcpConnectionState::ready);
    });
}

void TcpConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) {
    if (minimum == 0) minimum = 1;
    if (maximum < minimum) maximum = minimum;
    if (state_ != TcpConnectionState::ready || receiving_) {
        auto self = shared_from_this();
        asio::post(io_, [self, handler = std::move(handler)] {
            handler({}, false, NetError::stream(self->receiving_ ? "Receive already pending" : "Not connected"));
        });
        return;
    }
    receiving_ = true;
    receiveBuffer_.resize(maximum);
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(receiveBuffer_.data(), maximum), asio::transfer_at_least(minimum),
                     [self, handler = std::move(handler)](const boost::system::error_code& ec, std::size_t n) {
                         self->receiving_ = false;
                         std::span<const std::uint8_t> data(self->receiveBuffer_.data(), n);
                         if (!ec) {
                             handler(data, false, std::nullopt);
                         } else if (ec == asio::error::eof) {
                             handler(data, true, std::nullopt);
                         } else {
                             handler(data, false, NetError::stream(ec.message()));
                             self->fail(ec);
                         }
                     });
}

void TcpConnection::send(std::vector<std::uint8_t> message, SendCompletion completion) {
    enqueue(Pending{std::move(message), std::move(completion), nullptr, nullptr});
}

void TcpConnection::send(std::vector<std::uint8_t> message, WrittenHandler written, SendCompletion failed) {
    enqueue(Pending{std::move(message), std::move(failed), std::move(written), nullptr});
}

void TcpConnection::enqueue(Pending pending) {
    if (state_ != TcpConnectionState::ready) {
        asio::post(io_, [c = std::move(pending.completion)] {
            if (c) c(NetError::stream("Not connected"));
        });
        return;
    }
    writer_->submit(std::move(pending));
}

TcpConnection::Sender TcpConnection::sender() const {
    Sender s;
    s.writer_ = writer_;
    return s;
}

void TcpConnection::Sender::send(std::vector<std::uint8_t> head, std::shared_ptr<const std::vector<std::uint8_t>> body,
                                 WrittenHandler written, SendCompletion failed) const {
    writer_->submit(Pending{std::move(head), std::move(failed), std::move(written), std::move(body)});
}

void TcpConnection::closeWriter() {
    asio::post(networkThread().io(), [writer = writer_] { writer->close(); });
}

void TcpConnection::fail(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) return; // our own cancel() reports cancelled
    if (state_ == TcpConnectionState::failed || state_ == TcpConnectionState::cancelled) return;
    NetError e = NetError::stream(ec.message());
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    closeWriter();
    setState(TcpConnectionState::failed, &e);
}

void TcpConnection::cancel() {
    auto self = shared_from_this();
    if (io_.get_executor().running_in_this_thread()) {
        cancelOnThread();
    } else {
        asio::post(io_, [self] { self->cancelOnThread(); });
    }
}

void TcpConnection::cancelOnThread() {
    if (state_ == TcpConnectionState::cancelled || state_ == TcpConnectionState::failed) return;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    closeWriter();
    setState(TcpConnectionState::cancelled);
}

} // namespace platform
