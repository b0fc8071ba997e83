// A certification authority made at test time, so that tests run real TLS over loopback without a
// key in the source tree. The CA and the server certificates it issues use P-256 keys; the server
// certificates name 127.0.0.1, ::1 and localhost unless told otherwise.
//
// Set-up failures abort the test program: there is nothing a test could do about them. A TestCa is
// an immutable value once made; any thread may read it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace korvo::testing {

struct PemCredentials {
  std::string cert_pem;
  std::string key_pem;
};

class TestCa {
 public:
  static TestCa create(std::string_view common_name = "Korvo Test Root");

  // The CA's own certificate in PEM: the root set to hand the HTTP client.
  const std::string& cert_pem() const { return cert_pem_; }

  // A server certificate signed by this CA. Each name is an IP address or a DNS name.
  PemCredentials issue_server(const std::vector<std::string>& names = {"127.0.0.1", "::1",
                                                                       "localhost"}) const;

  // "{subject hash}.0": the name under which an OpenSSL certificate folder holds this CA.
  std::string hashed_file_name() const;

 private:
  TestCa() = default;

  std::string key_pem_;
  std::string cert_pem_;
};

}  // namespace korvo::testing
