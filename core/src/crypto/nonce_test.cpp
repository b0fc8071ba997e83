/*
 * Pins the nonce derivations: frozen labels and outputs for a fixed key, equality with a direct
 * HKDF call, and distinct values across keys, indices and labels.
 */
#include "crypto/nonce.h"

#include <gtest/gtest.h>

#include <set>

#include "crypto/hkdf.h"
#include "crypto/nonce_labels.h"

namespace korvo {
namespace {

std::array<std::uint8_t, kAeadKeySize> test_key(std::uint8_t seed) {
  std::array<std::uint8_t, kAeadKeySize> key;
  // The bytes are seed, seed+1, and so on, and the cast wraps past 255, so different seeds give
  // different keys.
  for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(seed + i);
  return key;
}

std::string hex(ByteView bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 15]);
  }
  return out;
}

TEST(Nonce, LabelsAreFrozen) {
  // These nonces are part of every container ever written. If this test fails, the labels (or the
  // derivation) changed and existing files no longer open: put the old values back.
  const auto key = test_key(0);
  EXPECT_EQ(kInnerHeaderNonceLabel, "korvo-v1 inner header iv");
  EXPECT_EQ(kChunkNonceLabel, "korvo-v1 chunk iv");
  // The expected hex strings are recorded outputs; any change to a label, the index byte order or
  // the derivation changes them.
  EXPECT_EQ(hex(derive_inner_header_nonce(key)), "27f676706f1f950cfc4fb6f2");
  EXPECT_EQ(hex(derive_chunk_nonce(key, 0)), "51d3dc23e96741ebcbc3ac39");
  EXPECT_EQ(hex(derive_chunk_nonce(key, 4095)), "8cf32c9f471953d51af6eacd");
}

TEST(Nonce, IsTheFirstTwelveBytesOfHkdfWithTheLabel) {
  const auto key = test_key(9);
  Bytes info(kChunkNonceLabel.begin(), kChunkNonceLabel.end());
  info.insert(info.end(), {0x01, 0x02, 0x03, 0x04});
  const auto chunk = hkdf_sha256(key, {}, info, 12);
  // Passing 32 zero bytes as salt here, while derive_inner_header_nonce passes none, checks that
  // both give the same HKDF output.
  const auto inner = hkdf_sha256(key, Bytes(32, 0), as_bytes(kInnerHeaderNonceLabel), 12);
  // 0x01020304 has four different bytes, so an index written little-endian would give different
  // info and fail this comparison.
  EXPECT_EQ(hex(derive_chunk_nonce(key, 0x01020304)), hex(*chunk));
  EXPECT_EQ(hex(derive_inner_header_nonce(key)), hex(*inner));
}

TEST(Nonce, DependsOnKeyIndexAndLabelAndNothingElse) {
  const auto key = test_key(1);
  EXPECT_EQ(derive_chunk_nonce(key, 7), derive_chunk_nonce(key, 7));
  EXPECT_EQ(derive_inner_header_nonce(key), derive_inner_header_nonce(key));

  std::set<Nonce> seen = {derive_inner_header_nonce(key), derive_inner_header_nonce(test_key(2))};
  for (std::uint32_t i : {0u, 1u, 2u, 255u, 256u, 4095u, 0xFFFFFFFFu}) {
    seen.insert(derive_chunk_nonce(key, i));
  }
  seen.insert(derive_chunk_nonce(test_key(2), 0));
  // Two inner-header nonces, seven chunk nonces and one chunk nonce under the second key make ten
  // values; the set keeps duplicates once, so any collision lowers the count.
  EXPECT_EQ(seen.size(), 10u);
}

}  // namespace
}  // namespace korvo
