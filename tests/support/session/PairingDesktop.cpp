/*
 * Runs a plain HTTP and a self-signed HTTPS server that share one answer function, which serves
 * the pair and pair-confirm routes from replaceable handlers and answers 404 otherwise; free
 * helpers build session JSON and loopback addresses for pairing tests.
 */
#include "tests/support/session/PairingDesktop.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include <algorithm>

namespace qvtest {

PairingDesktop::PairingDesktop()
    : certificate_(TestCertificate::makeSelfSigned()), https_(BeastHttpServer::Options{certificate_}) {
    auto handler = [this](const HttpExchange& ex) { return answer(ex); };
    http_.onRequest = handler;
    https_.onRequest = handler;
    http_.start();
    https_.start();
}

std::size_t PairingDesktop::count(const std::string& path) const {
    std::size_t n = 0;
    // Sums matching targets over the requests recorded by both servers.
    for (const auto& list : {http_.requests(), https_.requests()})
        n += std::ranges::count_if(list, [&](const HttpExchange& ex) { return ex.target == path; });
    return n;
}

HttpAnswer PairingDesktop::answer(const HttpExchange& ex) {
    std::lock_guard lock(mutex_);
    // Handlers are read under the mutex, and a route with no handler set falls through to 404.
    if (ex.method == "GET" && ex.target == "/pair" && pair_) return pair_(ex);
    if (ex.method == "POST" && ex.target == "/pair/confirm" && confirm_) return confirm_(ex);
    return HttpAnswer{404, {}, "not found"};
}

std::string pairingSessionJson(const boost::json::object& extra) {
    boost::json::object o{{"id", "session-1"},
                          {"desktopId", "desk-1"},
                          {"desktopName", "Studio"},
                          {"pairUrl", "http://127.0.0.1/pair"},
                          {"expiresAt", "2030-01-01T00:00:00Z"}};
    // Keys in extra replace the defaults or add to them.
    for (const auto& kv : extra) o.insert_or_assign(kv.key(), kv.value());
    return boost::json::serialize(o);
}

std::uint16_t refusedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto port = acceptor.local_endpoint().port();
    // The port is bound and then released, so nothing listens on it when it is returned.
    acceptor.close();
    return port;
}

platform::Url loopbackUrl(const std::string& scheme, std::uint16_t port) {
    return *platform::Url::parse(scheme + "://127.0.0.1:" + std::to_string(port));
}

} // namespace qvtest
