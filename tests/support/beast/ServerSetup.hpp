#pragma once
// What every test server does before it accepts: an optional TLS context with the test certificate,
// and a listener on an ephemeral port of the given local address.
#include "tests/support/beast/TestCertificate.hpp"

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <optional>
#include <string>

namespace qvtest {

inline void useServerCertificate(std::optional<boost::asio::ssl::context>& ssl,
                                 const std::optional<TestCertificate>& certificate) {
    namespace asio = boost::asio;
    if (!certificate) return;
    ssl.emplace(asio::ssl::context::tls_server);
    ssl->use_certificate_chain(asio::buffer(certificate->certificatePem));
    ssl->use_private_key(asio::buffer(certificate->privateKeyPem), asio::ssl::context::pem);
}

inline void listenOnEphemeralPort(boost::asio::ip::tcp::acceptor& acceptor, const std::string& address) {
    using tcp = boost::asio::ip::tcp;
    tcp::endpoint ep(boost::asio::ip::make_address(address), 0);
    acceptor.open(ep.protocol());
    acceptor.set_option(tcp::acceptor::reuse_address(true));
    acceptor.bind(ep);
    acceptor.listen();
}

} // namespace qvtest
