/*
 * Checks the JSON form of VerifiedBootstrap, both on a hand-built record and on the result of a
 * real verification. The first test pins the full compact text, including how the signed text is
 * escaped, that features are sorted and that an absent issue stamp leaves its member out. The
 * second confirms the same on a record that verify_bootstrap produced from a fixture-signed
 * envelope.
 */
#include "bootstrap/verified_bootstrap.h"

#include <gtest/gtest.h>

#include "bootstrap/bootstrap_test_signer.h"
#include "bootstrap/verify_bootstrap.h"
#include "crypto/sha256.h"

namespace korvo {
namespace {

// Features are left empty and issued_at unset, so the expected text shows "features":{} and no
// issuedAt member.
VerifiedBootstrap sample() {
  VerifiedBootstrap v;
  v.config.endpoints = {"https://chat.x", "wss://ws.x/s", "https://dl.x"};
  v.config.limits = {10, 5, 1};
  v.config.versions = {"1", "2", "3", "4"};
  v.config.security_floor = {true, true, true, false};
  v.public_key_b64url = "KEY";
  // Holds a quote, a raw UTF-8 "é", a backslash-n escape and a trailing newline, so the test sees
  // which characters get escaped when the text is written as a JSON string.
  v.config_json = "{\"a\":\"\xc3\xa9\\n\"}\n";
  v.config_sha256 = sha256_hex(as_bytes(v.config_json));
  v.pinned = true;
  return v;
}

TEST(VerifiedBootstrap, JsonFormHasItsMembersInOrder) {
  VerifiedBootstrap v = sample();
  const std::string config_part =
      R"({"endpoints":{"chatOrigin":"https://chat.x","wsUrl":"wss://ws.x/s",)"
      R"("downloadOrigin":"https://dl.x"},"limits":{"maxKorvoBytes":10,"chunkBytes":5,)"
      R"("boxTtlHours":1},"features":{},"versions":{"desktopLatest":"1","desktopMin":"2",)"
      R"("androidLatest":"3","androidMin":"4"},"securityFloor":{"e2eeRequired":true,)"
      R"("korvoV1Required":true,"relayOnlyCalls":true,"allowIpEndpoints":false}})";
  // In the output the quotes become \", the backslash is doubled, the trailing newline becomes \n,
  // and the two UTF-8 bytes pass through unescaped.
  EXPECT_EQ(serialize_verified_bootstrap(v), R"({"config":)" + config_part +
                                                 R"(,"publicKeyB64url":"KEY",)" +
                                                 R"("configJson":"{\"a\":\")"
                                                 "\xc3\xa9"
                                                 R"(\\n\"}\n","configSha256":")" +
                                                 v.config_sha256 + R"(","pinned":true})");

  v.config.issued_at = 42;
  // Given as b then a, but expected as a then b: features are written sorted by name, not in
  // insertion order.
  v.config.features = {{"b", true}, {"a", false}};
  v.pinned = false;
  const std::string written = serialize_verified_bootstrap(v);
  EXPECT_NE(written.find(R"("features":{"a":false,"b":true})"), std::string::npos);
  // Shows issuedAt written as the last member of config, after securityFloor, once it is set.
  EXPECT_NE(written.find(R"("allowIpEndpoints":false},"issuedAt":42},"publicKeyB64url")"),
            std::string::npos);
  EXPECT_TRUE(written.ends_with(R"("pinned":false})"));
}

TEST(VerifiedBootstrap, VerifiedResultSortsFeaturesAndLeavesOutAnAbsentStamp) {
  const auto signer = bootstrap_test::TestSigner::fixture();
  // The configuration text names "voice" before "beta".
  const std::string envelope =
      bootstrap_test::signed_envelope(signer, bootstrap_test::valid_config_json());
  // The envelope is verified against its own signer's key, so this exercises the full verification
  // path before serialization.
  auto verified = verify_bootstrap(as_bytes(envelope), signer.public_key_b64url());
  ASSERT_TRUE(verified);
  const std::string written = serialize_verified_bootstrap(*verified);
  EXPECT_NE(written.find(R"("features":{"beta":false,"voice":true})"), std::string::npos);
  EXPECT_EQ(written.find("issuedAt"), std::string::npos);
}

}  // namespace
}  // namespace korvo
