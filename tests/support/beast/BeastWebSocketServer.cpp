/*
 * Accepts WebSocket connections, plain or over TLS, on one background io thread. Each Session
 * reads the HTTP upgrade request, records its target, accepts the upgrade and then loops on reads.
 * Each incoming message is recorded, then passed to the handler or echoed back. Sends from any
 * thread go through enqueue, which posts onto the stream's executor. That way the outgoing queue
 * and the writing flag are touched only on the io thread, and frames leave one at a time in order.
 * Every recorded change goes through record, whose notification wakes waitFor.
 */
#include "tests/support/beast/BeastWebSocketServer.hpp"
#include "tests/support/beast/ServerSetup.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <thread>

namespace qvtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

struct BeastWebSocketServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::optional<asio::ssl::context> ssl;
    std::thread thread;
    MessageHandler handler;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::size_t sessions = 0;
    std::vector<WebSocketMessage> messages;
    std::vector<std::string> pongs;
    std::vector<std::string> targets;
    std::shared_ptr<WebSocketSession> latest;

    // The change is made under the lock, but waiters are notified only after it is released, so
    // they can take the lock at once.
    void record(const std::function<void()>& fn) {
        {
            std::lock_guard lock(mutex);
            fn();
        }
        changed.notify_all();
    }
    void accept();
};

namespace {

// data carries single-buffer kinds, parts carries fragmented messages, and the binary flag is read
// only for fragmented.
struct Outgoing {
    enum class Kind { text, binary, fragmented, ping, close } kind;
    std::shared_ptr<const std::string> data;
    std::vector<std::string> parts;
    bool binary = false;
};

template <class Ws> class Session final : public WebSocketSession, public std::enable_shared_from_this<Session<Ws>> {
public:
    template <class... Args> Session(BeastWebSocketServer::Impl& server, Args&&... args)
        : server_(server), ws_(std::forward<Args>(args)...) {}

    using WebSocketSession::sendBinary;
    // These can be called from any thread; each only enqueues, and the io thread does the writing.
    void sendText(std::string text) override {
        enqueue({Outgoing::Kind::text, std::make_shared<const std::string>(std::move(text)), {}, false});
    }
    void sendBinary(std::shared_ptr<const std::string> bytes) override {
        enqueue({Outgoing::Kind::binary, std::move(bytes), {}, true});
    }
    void sendFragmented(bool binary, std::vector<std::string> parts) override {
        enqueue({Outgoing::Kind::fragmented, nullptr, std::move(parts), binary});
    }
    void ping(std::string payload) override {
        enqueue({Outgoing::Kind::ping, std::make_shared<const std::string>(std::move(payload)), {}, false});
    }
    void close() override { enqueue({Outgoing::Kind::close, nullptr, {}, false}); }
    // Bytes enqueued but not yet finished writing; atomic so another thread can read it while the
    // io thread subtracts.
    std::size_t queuedBytes() const override { return queuedBytes_.load(); }

private:
    void enqueue(Outgoing out) {
        // Counts the payload plus all parts, e.g. parts "ab" and "cde" give 5. The count is added
        // before posting, so queuedBytes reflects the send immediately.
        std::size_t size = out.data ? out.data->size() : 0;
        for (auto& p : out.parts) size += p.size();
        queuedBytes_ += size;
        auto self = this->shared_from_this();
        asio::post(ws_.get_executor(), [self, out = std::move(out), size]() mutable {
            self->queue_.push_back({std::move(out), size});
            // A write chain is started only when none is running; otherwise the running chain
            // reaches this item in order.
            if (!self->writing_) self->writeNext();
        });
    }

    void writeNext() {
        // Items queued before the upgrade wait here until accepted() sets open_ and restarts the
        // chain.
        if (queue_.empty() || !open_) {
            writing_ = false;
            return;
        }
        writing_ = true;
        auto self = this->shared_from_this();
        auto& [out, size] = queue_.front();
        auto done = [self](beast::error_code ec, std::size_t = 0) {
            // The front item is popped and its size subtracted whether or not the write failed. An
            // error marks the session closed and ends the chain.
            self->queuedBytes_ -= self->queue_.front().second;
            self->queue_.pop_front();
            if (ec) {
                self->open_ = false;
                self->writing_ = false;
                return;
            }
            self->writeNext();
        };
        switch (out.kind) {
        case Outgoing::Kind::text:
            ws_.text(true);
            ws_.async_write(asio::buffer(*out.data), done);
            break;
        case Outgoing::Kind::binary:
            ws_.binary(true);
            ws_.async_write(asio::buffer(*out.data), done);
            break;
        case Outgoing::Kind::ping:
            // Ping and close callbacks take only an error code, so they are wrapped to call done.
            ws_.async_ping(websocket::ping_data(out.data->c_str()), [done](beast::error_code ec) { done(ec); });
            break;
        case Outgoing::Kind::close:
            ws_.async_close(websocket::close_code::normal, [done](beast::error_code ec) { done(ec); });
            break;
        case Outgoing::Kind::fragmented:
            if (out.binary)
                ws_.binary(true);
            else
                ws_.text(true);
            // The message type is set once, and each part then goes out as its own frame.
            writePart(0, done);
            break;
        }
    }

    template <class Done> void writePart(std::size_t index, Done done) {
        auto& parts = queue_.front().first.parts;
        // For three parts, index 2 is the last one, so its frame is flagged final and completion
        // goes to done.
        bool last = index + 1 >= parts.size();
        auto self = this->shared_from_this();
        ws_.async_write_some(last, asio::buffer(parts[index]), [self, index, last, done](beast::error_code ec, std::size_t) {
            if (ec || last) return done(ec);
            self->writePart(index + 1, done);
        });
    }

    void readLoop() {
        auto self = this->shared_from_this();
        ws_.async_read(readBuffer_, [self](beast::error_code ec, std::size_t) {
            // A read error, including the peer's close, marks the session closed and stops
            // reading.
            if (ec) {
                self->open_ = false;
                return;
            }
            WebSocketMessage message{self->ws_.got_binary(), beast::buffers_to_string(self->readBuffer_.data())};
            // The buffer is emptied so the next read starts with a fresh message.
            self->readBuffer_.consume(self->readBuffer_.size());
            self->server_.record([&] { self->server_.messages.push_back(message); });
            if (self->server_.handler) {
                // The handler runs on the io thread outside the lock; sends it makes are posted
                // and go out after this callback returns.
                self->server_.handler(*self, message);
            } else if (message.binary) {
                self->sendBinary(std::move(message.payload));
            } else {
                self->sendText(std::move(message.payload));
            }
            self->readLoop();
        });
    }

public:
    void accepted() {
        open_ = true;
        // Caps incoming messages at 64 MiB (64 << 20 bytes).
        ws_.read_message_max(64u << 20);
        ws_.control_callback([this](websocket::frame_type kind, beast::string_view payload) {
            if (kind == websocket::frame_type::pong)
                server_.record([&] { server_.pongs.emplace_back(payload); });
        });
        readLoop();
        // Flushes anything sent before the upgrade completed.
        if (!queue_.empty() && !writing_) writeNext();
    }

    BeastWebSocketServer::Impl& server_;
    Ws ws_;
    beast::flat_buffer buffer_;
    beast::flat_buffer readBuffer_;
    http::request<http::string_body> request_;
    std::deque<std::pair<Outgoing, std::size_t>> queue_;
    std::atomic<std::size_t> queuedBytes_{0};
    bool writing_ = false;
    bool open_ = false;
};

// Reads the upgrade request, with a TLS handshake first for secure streams, and then accepts the
// WebSocket. The target is recorded before the accept, so a failed upgrade still leaves its
// target. The session count and latest are updated only after a successful accept.
template <class Ws> void startSession(const std::shared_ptr<Session<Ws>>& session) {
    auto& server = session->server_;
    auto afterRequest = [session, &server](beast::error_code ec, std::size_t) {
        if (ec) return;
        server.record([&] { server.targets.emplace_back(session->request_.target()); });
        session->ws_.async_accept(session->request_, [session, &server](beast::error_code ec) {
            if (ec) return;
            server.record([&] {
                ++server.sessions;
                server.latest = session;
            });
            session->accepted();
        });
    };
    // Chosen at compile time: a plain stream reads the request directly, while a TLS stream must
    // finish its handshake first.
    if constexpr (std::is_same_v<typename Ws::next_layer_type, beast::tcp_stream>) {
        http::async_read(session->ws_.next_layer(), session->buffer_, session->request_, afterRequest);
    } else {
        session->ws_.next_layer().async_handshake(asio::ssl::stream_base::server,
                                                  [session, afterRequest](beast::error_code ec) {
                                                      if (ec) return;
                                                      http::async_read(session->ws_.next_layer(), session->buffer_,
                                                                       session->request_, afterRequest);
                                                  });
    }
}

} // namespace

void BeastWebSocketServer::Impl::accept() {
    acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
        if (ec) return;
        // Turning off Nagle lets small frames go out immediately instead of being batched.
        socket.set_option(tcp::no_delay(true));
        if (ssl) {
            using Ws = websocket::stream<beast::ssl_stream<beast::tcp_stream>>;
            startSession(std::make_shared<Session<Ws>>(*this, std::move(socket), *ssl));
        } else {
            using Ws = websocket::stream<beast::tcp_stream>;
            startSession(std::make_shared<Session<Ws>>(*this, std::move(socket)));
        }
        accept();
    });
}

BeastWebSocketServer::BeastWebSocketServer() : BeastWebSocketServer(Options{}) {}

BeastWebSocketServer::BeastWebSocketServer(Options options) : impl_(std::make_shared<Impl>()) {
    useServerCertificate(impl_->ssl, options.certificate);
    listenOnEphemeralPort(impl_->acceptor, options.bindAddress);
}

BeastWebSocketServer::~BeastWebSocketServer() {
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
    // After the thread has stopped, the server's own reference to the last session is dropped.
    impl_->latest.reset();
}

void BeastWebSocketServer::start() {
    // The handler is copied here, so onMessage must be set before start().
    impl_->handler = onMessage;
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

std::uint16_t BeastWebSocketServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::size_t BeastWebSocketServer::sessionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->sessions;
}
std::vector<WebSocketMessage> BeastWebSocketServer::received() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->messages;
}
std::vector<std::string> BeastWebSocketServer::pongs() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->pongs;
}
std::vector<std::string> BeastWebSocketServer::targets() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->targets;
}
std::shared_ptr<WebSocketSession> BeastWebSocketServer::latestSession() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->latest;
}
// Polls pred without holding the lock, so pred may call the locking accessors. Between checks it
// waits for a notification or at most 5 ms, which bounds the cost of a missed notification. pred
// is checked before the deadline, so one that is already true succeeds even with a zero timeout.
bool BeastWebSocketServer::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::unique_lock lock(impl_->mutex);
        impl_->changed.wait_for(lock, std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace qvtest
