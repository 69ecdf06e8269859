/*
 * Builds a throwaway self-signed certificate for TLS tests. A fresh P-256 key signs an X.509 v3
 * certificate whose subject and issuer are both the common name. The certificate and key are then
 * exported as PEM and DER, and as the lower-case hex SHA-256 of the DER. Any OpenSSL step that is
 * checked throws std::runtime_error naming the step.
 */
#include "tests/support/beast/TestCertificate.hpp"

#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/pem.h>
#include <openssl/sha.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <memory>
#include <stdexcept>

namespace qvtest {

namespace {
// Adapts an OpenSSL free function into a unique_ptr deleter, so every early throw from check()
// still releases the key, certificate or BIO.
template <class T, void (*F)(T*)> struct Free {
    void operator()(T* p) const { F(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Free<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Free<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Free<BIO, BIO_free_all>>;

// Copies the memory BIO's contents. The pointer it gets points into the BIO, so the copy must be
// made while the BIO lives.
std::string bioText(BIO* bio) {
    char* data = nullptr;
    long len = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(len));
}

void check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test certificate: ") + what);
}
} // namespace

TestCertificate TestCertificate::makeSelfSigned(const std::string& commonName) {
    KeyPtr key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key");
    CertPtr cert(X509_new());
    check(cert != nullptr, "x509");
    // The version field is zero-based, so 2 selects X.509 v3, which the subjectAltName extension
    // needs.
    X509_set_version(cert.get(), 2);
    unsigned char serial[8];
    // The serial is eight random bytes, so certificates made in the same run differ.
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    // Valid from one hour in the past, to tolerate clock skew, until 604800 seconds (seven days)
    // from now.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 7 * 24 * 3600);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
    // Issuer equal to subject, together with signing by the certificate's own key, makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    X509V3_CTX v3;
    X509V3_set_ctx_nodb(&v3);
    X509V3_set_ctx(&v3, cert.get(), cert.get(), nullptr, nullptr, 0);
    std::string san = "DNS:" + commonName + ",IP:127.0.0.1,IP:::1";
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &v3, NID_subject_alt_name, san.c_str());
    check(ext != nullptr, "san");
    X509_add_ext(cert.get(), ext, -1);
    X509_EXTENSION_free(ext);
    check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "sign");

    TestCertificate out;
    BioPtr certBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(certBio.get(), cert.get());
    out.certificatePem = bioText(certBio.get());
    BioPtr keyBio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey(keyBio.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr);
    out.privateKeyPem = bioText(keyBio.get());
    unsigned char* der = nullptr;
    int len = i2d_X509(cert.get(), &der);
    check(len > 0, "der");
    out.der.assign(der, der + len);
    OPENSSL_free(der);
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(out.der.data(), out.der.size(), digest);
    static const char* hex = "0123456789abcdef";
    // Each byte becomes two hex digits, high nibble first: 0xA7 gives "a7", and the 32-byte digest
    // gives 64 characters.
    for (unsigned char b : digest) {
        out.sha256Hex.push_back(hex[b >> 4]);
        out.sha256Hex.push_back(hex[b & 15]);
    }
    return out;
}

} // namespace qvtest
