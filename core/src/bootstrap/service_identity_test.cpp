#include "bootstrap/service_identity.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bootstrap/b64url_exact.h"
#include "bootstrap/bootstrap_test_signer.h"
#include "crypto/ed25519_strict.h"
#include "safety/endpoint_rules.h"

namespace korvo {
namespace {

TEST(ServiceIdentity, OwnAddressesPassTheEndpointRules) {
  EXPECT_TRUE(std::all_of(kBaseDomain.begin(), kBaseDomain.end(),
                          [](char c) { return (c >= 'a' && c <= 'z') || c == '.'; }));
  EXPECT_TRUE(
      validate_endpoint_url("chatOrigin", "https://" + std::string(kBaseDomain), "https", true));
  EXPECT_TRUE(validate_endpoint_url("chatOrigin", std::string(kChatOrigin), "https", true));
  EXPECT_TRUE(validate_endpoint_url(
      "wsUrl", "wss://" + std::string(kChatHost) + "/api/client/v1/bootstrap", "wss", false));
}

TEST(ServiceIdentity, SignerKeyIsAStrongEd25519Key) {
  auto key = decode_b64url_exact(kBootstrapSignerKeyB64url, kEd25519PublicKeySize);
  ASSERT_TRUE(key) << key.error();
  EXPECT_TRUE(ed25519_point_decodes(*key));
  EXPECT_FALSE(ed25519_is_small_order(*key));
}

TEST(ServiceIdentity, ProfileDecidesTheSigner) {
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

}  // namespace
}  // namespace korvo
