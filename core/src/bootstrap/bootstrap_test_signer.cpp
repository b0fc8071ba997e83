/*
 * Holds a test-only Ed25519 key on top of OpenSSL and builds configuration and envelope texts for
 * tests. A TestSigner comes either from loading the fixture PEM or from generating a new key. Its
 * methods extract the raw 32-byte key halves or produce 64-byte signatures, and each aborts
 * through die on any OpenSSL failure rather than returning an error. signed_envelope ties these
 * together: it signs the exact configuration text and wraps it with envelope_json.
 */
#include "bootstrap/bootstrap_test_signer.h"

#include <fmt/format.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "base/base64.h"
#include "bootstrap/service_identity.h"
#include "json/json_writer.h"

namespace korvo::bootstrap_test {
namespace {

// Aborts the process instead of returning, so callers never receive a partial key or signature.
[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bootstrap test signer: %s\n", what);
  std::abort();
}

}  // namespace

TestSigner TestSigner::fixture() {
  // The directory comes from the KORVO_BOOTSTRAP_TESTDATA_DIR macro, which must be defined at
  // build time, followed by a fixed file name.
  const std::string path = std::string(KORVO_BOOTSTRAP_TESTDATA_DIR) + "/bootstrap_signer_test.pem";
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) die("cannot open testdata/bootstrap_signer_test.pem");
  EVP_PKEY* key = PEM_read_PrivateKey(file, nullptr, nullptr, nullptr);
  // The file is closed before the null check, so it is closed whether or not the key was read.
  std::fclose(file);
  if (key == nullptr) die("cannot read testdata/bootstrap_signer_test.pem");
  return TestSigner(OpenSslPtr<EVP_PKEY>(key));
}

TestSigner TestSigner::generate() {
  OpenSslPtr<EVP_PKEY_CTX> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr));
  EVP_PKEY* key = nullptr;
  // The checks short-circuit: a null context skips init and keygen, and any step that does not
  // return 1 aborts.
  if (!ctx || EVP_PKEY_keygen_init(ctx.get()) != 1 || EVP_PKEY_keygen(ctx.get(), &key) != 1) {
    die("key generation failed");
  }
  return TestSigner(OpenSslPtr<EVP_PKEY>(key));
}

Bytes TestSigner::public_key() const {
  // The buffer is sized for an Ed25519 key. OpenSSL writes the real length back into size, and any
  // length other than 32 is treated as failure.
  Bytes out(32);
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_public_key(key_.get(), out.data(), &size) != 1 || size != 32) {
    die("cannot get the public key");
  }
  return out;
}

Bytes TestSigner::private_seed() const {
  Bytes out(32);
  std::size_t size = out.size();
  if (EVP_PKEY_get_raw_private_key(key_.get(), out.data(), &size) != 1 || size != 32) {
    die("cannot get the private key");
  }
  return out;
}

std::string TestSigner::public_key_b64url() const { return base64url_encode(public_key()); }

Bytes TestSigner::sign(ByteView message) const {
  OpenSslPtr<EVP_MD_CTX> ctx(EVP_MD_CTX_new());
  Bytes signature(64);
  std::size_t size = signature.size();
  // A one-byte placeholder gives EVP_DigestSign a non-null pointer when the message is empty; the
  // length passed is still 0.
  static const unsigned char kEmpty = 0;
  // Ed25519 uses no separate digest, so the digest argument is null and the whole message is
  // signed in a single EVP_DigestSign call.
  if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
      EVP_DigestSign(ctx.get(), signature.data(), &size, message.empty() ? &kEmpty : message.data(),
                     message.size()) != 1 ||
      size != 64) {
    die("signing failed");
  }
  return signature;
}

std::string TestSigner::sign_b64url(std::string_view message) const {
  return base64url_encode(sign(as_bytes(message)));
}

std::string valid_config_json(std::optional<std::uint64_t> issued_at, std::string_view padding) {
  const std::string_view base = kBaseDomain;
  // In the fmt template, {{ and }} produce literal braces, and each {0} is replaced by
  // kBaseDomain, so all three endpoints share one domain.
  std::string text = fmt::format(
      R"({{"endpoints":{{"chatOrigin":"https://chat.{0}","wsUrl":"wss://ws.{0}/socket",)"
      R"("downloadOrigin":"https://dl.{0}"}},)"
      R"("limits":{{"maxKorvoBytes":1073741824,"chunkBytes":1048576,"boxTtlHours":168}},)"
      R"("features":{{"voice":true,"beta":false}},)"
      R"("versions":{{"desktopLatest":"0.1.2","desktopMin":"0.1.0","androidLatest":"1.4.0",)"
      R"("androidMin":"1.0.0"}},)"
      R"("securityFloor":{{"e2eeRequired":true,"korvoV1Required":true,"relayOnlyCalls":true,)"
      R"("allowIpEndpoints":false}})",
      base);
  // The object is left open above so that issuedAt and padding can be appended before the final
  // brace is added.
  if (issued_at) text += fmt::format(R"(,"issuedAt":{})", *issued_at);
  if (!padding.empty()) text += R"(,"padding":)" + json::json_string(padding);
  text += "}";
  return text;
}

std::string envelope_json(std::string_view public_key_b64url, std::string_view config_json,
                          std::string_view signature_b64url, std::uint64_t schema_version,
                          std::string_view alg) {
  json::JsonWriter w;
  w.begin_object();
  w.key("schemaVersion").u64(schema_version);
  w.key("alg").string(alg);
  w.key("publicKey").string(public_key_b64url);
  w.key("configJson").string(config_json);
  w.key("signature").string(signature_b64url);
  w.end_object();
  return w.take();
}

std::string signed_envelope(const TestSigner& signer, std::string_view config_json) {
  // The signature covers exactly the bytes of config_json, which is the same text the envelope
  // then carries as its configJson string.
  return envelope_json(signer.public_key_b64url(), config_json, signer.sign_b64url(config_json));
}

}  // namespace korvo::bootstrap_test
