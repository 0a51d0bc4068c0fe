/*
 * Builds an EC P-256 key and a self-signed X.509 v3 certificate in memory, and turns any OpenSSL
 * failure into a std::runtime_error through Fail. MakeSelfSignedCertificate sets the serial,
 * validity, public key, names and extensions in order, then signs and renders the PEM. The key and
 * certificate are held by the returned struct's unique_ptrs from the start, so a throw partway
 * through frees them.
 */
#include "certificate.h"

#include <stdexcept>

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/x509v3.h>

namespace brelloq::sample {
namespace {

// Only the oldest queued OpenSSL error is reported. ERR_clear_error drops the rest so they cannot
// turn up in a later failure's message.
[[noreturn]] void Fail(std::string_view step) {
    char reason[256] = "unknown reason";
    if (const unsigned long code = ERR_get_error(); code != 0) {
        ERR_error_string_n(code, reason, sizeof reason);
    }
    ERR_clear_error();
    throw std::runtime_error("certificate: " + std::string(step) + ": " + reason);
}

// The OpenSSL calls checked here return 1 on success and 0 or a negative value on failure, hence
// the test for <= 0.
void Check(int result, std::string_view step) {
    if (result <= 0) {
        Fail(step);
    }
}

void AddExtension(X509* certificate, int nid, const char* value) {
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    // Issuer and subject are both this certificate, which lets the authority key identifier
    // resolve to the certificate's own subject key identifier.
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
    if (extension == nullptr) {
        Fail(value);
    }
    const int added = X509_add_ext(certificate, extension, -1);
    // X509_add_ext stores its own copy, so the local extension is freed before Check can throw,
    // whether or not adding it succeeded.
    X509_EXTENSION_free(extension);
    Check(added, value);
}

}  // namespace

SelfSignedCertificate MakeSelfSignedCertificate(std::string_view host) {
    SelfSignedCertificate made;
    made.key.reset(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!made.key) {
        Fail("key");
    }
    made.certificate.reset(X509_new());
    X509* certificate = made.certificate.get();
    if (certificate == nullptr) {
        Fail("new");
    }
    Check(X509_set_version(certificate, X509_VERSION_3), "version");

    // The serial is 64 random bits. BN_RAND_TOP_ANY lets the top bit be zero, so it may be
    // shorter, but it is never negative.
    std::unique_ptr<BIGNUM, decltype(&BN_free)> serial(BN_new(), BN_free);
    if (!serial || BN_rand(serial.get(), 64, BN_RAND_TOP_ANY, BN_RAND_BOTTOM_ANY) != 1 ||
        BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate)) == nullptr) {
        Fail("serial");
    }
    constexpr long kDay = 24 * 60 * 60;
    // notBefore is set a day back so a client whose clock runs slightly behind still accepts the
    // certificate. 3650 days gives the ten years.
    if (X509_gmtime_adj(X509_getm_notBefore(certificate), -kDay) == nullptr ||
        X509_gmtime_adj(X509_getm_notAfter(certificate), 3650 * kDay) == nullptr) {
        Fail("validity");
    }
    Check(X509_set_pubkey(certificate, made.key.get()), "public key");

    // The std::string copy supplies the NUL-terminated text the C calls need, since a string_view
    // need not end in one.
    const std::string name(host);
    X509_NAME* subject = X509_get_subject_name(certificate);
    Check(X509_NAME_add_entry_by_txt(subject, "O", MBSTRING_ASC,
                                     reinterpret_cast<const unsigned char*>("Brelloq sample"), -1,
                                     -1, 0),
          "organisation");
    Check(
        X509_NAME_add_entry_by_txt(subject, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(name.c_str()), -1, -1, 0),
        "common name");
    Check(X509_set_issuer_name(certificate, subject), "issuer");

    AddExtension(certificate, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(certificate, NID_key_usage, "critical,digitalSignature,keyCertSign");
    AddExtension(certificate, NID_ext_key_usage, "serverAuth");
    // The subject key identifier must exist before keyid:always runs, because that copies it from
    // the issuer, which here is the same certificate.
    AddExtension(certificate, NID_subject_key_identifier, "hash");
    AddExtension(certificate, NID_authority_key_identifier, "keyid:always");
    AddExtension(certificate, NID_subject_alt_name, ("DNS:" + name).c_str());
    if (X509_sign(certificate, made.key.get(), EVP_sha256()) == 0) {
        Fail("signature");
    }

    std::unique_ptr<BIO, decltype(&BIO_free)> out(BIO_new(BIO_s_mem()), BIO_free);
    if (!out || PEM_write_bio_X509(out.get(), certificate) != 1) {
        Fail("PEM");
    }
    char* data = nullptr;
    // data points into the BIO's own buffer, so it is copied into pem before out frees that
    // buffer.
    const long size = BIO_get_mem_data(out.get(), &data);
    made.pem.assign(data, static_cast<std::size_t>(size));
    return made;
}

}  // namespace brelloq::sample
