/*
 * Holds the compiled-in identity to the same rules the bootstrap code applies to what it receives.
 * The domain and endpoints must pass the endpoint validator, and the bootstrap signer key must
 * decode to a strong Ed25519 point. The updater key must have the layout of a minisign public-key
 * file, and which set of values was compiled in must agree with the profile macro, judged against
 * the test fixtures. Two helpers find and read fixture files under KORVO_SOURCE_DIR. The last test
 * runs the external minisign tool, so it needs minisign on the PATH under the test profile.
 */
#include "bootstrap/service_identity.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "base/base64.h"
#include "bootstrap/b64url_exact.h"
#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/endpoint_rules.h"
#include "crypto/ed25519_strict.h"
#include "testing/scratch_dir.h"

namespace korvo {
namespace {

TEST(ServiceIdentity, OwnAddressesPassTheEndpointRules) {
  // Only lower-case letters and dots are allowed, so the constant needs no case folding before the
  // host comparisons elsewhere.
  EXPECT_TRUE(std::all_of(kBaseDomain.begin(), kBaseDomain.end(),
                          [](char c) { return (c >= 'a' && c <= 'z') || c == '.'; }));
  // The bare base domain must itself be accepted as an origin, not only its subdomains.
  EXPECT_TRUE(
      validate_endpoint_url("chatOrigin", "https://" + std::string(kBaseDomain), "https", true));
  EXPECT_TRUE(validate_endpoint_url("chatOrigin", std::string(kChatOrigin), "https", true));
  // The chat host is checked under the wss scheme too, since a socket URL may live on the same
  // host.
  EXPECT_TRUE(validate_endpoint_url(
      "wsUrl", "wss://" + std::string(kChatHost) + "/api/client/v1/bootstrap", "wss", false));
}

TEST(ServiceIdentity, SignerKeyIsAStrongEd25519Key) {
  // Runs the same decode and point checks that verify_bootstrap runs on an envelope's key, so a
  // bad compiled-in key fails here rather than in the field.
  auto key = decode_b64url_exact(kBootstrapSignerKeyB64url, kEd25519PublicKeySize);
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(ed25519_point_decodes(*key));
  EXPECT_FALSE(ed25519_is_small_order(*key));
}

TEST(ServiceIdentity, ProfileDecidesTheSigner) {
  // True only when the compiled-in key equals the fixture signer's key; each profile expects the
  // opposite answer.
  const bool is_fixture =
      bootstrap_test::TestSigner::fixture().public_key_b64url() == kBootstrapSignerKeyB64url;
#if KORVO_SERVICE_PROFILE_TEST
  EXPECT_TRUE(is_fixture);
  EXPECT_EQ(kBaseDomain, "korvo.test");
#else
  // A production build never trusts the test fixture's key.
  EXPECT_FALSE(is_fixture);
  EXPECT_EQ(kBaseDomain, "korvo.chat");
#endif
}

// Reads the whole file as bytes; a missing file yields an empty string, which then simply fails
// the comparison.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::filesystem::path testdata_dir() {
  // Falls back to "." when the variable is unset, so the test fails through the expectation
  // instead of building a path from a null pointer.
  const char* root = std::getenv("KORVO_SOURCE_DIR");
  EXPECT_NE(root, nullptr) << "KORVO_SOURCE_DIR is set by CTest";
  return std::filesystem::path(root ? root : ".") / "core/src/bootstrap/testdata";
}

// A minisign public-key file: a comment naming the key id, then Base64 of "Ed", the 8-byte key id
// (little-endian) and the 32-byte Ed25519 key.
TEST(ServiceIdentity, UpdaterKeyIsAMinisignPublicKeyFile) {
  auto file = base64_decode(kUpdaterPublicKey);
  ASSERT_TRUE(file);
  const std::string text(file->begin(), file->end());
  const std::string comment = "untrusted comment: minisign public key ";
  ASSERT_TRUE(text.starts_with(comment)) << text;
  const std::size_t line_end = text.find('\n');
  ASSERT_NE(line_end, std::string::npos);
  const std::string key_id = text.substr(comment.size(), line_end - comment.size());
  ASSERT_TRUE(text.ends_with("\n"));
  // Takes the second line without its final newline: it starts after the first newline and is two
  // characters shorter than what remains.
  auto key = base64_decode(text.substr(line_end + 1, text.size() - line_end - 2));
  ASSERT_TRUE(key);
  // 42 bytes: two for "Ed", eight for the key id and 32 for the key.
  ASSERT_EQ(key->size(), 42u);
  EXPECT_EQ((*key)[0], 'E');
  EXPECT_EQ((*key)[1], 'd');
  std::string id_hex;
  // Bytes 9 down to 2 are read because the id is stored little-endian, while the comment line
  // prints it as upper-case hex, most significant byte first.
  for (int i = 9; i >= 2; --i) id_hex += fmt::format("{:02X}", (*key)[i]);
  EXPECT_EQ(id_hex, key_id);
}

TEST(ServiceIdentity, ProfileDecidesTheUpdaterKey) {
  // Encodes the fixture file read from disk, so the comparison covers both the comment line and
  // the key line.
  const bool is_fixture =
      base64_encode(as_bytes(read_file(testdata_dir() / "updater_signer_test.pub"))) ==
      kUpdaterPublicKey;
#if KORVO_SERVICE_PROFILE_TEST
  EXPECT_TRUE(is_fixture);
#else
  EXPECT_FALSE(is_fixture);
#endif
}

// The updater's tests sign packages with the fixture's secret key: what it signs, the compiled-in
// key of the test profile verifies.
TEST(ServiceIdentity, UpdaterFixtureKeyPairSignsAndVerifies) {
#if KORVO_SERVICE_PROFILE_TEST
  testing::ScratchDir dir("korvo-updater-key-test");
  const std::filesystem::path package = dir.path() / "package.zip";
  const std::filesystem::path public_key = dir.path() / "compiled-in.pub";
  // The package content is irrelevant; it only needs to exist for minisign to sign and verify.
  std::ofstream(package) << "package";
  auto pub = base64_decode(kUpdaterPublicKey);
  ASSERT_TRUE(pub);
  // Writes the decoded compiled-in constant, not the fixture .pub file, so it is the embedded key
  // that gets verified.
  std::ofstream(public_key, std::ios::binary) << as_text(*pub);

  const std::string sign = "minisign -S -s '" +
                           (testdata_dir() / "updater_signer_test.key").string() + "' -m '" +
                           package.string() + "' </dev/null >/dev/null";
  // std::system returns 0 only when minisign exits successfully.
  ASSERT_EQ(std::system(sign.c_str()), 0);
  const std::string verify =
      "minisign -V -q -p '" + public_key.string() + "' -m '" + package.string() + "' >/dev/null";
  EXPECT_EQ(std::system(verify.c_str()), 0);
#else
  GTEST_SKIP() << "the production key's secret half is not in the repository";
#endif
}

}  // namespace
}  // namespace korvo
