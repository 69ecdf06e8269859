#pragma once
// The desktop's side of pairing on loopback: GET "pair" and POST "pair/confirm" on a plain HTTP
// listener and on an HTTPS listener with a certificate made at test time. Each test scripts the two
// answers; every request on either listener is recorded.
#include "tests/support/beast/BeastHttpServer.hpp"
#include "tests/support/beast/RawServer.hpp"

#include "platform/foundation/Url.hpp"

#include <boost/json.hpp>

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace qvtest {

class PairingDesktop {
public:
    using Answer = std::function<HttpAnswer(const HttpExchange&)>;

    PairingDesktop();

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
    std::size_t count(const std::string& path) const;

private:
    HttpAnswer answer(const HttpExchange& ex);

    TestCertificate certificate_;
    BeastHttpServer http_;
    BeastHttpServer https_;
    std::mutex mutex_;
    Answer pair_;
    Answer confirm_;
};

// A pairing session as the desktop writes it; `extra` adds or overrides keys.
std::string pairingSessionJson(const boost::json::object& extra = {});

// A loopback port nothing listens on (connections are refused).
std::uint16_t refusedPort();

platform::Url loopbackUrl(const std::string& scheme, std::uint16_t port);

} // namespace qvtest
