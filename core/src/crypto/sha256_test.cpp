/*
 * Checks digests against published values, incremental hashing against one-shot hashing, reuse
 * after finish(), and the order of hex digits.
 */
#include "crypto/sha256.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

constexpr std::string_view kEmptyDigest =
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
constexpr std::string_view kAbcDigest =
    "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(Sha256, KnownDigestsInLowercaseHex) {
  EXPECT_EQ(sha256_hex({}), kEmptyDigest);
  EXPECT_EQ(sha256_hex(as_bytes("abc")), kAbcDigest);
  // FIPS 180-4's two-block message.
  EXPECT_EQ(sha256_hex(as_bytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq")),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Sha256, IncrementalEqualsOneShotAndStartsOverAfterFinish) {
  Bytes data(200'000);
  // The bytes are i*31 modulo 256, so the data is not constant.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 31);
  Sha256 running;
  std::size_t step = 1;
  // Chunk sizes grow 1, 4, 13, 40, 121, and so on; min() trims the last chunk to what is left, so
  // the chunks cover all 200000 bytes and split the input at many different offsets.
  for (std::size_t done = 0; done < data.size(); done += step, step = step * 3 + 1) {
    running.update(ByteView(data).subspan(done, std::min(step, data.size() - done)));
  }
  EXPECT_EQ(running.finish(), sha256(data));

  running.update(as_bytes("abc"));
  EXPECT_EQ(hex32(running.finish()), kAbcDigest);
  // A finish() with nothing fed since the previous one yields the digest of empty input.
  EXPECT_EQ(hex32(running.finish()), kEmptyDigest);
}

TEST(Sha256, Hex32WritesHighHalfFirst) {
  Sha256Digest digest{};
  digest[0] = 0xAB;
  digest[1] = 0x0F;
  digest[31] = 0xF0;
  EXPECT_EQ(hex32(digest), "ab0f" + std::string(58, '0') + "f0");
}

}  // namespace
}  // namespace korvo
