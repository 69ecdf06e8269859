#pragma once
// A self-signed certificate made at test time (EC P-256, valid for "localhost", 127.0.0.1 and ::1).
#include <cstdint>
#include <string>
#include <vector>

namespace qvtest {

struct TestCertificate {
    std::string certificatePem;
    std::string privateKeyPem;
    std::vector<std::uint8_t> der;
    // Lower-case hex SHA-256 of the DER bytes: what a pin must hold.
    std::string sha256Hex;

    static TestCertificate makeSelfSigned(const std::string& commonName = "localhost");
};

} // namespace qvtest
