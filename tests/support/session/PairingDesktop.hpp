#pragma once
// The desktop's side of pairing on loopback: GET "pair" and POST "pair/confirm" on a plain HTTP
// listener and on an HTTPS listener with a certificate made at test time. Each test scripts the two
// answers; every request on either listener is recorded.
#include "tests/support/beast/BeastHttpServer.hpp"
#include "tests/support/beast/RawServer.hpp"

#include "platform/foundation/Url.hpp"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qvtest {

class PairingDesktop {
public:
    using Answer = std::function<HttpAnswer(const HttpExchange&)>;

    PairingDesktop() : certificate_(TestCertificate::makeSelfSigned()), https_(BeastHttpServer::Options{certificate_}) {
        auto handler = [this](const HttpExchange& ex) { return answer(ex); };
        http_.onRequest = handler;
        https_.onRequest = handler;
        http_.start();
        https_.start();
    }

    void onPair(Answer a) {
        std::lock_guard lock(mutex_);
        pair_ = std::move(a);
    }
    void onConfirm(Answer a) {
        std::lock_guard lock(mutex_);
        confirm_ = std::move(a);
    }

    platform::Url url() const { return *platform::Url::parse(http_.baseUrl()); }
    platform::Url secureUrl() const { return *platform::Url::parse(https_.baseUrl()); }
    std::uint16_t securePort() const { return https_.port(); }
    const TestCertificate& certificate() const { return certificate_; }

    std::vector<HttpExchange> plainRequests() const { return http_.requests(); }
    std::vector<HttpExchange> secureRequests() const { return https_.requests(); }
    std::size_t count(const std::string& path) const {
        std::size_t n = 0;
        for (const auto& list : {http_.requests(), https_.requests()})
            n += std::ranges::count_if(list, [&](const HttpExchange& ex) { return ex.target == path; });
        return n;
    }

private:
    HttpAnswer answer(const HttpExchange& ex) {
        std::lock_guard lock(mutex_);
        if (ex.method == "GET" && ex.target == "/pair" && pair_) return pair_(ex);
        if (ex.method == "POST" && ex.target == "/pair/confirm" && confirm_) return confirm_(ex);
        return HttpAnswer{404, {}, "not found"};
    }

    TestCertificate certificate_;
    BeastHttpServer http_;
    BeastHttpServer https_;
    std::mutex mutex_;
    Answer pair_;
    Answer confirm_;
};

// A pairing session as the desktop writes it; `extra` adds or overrides keys.
inline std::string pairingSessionJson(const boost::json::object& extra = {}) {
    boost::json::object o{{"id", "session-1"},
                          {"desktopId", "desk-1"},
                          {"desktopName", "Studio"},
                          {"pairUrl", "http://127.0.0.1/pair"},
                          {"expiresAt", "2030-01-01T00:00:00Z"}};
    for (const auto& kv : extra) o.insert_or_assign(kv.key(), kv.value());
    return boost::json::serialize(o);
}

// A loopback port nothing listens on (connections are refused).
inline std::uint16_t refusedPort() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::address_v4::loopback(), 0});
    const auto port = acceptor.local_endpoint().port();
    acceptor.close();
    return port;
}

inline platform::Url loopbackUrl(const std::string& scheme, std::uint16_t port) {
    return *platform::Url::parse(scheme + "://127.0.0.1:" + std::to_string(port));
}

} // namespace qvtest
