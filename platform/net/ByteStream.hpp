#pragma once
// A client byte stream to host:port over TCP, optionally with TLS, served by one io_context (the
// main loop's for the WebSocket). It offers the event model of a socket stream pair: open, bytes
// available, space available, error, end; reads and writes never block: read() hands out what has
// arrived, write() takes what fits in the send buffer and says how much.
//
// TLS here never validates the chain: the owner decides trust itself from peerCertificateDer(),
// which is available once the open event has been delivered and before anything was written.
#include "platform/net/NetError.hpp"

#include <boost/asio/io_context.hpp>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

class ByteStream : public std::enable_shared_from_this<ByteStream> {
public:
    enum class Event { openCompleted, hasBytesAvailable, hasSpaceAvailable, errorOccurred, endEncountered };
    using EventHandler = std::function<void(Event)>;

    struct Options {
        bool tls = false;
        // Bytes write() accepts before it reports no space.
        std::size_t sendBufferSize = 64 * 1024;
        // Bytes read from the socket and held for read() before the socket is left unread.
        std::size_t receiveBufferSize = 1024 * 1024;
    };

    static std::shared_ptr<ByteStream> create(boost::asio::io_context& io, std::string host, std::uint16_t port,
                                              Options options);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    // Events are delivered on the io_context's thread, one at a time; the handler may call close().
    void setEventHandler(EventHandler handler) { handler_ = std::move(handler); }
    // Resolves, connects and (with TLS) handshakes; the open and first space events follow.
    void open();
    // Cancels everything; no event is delivered afterwards.
    void close();

    bool hasBytesAvailable() const;
    // >0: bytes copied; 0: nothing now (or the stream ended); -1: the stream failed or is closed.
    std::ptrdiff_t read(std::uint8_t* dst, std::size_t max);

    bool hasSpaceAvailable() const;
    // Bytes taken (possibly fewer than len, 0 when the buffer is full); -1 when failed or closed.
    std::ptrdiff_t write(const std::uint8_t* data, std::size_t len);

    std::optional<NetError> error() const { return error_; }
    bool isOpen() const { return opened_ && !closed_; }
    // DER bytes of the peer's leaf certificate (TLS only, after openCompleted).
    std::optional<std::vector<std::uint8_t>> peerCertificateDer() const;

private:
    struct Impl;
    ByteStream(boost::asio::io_context& io, std::string host, std::uint16_t port, Options options);
    void emit(Event e);
    void startRead();
    void startWrite();
    void fail(NetError error);
    void finishInputIfDrained();

    std::unique_ptr<Impl> impl_;
    std::string host_;
    std::uint16_t port_;
    Options options_;
    EventHandler handler_;
    bool opened_ = false;
    bool closed_ = false;
    bool failed_ = false;
    std::optional<NetError> error_;

    static constexpr std::size_t kReadChunk = 64 * 1024;
    // Received bytes not yet read are inbound_[inboundHead_, inboundTail_).
    std::vector<std::uint8_t> inbound_;
    std::size_t inboundHead_ = 0;
    std::size_t inboundTail_ = 0;
    bool reading_ = false;
    // The peer finished (end or read error); reported once the inbound bytes are consumed.
    bool inputFinished_ = false;
    std::optional<NetError> inputError_;
    bool inputFinishReported_ = false;

    std::vector<std::uint8_t> pending_;
    std::vector<std::uint8_t> inflight_;
    bool writing_ = false;
};

} // namespace platform
