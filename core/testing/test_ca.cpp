/*
 * Makes a throwaway certification authority with OpenSSL and issues server certificates from it.
 * create generates a P-256 key, builds a self-signed CA certificate and keeps only the key and the
 * certificate as PEM text. issue_server and hashed_file_name parse that text back on every call,
 * so a TestCa holds no OpenSSL objects and its const members share no mutable state. Every OpenSSL
 * step goes through check, so a failure prints the OpenSSL error queue and aborts the process
 * rather than returning.
 */
#include "testing/test_ca.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <cstdlib>

#include "crypto/openssl_ptr.h"

namespace korvo::testing {
namespace {

// Prints the failing step and the queued OpenSSL errors before aborting, so a set-up failure names
// its cause.
[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "TestCa: %s failed\n", what);
  ERR_print_errors_fp(stderr);
  std::abort();
}

void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

OpenSslPtr<EVP_PKEY> new_key() {
  OpenSslPtr<EVP_PKEY> key(EVP_EC_gen("P-256"));
  check(key != nullptr, "EVP_EC_gen");
  return key;
}

// Writes the key unencrypted, with no cipher and no passphrase; the memory BIO's bytes are copied
// into the string before the BIO is freed at return.
std::string key_to_pem(EVP_PKEY* key) {
  OpenSslPtr<BIO> bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr),
        "PEM_write_bio_PrivateKey");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string cert_to_pem(X509* cert) {
  OpenSslPtr<BIO> bio(BIO_new(BIO_s_mem()));
  check(bio && PEM_write_bio_X509(bio.get(), cert), "PEM_write_bio_X509");
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

OpenSslPtr<EVP_PKEY> key_from_pem(const std::string& pem) {
  OpenSslPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  OpenSslPtr<EVP_PKEY> key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
  check(key != nullptr, "PEM_read_bio_PrivateKey");
  return key;
}

OpenSslPtr<X509> cert_from_pem(const std::string& pem) {
  OpenSslPtr<BIO> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  OpenSslPtr<X509> cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
  check(cert != nullptr, "PEM_read_bio_X509");
  return cert;
}

// A certificate with a random serial, valid from an hour ago for two days.
OpenSslPtr<X509> new_cert(EVP_PKEY* subject_key, std::string_view common_name) {
  OpenSslPtr<X509> cert(X509_new());
  check(cert != nullptr, "X509_new");
  check(X509_set_version(cert.get(), X509_VERSION_3), "X509_set_version");
  unsigned char serial_bytes[16];
  check(RAND_bytes(serial_bytes, sizeof serial_bytes) == 1, "RAND_bytes");
  // Clearing the top bit keeps the 16-byte serial below 2^127, so it is a positive integer whose
  // DER encoding needs no leading zero byte and fits in 16 octets.
  serial_bytes[0] &= 0x7f;
  OpenSslPtr<BIGNUM> serial(BN_bin2bn(serial_bytes, sizeof serial_bytes, nullptr));
  check(serial && BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(cert.get())),
        "serial number");
  // Starting an hour back keeps the certificate valid for a verifier whose clock lags by up to an
  // hour.
  check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "notBefore");
  check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600) != nullptr, "notAfter");
  check(X509_set_pubkey(cert.get(), subject_key), "X509_set_pubkey");
  X509_NAME* name = X509_get_subject_name(cert.get());
  check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>(common_name.data()),
                                   static_cast<int>(common_name.size()), -1, 0),
        "subject name");
  return cert;
}

// The context names the issuer and the subject, so that "hash" can read the subject's public key
// and "keyid:always" can read the issuer's key identifier; for the self-signed CA both are the
// same certificate.
void add_extension(X509* cert, X509* issuer, int nid, const std::string& value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  OpenSslPtr<X509_EXTENSION> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str()));
  check(ext && X509_add_ext(cert, ext.get(), -1), "X509_add_ext");
}

bool is_ip_address(const std::string& name) {
  unsigned char buffer[16];
  return inet_pton(AF_INET, name.c_str(), buffer) == 1 ||
         inet_pton(AF_INET6, name.c_str(), buffer) == 1;
}

}  // namespace

TestCa TestCa::create(std::string_view common_name) {
  auto key = new_key();
  auto cert = new_cert(key.get(), common_name);
  // Self-signed: the issuer name is the certificate's own subject, and it is signed with its own
  // key below.
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(cert.get())), "issuer name");
  add_extension(cert.get(), cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_extension(cert.get(), cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  // The CA's key identifier, a hash of its public key, which the certificates it issues name in
  // their authority key identifier.
  add_extension(cert.get(), cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes last, since any change made after it would break the signature.
  check(X509_sign(cert.get(), key.get(), EVP_sha256()) > 0, "X509_sign");
  TestCa ca;
  ca.key_pem_ = key_to_pem(key.get());
  ca.cert_pem_ = cert_to_pem(cert.get());
  return ca;
}

PemCredentials TestCa::issue_server(const std::vector<std::string>& names) const {
  auto ca_key = key_from_pem(key_pem_);
  auto ca_cert = cert_from_pem(cert_pem_);
  auto key = new_key();
  // The common name is the first name, or "server" when the list is empty; an empty list also
  // leaves the certificate with no subject alternative names.
  auto cert = new_cert(key.get(), names.empty() ? "server" : names.front());
  check(X509_set_issuer_name(cert.get(), X509_get_subject_name(ca_cert.get())), "issuer name");
  std::string alt_names;
  for (const auto& name : names) {
    if (!alt_names.empty()) alt_names += ',';
    alt_names += (is_ip_address(name) ? "IP:" : "DNS:") + name;
  }
  add_extension(cert.get(), ca_cert.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_extension(cert.get(), ca_cert.get(), NID_key_usage, "critical,digitalSignature");
  add_extension(cert.get(), ca_cert.get(), NID_ext_key_usage, "serverAuth");
  add_extension(cert.get(), ca_cert.get(), NID_authority_key_identifier, "keyid:always");
  if (!alt_names.empty()) {
    add_extension(cert.get(), ca_cert.get(), NID_subject_alt_name, alt_names);
  }
  // Signed with the CA's key rather than its own, so the chain ends at cert_pem().
  check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "X509_sign");
  return PemCredentials{cert_to_pem(cert.get()), key_to_pem(key.get())};
}

std::string TestCa::hashed_file_name() const {
  auto cert = cert_from_pem(cert_pem_);
  char name[32];
  // The subject hash as eight lowercase hex digits plus ".0", e.g. hash 0x1a2b gives "00001a2b.0".
  std::snprintf(name, sizeof name, "%08lx.0", X509_subject_name_hash(cert.get()));
  return name;
}

}  // namespace korvo::testing
