/*
 * Builds TLS client contexts and per-connection settings for the system and pinned policies, and
 * the pin check: leafCertificateDer serialises the peer's leaf, sha256Hex hashes it and
 * leafMatchesPin compares the text.
 */
#include "platform/net/TlsTrust.hpp"

#include "platform/security/Crypto.hpp"

#include <boost/asio/ip/address.hpp>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace platform::tls {

boost::asio::ssl::context makeClientContext(bool verifyChain) {
    boost::asio::ssl::context ctx(boost::asio::ssl::context::tls_client);
    ctx.set_options(boost::asio::ssl::context::default_workarounds | boost::asio::ssl::context::no_sslv2 |
                    boost::asio::ssl::context::no_sslv3);
    if (verifyChain) {
        boost::system::error_code ec;
        ctx.set_default_verify_paths(ec);
        ctx.set_verify_mode(boost::asio::ssl::verify_peer);
    } else {
        ctx.set_verify_mode(boost::asio::ssl::verify_none);
    }
    return ctx;
}

bool isAddressLiteral(const std::string& host) {
    boost::system::error_code ec;
    boost::asio::ip::make_address(host, ec);
    return !ec;
}

bool configureConnection(SSL* ssl, const std::string& host, bool verifyChain) {
    // SNI is sent only for a non-empty name, never for an address literal.
    if (!isAddressLiteral(host) && !host.empty()) {
        if (SSL_set_tlsext_host_name(ssl, host.c_str()) != 1) return false;
    }
    if (verifyChain) {
        X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        // A literal is matched against the certificate's IP entries, a name against its host
        // names, with partial wildcards such as w*.example.com refused.
        int ok = isAddressLiteral(host) ? X509_VERIFY_PARAM_set1_ip_asc(param, host.c_str())
                                        : X509_VERIFY_PARAM_set1_host(param, host.c_str(), host.size());
        if (ok != 1) return false;
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
    }
    return true;
}

std::optional<std::vector<std::uint8_t>> leafCertificateDer(SSL* ssl) {
    if (!ssl) return std::nullopt;
    // The get1 call takes a reference, so it is freed; i2d_X509 allocates the buffer when given a
    // null pointer, hence OPENSSL_free.
    X509* leaf = SSL_get1_peer_certificate(ssl);
    if (!leaf) return std::nullopt;
    unsigned char* der = nullptr;
    int len = i2d_X509(leaf, &der);
    X509_free(leaf);
    if (len <= 0 || !der) return std::nullopt;
    std::vector<std::uint8_t> out(der, der + len);
    OPENSSL_free(der);
    return out;
}

std::string sha256Hex(const std::vector<std::uint8_t>& der) {
    auto digest = crypto::sha256(der);
    return crypto::hexLower(digest);
}

bool leafMatchesPin(SSL* ssl, const std::string& expected) {
    auto der = leafCertificateDer(ssl);
    if (!der) return false;
    // The comparison is exact text, so an upper-case expected value never matches.
    return sha256Hex(*der) == expected;
}

} // namespace platform::tls
