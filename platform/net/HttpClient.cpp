#include "platform/net/HttpClient.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <algorithm>
#include <cctype>
#include <charconv>

namespace platform {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;

namespace {

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

struct Target {
    bool secure = false;
    std::string host;       // without brackets
    std::string hostHeader; // as sent in Host
    std::uint16_t port = 0;
    std::string target;
};

std::optional<Target> parseTarget(const std::string& text) {
    auto parsed = boost::urls::parse_absolute_uri(text);
    if (!parsed) return std::nullopt;
    boost::urls::url_view u = *parsed;
    Target t;
    std::string scheme(u.scheme());
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https")
        t.secure = true;
    else if (scheme != "http")
        return std::nullopt;
    if (!u.has_authority()) return std::nullopt;
    switch (u.host_type()) {
    case boost::urls::host_type::ipv6: t.host = u.host_ipv6_address().to_string(); break;
    case boost::urls::host_type::ipv4: t.host = u.host_ipv4_address().to_string(); break;
    case boost::urls::host_type::name: t.host = std::string(u.encoded_host()); break;
    default: return std::nullopt;
    }
    if (t.host.empty()) return std::nullopt;
    t.port = t.secure ? 443 : 80;
    if (u.has_port()) {
        auto p = u.port();
        unsigned value = 0;
        auto [ptr, ec] = std::from_chars(p.data(), p.data() + p.size(), value);
        if (ec != std::errc() || ptr != p.data() + p.size() || value == 0 || value > 65535) return std::nullopt;
        t.port = static_cast<std::uint16_t>(value);
    }
    t.hostHeader = std::string(u.encoded_host_and_port());
    t.target = std::string(u.encoded_path());
    if (t.target.empty()) t.target = "/";
    if (u.has_query()) t.target += "?" + std::string(u.encoded_query());
    return t;
}

// One exchange. Lives on the queue's io_context until its completion has run.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(asio::io_context& io, Target target, HttpRequest request, TrustPolicy trust,
             std::function<void(HttpResult)> completion)
        : resolver_(io), socket_(io), timer_(io), target_(std::move(target)), request_(std::move(request)),
          trust_(std::move(trust)), completion_(std::move(completion)) {}

    void start() {
        auto self = shared_from_this();
        timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(request_.timeout));
        timer_.async_wait([this, self](const boost::system::error_code& ec) {
            if (ec) return;
            finish(platform::unexpected(NetError::url(URLErrorCode::timedOut)));
        });
        resolver_.async_resolve(target_.host, std::to_string(target_.port),
                                [this, self](const boost::system::error_code& ec, tcp::resolver::results_type r) {
                                    if (done_) return;
                                    if (ec) return finish(platform::unexpected(NetError{URLErrorCode::cannotFindHost, ec.message()}));
                                    connect(r);
                                });
    }

private:
    void connect(const tcp::resolver::results_type& results) {
        auto self = shared_from_this();
        asio::async_connect(socket_, results, [this, self](const boost::system::error_code& ec, const tcp::endpoint&) {
            if (done_) return;
            if (ec) return finish(platform::unexpected(NetError{URLErrorCode::cannotConnectToHost, ec.message()}));
            boost::system::error_code ignored;
            socket_.set_option(tcp::no_delay(true), ignored);
            if (!target_.secure) return writeRequest();
            handshake();
        });
    }

    void handshake() {
        bool verifyChain = trust_.kind == TrustPolicy::Kind::system;
        ctx_.emplace(tls::makeClientContext(verifyChain));
        tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *ctx_);
        if (!tls::configureConnection(tls_->native_handle(), target_.host, verifyChain))
            return finish(platform::unexpected(NetError::url(URLErrorCode::secureConnectionFailed)));
        auto self = shared_from_this();
        tls_->async_handshake(asio::ssl::stream_base::client, [this, self](const boost::system::error_code& ec) {
            if (done_) return;
            if (ec) {
                bool untrusted = ec.category() == asio::error::get_ssl_category() &&
                                 ERR_GET_REASON(static_cast<unsigned long>(ec.value())) == SSL_R_CERTIFICATE_VERIFY_FAILED;
                return finish(platform::unexpected(NetError{untrusted ? URLErrorCode::serverCertificateUntrusted
                                                                       : URLErrorCode::secureConnectionFailed,
                                                            ec.message()}));
            }
            // The pin decides before a single request byte leaves.
            if (trust_.kind == TrustPolicy::Kind::pinned && !tls::leafMatchesPin(tls_->native_handle(), trust_.expectedSha256))
                return finish(platform::unexpected(NetError::url(URLErrorCode::serverCertificateUntrusted)));
            writeRequest();
        });
    }

    void writeRequest() {
        http::verb verb = http::string_to_verb(request_.method);
        if (verb == http::verb::unknown) return finish(platform::unexpected(NetError::url(URLErrorCode::unsupportedURL)));
        req_.method(verb);
        req_.target(target_.target);
        req_.version(11);
        req_.set(http::field::host, target_.hostHeader);
        for (auto& [name, value] : request_.headers) req_.insert(name, value);
        if (request_.body) req_.body() = *request_.body;
        if (request_.body || verb == http::verb::post || verb == http::verb::put) req_.prepare_payload();
        req_.keep_alive(false);
        auto self = shared_from_this();
        auto done = [this, self](const boost::system::error_code& ec, std::size_t) {
            if (done_) return;
            if (ec) return finish(platform::unexpected(NetError{URLErrorCode::networkConnectionLost, ec.message()}));
            readResponse();
        };
        if (tls_)
            http::async_write(*tls_, req_, done);
        else
            http::async_write(socket_, req_, done);
    }

    void readResponse() {
        parser_.header_limit(64 * 1024);
        parser_.body_limit(HttpClient::maxBodyBytes);
        auto self = shared_from_this();
        auto done = [this, self](const boost::system::error_code& ec, std::size_t) {
            if (done_) return;
            if (ec == http::error::body_limit)
                return finish(platform::unexpected(NetError::url(URLErrorCode::dataLengthExceedsMaximum)));
            if (ec == asio::error::eof || ec == http::error::partial_message || ec == asio::ssl::error::stream_truncated) {
                if (!parser_.is_header_done())
                    return finish(platform::unexpected(NetError::url(URLErrorCode::networkConnectionLost)));
            } else if (ec) {
                if (ec.category() == http::make_error_code(http::error::bad_version).category())
                    return finish(platform::unexpected(NetError::url(URLErrorCode::cannotParseResponse)));
                return finish(platform::unexpected(NetError{URLErrorCode::networkConnectionLost, ec.message()}));
            }
            if (!parser_.is_done() && ec)
                return finish(platform::unexpected(NetError::url(URLErrorCode::networkConnectionLost)));
            auto& res = parser_.get();
            HttpResponse out;
            out.status = static_cast<int>(res.result_int());
            for (auto& field : res) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            out.body = std::move(res.body());
            finish(std::move(out));
        };
        if (tls_)
            http::async_read(*tls_, buffer_, parser_, done);
        else
            http::async_read(socket_, buffer_, parser_, done);
    }

    void finish(HttpResult result) {
        if (done_) return;
        done_ = true;
        timer_.cancel();
        resolver_.cancel();
        boost::system::error_code ignored;
        socket_.close(ignored);
        auto completion = std::move(completion_);
        if (completion) completion(std::move(result));
    }

    tcp::resolver resolver_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    Target target_;
    HttpRequest request_;
    TrustPolicy trust_;
    std::function<void(HttpResult)> completion_;
    std::optional<asio::ssl::context> ctx_;
    std::unique_ptr<asio::ssl::stream<tcp::socket&>> tls_;
    http::request<http::string_body> req_;
    http::response_parser<http::string_body> parser_;
    boost::beast::flat_buffer buffer_;
    bool done_ = false;
};

} // namespace

std::optional<std::string> HttpResponse::header(std::string_view name) const {
    for (auto& [n, v] : headers)
        if (iequals(n, name)) return v;
    return std::nullopt;
}

HttpClient& HttpClient::shared() {
    static HttpClient* client = new HttpClient("platform.url-session.shared");
    return *client;
}

HttpClient::HttpClient(std::string label) : queue_(std::make_unique<SerialQueue>(std::move(label))) {}

HttpClient::~HttpClient() = default;

void HttpClient::send(HttpRequest request, TrustPolicy trust, std::function<void(HttpResult)> completion) {
    auto target = parseTarget(request.url);
    SerialQueue* queue = queue_.get();
    if (!target) {
        queue->async([completion = std::move(completion)] { completion(platform::unexpected(NetError::url(URLErrorCode::badURL))); });
        return;
    }
    queue->async([queue, target = std::move(*target), request = std::move(request), trust = std::move(trust),
                  completion = std::move(completion)]() mutable {
        auto exchange = std::make_shared<Exchange>(queue->io(), std::move(target), std::move(request), std::move(trust),
                                                   std::move(completion));
        exchange->start();
    });
}

} // namespace platform
