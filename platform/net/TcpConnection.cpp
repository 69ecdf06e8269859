#include "platform/net/TcpConnection.hpp"

#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include "platform/loop/SerialQueue.hpp"

#include <unistd.h>

namespace platform {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {
// Never destroyed: connections may still post to it while the process exits.
SerialQueue& networkThread() {
    static SerialQueue* q = new SerialQueue("platform.net.tcp-send");
    return *q;
}
} // namespace

std::shared_ptr<TcpConnection> TcpConnection::adopt(asio::io_context& io, tcp::socket socket) {
    return std::shared_ptr<TcpConnection>(new TcpConnection(io, std::move(socket)));
}

TcpConnection::TcpConnection(asio::io_context& io, tcp::socket socket) : io_(io), socket_(std::move(socket)) {
    boost::system::error_code ec;
    auto r = socket_.remote_endpoint(ec);
    if (!ec) remote_ = r;
    auto l = socket_.local_endpoint(ec);
    if (!ec) local_ = l;
}

TcpConnection::~TcpConnection() {
    boost::system::error_code ec;
    socket_.close(ec);
    // No write is pending (each holds the connection); the duplicate descriptor goes with it.
    if (writeSocket_) writeSocket_->close(ec);
}

void TcpConnection::setState(TcpConnectionState s, const NetError* error) {
    if (state_ == s) return;
    // failed and cancelled are final.
    if (state_ == TcpConnectionState::failed || state_ == TcpConnectionState::cancelled) return;
    state_ = s;
    if (stateHandler_) {
        auto handler = stateHandler_;
        handler(s, error);
    }
}

void TcpConnection::start() {
    if (state_ != TcpConnectionState::setup) return;
    setState(TcpConnectionState::preparing);
    boost::system::error_code ec;
    socket_.set_option(tcp::no_delay(true), ec);
    if (socket_.is_open()) {
        int fd = ::dup(socket_.native_handle());
        if (fd >= 0) {
            // Opened here, used only on the network thread from now on.
            writeSocket_.emplace(networkThread().io());
            auto local = socket_.local_endpoint(ec);
            writeSocket_->assign(ec ? tcp::v4() : local.protocol(), fd, ec);
            if (ec) {
                ::close(fd);
                writeSocket_.reset();
            }
        }
    }
    auto self = shared_from_this();
    asio::post(io_, [self] {
        if (self->state_ != TcpConnectionState::preparing) return;
        if (!self->socket_.is_open() || !self->writeSocket_) {
            NetError e = NetError::stream("Socket is not connected");
            self->setState(TcpConnectionState::failed, &e);
            return;
        }
        self->setState(TcpConnectionState::ready);
    });
}

void TcpConnection::receive(std::size_t minimum, std::size_t maximum, ReceiveHandler handler) {
    if (minimum == 0) minimum = 1;
    if (maximum < minimum) maximum = minimum;
    if (state_ != TcpConnectionState::ready || receiving_) {
        auto self = shared_from_this();
        asio::post(io_, [self, handler = std::move(handler)] {
            handler({}, false, NetError::stream(self->receiving_ ? "Receive already pending" : "Not connected"));
        });
        return;
    }
    receiving_ = true;
    receiveBuffer_.resize(maximum);
    auto self = shared_from_this();
    asio::async_read(socket_, asio::buffer(receiveBuffer_.data(), maximum), asio::transfer_at_least(minimum),
                     [self, handler = std::move(handler)](const boost::system::error_code& ec, std::size_t n) {
                         self->receiving_ = false;
                         std::span<const std::uint8_t> data(self->receiveBuffer_.data(), n);
                         if (!ec) {
                             handler(data, false, std::nullopt);
                         } else if (ec == asio::error::eof) {
                             handler(data, true, std::nullopt);
                         } else {
                             handler(data, false, NetError::stream(ec.message()));
                             self->fail(ec);
                         }
                     });
}

void TcpConnection::send(std::vector<std::uint8_t> message, SendCompletion completion) {
    enqueue(Pending{std::move(message), std::move(completion), nullptr});
}

void TcpConnection::send(std::vector<std::uint8_t> message, WrittenHandler written, SendCompletion failed) {
    enqueue(Pending{std::move(message), std::move(failed), std::move(written)});
}

void TcpConnection::enqueue(Pending pending) {
    if (state_ != TcpConnectionState::ready) {
        asio::post(io_, [c = std::move(pending.completion)] {
            if (c) c(NetError::stream("Not connected"));
        });
        return;
    }
    auto self = shared_from_this();
    asio::post(networkThread().io(), [self, p = std::move(pending)]() mutable {
        if (self->writerClosed_) {
            asio::post(self->io_, [c = std::move(p.completion)] {
                if (c) c(NetError::stream("Operation canceled"));
            });
            return;
        }
        self->writes_.push_back(std::move(p));
        if (!self->writing_) self->writeNext();
    });
}

void TcpConnection::writeNext() {
    if (writes_.empty() || !writeSocket_) {
        writing_ = false;
        return;
    }
    writing_ = true;
    auto self = shared_from_this();
    asio::async_write(*writeSocket_, asio::buffer(writes_.front().bytes),
                      [self](const boost::system::error_code& ec, std::size_t) {
                          if (self->writes_.empty()) return;
                          auto done = std::move(self->writes_.front());
                          self->writes_.pop_front();
                          if (ec) {
                              // Everything queued behind a failed write fails with it.
                              auto rest = std::move(self->writes_);
                              self->writes_.clear();
                              self->writing_ = false;
                              asio::post(self->io_, [self, ec, done = std::move(done), rest = std::move(rest)] {
                                  NetError e = NetError::stream(ec.message());
                                  if (done.completion) done.completion(e);
                                  for (auto& p : rest)
                                      if (p.completion) p.completion(e);
                                  self->fail(ec);
                              });
                              return;
                          }
                          if (done.written) {
                              done.written();
                          } else {
                              asio::post(self->io_, [c = std::move(done.completion)] {
                                  if (c) c(std::nullopt);
                              });
                          }
                          self->writeNext();
                      });
}

void TcpConnection::closeWriter() {
    auto self = shared_from_this();
    asio::post(networkThread().io(), [self] {
        self->writerClosed_ = true;
        boost::system::error_code ec;
        if (self->writeSocket_) self->writeSocket_->close(ec);
    });
}

void TcpConnection::fail(const boost::system::error_code& ec) {
    if (ec == asio::error::operation_aborted) return; // our own cancel() reports cancelled
    if (state_ == TcpConnectionState::failed || state_ == TcpConnectionState::cancelled) return;
    NetError e = NetError::stream(ec.message());
    boost::system::error_code ignored;
    socket_.shutdown(tcp::socket::shutdown_both, ignored);
    socket_.close(ignored);
    closeWriter();
    setState(TcpConnectionState::failed, &e);
}

void TcpConnection::cancel() {
    auto self = shared_from_this();
    if (io_.get_executor().running_in_this_thread()) {
        cancelOnThread();
    } else {
        asio::post(io_, [self] { self->cancelOnThread(); });
    }
}

void TcpConnection::cancelOnThread() {
    if (state_ == TcpConnectionState::cancelled || state_ == TcpConnectionState::failed) return;
    boost::system::error_code ec;
    socket_.shutdown(tcp::socket::shutdown_both, ec);
    socket_.close(ec);
    closeWriter();
    setState(TcpConnectionState::cancelled);
}

} // namespace platform
