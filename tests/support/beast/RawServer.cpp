/*
 * Runs a byte-level test server on one io_context thread. Each accepted socket becomes a
 * Connection that may do a TLS server handshake and then reads in chunks. Each chunk is appended
 * to a per-connection record guarded by the mutex, and the optional handler then gets a copy of
 * that record. Outgoing bytes are queued per connection and written one at a time. send() and
 * closeConnection() post their work to the io thread, so Connection state and the connections list
 * are only touched there. Tests read the `received` and `closed` records through locked getters.
 * Those records are indexed by accept order.
 */
#include "tests/support/beast/RawServer.hpp"
#include "tests/support/beast/ServerSetup.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/write.hpp>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace qvtest {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// The connections list holds one reference and each pending async operation holds another through
// shared_from_this, so a Connection outlives its last handler.
struct Connection : std::enable_shared_from_this<Connection> {
    Connection(RawServer::Impl& server, std::size_t index, tcp::socket socket, asio::ssl::context* ssl)
        : server(server), index(index), socket(std::move(socket)) {
        // The TLS stream wraps a reference to `socket`. `socket` is declared before `tls`, so it
        // is destroyed after the stream that refers to it.
        if (ssl) tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(this->socket, *ssl);
    }
    RawServer::Impl& server;
    std::size_t index;
    tcp::socket socket;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;
    // Each read fills at most these 65536 bytes, and only the first n reported bytes are appended
    // to the record.
    std::array<char, 65536> chunk{};
    // The front entry is the buffer of the write in flight, so it is popped only after that write
    // completes.
    std::deque<std::string> outbox;
    bool writing = false;
    bool closed = false;
    // Set by closeConnection() so that writeNext() closes the socket once the outbox has drained.
    bool closeAfterWrites = false;

    void start();
    void read();
    void write(std::string bytes);
    void writeNext();
    // Errors from shutdown and close are discarded. Setting `closed` makes any later writeNext()
    // stop instead of writing.
    void close() {
        closed = true;
        boost::system::error_code ec;
        socket.shutdown(tcp::socket::shutdown_both, ec);
        socket.close(ec);
    }
};
} // namespace

struct RawServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::optional<asio::ssl::context> ssl;
    std::thread thread;
    // Passed to the handler as the RawServer& argument, so the handler can call send() or
    // closeConnection().
    RawServer* owner = nullptr;
    ReceiveHandler handler;

    mutable std::mutex mutex;
    std::vector<std::string> received;
    // Indexed like `received`. An entry turns true when a read fails (including end of stream) or
    // when the TLS handshake fails.
    std::vector<bool> closed;
    std::size_t handshakes = 0;
    std::vector<std::shared_ptr<Connection>> connections; // server thread only

    // Maps `latest` to the newest index. Callers check that `received` is non-empty first, since
    // size() - 1 on an empty vector would wrap.
    std::size_t resolve(std::size_t index) const { return index == latest ? received.size() - 1 : index; }

    // The record slot is reserved under the lock before the Connection exists, so
    // connectionCount() counts a connection as soon as it is accepted, even before its TLS
    // handshake. An accept error ends the loop, because accept() is not re-armed.
    void accept() {
        acceptor.async_accept([this](boost::system::error_code ec, tcp::socket socket) {
            if (ec) return;
            socket.set_option(tcp::no_delay(true));
            std::size_t index;
            {
                std::lock_guard lock(mutex);
                index = received.size();
                received.emplace_back();
                closed.push_back(false);
            }
            auto c = std::make_shared<Connection>(*this, index, std::move(socket), ssl ? &*ssl : nullptr);
            // The connection is pushed right after its record slot is reserved, so an index in
            // `connections` matches the same index in `received` and `closed`.
            connections.push_back(c);
            c->start();
            accept();
        });
    }
};

// Plain connections count as a handshake immediately. On a failed TLS handshake the connection is
// marked closed and never reads.
void Connection::start() {
    auto self = shared_from_this();
    if (!tls) {
        {
            std::lock_guard lock(server.mutex);
            ++server.handshakes;
        }
        return read();
    }
    tls->async_handshake(asio::ssl::stream_base::server, [self](boost::system::error_code ec) {
        if (ec) {
            std::lock_guard lock(self->server.mutex);
            self->server.closed[self->index] = true;
            return;
        }
        {
            std::lock_guard lock(self->server.mutex);
            ++self->server.handshakes;
        }
        self->read();
    });
}

// The record is copied under the lock, and the handler runs on that copy without the lock, so it
// can call back into the server. Bytes that arrive with an error are still appended. A zero-byte
// completion skips the handler. After any error the connection stops reading.
void Connection::read() {
    auto self = shared_from_this();
    auto done = [self](boost::system::error_code ec, std::size_t n) {
        std::string snapshot;
        {
            std::lock_guard lock(self->server.mutex);
            self->server.received[self->index].append(self->chunk.data(), n);
            if (ec) self->server.closed[self->index] = true;
            snapshot = self->server.received[self->index];
        }
        if (n > 0 && self->server.handler) self->server.handler(*self->server.owner, self->index, snapshot);
        if (!ec) self->read();
    };
    if (tls)
        tls->async_read_some(asio::buffer(chunk), done);
    else
        socket.async_read_some(asio::buffer(chunk), done);
}

// A new write starts only when none is in flight, so writes never overlap and go out in the order
// they were queued.
void Connection::write(std::string bytes) {
    outbox.push_back(std::move(bytes));
    if (!writing) writeNext();
}

// An empty outbox ends the write chain and carries out a pending close. Example: with "A" and "B"
// queued and closeConnection() called, "A" is written, then "B", then the socket closes.
void Connection::writeNext() {
    if (outbox.empty() || closed) {
        writing = false;
        if (closeAfterWrites && !closed) close();
        return;
    }
    writing = true;
    auto self = shared_from_this();
    auto done = [self](boost::system::error_code ec, std::size_t) {
        // On error the remaining entries stay queued and `writing` is cleared, so the next write()
        // restarts the chain.
        self->outbox.pop_front();
        if (ec) {
            self->writing = false;
            return;
        }
        self->writeNext();
    };
    if (tls)
        asio::async_write(*tls, asio::buffer(outbox.front()), done);
    else
        asio::async_write(socket, asio::buffer(outbox.front()), done);
}

RawServer::RawServer() : RawServer(Options{}) {}

// The constructor already binds and listens, so port() is valid before start(). Accepting only
// begins in start().
RawServer::RawServer(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->owner = this;
    useServerCertificate(impl_->ssl, options.certificate);
    listenOnEphemeralPort(impl_->acceptor, options.bindAddress);
}

// Stopping the context discards handlers that have not run. The join waits for the thread, so
// `impl_` outlives it.
RawServer::~RawServer() {
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

// The handler is copied here, so changes to onReceive after start() have no effect.
void RawServer::start() {
    impl_->handler = onReceive;
    impl_->accept();
    // The raw pointer stays valid because the destructor joins this thread before `impl_` is
    // released.
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

std::uint16_t RawServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::size_t RawServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->received.size();
}
std::size_t RawServer::handshakeCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->handshakes;
}
// An index past the last connection throws std::out_of_range from at().
std::string RawServer::received(std::size_t connection) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->received.empty()) return {};
    return impl_->received.at(impl_->resolve(connection));
}
bool RawServer::peerClosed(std::size_t connection) const {
    std::lock_guard lock(impl_->mutex);
    if (impl_->closed.empty()) return false;
    return impl_->closed.at(impl_->resolve(connection));
}
// `latest` is resolved on the io thread when the task runs, so it means the newest connection at
// that moment. With no connections the bytes are dropped.
void RawServer::send(std::string bytes, std::size_t connection) {
    asio::post(impl_->io, [impl = impl_.get(), bytes = std::move(bytes), connection]() mutable {
        if (impl->connections.empty()) return;
        std::size_t index = connection == latest ? impl->connections.size() - 1 : connection;
        impl->connections.at(index)->write(std::move(bytes));
    });
}
void RawServer::closeConnection(std::size_t connection) {
    asio::post(impl_->io, [impl = impl_.get(), connection] {
        if (impl->connections.empty()) return;
        std::size_t index = connection == latest ? impl->connections.size() - 1 : connection;
        auto& c = impl->connections.at(index);
        // Close once what was queued has gone out.
        c->closeAfterWrites = true;
        // If a write is in flight, the close happens in writeNext() after the outbox drains.
        if (!c->writing) c->close();
    });
}

} // namespace qvtest
