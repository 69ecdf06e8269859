#pragma once
// The session's WebSocket link to the desktop: our own RFC 6455 client on a byte stream (TCP, or
// TLS for "wss"). It does the opening handshake, text and binary messages (fragmented or not), ping
// answered by pong, and the server's close; it never sends a close frame.
//
// Trust: the chain is never validated. For "wss" the SHA-256 of the desktop's leaf certificate must
// equal the pinned fingerprint before the upgrade request is written; "wss" without a pin and a pin
// without "wss" are both refused, so an encrypted link is always a pinned one.
//
// Everything runs on the main loop. Create it with std::make_shared (its stream callbacks hold it
// weakly); the delegate is held weakly too.
#include "platform/foundation/Url.hpp"
#include "platform/net/ByteStream.hpp"
#include "platform/net/NetError.hpp"
#include "Quorvellan/session/WebSocketWire.hpp"

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace quorvellan {

class WebSocketClient;

// The desktop refused the upgrade.
struct WebSocketClientError {
    // handshakeRejected(statusCode:response:)
    std::optional<int> statusCode;
    std::string response;

    static WebSocketClientError handshakeRejected(std::optional<int> statusCode, std::string response) {
        return {statusCode, std::move(response)};
    }
    std::string description() const;
    bool operator==(const WebSocketClientError&) const = default;
};

// Why a connection ended: a rejected upgrade, or a URL-loading/stream error.
using WebSocketCloseError = std::variant<WebSocketClientError, platform::NetError>;
std::string describe(const WebSocketCloseError& error);

class WebSocketClientDelegate {
public:
    virtual ~WebSocketClientDelegate() = default;
    virtual void webSocketDidOpen(WebSocketClient& client) = 0;
    virtual void webSocketDidCloseWithError(WebSocketClient& client, const std::optional<WebSocketCloseError>& error) = 0;
    virtual void webSocketDidReceiveText(WebSocketClient& client, const std::string& text) = 0;
    virtual void webSocketDidReceiveData(WebSocketClient& client, const std::vector<std::uint8_t>& data) = 0;
};

class WebSocketClient : public std::enable_shared_from_this<WebSocketClient> {
public:
    static constexpr std::size_t readSize = 65'536;
    static constexpr int readsPerPass = 4;
    static constexpr std::size_t outgoingQueueLimit = 1'048'576;
    static constexpr std::size_t binarySendBudget = 524'288;
    static constexpr std::size_t largestWrite = 16'384;

    // The fingerprint is normalised here; an empty result is still a pin, nullopt is none.
    WebSocketClient(platform::Url url, std::optional<std::string> certificateSha256);
    ~WebSocketClient();
    WebSocketClient(const WebSocketClient&) = delete;
    WebSocketClient& operator=(const WebSocketClient&) = delete;

    // Where a URL leads: host (IPv6 without brackets), port (80, or 443 for "wss" in any letter case,
    // when the URL has none), request target (path or "/", then "?" and the query when it has one).
    struct Endpoint {
        std::string host;
        std::uint16_t port = 0;
        bool secure = false;
        std::string target;
        bool operator==(const Endpoint&) const = default;
    };
    // Nothing when the URL has no usable host.
    static std::optional<Endpoint> endpoint(const platform::Url& url);

    void setDelegate(std::weak_ptr<WebSocketClientDelegate> delegate) { delegate_ = std::move(delegate); }
    const platform::Url& url() const { return url_; }
    const std::optional<std::string>& certificateSha256() const { return certificateSha256_; }

    // Starts one attempt; the outcome arrives through the delegate. Without a host: nothing at all.
    void connect();
    // Queues one text message as a single frame; true when queued. Any thread (waits for main).
    bool sendText(const std::string& text);
    // Queues one binary message as a single frame, refused when it would not fit the media budget.
    bool sendData(std::span<const std::uint8_t> data);
    // Tears the connection down at once; tells the delegate nothing and sends no close frame.
    void disconnect();

    bool isOpen() const { return didHandshake_; }
    std::size_t queuedBytes() const { return outgoingBytes_; }

private:
    void handle(platform::ByteStream::Event event);
    bool verifyPinnedPeerIfNeeded();
    void sendHandshake();
    void readAvailableBytes();
    // Runs the parser of the current phase, then applies that phase's limit to what is left.
    void parseBuffered();
    void parseHandshake();
    void parseFrames();
    bool write(std::vector<std::uint8_t> chunk);
    void flushOutput();
    void notifyClose(std::optional<WebSocketCloseError> error);
    bool sendTextOnMain(const std::string& text);
    bool sendDataOnMain(std::span<const std::uint8_t> data);
    std::optional<std::vector<std::uint8_t>> frameWithFreshMask(std::span<const std::uint8_t> payload, std::uint8_t opcode);
    std::size_t unparsed() const { return bufferEnd_ - bufferHead_; }
    void consume(std::size_t n);

    std::weak_ptr<WebSocketClientDelegate> delegate_;
    const platform::Url url_;
    const std::optional<std::string> certificateSha256_;
    std::shared_ptr<platform::ByteStream> stream_;
    std::vector<std::uint8_t> buffer_;
    std::size_t bufferHead_ = 0;
    std::size_t bufferEnd_ = 0;
    bool didSendHandshake_ = false;
    bool didHandshake_ = false;
    bool didNotifyClose_ = false;
    std::string expectedAcceptKey_;
    WebSocketWire::MessageAssembler assembler_;
    std::deque<std::vector<std::uint8_t>> outgoing_;
    std::size_t outgoingOffset_ = 0;
    std::size_t outgoingBytes_ = 0;
    bool readContinuationScheduled_ = false;
    // Bumped by every teardown, so that a callback from an older stream changes nothing.
    std::uint64_t generation_ = 0;
    // Secure random bytes not yet used as masks.
    std::vector<std::uint8_t> maskPool_;
    std::size_t maskPoolUsed_ = 0;
};

} // namespace quorvellan
