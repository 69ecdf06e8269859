#pragma once
// A scripted byte-level server, plain or TLS, on loopback with an ephemeral port and its own
// thread: it records every byte each connection sends and writes exactly the bytes a test gives it.
#include "tests/support/beast/TestCertificate.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace qvtest {

class RawServer {
public:
    struct Options {
        std::optional<TestCertificate> certificate;
        std::string bindAddress = "127.0.0.1";
    };
    // Called on the server's thread after each read with the connection's index and everything it
    // has received so far; may call send()/closeConnection().
    using ReceiveHandler = std::function<void(RawServer&, std::size_t connection, const std::string& received)>;

    RawServer();
    explicit RawServer(Options options);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    ReceiveHandler onReceive; // set before start()
    void start();
    std::uint16_t port() const;

    static constexpr std::size_t latest = static_cast<std::size_t>(-1);
    std::size_t connectionCount() const;
    // TLS handshakes completed (plain connections count as soon as accepted).
    std::size_t handshakeCount() const;
    std::string received(std::size_t connection = latest) const;
    bool peerClosed(std::size_t connection = latest) const;
    void send(std::string bytes, std::size_t connection = latest);
    void closeConnection(std::size_t connection = latest);

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace qvtest
