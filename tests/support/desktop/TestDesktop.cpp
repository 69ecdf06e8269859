/*
 * Simulates a desktop peer for tests on one io_context thread. It offers an HTTP and WebSocket
 * listener on loopback, a UDP socket on the next port, and an outbound TCP "cable" that carries
 * 4-byte length-prefixed frames. Test-thread setters change the configuration under the mutex and
 * notify the condition variable. Commands that touch sockets either block until done on the io
 * thread through onIo() or are posted without waiting. Every handler records what arrived under
 * the same mutex. Getters return copies and waitFor() sleeps on the condition variable. The
 * destructor aborts all I/O and then lets the aborted handlers drain before joining.
 */
#include "tests/support/desktop/TestDesktop.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <array>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <thread>

namespace qvtest {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using udp = asio::ip::udp;

namespace {

// Example: "a%2Fb" becomes "a/b". A '%' without two characters after it is copied as is. Non-hex
// digits make std::stoi throw.
std::string percentDecode(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            out.push_back(char(std::stoi(std::string(s.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(s[i]);
        }
    }
    return out;
}

// The decoded value of one query item of a request target, or none.
std::optional<std::string> queryItem(std::string_view target, std::string_view name) {
    // Example: for "/ws?a=1&token=ab%20c" and name "token" the result is "ab c". The first
    // matching item wins, and an item without '=' yields an empty value.
    auto q = target.find('?');
    if (q == std::string_view::npos) return std::nullopt;
    std::string_view rest = target.substr(q + 1);
    while (!rest.empty()) {
        auto amp = rest.find('&');
        std::string_view item = rest.substr(0, amp);
        auto eq = item.find('=');
        if (item.substr(0, eq) == name) return eq == std::string_view::npos ? "" : percentDecode(item.substr(eq + 1));
        if (amp == std::string_view::npos) break;
        rest = rest.substr(amp + 1);
    }
    return std::nullopt;
}

// With no '?' the whole target is returned.
std::string_view pathOf(std::string_view target) { return target.substr(0, target.find('?')); }

// A plain substring match on serialized JSON, so it only matches the exact form without spaces
// around the colon.
bool isHello(const std::string& text) { return text.find("\"type\":\"client.hello\"") != std::string::npos; }

} // namespace

struct WsSession;

// Handlers capture shared_from_this(), so the Impl lives until the last handler has run, even
// after the TestDesktop is gone.
struct TestDesktop::Impl : std::enable_shared_from_this<Impl> {
    asio::io_context io;
    // Keeps run() from returning while nothing is pending, for example before start() or between
    // tests. The destructor resets it to let the thread end.
    asio::executor_work_guard<asio::io_context::executor_type> guard{io.get_executor()};
    std::thread thread;
    std::future<void> ran; // ready once the thread's run() has returned
    tcp::acceptor acceptor{io};
    udp::socket udpSocket{io};
    // Zero until the first start(). A later start() uses a non-zero value to reopen on the same
    // port.
    std::uint16_t port = 0;
    // While refusing, the port stays bound and every connection is reset at once. Releasing the port
    // instead would let the kernel hand it to another test (or to our own client as its source port,
    // which then connects to itself), and the "down" desktop would answer.
    bool refusing = false;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::string acceptedToken;
    int statusCode = 200;
    // When set, every /ws upgrade with the right path is refused with this status, before the
    // token is checked.
    std::optional<int> handshakeStatus;
    // The reply to a client.hello message, on a WebSocket or on the cable. When empty, hello gets
    // no reply.
    std::optional<std::string> snapshot;
    // Asset id maps to a (body, status) pair, served under /assets/.
    std::map<std::string, std::pair<std::string, int>, std::less<>> assets;
    bool acknowledge = true;
    std::vector<std::string> texts;
    // Counts every accepted WebSocket session, while openWs counts the ones that have not
    // finished.
    std::size_t wsSessions = 0;
    std::size_t openWs = 0;
    std::vector<std::string> targets;
    std::vector<Request> requests;
    std::vector<std::string> datagrams;
    std::vector<std::string> cableTexts;
    std::vector<std::string> cableMedia;
    bool cableOpen = false;
    std::size_t cableStreamed = 0;

    // io thread only
    std::set<std::shared_ptr<WsSession>> sessions;
    std::set<std::shared_ptr<tcp::socket>> httpSockets;
    std::optional<tcp::socket> cable;
    std::array<std::uint8_t, 4> cableHeader{};
    std::string cablePayload;
    std::array<char, 2048> udpBuffer{};
    udp::endpoint udpPeer;
    bool streaming = false;
    bool shuttingDown = false;
    // When set, a session stops re-arming reads once its own message count reaches this value.
    std::optional<std::size_t> readsPausedAfter;
    std::chrono::microseconds streamGap{0};
    asio::steady_timer streamTimer{io};

    template <class F> auto locked(F&& f) const {
        std::lock_guard lock(mutex);
        return f();
    }
    // The lock is released before notifying, so woken waiters can take it at once.
    void record(const std::function<void()>& fn) {
        {
            std::lock_guard lock(mutex);
            fn();
        }
        changed.notify_all();
    }
    // Blocks the caller until f has run on the io thread, which makes capturing locals by
    // reference work. Calling it from the io thread would wait forever on a task queued behind the
    // caller.
    template <class F> void onIo(F&& f) {
        std::promise<void> done;
        asio::post(io, [&] {
            f();
            done.set_value();
        });
        done.get_future().wait();
    }

    // Binding to `port` reuses the previous port when it is non-zero, while 0 picks an ephemeral
    // one. The chosen port is then read back.
    void listen() {
        acceptor.open(tcp::v4());
        acceptor.set_option(asio::socket_base::reuse_address(true));
        acceptor.bind(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
        acceptor.listen();
        port = acceptor.local_endpoint().port();
        accept();
    }
    void accept();
    void serve(std::shared_ptr<tcp::socket> socket);
    void receiveDatagram();
    void readCableFrame();
    bool writeCable(const std::string& payload);
    void streamCable(std::shared_ptr<const std::string> payload);
};

struct WsSession : std::enable_shared_from_this<WsSession> {
    TestDesktop::Impl& desktop;
    websocket::stream<tcp::socket> ws;
    beast::flat_buffer buffer;
    // Pairs of (binary flag, payload). The front stays queued until its write completes, because
    // the write buffer points into it.
    std::deque<std::pair<bool, std::string>> outgoing;
    bool writing = false;
    bool closed = false;
    bool reading = false;
    // The handshake answer is a write of its own: until its handler has run, frames wait in
    // `outgoing` (a client that has read the answer may be told things before that handler runs).
    bool accepted = false;
    std::size_t messages = 0;

    WsSession(TestDesktop::Impl& d, tcp::socket s) : desktop(d), ws(std::move(s)) {}

    // Completes the upgrade with the request serve() already read. Frames queued before this point
    // are flushed once the handshake answer has been written.
    void start(http::request<http::string_body> req) {
        ws.async_accept(req, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->finish();
            self->desktop.record([&] {
                ++self->desktop.wsSessions;
                ++self->desktop.openWs;
            });
            self->accepted = true;
            if (!self->writing) self->writeNext();
            self->read();
        });
    }
    // Every message counts toward the pause limit. Only text messages are recorded, and only a
    // hello gets the snapshot reply. Binary messages are counted and then discarded.
    void read() {
        reading = true;
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, std::size_t) {
            self->reading = false;
            if (ec) return self->finish();
            ++self->messages;
            std::string text = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            if (self->ws.got_text()) {
                std::optional<std::string> reply;
                self->desktop.record([&] {
                    self->desktop.texts.push_back(text);
                    if (isHello(text)) reply = self->desktop.snapshot;
                });
                if (reply) self->send(false, *reply);
            }
            // Example: with the limit at 2, the session stops after its second message. `reading`
            // stays false, so resumeWebSocketReads() can restart it.
            if (self->desktop.readsPausedAfter && self->messages >= *self->desktop.readsPausedAfter) return;
            self->read();
        });
    }
    // Frames sent after the session has finished are dropped.
    void send(bool binary, std::string payload) {
        if (closed) return;
        outgoing.emplace_back(binary, std::move(payload));
        if (accepted && !writing) writeNext();
    }
    void writeNext() {
        if (outgoing.empty() || closed) {
            writing = false;
            return;
        }
        writing = true;
        // Sets the frame kind of the next write only, so each queued entry keeps its own kind.
        ws.binary(outgoing.front().first);
        ws.async_write(asio::buffer(outgoing.front().second), [self = shared_from_this()](beast::error_code ec, std::size_t) {
            if (ec) return self->finish();
            self->outgoing.pop_front();
            self->writeNext();
        });
    }
    void abort() {
        beast::error_code ignored;
        beast::get_lowest_layer(ws).shutdown(tcp::socket::shutdown_both, ignored);
        beast::get_lowest_layer(ws).close(ignored);
        finish();
    }
    // Idempotent. Erasing may drop the set's reference, but callers hold their own: handlers hold
    // `self` and the loops iterate a copied set.
    void finish() {
        if (closed) return;
        closed = true;
        desktop.record([&] { --desktop.openWs; });
        desktop.sessions.erase(shared_from_this());
    }
};

// While refusing, a zero linger makes close() reset the connection instead of closing it
// gracefully. The loop re-arms either way and ends only when the acceptor errors, such as on
// close.
void TestDesktop::Impl::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (ec) return; // closed
        if (self->refusing) {
            beast::error_code ignored;
            socket.set_option(asio::socket_base::linger(true, 0), ignored);
            socket.close(ignored);
            return self->accept();
        }
        self->serve(std::make_shared<tcp::socket>(std::move(socket)));
        self->accept();
    });
}

// Serves exactly one HTTP request per connection. The socket is tracked in httpSockets until it
// closes, so shutdown code can close it.
void TestDesktop::Impl::serve(std::shared_ptr<tcp::socket> socket) {
    httpSockets.insert(socket);
    auto buffer = std::make_shared<beast::flat_buffer>();
    auto req = std::make_shared<http::request<http::string_body>>();
    http::async_read(*socket, *buffer, *req, [self = shared_from_this(), socket, buffer, req](beast::error_code ec, std::size_t) {
        if (ec) {
            self->httpSockets.erase(socket);
            return;
        }
        const std::string target(req->target());
        const auto path = pathOf(target);
        // Always answers with keep-alive off and then closes the socket, whether or not the write
        // succeeded.
        auto respond = [&](int status, std::string body) {
            auto res = std::make_shared<http::response<http::string_body>>(http::status(status), req->version());
            res->set(http::field::content_type, "application/octet-stream");
            res->keep_alive(false);
            res->body() = std::move(body);
            res->prepare_payload();
            http::async_write(*socket, *res, [self, socket, res](beast::error_code, std::size_t) {
                beast::error_code ignored;
                socket->shutdown(tcp::socket::shutdown_both, ignored);
                socket->close(ignored);
                self->httpSockets.erase(socket);
            });
        };
        // Checks run in order: the path, then the forced status, then the token. A missing token
        // compares unequal to any accepted token, so the answer is 401. Example: "/ws?token=x"
        // with accepted token "x" and no forced status opens a session.
        if (websocket::is_upgrade(*req)) {
            std::optional<int> refuse;
            self->record([&] {
                self->targets.push_back(target);
                if (path != "/ws")
                    refuse = 404;
                else if (self->handshakeStatus)
                    refuse = self->handshakeStatus;
                else if (queryItem(target, "token") != self->acceptedToken)
                    refuse = 401;
            });
            if (refuse) return respond(*refuse, "refused");
            // The socket moves into the session, so it leaves httpSockets first. From here on,
            // abort() on the session closes it.
            self->httpSockets.erase(socket);
            auto session = std::make_shared<WsSession>(*self, std::move(*socket));
            self->sessions.insert(session);
            session->start(std::move(*req));
            return;
        }
        // Every plain request is recorded with its Authorization header, if any, before routing.
        std::optional<std::string> auth;
        if (auto it = req->find(http::field::authorization); it != req->end()) auth = std::string(it->value());
        int status = 404;
        std::string body;
        self->record([&] {
            self->requests.push_back(Request{target, auth});
            if (path == "/device/status") {
                status = queryItem(target, "token") == self->acceptedToken ? self->statusCode : 401;
                body = "{}";
            } else if (path.starts_with("/assets/")) {
                auto id = percentDecode(path.substr(8));
                if (auto it = self->assets.find(id); it != self->assets.end()) {
                    body = it->second.first;
                    status = it->second.second;
                }
            }
        });
        respond(status, std::move(body));
    });
}

// Records every datagram. Only those starting with "QVT2" are answered, and only while
// acknowledging is on. The answer is sent synchronously to the sender of that datagram, with
// errors ignored.
void TestDesktop::Impl::receiveDatagram() {
    udpSocket.async_receive_from(asio::buffer(udpBuffer), udpPeer, [self = shared_from_this()](beast::error_code ec, std::size_t n) {
        if (ec) return;
        std::string d(self->udpBuffer.data(), n);
        bool ack = false;
        self->record([&] {
            self->datagrams.push_back(d);
            ack = self->acknowledge && d.rfind("QVT2", 0) == 0;
        });
        if (ack) {
            // Takes up to eight bytes starting at offset 6 of the datagram.
            std::string reply = "QVTA" + d.substr(6, 8); // the sequence number, unread by the phone
            beast::error_code ignored;
            self->udpSocket.send_to(asio::buffer(reply), self->udpPeer, 0, ignored);
        }
        self->receiveDatagram();
    });
}

// Frames are a 4-byte big-endian length followed by that many bytes. Example: header 00 00 01 02
// reads a 258-byte payload.
void TestDesktop::Impl::readCableFrame() {
    if (!cable) return;
    asio::async_read(*cable, asio::buffer(cableHeader), [self = shared_from_this()](beast::error_code ec, std::size_t) {
        // cableClose() resets `cable`, so a pending read can complete after the socket is gone.
        // The read loop then ends and records the cable as closed.
        if (ec || !self->cable) {
            self->record([&] { self->cableOpen = false; });
            return;
        }
        const std::uint32_t n = (std::uint32_t(self->cableHeader[0]) << 24) | (std::uint32_t(self->cableHeader[1]) << 16) |
                                (std::uint32_t(self->cableHeader[2]) << 8) | self->cableHeader[3];
        self->cablePayload.assign(n, '\0');
        asio::async_read(*self->cable, asio::buffer(self->cablePayload), [self](beast::error_code ec2, std::size_t) {
            if (ec2) {
                self->record([&] { self->cableOpen = false; });
                return;
            }
            const std::string payload = self->cablePayload;
            // Frames without the "TVMP" prefix are treated as text and may get the hello reply.
            // Prefixed frames are stored as media.
            if (payload.rfind("TVMP", 0) != 0) {
                std::optional<std::string> reply;
                self->record([&] {
                    self->cableTexts.push_back(payload);
                    if (isHello(payload)) reply = self->snapshot;
                });
                if (reply) self->writeCable(*reply);
            } else {
                self->record([&] { self->cableMedia.push_back(payload); });
            }
            self->readCableFrame();
        });
    });
}

// Writes synchronously on the io thread. Example: a 5-byte payload goes out as 00 00 00 05
// followed by the payload. Returns false when there is no cable or the write fails.
bool TestDesktop::Impl::writeCable(const std::string& payload) {
    if (!cable) return false;
    std::string frame(4, '\0');
    const auto n = std::uint32_t(payload.size());
    frame[0] = char(n >> 24), frame[1] = char(n >> 16), frame[2] = char(n >> 8), frame[3] = char(n);
    frame += payload;
    beast::error_code ec;
    asio::write(*cable, asio::buffer(frame), ec);
    return !ec;
}

// One frame per turn of the desktop's thread, so replies and commands interleave with the stream.
void TestDesktop::Impl::streamCable(std::shared_ptr<const std::string> payload) {
    // Stopping, closing or shutting down clears these flags, and the loop checks them before every
    // frame.
    if (!streaming || shuttingDown) return;
    if (!writeCable(*payload)) {
        streaming = false;
        return;
    }
    record([&] { ++cableStreamed; });
    // With no gap the next frame is posted, so queued handlers for other work run between frames.
    // Otherwise the timer spaces the frames out.
    if (streamGap.count() == 0) {
        asio::post(io, [self = shared_from_this(), payload] { self->streamCable(payload); });
        return;
    }
    streamTimer.expires_after(streamGap);
    streamTimer.async_wait([self = shared_from_this(), payload](beast::error_code ec) {
        // cancel() completes the wait with an error, which ends the loop.
        if (!ec) self->streamCable(payload);
    });
}

// ---- public ------------------------------------------------------------------------------------

TestDesktop::TestDesktop() : impl_(std::make_shared<Impl>()) {
    // The thread runs at once and idles on the work guard. The promise is fulfilled after run()
    // returns, so the destructor can bound its wait.
    std::promise<void> ran;
    impl_->ran = ran.get_future();
    impl_->thread = std::thread([impl = impl_.get(), ran = std::move(ran)]() mutable {
        impl->io.run();
        ran.set_value();
    });
}

TestDesktop::~TestDesktop() {
    impl_->onIo([&] {
        beast::error_code ignored;
        impl_->shuttingDown = true;
        impl_->streaming = false;
        impl_->streamTimer.cancel();
        impl_->acceptor.close(ignored);
        impl_->udpSocket.close(ignored);
        // Iterates a copy, because abort() erases from `sessions`.
        for (auto& s : std::set(impl_->sessions)) s->abort();
        for (auto& s : std::set(impl_->httpSockets)) s->close(ignored);
        impl_->httpSockets.clear();
        if (impl_->cable) impl_->cable->close(ignored);
        impl_->cable.reset();
    });
    // Every operation was aborted above; its handler still holds the desktop and must run to let go.
    // Stopping the io_context instead would strand those handlers in it, and with them the desktop
    // and its descriptors. Without the guard, run() returns once the last of them has run.
    impl_->guard.reset();
    // Waits at most ten seconds for run() to drain the aborted handlers.
    if (impl_->ran.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
        // Something kept an operation pending: better a leak than a test that never ends.
        impl_->io.stop();
    }
    impl_->thread.join();
}

// After stopListening() the port is still bound, so restarting only clears `refusing`. The first
// call tries up to 100 ephemeral TCP ports until port + 1 is also free for UDP.
void TestDesktop::start() {
    impl_->onIo([&] {
        if (impl_->port != 0) {
            impl_->refusing = false;
            return;
        }
        // The UDP lane lives on the next port, so both must be free together.
        for (int attempt = 0; attempt < 100; ++attempt) {
            beast::error_code ec;
            // Resetting to zero makes listen() pick a fresh ephemeral port on each attempt.
            impl_->port = 0;
            impl_->listen();
            impl_->udpSocket.open(udp::v4());
            impl_->udpSocket.bind(udp::endpoint(asio::ip::make_address("127.0.0.1"), std::uint16_t(impl_->port + 1)), ec);
            if (!ec) break;
            impl_->udpSocket.close(ec);
            impl_->acceptor.close(ec);
        }
        impl_->receiveDatagram();
    });
}

// The acceptor stays open, so new connections are reset rather than refused by the kernel. Open
// WebSocket sessions and HTTP sockets are cut.
void TestDesktop::stopListening() {
    impl_->onIo([&] {
        beast::error_code ignored;
        impl_->refusing = true;
        for (auto& s : std::set(impl_->sessions)) s->abort();
        for (auto& s : std::set(impl_->httpSockets)) s->close(ignored);
        impl_->httpSockets.clear();
    });
}

// Only WebSocket sessions are aborted. The listener and HTTP sockets stay as they are.
void TestDesktop::dropWebSockets() {
    impl_->onIo([&] {
        for (auto& s : std::set(impl_->sessions)) s->abort();
    });
}

// Zero before start(). It is written only inside onIo(), which start() waits for, so the value is
// visible to the test thread afterward.
std::uint16_t TestDesktop::port() const { return impl_->port; }
std::string TestDesktop::baseUrl() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

// These setters take effect for the next request or message handled, and each one wakes waitFor().
void TestDesktop::setAcceptedToken(std::string token) { impl_->record([&] { impl_->acceptedToken = std::move(token); }); }
void TestDesktop::setStatusCode(int status) { impl_->record([&] { impl_->statusCode = status; }); }
void TestDesktop::setHandshakeStatus(std::optional<int> status) { impl_->record([&] { impl_->handshakeStatus = status; }); }
void TestDesktop::setSnapshotOnHello(std::optional<std::string> json) { impl_->record([&] { impl_->snapshot = std::move(json); }); }
void TestDesktop::setAsset(const std::string& id, std::string bytes, int status) {
    impl_->record([&] { impl_->assets[id] = {std::move(bytes), status}; });
}
void TestDesktop::setAcknowledgeDatagrams(bool on) { impl_->record([&] { impl_->acknowledge = on; }); }

// Does not wait. The frame goes to every session present when the task runs, and sessions still in
// the handshake queue it.
void TestDesktop::sendText(const std::string& text) {
    asio::post(impl_->io, [impl = impl_, text] {
        for (auto& s : std::set(impl->sessions)) s->send(false, text);
    });
}
void TestDesktop::sendBinary(const std::string& bytes) {
    asio::post(impl_->io, [impl = impl_, bytes] {
        for (auto& s : std::set(impl->sessions)) s->send(true, bytes);
    });
}

// Counts are per session since it opened. A session already past the limit stops after the message
// it is reading now.
void TestDesktop::pauseWebSocketReadsAfter(std::size_t messages) {
    impl_->onIo([&] { impl_->readsPausedAfter = messages; });
}
// Restarts only sessions that stopped reading and have not finished.
void TestDesktop::resumeWebSocketReads() {
    impl_->onIo([&] {
        impl_->readsPausedAfter.reset();
        for (auto& s : std::set(impl_->sessions))
            if (!s->reading && !s->closed) s->read();
    });
}

// Each getter returns a copy taken under the mutex.
std::vector<std::string> TestDesktop::receivedTexts() const { return impl_->locked([&] { return impl_->texts; }); }
std::size_t TestDesktop::webSocketSessionCount() const { return impl_->locked([&] { return impl_->wsSessions; }); }
std::size_t TestDesktop::openWebSocketCount() const { return impl_->locked([&] { return impl_->openWs; }); }
std::vector<std::string> TestDesktop::upgradeTargets() const { return impl_->locked([&] { return impl_->targets; }); }
std::vector<TestDesktop::Request> TestDesktop::httpRequests() const { return impl_->locked([&] { return impl_->requests; }); }
std::vector<std::string> TestDesktop::datagrams() const { return impl_->locked([&] { return impl_->datagrams; }); }
std::vector<std::string> TestDesktop::cableReceivedTexts() const { return impl_->locked([&] { return impl_->cableTexts; }); }
std::vector<std::string> TestDesktop::cableReceivedMedia() const { return impl_->locked([&] { return impl_->cableMedia; }); }
bool TestDesktop::cableIsOpen() const { return impl_->locked([&] { return impl_->cableOpen; }); }

// Connects synchronously on the io thread, so that thread does nothing else until the connect
// finishes. On failure the cable is dropped and false is returned.
bool TestDesktop::cableConnect(std::uint16_t phonePort) {
    bool ok = false;
    impl_->onIo([&] {
        beast::error_code ec;
        impl_->cable.emplace(impl_->io);
        impl_->cable->connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), phonePort), ec);
        if (ec) {
            impl_->cable.reset();
            return;
        }
        impl_->cable->set_option(tcp::no_delay(true), ec);
        ok = true;
        impl_->record([&] { impl_->cableOpen = true; });
        impl_->readCableFrame();
    });
    return ok;
}

// Both use the same length-prefixed framing. They are dropped if no cable is connected.
void TestDesktop::cableSendText(const std::string& text) {
    asio::post(impl_->io, [impl = impl_, text] { impl->writeCable(text); });
}
void TestDesktop::cableSendData(const std::string& bytes) {
    asio::post(impl_->io, [impl = impl_, bytes] { impl->writeCable(bytes); });
}

// Ignored while already streaming. The same payload repeats until a stop, a close, a failed write
// or shutdown.
void TestDesktop::cableStartStreaming(const std::string& bytes, std::chrono::microseconds gap) {
    asio::post(impl_->io, [impl = impl_, gap, payload = std::make_shared<const std::string>(bytes)] {
        if (impl->streaming) return;
        impl->streaming = true;
        impl->streamGap = gap;
        impl->streamCable(payload);
    });
}
void TestDesktop::cableStopStreaming() {
    impl_->onIo([&] {
        impl_->streaming = false;
        impl_->streamTimer.cancel();
    });
}
std::size_t TestDesktop::cableStreamedFrames() const { return impl_->locked([&] { return impl_->cableStreamed; }); }

// Stops streaming first, then closes the socket. The pending read then ends and records the cable
// as closed.
void TestDesktop::cableClose() {
    impl_->onIo([&] {
        impl_->streaming = false;
        impl_->streamTimer.cancel();
        if (!impl_->cable) return;
        beast::error_code ignored;
        impl_->cable->shutdown(tcp::socket::shutdown_both, ignored);
        impl_->cable->close(ignored);
        impl_->cable.reset();
        impl_->record([&] { impl_->cableOpen = false; });
    });
}

// The predicate runs without the lock, so it can call the locked getters. Between checks the
// thread sleeps until a record() notification or the deadline, and after the deadline it checks
// one final time. State changed outside record(), such as `refusing`, does not wake it.
bool TestDesktop::waitFor(const std::function<bool()>& pred, std::chrono::milliseconds timeout) const {
    auto deadline = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(impl_->mutex);
    while (true) {
        lock.unlock();
        if (pred()) return true;
        lock.lock();
        if (impl_->changed.wait_until(lock, deadline) == std::cv_status::timeout) {
            lock.unlock();
            return pred();
        }
    }
}

} // namespace qvtest
