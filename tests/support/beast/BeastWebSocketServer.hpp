#pragma once
// A WebSocket server on Boost.Beast (a peer we did not write), plain or TLS, on loopback with an
// ephemeral port, served by its own thread. By default it echoes every message back with the same
// kind; set onMessage before start() to script it.
#include "tests/support/beast/TestCertificate.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace qvtest {

class WebSocketSession {
public:
    virtual ~WebSocketSession() = default;
    // All of these may be called from any thread; they are queued in order on the server's thread.
    virtual void sendText(std::string text) = 0;
    virtual void sendBinary(std::shared_ptr<const std::string> bytes) = 0;
    void sendBinary(std::string bytes) { sendBinary(std::make_shared<const std::string>(std::move(bytes))); }
    // One message as several frames (the first carries the kind, the rest are continuations).
    virtual void sendFragmented(bool binary, std::vector<std::string> parts) = 0;
    virtual void ping(std::string payload) = 0;
    virtual void close() = 0;
    // Bytes queued for writing and not yet written.
    virtual std::size_t queuedBytes() const = 0;
};

struct WebSocketMessage {
    bool binary = false;
    std::string payload;
    bool operator==(const WebSocketMessage&) const = default;
};

class BeastWebSocketServer {
public:
    struct Options {
        // With a certificate the server speaks TLS.
        std::optional<TestCertificate> certificate;
        std::string bindAddress = "127.0.0.1";
    };
    using MessageHandler = std::function<void(WebSocketSession&, const WebSocketMessage&)>;

    BeastWebSocketServer();
    explicit BeastWebSocketServer(Options options);
    ~BeastWebSocketServer();
    BeastWebSocketServer(const BeastWebSocketServer&) = delete;
    BeastWebSocketServer& operator=(const BeastWebSocketServer&) = delete;

    // Set before start(); called on the server's thread. Default: echo.
    MessageHandler onMessage;
    void start();
    std::uint16_t port() const;

    // Thread-safe views of what happened.
    std::size_t sessionCount() const;
    std::vector<WebSocketMessage> received() const;
    std::vector<std::string> pongs() const;
    // Request targets of accepted upgrades ("/ws?token=...").
    std::vector<std::string> targets() const;
    // The newest session (nullptr before the first); its calls are thread-safe.
    std::shared_ptr<WebSocketSession> latestSession() const;
    bool waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const;

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

} // namespace qvtest
