#pragma once
// An HTTP/1.1 server on Boost.Beast, plain or TLS, on loopback with an ephemeral port and its own
// thread. One request per connection; the handler decides the answer (default: 200 "ok").
#include "tests/support/beast/TestCertificate.hpp"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace qvtest {

struct HttpExchange {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    std::optional<std::string> header(const std::string& name) const;
};

struct HttpAnswer {
    int status = 200;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
};

class BeastHttpServer {
public:
    struct Options {
        std::optional<TestCertificate> certificate;
        std::string bindAddress = "127.0.0.1";
    };
    using Handler = std::function<HttpAnswer(const HttpExchange&)>;

    BeastHttpServer();
    explicit BeastHttpServer(Options options);
    ~BeastHttpServer();
    BeastHttpServer(const BeastHttpServer&) = delete;
    BeastHttpServer& operator=(const BeastHttpServer&) = delete;

    Handler onRequest; // set before start(); runs on the server's thread
    void start();
    std::uint16_t port() const;
    // "http://127.0.0.1:<port>" or "https://..."
    std::string baseUrl() const;

    std::size_t connectionCount() const;
    std::vector<HttpExchange> requests() const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace qvtest
