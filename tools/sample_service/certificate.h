#pragma once

// A self-signed certificate for the sample service's HTTPS port, made in memory with the
// OpenSSL 3 API.

#include <memory>
#include <string>
#include <string_view>

#include <openssl/evp.h>
#include <openssl/x509.h>

namespace brelloq::sample {

struct SelfSignedCertificate {
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
    std::unique_ptr<X509, decltype(&X509_free)> certificate{nullptr, X509_free};
    std::string pem;  // the certificate alone, PEM
};

// A P-256 key and a certificate for `host` (subject CN and SAN DNS:<host>), valid from a
// day ago for ten years, marked CA:TRUE so a client can trust it as its own anchor.
// Throws std::runtime_error with OpenSSL's reason when a step fails.
SelfSignedCertificate MakeSelfSignedCertificate(std::string_view host);

}  // namespace brelloq::sample
