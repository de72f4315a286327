// A throwaway certificate authority and a server certificate it signed, for
// TLS stand-ins on the loopback interface. Made afresh by each test (EC
// P-256 keys, valid for a day); nothing is reused between runs.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

typedef struct x509_st X509;
typedef struct evp_pkey_st EVP_PKEY;

namespace ondri::testing {

struct TestCertificates {
  std::filesystem::path ca_file;  // the CA certificate, PEM: what a client trusts
  std::string ca_pem;
  std::shared_ptr<X509> server_cert;  // for 127.0.0.1, ::1 and localhost
  std::shared_ptr<EVP_PKEY> server_key;
};

// Writes the CA certificate to `folder`/ca.pem. Throws std::runtime_error
// when OpenSSL fails.
TestCertificates make_test_certificates(const std::filesystem::path& folder);

}  // namespace ondri::testing
