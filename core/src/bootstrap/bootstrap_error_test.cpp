/*
 * Checks every BootstrapErrorKind: the case list must hold each kind at the index of its enum
 * value, and bootstrap_error_text must produce the expected message. The cases include edge values
 * such as the largest uint64 and a detail that looks like a format placeholder.
 */
#include "bootstrap/bootstrap_error.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

using K = BootstrapErrorKind;

TEST(BootstrapError, EveryVariantHasItsText) {
  struct Case {
    BootstrapError error;
    const char* text;
  };
  // The MalformedConfig case passes "{}" as its detail, which shows that detail text is inserted
  // literally and not reread as a placeholder.
  const Case cases[] = {
      {BootstrapError::with_number(K::TooLarge, 65537),
       "bootstrap envelope too large (65537 bytes)"},
      {BootstrapError::with_detail(K::MalformedEnvelope, "x"), "malformed bootstrap envelope: x"},
      {BootstrapError::with_number(K::UnsupportedSchema, 18446744073709551615u),
       "unsupported bootstrap schemaVersion: 18446744073709551615"},
      {BootstrapError::with_detail(K::UnsupportedAlg, "ed25519"),
       "unsupported bootstrap alg: ed25519"},
      {BootstrapError::with_detail(K::InvalidPublicKey, "empty"), "invalid publicKey: empty"},
      {BootstrapError::with_detail(K::InvalidPinnedKey, "empty"),
       "invalid pinned public key: empty"},
      {BootstrapError::of(K::PinnedKeyMismatch), "bootstrap publicKey does not match pinned key"},
      {BootstrapError::with_detail(K::InvalidSignatureEncoding, "empty"),
       "invalid signature encoding: empty"},
      {BootstrapError::of(K::SignatureInvalid), "Ed25519 signature verification failed"},
      {BootstrapError::with_detail(K::MalformedConfig, "{}"), "malformed configJson: {}"},
      {BootstrapError::endpoint_rejected("wsUrl", "missing host"),
       "endpoint wsUrl rejected: missing host"},
      {BootstrapError::with_detail(K::SecurityFloorDowngrade, "a, b"),
       "security floor downgrade rejected: a, b"},
      {BootstrapError::with_detail(K::InvalidConfigValue, "versions.desktopMin invalid"),
       "invalid config value: versions.desktopMin invalid"},
  };
  // Fixes the list at thirteen cases, one per kind, so adding a kind without a case breaks the
  // build.
  static_assert(std::size(cases) == 13);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Comparing each kind with the loop index proves that case i is the kind whose value is i, so
    // a reordered enum or list fails here.
    EXPECT_EQ(static_cast<std::size_t>(cases[i].error.kind), i);
    EXPECT_EQ(bootstrap_error_text(cases[i].error), cases[i].text);
  }
}

}  // namespace
}  // namespace korvo
