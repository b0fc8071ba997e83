// The public Wycheproof vectors for AES-256-GCM and HKDF-SHA256, run through the program's own
// functions.
#include <gtest/gtest.h>

#include <string>

#include "crypto/aead.h"
#include "crypto/hkdf.h"
#include "crypto/test_vectors.h"

namespace korvo {
namespace {

using test_vectors::from_hex;
using test_vectors::JsonValue;
using test_vectors::list;
using test_vectors::number;
using test_vectors::read_vector_file;
using test_vectors::text;

// Labels each case by its tcId exactly as written in the file; every test object is expected to
// carry one.
std::string test_id(const JsonValue& test) {
  return "tcId " + test.find("tcId")->as_number().source();
}

TEST(Wycheproof, AesGcm256With96BitNonce) {
  const JsonValue file = read_vector_file("wycheproof/aes_gcm_test.json");
  int valid = 0, invalid = 0;
  for (const JsonValue& group : list(file, "testGroups")) {
    // Only groups with a 256-bit key and a 96-bit nonce match what aead_seal and aead_open take;
    // the others are skipped.
    if (number(group, "keySize") != 256 || number(group, "ivSize") != 96) continue;
    // With a 128-bit tag, ciphertext followed by tag is the sealed form that aead_open reads and
    // aead_seal writes.
    ASSERT_EQ(number(group, "tagSize"), 128u);
    for (const JsonValue& t : list(group, "tests")) {
      SCOPED_TRACE(test_id(t));
      const Bytes key = from_hex(text(t, "key")), iv = from_hex(text(t, "iv"));
      const Bytes aad = from_hex(text(t, "aad")), msg = from_hex(text(t, "msg"));
      Bytes sealed = from_hex(text(t, "ct"));
      const Bytes tag = from_hex(text(t, "tag"));
      sealed.insert(sealed.end(), tag.begin(), tag.end());
      // The views take the constant sizes, relying on the selected groups' keys and nonces having
      // exactly those lengths.
      const AeadKey k(key.data(), kAeadKeySize);
      const NonceView n(iv.data(), kAeadNonceSize);

      auto opened = aead_open(k, n, aad, sealed);
      if (text(t, "result") == "valid") {
        ++valid;
        // Valid cases must also seal back to the exact ciphertext and tag, which checks the layout
        // in both directions.
        auto fresh = aead_seal(k, n, aad, msg);
        ASSERT_TRUE(fresh);
        EXPECT_EQ(*fresh, sealed);
        ASSERT_TRUE(opened);
        EXPECT_EQ(*opened, msg);
      } else {
        ++invalid;
        ASSERT_FALSE(opened);
        // Every rejection, whatever its cause, must report the single open failure.
        EXPECT_EQ(opened.error(), AeadError::kOpenFailed);
      }
    }
  }
  // Both counts must be nonzero, so a file with no matching groups or no invalid cases fails
  // instead of passing with nothing run.
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

TEST(Wycheproof, HkdfSha256) {
  const JsonValue file = read_vector_file("wycheproof/hkdf_sha256_test.json");
  int valid = 0, invalid = 0;
  for (const JsonValue& group : list(file, "testGroups")) {
    for (const JsonValue& t : list(group, "tests")) {
      SCOPED_TRACE(test_id(t));
      // The output size comes from the vector; an invalid case must produce no output at all.
      const auto okm =
          hkdf_sha256(from_hex(text(t, "ikm")), from_hex(text(t, "salt")),
                      from_hex(text(t, "info")), static_cast<std::size_t>(number(t, "size")));
      if (text(t, "result") == "valid") {
        ++valid;
        ASSERT_TRUE(okm);
        EXPECT_EQ(*okm, from_hex(text(t, "okm")));
      } else {
        ++invalid;
        EXPECT_FALSE(okm);
      }
    }
  }
  EXPECT_GT(valid, 0);
  EXPECT_GT(invalid, 0);
}

}  // namespace
}  // namespace korvo
