/*
 * Runs a loopback HTTP listener on its own thread that answers the two pairing targets itself and
 * relays every other connection to the desktop port. The constructor binds the listener and starts
 * an accept loop. Each connection gets one parsed request. "/pair" and "/pair/confirm" receive the
 * fixed JSON and are closed. Anything else gets a fresh connection to the desktop: the parsed
 * request is written out again, then two pumps copy bytes both ways. Confirm bodies are collected
 * under the mutex for the test thread to read.
 */
#include "tests/support/session/PairingFrontDoor.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <array>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace qvtest {

struct PairingFrontDoor::Impl {
    Impl(std::uint16_t desktopPort, std::string sessionJson, std::string tokenJson)
        : desktopPort_(desktopPort), sessionJson_(std::move(sessionJson)), tokenJson_(std::move(tokenJson)) {
        acceptor_.open(tcp::v4());
        // Port 0 lets the OS pick a free port; port() reads the chosen one back from the acceptor.
        acceptor_.bind({boost::asio::ip::address_v4::loopback(), 0});
        acceptor_.listen();
        boost::asio::co_spawn(io_, accept(), boost::asio::detached);
        // run() keeps returning to work while the accept loop is pending, so the thread lives
        // until io_ is stopped.
        thread_ = std::thread([this] { io_.run(); });
    }
    ~Impl() {
        // Stopping first is required, because the pending accept would otherwise keep run() and
        // the join blocked forever.
        io_.stop();
        thread_.join();
    }

    using tcp = boost::asio::ip::tcp;
    template <class T> using awaitable = boost::asio::awaitable<T>;
    static constexpr auto tuple = boost::asio::as_tuple(boost::asio::use_awaitable);

    awaitable<void> accept() {
        for (;;) {
            auto [ec, socket] = co_await acceptor_.async_accept(tuple);
            // Any accept error ends the loop, and no further connections are taken.
            if (ec) co_return;
            // The socket goes into a shared_ptr so the two pumps can keep it alive after serve
            // returns.
            boost::asio::co_spawn(io_, serve(std::make_shared<tcp::socket>(std::move(socket))), boost::asio::detached);
        }
    }

    awaitable<void> serve(std::shared_ptr<tcp::socket> client) {
        namespace http = boost::beast::http;
        boost::beast::flat_buffer buffer;
        http::request<http::string_body> req;
        // The buffer may hold bytes read past the end of the request, such as data sent right
        // after an upgrade request.
        auto [ec, n] = co_await http::async_read(*client, buffer, req, tuple);
        if (ec) co_return;
        const std::string target(req.target());
        // Matching is on the exact target and ignores the method, so a query string or other path
        // is relayed.
        if (target == "/pair" || target == "/pair/confirm") {
            if (target == "/pair/confirm") {
                std::lock_guard lock(mutex_);
                // The body is recorded before the reply is written, so a client that has its
                // answer can already see it in confirmBodies().
                confirmBodies_.push_back(req.body());
            }
            http::response<http::string_body> res{http::status::ok, req.version()};
            res.set(http::field::content_type, "application/json");
            res.body() = target == "/pair" ? sessionJson_ : tokenJson_;
            res.keep_alive(false);
            res.prepare_payload();
            co_await http::async_write(*client, res, tuple);
            boost::system::error_code ignored;
            // Half-closing after a non-keep-alive reply signals the end to the client, which makes
            // it one request per connection.
            client->shutdown(tcp::socket::shutdown_send, ignored);
            co_return;
        }
        auto desktop = std::make_shared<tcp::socket>(io_);
        auto [cec] = co_await desktop->async_connect({boost::asio::ip::address_v4::loopback(), desktopPort_}, tuple);
        if (cec) co_return;
        // The request was parsed here, so it is written out again; whatever followed it is relayed.
        auto [wec, wn] = co_await http::async_write(*desktop, req, tuple);
        if (wec) co_return;
        // The leftover bytes must follow the rewritten request, or the desktop would miss the
        // start of the stream.
        if (buffer.size() > 0) co_await boost::asio::async_write(*desktop, buffer.data(), tuple);
        boost::asio::co_spawn(io_, pump(client, desktop), boost::asio::detached);
        boost::asio::co_spawn(io_, pump(desktop, client), boost::asio::detached);
    }

    // Copies until EOF or an error, then half-closes the destination so the peer sees EOF while
    // the opposite pump keeps running.
    static awaitable<void> pump(std::shared_ptr<tcp::socket> from, std::shared_ptr<tcp::socket> to) {
        std::array<char, 16384> chunk{};
        for (;;) {
            auto [rec, n] = co_await from->async_read_some(boost::asio::buffer(chunk), tuple);
            if (rec) break;
            auto [wec, wn] = co_await boost::asio::async_write(*to, boost::asio::buffer(chunk.data(), n), tuple);
            if (wec) break;
        }
        boost::system::error_code ignored;
        to->shutdown(tcp::socket::shutdown_send, ignored);
    }

    boost::asio::io_context io_;
    tcp::acceptor acceptor_{io_};
    std::thread thread_;
    const std::uint16_t desktopPort_;
    const std::string sessionJson_;
    const std::string tokenJson_;
    // Mutable so that the const confirmBodies() can lock it.
    mutable std::mutex mutex_;
    std::vector<std::string> confirmBodies_;
};

PairingFrontDoor::PairingFrontDoor(std::uint16_t desktopPort, std::string sessionJson, std::string tokenJson)
    : impl_(std::make_unique<Impl>(desktopPort, std::move(sessionJson), std::move(tokenJson))) {}

PairingFrontDoor::~PairingFrontDoor() = default;

std::uint16_t PairingFrontDoor::port() const { return impl_->acceptor_.local_endpoint().port(); }

std::string PairingFrontDoor::baseUrl() const { return "http://127.0.0.1:" + std::to_string(port()); }

std::vector<std::string> PairingFrontDoor::confirmBodies() const {
    std::lock_guard lock(impl_->mutex_);
    return impl_->confirmBodies_;
}

} // namespace qvtest
