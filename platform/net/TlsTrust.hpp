#pragma once
// TLS trust for client connections. Two policies:
//  - system: the peer's chain is verified against the default CA paths and its name against the
//    host (SNI is sent for names);
//  - pinned: no chain, name or date check at all; the SHA-256 of the leaf certificate's DER bytes
//    must equal the expected lower-case hex text. The comparison runs after the TLS handshake and
//    before the caller writes a single byte of its request.
#include <boost/asio/ssl/context.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

typedef struct ssl_st SSL;

namespace platform {

struct TrustPolicy {
    enum class Kind { system, pinned };
    Kind kind = Kind::system;
    // Pinned only: the leaf's SHA-256 as 64 lower-case hex digits (already in normal form).
    std::string expectedSha256;

    static TrustPolicy system() { return {}; }
    static TrustPolicy pinned(std::string expectedSha256Hex) { return {Kind::pinned, std::move(expectedSha256Hex)}; }
    bool operator==(const TrustPolicy&) const = default;
};

namespace tls {

// A client context: system policy verifies peers with the default CA paths; otherwise nothing is
// verified (the caller checks the pin on the leaf itself).
boost::asio::ssl::context makeClientContext(bool verifyChain);

// Per-connection settings: SNI (names only, never an address literal) and, when verifyChain is on,
// the host name check. Returns false when OpenSSL refuses the settings.
bool configureConnection(SSL* ssl, const std::string& host, bool verifyChain);

// The DER bytes of the peer's leaf certificate, once the handshake is done.
std::optional<std::vector<std::uint8_t>> leafCertificateDer(SSL* ssl);

// Lower-case hex SHA-256 of the bytes: 64 characters.
std::string sha256Hex(const std::vector<std::uint8_t>& der);

// True when the leaf's fingerprint equals `expected` exactly. A missing leaf never matches.
bool leafMatchesPin(SSL* ssl, const std::string& expected);

bool isAddressLiteral(const std::string& host);

} // namespace tls
} // namespace platform
