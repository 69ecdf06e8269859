/*
 * Runs a client WebSocket over a platform ByteStream driven by the main loop. connect opens the
 * stream; on the first writable event the pinned certificate is checked and the upgrade request is
 * written. Incoming bytes collect in one buffer, parsed first as the HTTP answer and then as
 * frames, which a MessageAssembler turns into messages for the delegate. Outgoing frames pass
 * through a byte-bounded queue that is flushed as the stream accepts them. A generation counter,
 * bumped by every disconnect, lets stale stream events and posted continuations see that they
 * belong to an earlier connection.
 */
#include "Quorvellan/session/WebSocketClient.hpp"

#include "Quorvellan/session/CertificateFingerprint.hpp"
#include "platform/loop/MainLoop.hpp"
#include "platform/security/Crypto.hpp"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace quorvellan {

using platform::NetError;
using platform::URLErrorCode;
namespace wire = WebSocketWire;

// Without a status code the text names none. With one, say 403, it reads "WebSocket handshake
// rejected with HTTP 403.".
std::string WebSocketClientError::description() const {
    if (!statusCode) return "WebSocket handshake rejected.";
    return "WebSocket handshake rejected with HTTP " + std::to_string(*statusCode) + ".";
}

std::string describe(const WebSocketCloseError& error) {
    // The close error holds one of two alternatives, so anything that is not a handshake rejection
    // is a NetError.
    if (auto* rejected = std::get_if<WebSocketClientError>(&error)) return rejected->description();
    return std::get<NetError>(error).description();
}

namespace {

std::string lowerScheme(std::string s) {
    // The lambda takes unsigned char, which keeps tolower defined for bytes above 0x7F.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
    return s;
}

// A host goes into the Host header as it stands, so nothing that could end or bend the line.
bool hostIsWritable(const std::string& host) {
    // Rejects every byte at or below space (CR, LF, tab and the other controls) and DEL. Bytes
    // above 0x7F pass.
    return std::none_of(host.begin(), host.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7F; });
}

std::optional<std::string> normalizedPin(const std::optional<std::string>& pin) {
    if (!pin) return std::nullopt;
    // Normalised once here so verifyPinnedPeerIfNeeded can compare with plain string equality.
    return CertificateFingerprint::normalize(*pin);
}

} // namespace

WebSocketClient::WebSocketClient(platform::Url url, std::optional<std::string> certificateSha256)
    : url_(std::move(url)), certificateSha256_(normalizedPin(certificateSha256)) {}

WebSocketClient::~WebSocketClient() {
    // The stream's handler holds only a weak pointer, so closing here also stops events from
    // reaching a destroyed object.
    if (stream_) stream_->close();
}

std::optional<WebSocketClient::Endpoint> WebSocketClient::endpoint(const platform::Url& url) {
    Endpoint e;
    e.host = url.host();
    // No authority, an empty host or an unwritable host gives no endpoint, and connect then
    // returns without telling the delegate.
    if (!url.hasAuthority() || e.host.empty() || !hostIsWritable(e.host)) return std::nullopt;
    e.secure = lowerScheme(url.scheme()) == "wss";
    e.port = url.port().value_or(e.secure ? 443 : 80);
    e.target = std::string(url.encodedPath());
    // An empty path becomes "/", and a query is appended after "?" exactly as the URL holds it.
    if (e.target.empty()) e.target = "/";
    if (auto query = url.query()) e.target += "?" + *query;
    return e;
}

void WebSocketClient::connect() {
    const auto target = endpoint(url_);
    if (!target) return;
    const std::string& host = target->host;
    const bool secure = target->secure;
    const std::uint16_t port = target->port;
    // Reset before the pin check so that its close is reported even if an earlier connection had
    // already notified.
    didNotifyClose_ = false;
    // A pin with a plain ws URL fails at once rather than connecting with no certificate to check.
    if (certificateSha256_ && !secure) {
        notifyClose(NetError::url(URLErrorCode::secureConnectionFailed));
        return;
    }
    // Tears down any earlier stream and bumps generation_, which the handler below captures.
    disconnect();
    didNotifyClose_ = false;

    platform::ByteStream::Options options;
    options.tls = secure;
    stream_ = platform::ByteStream::create(platform::MainLoop::main().io(), host, port, options);
    std::weak_ptr<WebSocketClient> weak = weak_from_this();
    // Events from this stream are ignored once a later disconnect or connect has moved generation_
    // on.
    const std::uint64_t generation = generation_;
    stream_->setEventHandler([weak, generation](platform::ByteStream::Event event) {
        auto self = weak.lock();
        if (!self || self->generation_ != generation) return;
        self->handle(event);
    });
    stream_->open();
}

void WebSocketClient::handle(platform::ByteStream::Event event) {
    using Event = platform::ByteStream::Event;
    switch (event) {
    case Event::hasBytesAvailable: readAvailableBytes(); break;
    case Event::hasSpaceAvailable:
        // The upgrade request waits for the first writable event, and the pin is checked before
        // any request byte is written.
        if (!didSendHandshake_) {
            if (!verifyPinnedPeerIfNeeded()) {
                notifyClose(NetError::url(URLErrorCode::serverCertificateUntrusted));
                return;
            }
            sendHandshake();
            // sendHandshake can end in notifyClose, which drops the stream, so nothing is flushed
            // then.
            if (!stream_) return;
        }
        flushOutput();
        break;
    case Event::errorOccurred: {
        std::optional<WebSocketCloseError> error;
        // A stream with no stored error is reported as a close without an error.
        if (stream_ && stream_->error()) error = *stream_->error();
        notifyClose(std::move(error));
        break;
    }
    case Event::endEncountered: notifyClose(std::nullopt); break;
    case Event::openCompleted: break;
    }
}

bool WebSocketClient::verifyPinnedPeerIfNeeded() {
    // Plain ws needs no check. For wss, a missing pin, stream or leaf certificate fails, so a
    // secure connection only proceeds with a matching pin.
    if (lowerScheme(url_.scheme()) != "wss") return true;
    if (!certificateSha256_ || !stream_) return false;
    auto leaf = stream_->peerCertificateDer();
    if (!leaf) return false;
    return CertificateFingerprint::sha256Hex(*leaf) == *certificateSha256_;
}

void WebSocketClient::sendHandshake() {
    const auto target = endpoint(url_);
    if (!target) return;
    // Set before the write; if the write is refused it is cleared so the next writable event tries
    // again.
    didSendHandshake_ = true;
    // The nonce comes from the secure source only; without it there is no attempt.
    auto nonce = platform::crypto::randomBytes(16);
    if (!nonce) {
        notifyClose(NetError{URLErrorCode::secureConnectionFailed, "no secure random bytes"});
        return;
    }
    const std::string key = platform::crypto::base64Encode(*nonce);
    // The value the server's answer must carry, derived from the key as the WebSocket protocol
    // requires; parseHandshake checks it.
    expectedAcceptKey_ = wire::acceptValue(key);
    const std::string request =
        wire::upgradeRequest(target->target, wire::hostValue(target->host, target->port), key);
    if (!write(std::vector<std::uint8_t>(request.begin(), request.end()))) didSendHandshake_ = false;
}

void WebSocketClient::readAvailableBytes() {
    if (!stream_) return;
    // Holds this object alive through delegate callbacks that might release its last owner.
    auto keep = shared_from_this();
    const std::uint64_t generation = generation_;
    // Any of these means the connection this pass started with is over, so the buffers must not be
    // touched again.
    auto gone = [&] { return didNotifyClose_ || generation != generation_ || !stream_; };
    int reads = 0;
    // At most readsPerPass reads per event, so a busy socket cannot hold the main loop; leftover
    // input resumes in a posted continuation below.
    while (stream_ && stream_->hasBytesAvailable() && reads < readsPerPass) {
        ++reads;
        // Unparsed bytes live in buffer_[bufferHead_, bufferEnd_). Consumed bytes are dropped once
        // they are at least half of what is held (amortised constant cost); the vector itself only
        // grows, so reading never pays for clearing memory.
        if (bufferHead_ > 0 && bufferHead_ * 2 >= bufferEnd_) {
            // Example: with head 600 and end 1000, the 400 unparsed bytes move to the front, end
            // becomes 400 and head becomes 0.
            std::memmove(buffer_.data(), buffer_.data() + bufferHead_, bufferEnd_ - bufferHead_);
            bufferEnd_ -= bufferHead_;
            bufferHead_ = 0;
        }
        // Makes room for a full readSize read after the unparsed bytes.
        if (buffer_.size() < bufferEnd_ + readSize) buffer_.resize(bufferEnd_ + readSize);
        const std::ptrdiff_t n = stream_->read(buffer_.data() + bufferEnd_, readSize);
        if (n > 0) bufferEnd_ += static_cast<std::size_t>(n);
        if (n > 0) {
            parseBuffered();
            if (gone()) return;
        } else if (n == 0) {
            break;
        } else {
            std::optional<WebSocketCloseError> error;
            if (stream_->error()) error = *stream_->error();
            notifyClose(std::move(error));
            return;
        }
    }
    if (gone()) return;
    // Covers a pass in which the loop read nothing, for example one that broke at once on a
    // zero-byte read.
    parseBuffered();
    if (gone()) return;
    // Only one continuation is queued at a time. Its flag is cleared when it runs, and disconnect
    // clears it too.
    if (stream_->hasBytesAvailable() && !readContinuationScheduled_) {
        readContinuationScheduled_ = true;
        std::weak_ptr<WebSocketClient> weak = weak_from_this();
        platform::MainLoop::main().post([weak, generation] {
            auto self = weak.lock();
            if (!self || self->generation_ != generation) return;
            self->readContinuationScheduled_ = false;
            self->readAvailableBytes();
        });
    }
}

void WebSocketClient::parseBuffered() {
    const std::uint64_t generation = generation_;
    auto gone = [&] { return didNotifyClose_ || generation != generation_; };
    // Parse first, then bound what stays unparsed: a valid answer followed in the same read by
    // frames must not count against the head's limit.
    if (!didHandshake_) {
        parseHandshake();
        if (gone()) return;
        if (!didHandshake_) {
            // A head that is still incomplete beyond maxHeadBytes closes the connection instead of
            // being buffered without end.
            if (unparsed() > wire::maxHeadBytes) notifyClose(NetError::url(URLErrorCode::dataLengthExceedsMaximum));
            return;
        }
    }
    parseFrames();
    if (gone()) return;
    // What remains after the frames is one incomplete frame; if it exceeds maxUnparsedBytes the
    // connection closes.
    if (unparsed() > wire::maxUnparsedBytes) notifyClose(NetError::url(URLErrorCode::dataLengthExceedsMaximum));
}

void WebSocketClient::consume(std::size_t n) {
    bufferHead_ += n;
    // Once everything is consumed both indices return to 0, so the next read starts at the front
    // without a memmove.
    if (bufferHead_ >= bufferEnd_) bufferHead_ = bufferEnd_ = 0;
}

void WebSocketClient::parseHandshake() {
    auto parsed = wire::parseHandshake({buffer_.data() + bufferHead_, unparsed()}, expectedAcceptKey_);
    if (!parsed) return;
    // Even a complete answer is refused when its head was larger than the limit.
    if (parsed->consumed > wire::maxHeadBytes) {
        notifyClose(NetError::url(URLErrorCode::dataLengthExceedsMaximum));
        return;
    }
    // Consumed before the accept check, so bytes that arrived after the head stay buffered for
    // parseFrames.
    consume(parsed->consumed);
    if (!parsed->response.accepted) {
        notifyClose(WebSocketClientError::handshakeRejected(parsed->response.statusCode, std::move(parsed->response.head)));
        return;
    }
    didHandshake_ = true;
    // The delegate may send or disconnect from this call; parseBuffered checks gone() right after
    // it.
    if (auto delegate = delegate_.lock()) delegate->webSocketDidOpen(*this);
}

void WebSocketClient::parseFrames() {
    const std::uint64_t generation = generation_;
    // Two bytes is the smallest frame header, so parseFrame is not called on less.
    while (unparsed() >= 2) {
        std::span<const std::uint8_t> view(buffer_.data() + bufferHead_, unparsed());
        auto frame = wire::parseFrame(view);
        if (frame.kind == wire::FrameParse::Kind::needMore) return;
        if (frame.kind == wire::FrameParse::Kind::error) {
            notifyClose(NetError::url(frame.error == wire::FrameError::dataLengthExceedsMaximum
                                          ? URLErrorCode::dataLengthExceedsMaximum
                                          : URLErrorCode::cannotParseResponse));
            return;
        }
        // feed reads the header and payload in place before consume advances the head past them.
        auto out = assembler_.feed(frame.header, view.subspan(frame.header.headerBytes, frame.header.payloadBytes));
        consume(frame.header.headerBytes + frame.header.payloadBytes);
        using Kind = wire::MessageAssembler::Output::Kind;
        switch (out.kind) {
        case Kind::none:
        case Kind::pong: continue;
        case Kind::text:
            if (auto delegate = delegate_.lock())
                delegate->webSocketDidReceiveText(*this, std::string(out.payload.begin(), out.payload.end()));
            break;
        case Kind::binary:
            if (auto delegate = delegate_.lock()) delegate->webSocketDidReceiveData(*this, out.payload);
            break;
        case Kind::ping:
            // A refused pong (full queue, no random bytes) is simply not sent.
            if (auto pong = frameWithFreshMask(out.payload, wire::pong)) write(std::move(*pong));
            break;
        // A close frame ends the connection with no error.
        case Kind::close: notifyClose(std::nullopt); return;
        case Kind::error: notifyClose(NetError::url(URLErrorCode::cannotParseResponse)); return;
        }
        // A delegate call may have closed or reconnected, so parsing of the old buffer stops.
        if (didNotifyClose_ || generation != generation_) return;
    }
}

std::optional<std::vector<std::uint8_t>> WebSocketClient::frameWithFreshMask(std::span<const std::uint8_t> payload,
                                                                             std::uint8_t opcode) {
    // Masks come from the secure source only, drawn in batches so that a frame does not pay for a
    // call into the generator; when the source fails the frame is not made.
    if (maskPoolUsed_ + 4 > maskPool_.size()) {
        // A refill of 1024 bytes gives 256 four-byte masks.
        maskPool_.resize(1024);
        if (!platform::crypto::randomBytes(maskPool_)) {
            maskPool_.clear();
            maskPoolUsed_ = 0;
            return std::nullopt;
        }
        maskPoolUsed_ = 0;
    }
    // Each frame takes the next four unused bytes, so no mask is reused within one pool.
    std::span<const std::uint8_t> mask(maskPool_.data() + maskPoolUsed_, 4);
    maskPoolUsed_ += 4;
    return wire::maskedFrame(payload, opcode, mask);
}

bool WebSocketClient::sendText(const std::string& text) {
    auto& loop = platform::MainLoop::main();
    // Off the main thread the call waits until main has run it; if syncOnMain fails, the send
    // counts as refused.
    if (loop.isMainThread()) return sendTextOnMain(text);
    bool result = false;
    if (!loop.syncOnMain([&] { result = sendTextOnMain(text); })) return false;
    return result;
}

bool WebSocketClient::sendData(std::span<const std::uint8_t> data) {
    auto& loop = platform::MainLoop::main();
    if (loop.isMainThread()) return sendDataOnMain(data);
    bool result = false;
    if (!loop.syncOnMain([&] { result = sendDataOnMain(data); })) return false;
    return result;
}

bool WebSocketClient::sendTextOnMain(const std::string& text) {
    // Keeps this object alive, if anything still owns it, while write may end in notifyClose and
    // delegate calls.
    auto keep = weak_from_this().lock();
    if (!didHandshake_) return false;
    auto frame = frameWithFreshMask(platform::crypto::view(text), wire::text);
    if (!frame) return false;
    return write(std::move(*frame));
}

bool WebSocketClient::sendDataOnMain(std::span<const std::uint8_t> data) {
    auto keep = weak_from_this().lock();
    if (!didHandshake_) return false;
    // Media is refused, never queued, once it would not fit the budget; an idle socket takes one
    // frame above it (a big keyframe), so that such a frame is not refused forever.
    if (outgoingBytes_ != 0 && outgoingBytes_ + data.size() + 14 > binarySendBudget) return false;
    auto frame = frameWithFreshMask(data, wire::binary);
    if (!frame) return false;
    return write(std::move(*frame));
}

bool WebSocketClient::write(std::vector<std::uint8_t> chunk) {
    if (!stream_) return false;
    // The queue limit bounds every chunk, including the handshake and pongs. A chunk that does not
    // fit is dropped, not held back.
    if (outgoingBytes_ + chunk.size() > outgoingQueueLimit) return false;
    outgoingBytes_ += chunk.size();
    outgoing_.push_back(std::move(chunk));
    flushOutput();
    // Returns false when flushing hit a write error and closed the stream.
    return stream_ != nullptr;
}

void WebSocketClient::flushOutput() {
    while (!outgoing_.empty() && stream_ && stream_->hasSpaceAvailable()) {
        auto& first = outgoing_.front();
        // Writes at most largestWrite per call and records a partial write in outgoingOffset_, so
        // a short write resumes mid-chunk at the next writable event.
        const std::size_t length = std::min(first.size() - outgoingOffset_, largestWrite);
        const std::ptrdiff_t n = stream_->write(first.data() + outgoingOffset_, length);
        if (n < 0) {
            auto error = stream_->error();
            notifyClose(error ? *error : NetError::url(URLErrorCode::networkConnectionLost));
            return;
        }
        // Zero means the stream takes nothing now; the next hasSpaceAvailable event resumes the
        // flush.
        if (n == 0) return;
        outgoingOffset_ += static_cast<std::size_t>(n);
        outgoingBytes_ -= static_cast<std::size_t>(n);
        if (outgoingOffset_ == first.size()) {
            outgoing_.pop_front();
            outgoingOffset_ = 0;
        }
    }
}

void WebSocketClient::notifyClose(std::optional<WebSocketCloseError> error) {
    // The delegate hears at most once per connection, because connect resets the flag.
    if (didNotifyClose_) return;
    didNotifyClose_ = true;
    auto keep = weak_from_this().lock();
    // Torn down before the delegate is told, so a reconnect made from the callback starts from
    // clean state and old events are ignored.
    disconnect();
    if (auto delegate = delegate_.lock()) delegate->webSocketDidCloseWithError(*this, error);
}

void WebSocketClient::disconnect() {
    // Every disconnect, including the one inside notifyClose, invalidates handlers and
    // continuations captured with the old generation.
    ++generation_;
    if (stream_) {
        stream_->close();
        stream_.reset();
    }
    didSendHandshake_ = false;
    didHandshake_ = false;
    assembler_.reset();
    buffer_ = {};
    bufferHead_ = bufferEnd_ = 0;
    outgoing_.clear();
    outgoingOffset_ = 0;
    outgoingBytes_ = 0;
    // A continuation already posted still runs, but its generation check stops it.
    readContinuationScheduled_ = false;
}

} // namespace quorvellan
