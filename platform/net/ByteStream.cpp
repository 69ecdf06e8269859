/*
 * Client byte stream over TCP, optionally TLS, driven by an io_context and reporting progress
 * through events. open() resolves, connects and, for TLS, handshakes; it then emits openCompleted,
 * starts reading and emits hasSpaceAvailable. Incoming bytes fill inbound_ between inboundHead_
 * and inboundTail_, with at most one read in flight. Outgoing bytes collect in pending_ and are
 * swapped into inflight_ for one asio write at a time. Every asynchronous handler holds
 * shared_from_this and checks closed_, so once close() runs no event is delivered.
 */
#include "platform/net/ByteStream.hpp"

#include "platform/net/TlsTrust.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/write.hpp>
#include <algorithm>
#include <cstring>

namespace platform {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// The TLS stream wraps `socket` by reference; readSome and writeAll pick the TLS path whenever
// `tls` exists.
struct ByteStream::Impl {
    explicit Impl(asio::io_context& io) : io(io), resolver(io), socket(io) {}
    asio::io_context& io;
    tcp::resolver resolver;
    tcp::socket socket;
    std::optional<asio::ssl::context> ctx;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls;

    template <class Buffers, class Handler> void readSome(const Buffers& b, Handler&& h) {
        if (tls)
            tls->async_read_some(b, std::forward<Handler>(h));
        else
            socket.async_read_some(b, std::forward<Handler>(h));
    }
    template <class Buffers, class Handler> void writeAll(const Buffers& b, Handler&& h) {
        if (tls)
            asio::async_write(*tls, b, std::forward<Handler>(h));
        else
            asio::async_write(socket, b, std::forward<Handler>(h));
    }
};

std::shared_ptr<ByteStream> ByteStream::create(asio::io_context& io, std::string host, std::uint16_t port,
                                               Options options) {
    // Must be owned by a shared_ptr, because every asynchronous handler calls shared_from_this.
    return std::shared_ptr<ByteStream>(new ByteStream(io, std::move(host), port, options));
}

ByteStream::ByteStream(asio::io_context& io, std::string host, std::uint16_t port, Options options)
    : impl_(std::make_unique<Impl>(io)), host_(std::move(host)), port_(port), options_(options) {}

ByteStream::~ByteStream() {
    boost::system::error_code ec;
    impl_->socket.close(ec);
}

void ByteStream::emit(Event e) {
    // No event is delivered after close(). The copy of the handler lives through the call even if
    // the handler clears handler_ by closing.
    if (closed_) return;
    // The handler may close the stream (and drop itself) while it runs.
    auto keep = shared_from_this();
    auto handler = handler_;
    if (handler) handler(e);
}

void ByteStream::fail(NetError error) {
    // Only the first failure is recorded. Closing the socket makes pending operations finish, and
    // their handlers see failed_ and return.
    if (closed_ || failed_) return;
    failed_ = true;
    error_ = std::move(error);
    boost::system::error_code ec;
    impl_->socket.close(ec);
    emit(Event::errorOccurred);
}

void ByteStream::open() {
    if (closed_) return;
    auto self = shared_from_this();
    // Strip the brackets an IPv6 literal may carry in a URL.
    std::string host = host_;
    // "[::1]" becomes "::1". It is stored back into host_ so that the TLS setup gets the bare host
    // too.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    host_ = host;
    impl_->resolver.async_resolve(
        host, std::to_string(port_), [this, self](const boost::system::error_code& ec, tcp::resolver::results_type results) {
            if (closed_) return;
            if (ec) return fail(NetError{URLErrorCode::cannotFindHost, ec.message()});
            asio::async_connect(impl_->socket, results, [this, self](const boost::system::error_code& ec, const tcp::endpoint&) {
                if (closed_) return;
                if (ec) return fail(NetError{URLErrorCode::cannotConnectToHost, ec.message()});
                boost::system::error_code ignored;
                impl_->socket.set_option(tcp::no_delay(true), ignored);
                if (!options_.tls) {
                    // Non-blocking so that write() can call write_some directly without stalling
                    // the loop.
                    impl_->socket.non_blocking(true, ignored);
                    opened_ = true;
                    emit(Event::openCompleted);
                    startRead();
                    emit(Event::hasSpaceAvailable);
                    return;
                }
                impl_->ctx.emplace(tls::makeClientContext(false));
                impl_->tls = std::make_unique<asio::ssl::stream<tcp::socket&>>(impl_->socket, *impl_->ctx);
                // The connection is configured with host_ before the handshake; a refusal fails
                // the stream as secureConnectionFailed.
                if (!tls::configureConnection(impl_->tls->native_handle(), host_, false))
                    return fail(NetError::url(URLErrorCode::secureConnectionFailed));
                impl_->tls->async_handshake(asio::ssl::stream_base::client, [this, self](const boost::system::error_code& ec) {
                    if (closed_) return;
                    if (ec) return fail(NetError{URLErrorCode::secureConnectionFailed, ec.message()});
                    opened_ = true;
                    emit(Event::openCompleted);
                    startRead();
                    emit(Event::hasSpaceAvailable);
                });
            });
        });
}

void ByteStream::close() {
    if (closed_) return;
    closed_ = true;
    handler_ = nullptr;
    boost::system::error_code ec;
    impl_->resolver.cancel();
    impl_->socket.close(ec);
}

bool ByteStream::hasBytesAvailable() const { return !closed_ && inboundTail_ > inboundHead_; }

std::ptrdiff_t ByteStream::read(std::uint8_t* dst, std::size_t max) {
    // After a failure, bytes already buffered can still be read; -1 comes only once they are
    // drained, and always once closed.
    if (closed_ || (failed_ && inboundTail_ == inboundHead_)) return -1;
    const std::size_t n = std::min(inboundTail_ - inboundHead_, max);
    if (n > 0) {
        std::memcpy(dst, inbound_.data() + inboundHead_, n);
        inboundHead_ += n;
    }
    // Positions only move back while no read is writing into the buffer.
    if (inboundHead_ == inboundTail_ && !reading_) inboundHead_ = inboundTail_ = 0;
    // Restarts reading that stopped because the buffer reached receiveBufferSize.
    if (!reading_ && !inputFinished_ && opened_ && !failed_) startRead();
    finishInputIfDrained();
    return static_cast<std::ptrdiff_t>(n);
}

void ByteStream::startRead() {
    if (reading_ || closed_ || failed_ || inputFinished_) return;
    // Backpressure: no reading while unread bytes reach receiveBufferSize; read() starts it again.
    if (inboundTail_ - inboundHead_ >= options_.receiveBufferSize) return;
    // The socket reads straight into the buffer's free tail; unread bytes move to the front first
    // when the tail is short (no read is in flight here, so nothing points into the buffer).
    if (inboundTail_ + kReadChunk > inbound_.size()) {
        if (inboundHead_ > 0) {
            std::memmove(inbound_.data(), inbound_.data() + inboundHead_, inboundTail_ - inboundHead_);
            inboundTail_ -= inboundHead_;
            inboundHead_ = 0;
        }
        // Grows only if compaction was not enough. With head 100, tail 900, chunk 4096 and size
        // 4096, 800 bytes move to the front, and since 800+4096 exceeds 4096 the buffer grows to
        // 4896.
        if (inboundTail_ + kReadChunk > inbound_.size()) inbound_.resize(inboundTail_ + kReadChunk);
    }
    reading_ = true;
    auto self = shared_from_this();
    impl_->readSome(asio::buffer(inbound_.data() + inboundTail_, kReadChunk), [this, self](const boost::system::error_code& ec, std::size_t n) {
        reading_ = false;
        if (closed_ || failed_) return;
        // Bytes delivered with an error are still kept.
        inboundTail_ += n;
        if (ec) {
            inputFinished_ = true;
            // EOF and TLS truncation count as a clean end; any other error is kept and reported as
            // errorOccurred only after the buffered bytes are read.
            bool cleanEnd = ec == asio::error::eof || ec == asio::ssl::error::stream_truncated;
            if (!cleanEnd) inputError_ = NetError::stream(ec.message());
        }
        if (n > 0) emit(Event::hasBytesAvailable);
        if (closed_) return;
        // After an error or the end of input, no further read starts.
        if (!ec) startRead();
        finishInputIfDrained();
    });
}

void ByteStream::finishInputIfDrained() {
    // Runs once, and only after the reader has taken every buffered byte.
    if (!inputFinished_ || inputFinishReported_ || closed_ || inboundTail_ > inboundHead_) return;
    inputFinishReported_ = true;
    // Posted so that a reader never sees the end inside its own read call.
    auto self = shared_from_this();
    asio::post(impl_->io, [this, self] {
        if (closed_) return;
        if (inputError_) {
            failed_ = true;
            error_ = inputError_;
            emit(Event::errorOccurred);
        } else {
            emit(Event::endEncountered);
        }
    });
}

bool ByteStream::hasSpaceAvailable() const {
    return opened_ && !closed_ && !failed_ && pending_.size() + inflight_.size() < options_.sendBufferSize;
}

std::ptrdiff_t ByteStream::write(const std::uint8_t* data, std::size_t len) {
    if (closed_ || failed_ || !opened_) return -1;
    std::size_t used = pending_.size() + inflight_.size();
    // A full buffer gives 0; the caller waits for hasSpaceAvailable.
    if (used >= options_.sendBufferSize) return 0;
    std::size_t taken = 0;
    // Plain TCP with nothing queued: hand the bytes to the kernel right here, which saves a
    // completion round through the loop for the small frames that make up most traffic.
    if (!impl_->tls && !writing_ && pending_.empty() && len > 0) {
        boost::system::error_code ec;
        std::size_t n = impl_->socket.write_some(asio::buffer(data, len), ec);
        // would_block and try_again just mean the kernel took nothing; the bytes are queued below
        // instead.
        if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
            failed_ = true;
            error_ = NetError::stream(ec.message());
            return -1;
        }
        taken = ec ? 0 : n;
        if (taken == len) return static_cast<std::ptrdiff_t>(taken);
    }
    // The rest is queued, up to the free space. With sendBufferSize 64, nothing queued, len 100
    // and 30 bytes taken directly, 64 more are queued and 94 is returned.
    std::size_t n = std::min(len - taken, options_.sendBufferSize - used);
    pending_.insert(pending_.end(), data + taken, data + taken + n);
    startWrite();
    return static_cast<std::ptrdiff_t>(taken + n);
}

void ByteStream::startWrite() {
    if (writing_ || pending_.empty() || closed_ || failed_) return;
    writing_ = true;
    // inflight_ stays untouched while asio writes from it; new writes meanwhile append to
    // pending_.
    inflight_.swap(pending_);
    pending_.clear();
    auto self = shared_from_this();
    impl_->writeAll(asio::buffer(inflight_), [this, self](const boost::system::error_code& ec, std::size_t) {
        writing_ = false;
        inflight_.clear();
        if (closed_ || failed_) return;
        if (ec) return fail(NetError::stream(ec.message()));
        // The next batch starts before hasSpaceAvailable, so data the handler writes joins
        // pending_ behind it.
        startWrite();
        emit(Event::hasSpaceAvailable);
    });
}

std::optional<std::vector<std::uint8_t>> ByteStream::peerCertificateDer() const {
    // Available only on a TLS stream after its handshake has finished.
    if (!impl_->tls || !opened_) return std::nullopt;
    return tls::leafCertificateDer(impl_->tls->native_handle());
}

} // namespace platform
