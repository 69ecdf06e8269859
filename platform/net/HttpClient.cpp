/*
 * Turns a URL into an HttpTarget, then runs one HTTP/1.1 exchange per send() on the client's
 * serial queue. An Exchange object resolves, connects, handshakes TLS and checks a pin if asked,
 * writes the request, reads the response and then calls finish. A timer started in start() races
 * every step. Whichever path reaches finish first sets done_, and every later handler returns at
 * once. Each pending handler holds a shared_ptr to the Exchange, so it lives until its last
 * handler has run.
 */
#include "platform/net/HttpClient.hpp"

#include "platform/foundation/Url.hpp"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/asio/ssl/stream.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>
#include <arpa/inet.h>
#include <netdb.h>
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

// Byte-wise case-insensitive comparison. The cast to unsigned char keeps std::tolower defined for
// bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// '%', spaces and control bytes fail here, so a host whose decoded form contains them makes
// httpTarget return nothing.
bool allowedInName(unsigned char c) {
    // The characters a host name may carry unescaped in a URL: letters, digits, "-._~" and the
    // sub-delimiters. Nothing here can end a header line or a C string.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos;
}

// When the resolver would read this text as a numeric address, that address in its usual form.
std::optional<std::string> numericReading(const std::string& host) {
    // AI_NUMERICHOST makes getaddrinfo only parse numeric text, without any lookup. A plain name
    // fails here and yields nullopt, which means "not an address".
    addrinfo hints{};
    hints.ai_flags = AI_NUMERICHOST;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* found = nullptr;
    if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return std::nullopt;
    char text[INET6_ADDRSTRLEN] = {};
    // The textual address sits in a different field for each family, so it is picked by ai_family
    // before being formatted back to text.
    const void* address = found->ai_family == AF_INET6
                              ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(found->ai_addr)->sin6_addr)
                              : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr);
    const bool ok = ::inet_ntop(found->ai_family, address, text, sizeof text) != nullptr;
    ::freeaddrinfo(found);
    // An empty text never equals the non-empty host, so httpTarget refuses a host whose address
    // could not be formatted.
    if (!ok) return std::string();
    return std::string(text);
}

} // namespace

std::optional<HttpTarget> httpTarget(std::string_view text) {
    auto url = Url::parse(text);
    if (!url) return std::nullopt;
    HttpTarget t;
    std::string scheme = url->scheme();
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    if (scheme == "https")
        t.secure = true;
    else if (scheme != "http")
        return std::nullopt;
    // Without an authority there is no host to contact, so "http:/path" is refused.
    if (!url->hasAuthority()) return std::nullopt;
    t.host = url->host(); // decoded, IPv6 without brackets
    if (t.host.empty()) return std::nullopt;
    // Only the Host header gets brackets. The resolver and TLS name checks receive the bare IPv6
    // text.
    if (url->hostIsIpv6()) {
        t.hostHeader = "[" + t.host + "]";
    } else {
        if (!std::all_of(t.host.begin(), t.host.end(), [](char c) { return allowedInName(static_cast<unsigned char>(c)); }))
            return std::nullopt;
        // A name the resolver would take for a different address ("127.1", "010.0.0.5", "0x7f.0.0.1")
        // is refused: the request would go to a host the URL does not name.
        if (auto numeric = numericReading(t.host); numeric && *numeric != t.host) return std::nullopt;
        t.hostHeader = t.host;
    }
    t.port = t.secure ? 443 : 80;
    if (auto port = url->port()) {
        if (*port == 0) return std::nullopt;
        t.port = *port;
        t.hostHeader += ":" + std::to_string(*port);
    }
    t.target = std::string(url->encodedPath());
    if (t.target.empty()) t.target = "/";
    if (auto query = url->query()) t.target += "?" + *query;
    return t;
}

namespace {

// One exchange. Lives on the queue's io_context until its completion has run.
class Exchange : public std::enable_shared_from_this<Exchange> {
public:
    Exchange(asio::io_context& io, HttpTarget target, HttpRequest request, TrustPolicy trust,
             std::function<void(HttpResult)> completion)
        : resolver_(io), socket_(io), timer_(io), target_(std::move(target)), request_(std::move(request)),
          trust_(std::move(trust)), completion_(std::move(completion)) {}

    // The timeout covers the whole exchange, not each step. finish cancels the timer, and the
    // cancelled wait then returns with an error code and does nothing.
    void start() {
        auto self = shared_from_this();
        timer_.expires_after(std::chrono::duration_cast<std::chrono::steady_clock::duration>(request_.timeout));
        timer_.async_wait([this, self](const boost::system::error_code& ec) {
            if (ec) return;
            finish(platform::unexpected(NetError::url(URLErrorCode::timedOut)));
        });
        resolver_.async_resolve(target_.host, std::to_string(target_.port),
                                [this, self](const boost::system::error_code& ec, tcp::resolver::results_type r) {
                                    // A timeout may have finished the exchange while the resolve
                                    // was pending; its result is then dropped.
                                    if (done_) return;
                                    if (ec) return finish(platform::unexpected(NetError{URLErrorCode::cannotFindHost, ec.message()}));
                                    connect(r);
                                });
    }

private:
    void connect(const tcp::resolver::results_type& results) {
        auto self = shared_from_this();
        // async_connect tries the resolved endpoints in order until one connects. Only when every
        // attempt fails does the error become cannotConnectToHost.
        asio::async_connect(socket_, results, [this, self](const boost::system::error_code& ec, const tcp::endpoint&) {
            if (done_) return;
            if (ec) return finish(platform::unexpected(NetError{URLErrorCode::cannotConnectToHost, ec.message()}));
            boost::system::error_code ignored;
            // Disabling Nagle is best effort: a failure is ignored and the exchange goes on.
            socket_.set_option(tcp::no_delay(true), ignored);
            if (!target_.secure) return writeRequest();
            handshake();
        });
    }

    void handshake() {
        // Only the system policy lets the handshake verify the chain. A pinned policy handshakes
        // without verification and is judged by the leaf check after the handshake.
        bool verifyChain = trust_.kind == TrustPolicy::Kind::system;
        ctx_.emplace(tls::makeClientContext(verifyChain));
        tls_ = std::make_unique<asio::ssl::stream<tcp::socket&>>(socket_, *ctx_);
        // If setting up the connection for this host fails, the exchange ends before any handshake
        // byte is sent.
        if (!tls::configureConnection(tls_->native_handle(), target_.host, verifyChain))
            return finish(platform::unexpected(NetError::url(URLErrorCode::secureConnectionFailed)));
        auto self = shared_from_this();
        tls_->async_handshake(asio::ssl::stream_base::client, [this, self](const boost::system::error_code& ec) {
            if (done_) return;
            if (ec) {
                // Only an OpenSSL verify failure maps to serverCertificateUntrusted; every other
                // handshake error is secureConnectionFailed.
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
        // A method Beast does not know as a standard verb fails as unsupportedURL before any byte
        // is written.
        if (verb == http::verb::unknown) return finish(platform::unexpected(NetError::url(URLErrorCode::unsupportedURL)));
        req_.method(verb);
        req_.target(target_.target);
        req_.version(11);
        req_.set(http::field::host, target_.hostHeader);
        // insert adds fields rather than replacing them, so caller headers sit beside the Host set
        // above.
        for (auto& [name, value] : request_.headers) req_.insert(name, value);
        if (request_.body) req_.body() = *request_.body;
        // Length fields are set only with a body, or for POST and PUT. A POST or PUT without a
        // body therefore still declares an empty payload.
        if (request_.body || verb == http::verb::post || verb == http::verb::put) req_.prepare_payload();
        // Asks the server to close after the response, so an end of stream after a complete
        // message is the normal end.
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
        // Headers are capped at 64 KiB and the body at maxBodyBytes, which is 32 MiB. A body over
        // the cap ends with dataLengthExceedsMaximum below.
        parser_.header_limit(64 * 1024);
        parser_.body_limit(HttpClient::maxBodyBytes);
        auto self = shared_from_this();
        auto done = [this, self](const boost::system::error_code& ec, std::size_t) {
            if (done_) return;
            if (ec == http::error::body_limit)
                return finish(platform::unexpected(NetError::url(URLErrorCode::dataLengthExceedsMaximum)));
            // A stream that ends, or a TLS close without notify, is tolerated once the header has
            // arrived. Before that, it counts as a lost connection.
            if (ec == asio::error::eof || ec == http::error::partial_message || ec == asio::ssl::error::stream_truncated) {
                if (!parser_.is_header_done())
                    return finish(platform::unexpected(NetError::url(URLErrorCode::networkConnectionLost)));
            } else if (ec) {
                // Every Beast HTTP parse error shares the category of bad_version, so any
                // malformed response gives cannotParseResponse. The earlier branches have already
                // taken body_limit and partial_message.
                if (ec.category() == http::make_error_code(http::error::bad_version).category())
                    return finish(platform::unexpected(NetError::url(URLErrorCode::cannotParseResponse)));
                return finish(platform::unexpected(NetError{URLErrorCode::networkConnectionLost, ec.message()}));
            }
            // With the header done but the message incomplete at end of stream, for example a body
            // shorter than its declared length, the exchange fails as lost.
            if (!parser_.is_done() && ec)
                return finish(platform::unexpected(NetError::url(URLErrorCode::networkConnectionLost)));
            auto& res = parser_.get();
            HttpResponse out;
            out.status = static_cast<int>(res.result_int());
            // Headers keep their wire order and any repeats, so header() returns the first one.
            for (auto& field : res) out.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
            out.body = std::move(res.body());
            finish(std::move(out));
        };
        if (tls_)
            http::async_read(*tls_, buffer_, parser_, done);
        else
            http::async_read(socket_, buffer_, parser_, done);
    }

    // Runs at most once. Closing the socket and cancelling the resolver make pending operations
    // complete with errors, and their handlers stop at done_.
    void finish(HttpResult result) {
        if (done_) return;
        done_ = true;
        timer_.cancel();
        resolver_.cancel();
        boost::system::error_code ignored;
        socket_.close(ignored);
        // The completion is moved out, so it can run only once and completion_ is left empty.
        auto completion = std::move(completion_);
        if (completion) completion(std::move(result));
    }

    tcp::resolver resolver_;
    tcp::socket socket_;
    asio::steady_timer timer_;
    HttpTarget target_;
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
    // A function-local static is initialised once, even with concurrent first calls, and every
    // later call returns that same object.
    static HttpClient* client = new HttpClient("platform.url-session.shared");
    return *client;
}

HttpClient::HttpClient(std::string label) : queue_(std::make_unique<SerialQueue>(std::move(label))) {}

HttpClient::~HttpClient() = default;

// The URL is parsed on the caller's thread, but even a bad URL is reported through the queue. The
// completion therefore never runs inside send().
void HttpClient::send(HttpRequest request, TrustPolicy trust, std::function<void(HttpResult)> completion) {
    auto target = httpTarget(request.url);
    SerialQueue* queue = queue_.get();
    if (!target) {
        queue->async([completion = std::move(completion)] { completion(platform::unexpected(NetError::url(URLErrorCode::badURL))); });
        return;
    }
    queue->async([queue, target = std::move(*target), request = std::move(request), trust = std::move(trust),
                  completion = std::move(completion)]() mutable {
        // Once this lambda returns, the Exchange is kept alive only by the copies its pending
        // handlers hold.
        auto exchange = std::make_shared<Exchange>(queue->io(), std::move(target), std::move(request), std::move(trust),
                                                   std::move(completion));
        exchange->start();
    });
}

} // namespace platform
