/*
 * Runs an Asio accept loop on one background thread. Each accepted socket gets a Conn, which
 * performs a TLS handshake first when a context exists, then reads one request, records it under
 * the mutex and asks the handler for an answer. The Conn writes that answer with keep-alive off
 * and shuts down its send side. The constructor prepares the TLS context and the listening socket.
 * start() copies onRequest, queues the first accept and only then launches the thread. The
 * accessors copy counters and requests under the same mutex, so the test thread can read while the
 * server thread writes.
 */
#include "tests/support/beast/BeastHttpServer.hpp"
#include "tests/support/beast/ServerSetup.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <algorithm>
#include <cctype>
#include <mutex>
#include <thread>

namespace qvtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

// Both names are lowered before comparing, so "content-type" finds a "Content-Type" header. The
// first match wins and nullopt means no such header.
std::optional<std::string> HttpExchange::header(const std::string& name) const {
    auto lower = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    for (auto& [n, v] : headers)
        if (lower(n) == lower(name)) return v;
    return std::nullopt;
}

// Shared by the server object and the io thread; the destructor joins the thread before this is
// freed.
struct BeastHttpServer::Impl {
    asio::io_context io;
    tcp::acceptor acceptor{io};
    std::optional<asio::ssl::context> ssl;
    std::thread thread;
    Handler handler;
    bool secure = false;
    mutable std::mutex mutex;
    std::size_t connections = 0;
    std::vector<HttpExchange> requests;

    // Each pending async handler captures a shared_ptr to its Conn, so the connection and its
    // stream live until the last handler finishes.
    template <class Stream> struct Conn : std::enable_shared_from_this<Conn<Stream>> {
        template <class... A> Conn(Impl& impl, A&&... a) : impl(impl), stream(std::forward<A>(a)...) {}
        Impl& impl;
        Stream stream;
        beast::flat_buffer buffer;
        http::request<http::string_body> req;
        http::response<http::string_body> res;

        void serve() {
            auto self = this->shared_from_this();
            http::async_read(stream, buffer, req, [self](beast::error_code ec, std::size_t) {
                // A failed or cut-off read drops the connection without recording anything.
                if (ec) return;
                HttpExchange ex;
                ex.method = std::string(self->req.method_string());
                ex.target = std::string(self->req.target());
                for (auto& f : self->req) ex.headers.emplace_back(std::string(f.name_string()), std::string(f.value()));
                ex.body = self->req.body();
                {
                    std::lock_guard lock(self->impl.mutex);
                    self->impl.requests.push_back(ex);
                }
                // The handler runs on the io thread with no lock held; without one, every request
                // gets 200 with body "ok".
                HttpAnswer answer = self->impl.handler ? self->impl.handler(ex) : HttpAnswer{200, {}, "ok"};
                self->res.version(11);
                self->res.result(static_cast<unsigned>(answer.status));
                for (auto& [n, v] : answer.headers) self->res.set(n, v);
                self->res.body() = answer.body;
                // Closing after one answer, plus the send-side shutdown after writing, limits each
                // connection to one exchange.
                self->res.keep_alive(false);
                self->res.prepare_payload();
                http::async_write(self->stream, self->res, [self](beast::error_code, std::size_t) {
                    beast::error_code ignored;
                    beast::get_lowest_layer(self->stream).socket().shutdown(tcp::socket::shutdown_send, ignored);
                });
            });
        }
    };

    void accept() {
        acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
            if (ec) return;
            {
                std::lock_guard lock(mutex);
                // This counts accepted sockets before any TLS handshake, so a connection whose
                // handshake fails is still counted.
                ++connections;
            }
            if (ssl) {
                auto c = std::make_shared<Conn<beast::ssl_stream<beast::tcp_stream>>>(*this, std::move(socket), *ssl);
                c->stream.async_handshake(asio::ssl::stream_base::server, [c](beast::error_code ec) {
                    if (!ec) c->serve();
                });
            } else {
                std::make_shared<Conn<beast::tcp_stream>>(*this, std::move(socket))->serve();
            }
            // Accepting again keeps the loop going; an accept error, as when io is stopped, ends
            // it.
            accept();
        });
    }
};

BeastHttpServer::BeastHttpServer() : BeastHttpServer(Options{}) {}

BeastHttpServer::BeastHttpServer(Options options) : impl_(std::make_shared<Impl>()) {
    impl_->secure = options.certificate.has_value();
    useServerCertificate(impl_->ssl, options.certificate);
    listenOnEphemeralPort(impl_->acceptor, options.bindAddress);
}

BeastHttpServer::~BeastHttpServer() {
    // Stopping io abandons any pending accepts and connections before the thread is joined.
    impl_->io.stop();
    if (impl_->thread.joinable()) impl_->thread.join();
}

void BeastHttpServer::start() {
    // The handler is copied here, so changes to onRequest after start() have no effect.
    impl_->handler = onRequest;
    impl_->accept();
    impl_->thread = std::thread([impl = impl_.get()] { impl->io.run(); });
}

std::uint16_t BeastHttpServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string BeastHttpServer::baseUrl() const {
    auto ep = impl_->acceptor.local_endpoint();
    std::string host = ep.address().is_v6() ? "[" + ep.address().to_string() + "]" : ep.address().to_string();
    return std::string(impl_->secure ? "https://" : "http://") + host + ":" + std::to_string(ep.port());
}

std::size_t BeastHttpServer::connectionCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->connections;
}

std::vector<HttpExchange> BeastHttpServer::requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

} // namespace qvtest
