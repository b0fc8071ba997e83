// Test support, never linked into the program: an Ed25519 signer and builders for bootstrap
// envelopes and configurations, for the tests, the fuzzer and the benchmark.
//
// A TestSigner owns its OpenSSL key; one thread at a time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "crypto/openssl_ptr.h"

namespace korvo::bootstrap_test {

class TestSigner {
 public:
  // The fixture key whose public half is the test profile's bootstrap signer
  // (testdata/bootstrap_signer_test.pem). Aborts when the file cannot be read.
  static TestSigner fixture();
  // A fresh random key.
  static TestSigner generate();

  Bytes public_key() const;    // 32 bytes
  Bytes private_seed() const;  // the 32-byte seed of RFC 8032
  std::string public_key_b64url() const;
  Bytes sign(ByteView message) const;  // 64 bytes
  std::string sign_b64url(std::string_view message) const;

 private:
  explicit TestSigner(OpenSslPtr<EVP_PKEY> key) : key_(std::move(key)) {}
  OpenSslPtr<EVP_PKEY> key_;
};

// A configuration text that every rule accepts, with endpoints under the compiled-in base domain.
// `issued_at` is written when given; `padding`, when not empty, is the value of an extra member
// "padding" that the reader skips (to grow the text).
std::string valid_config_json(std::optional<std::uint64_t> issued_at = std::nullopt,
                              std::string_view padding = {});

// An envelope text around `config_json`, with the given members; `config_json` goes in as a JSON
// string, escaped.
std::string envelope_json(std::string_view public_key_b64url, std::string_view config_json,
                          std::string_view signature_b64url, std::uint64_t schema_version = 1,
                          std::string_view alg = "Ed25519");

// An envelope signed by `signer` over exactly `config_json`.
std::string signed_envelope(const TestSigner& signer, std::string_view config_json);

}  // namespace korvo::bootstrap_test
