/*
 * Builds a two-level certificate chain in memory: a self-signed CA, then a server certificate for
 * the loopback addresses, signed with the CA's key. Both take the same route: fresh key, bare
 * certificate, issuer name, extensions and last the signature, because it covers everything set
 * before it. Only the CA certificate goes to disk; the server certificate and its key return to
 * the caller in shared pointers, and the CA's key is freed on return.
 */
#include "standin/test_ca.hpp"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <fstream>
#include <stdexcept>

namespace ondri::testing {
namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("test certificates: ") + what);
}

std::shared_ptr<EVP_PKEY> new_key() {
  // A mutable name: OpenSSL's macro casts its argument to char*, which
  // Clang's -Wcast-qual reports for a literal.
  char curve[] = "P-256";
  EVP_PKEY* key = EVP_EC_gen(curve);
  check(key != nullptr, "key generation failed");
  return std::shared_ptr<EVP_PKEY>(key, EVP_PKEY_free);
}

// `value` is in OpenSSL's configuration syntax and is resolved against the two certificates in
// `ctx`: "hash" is computed from the public key of `cert`, "keyid" is taken from the subject key
// identifier of `issuer`. Both certificates must already hold what the value refers to.
void add_ext(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  check(ext != nullptr, "extension");
  X509_add_ext(cert, ext, -1);
  // X509_add_ext stores a copy, so `ext` still has to be freed here.
  X509_EXTENSION_free(ext);
}

std::shared_ptr<X509> new_cert(const char* common_name, EVP_PKEY* key) {
  X509* cert = X509_new();
  check(cert != nullptr, "certificate");
  std::shared_ptr<X509> owned(cert, X509_free);
  // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear, the DER integer needs no extra zero byte in front: a first byte of
  // 0xff becomes 0x7f.
  serial[0] &= 0x7f;
  BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert));
  BN_free(bn);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 24 * 3600);
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  return owned;
}

}  // namespace

TestCertificates make_test_certificates(const std::filesystem::path& folder) {
  auto ca_key = new_key();
  auto ca = new_cert("Ondri throwaway test CA", ca_key.get());
  X509_set_issuer_name(ca.get(), X509_get_subject_name(ca.get()));
  add_ext(ca.get(), ca.get(), NID_basic_constraints, "critical,CA:TRUE");
  add_ext(ca.get(), ca.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  add_ext(ca.get(), ca.get(), NID_subject_key_identifier, "hash");
  check(X509_sign(ca.get(), ca_key.get(), EVP_sha256()) > 0, "CA signature");

  auto key = new_key();
  auto cert = new_cert("127.0.0.1", key.get());
  X509_set_issuer_name(cert.get(), X509_get_subject_name(ca.get()));
  add_ext(cert.get(), ca.get(), NID_basic_constraints, "critical,CA:FALSE");
  add_ext(cert.get(), ca.get(), NID_key_usage, "critical,digitalSignature");
  add_ext(cert.get(), ca.get(), NID_ext_key_usage, "serverAuth");
  add_ext(cert.get(), ca.get(), NID_subject_alt_name, "IP:127.0.0.1,IP:::1,DNS:localhost");
  add_ext(cert.get(), ca.get(), NID_authority_key_identifier, "keyid");
  check(X509_sign(cert.get(), ca_key.get(), EVP_sha256()) > 0, "server signature");

  BIO* bio = BIO_new(BIO_s_mem());
  check(bio != nullptr && PEM_write_bio_X509(bio, ca.get()) == 1, "PEM");
  char* data = nullptr;
  const long len = BIO_get_mem_data(bio, &data);
  TestCertificates out;
  // `data` points into the BIO's own memory, so the copy must come before BIO_free.
  out.ca_pem.assign(data, static_cast<std::size_t>(len));
  BIO_free(bio);

  std::filesystem::create_directories(folder);
  out.ca_file = folder / "ca.pem";
  std::ofstream f(out.ca_file, std::ios::binary | std::ios::trunc);
  f << out.ca_pem;
  check(static_cast<bool>(f), "writing ca.pem");
  out.server_cert = cert;
  out.server_key = key;
  return out;
}

}  // namespace ondri::testing
