/*
 * Checks the digest against two fixed values, then checks that hashing in pieces gives the same
 * result as hashing the whole and that finish leaves the hasher empty.
 */
#include "crypto/blake2b.h"

#include <gtest/gtest.h>

#include <string>

namespace korvo {
namespace {

std::string hex(const Blake2b512Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : digest) {
    // The high nibble comes first, so 0xA7 gives "a7" and 64 bytes give 128 characters.
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

// RFC 7693 appendix A ("abc") and the digest of the empty message.
TEST(Blake2b512, KnownDigests) {
  EXPECT_EQ(hex(blake2b512(as_bytes(""))),
            "786a02f742015903c6c6fd852552d272912f4740e15847618a86e217f71f5419"
            "d25e1031afee585313896444934eb04b903a685b1448b755d56f701afe9be2ce");
  EXPECT_EQ(hex(blake2b512(as_bytes("abc"))),
            "ba80a53f981c4d0d6a2797b69f12f6e94c212f14685ac4b74b12bb6fdbffa2d1"
            "7d87c5392aab792dc252d5de4533cc9518d38aa8dbf1925ab92386edd4009923");
}

TEST(Blake2b512, PiecesHashLikeTheWholeAndTheHasherStartsOver) {
  std::string message;
  // Each byte is i*7 truncated to char, so the 1000-byte message covers many byte values.
  for (int i = 0; i < 1000; ++i) message += static_cast<char>(i * 7);
  Blake2b512 hasher;
  // Chunks are 129 bytes: seven full ones reach 903, and substr clamps the eighth to the last 97.
  for (std::size_t at = 0; at < message.size(); at += 129) {
    hasher.update(as_bytes(std::string_view(message).substr(at, 129)));
  }
  EXPECT_EQ(hasher.finish(), blake2b512(as_bytes(message)));
  // This matches a fresh hash only if finish restarted the context.
  hasher.update(as_bytes("abc"));
  EXPECT_EQ(hasher.finish(), blake2b512(as_bytes("abc")));
}

}  // namespace
}  // namespace korvo
