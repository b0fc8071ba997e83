/*
 * Checks that generated keys are nonzero and differ from each other, that both wipe_key overloads
 * zero every byte, and that fill_random fills a buffer larger than one getrandom call returns.
 */
#include "crypto/file_key.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "base/bytes.h"
#include "crypto/random.h"

namespace korvo {
namespace {

bool all_zero(std::span<const std::uint8_t> bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](std::uint8_t b) { return b == 0; });
}

TEST(FileKey, GeneratedKeysAreFreshRandomBytes) {
  const FileKey a = generate_file_key();
  const FileKey b = generate_file_key();
  EXPECT_FALSE(all_zero(a.bytes()));
  // Two random 32-byte keys being equal is vanishingly unlikely, so equality would mean the bytes
  // are not fresh.
  EXPECT_FALSE(std::equal(a.bytes().begin(), a.bytes().end(), b.bytes().begin()));
}

TEST(FileKey, WipeKeyZeroesAllBytes) {
  FileKey key = generate_file_key();
  wipe_key(key);
  EXPECT_TRUE(all_zero(key.bytes()));

  std::array<std::uint8_t, kFileKeySize> raw;
  // Starting from 0xFF means any zeros afterwards come from wipe_key.
  raw.fill(0xFF);
  wipe_key(raw);
  EXPECT_TRUE(all_zero(raw));
}

TEST(Random, FillsLargeBuffersCompletely) {
  // getrandom returns at most 32 MiB per call; the loop must carry on past short reads.
  Bytes buffer(40 << 20, 0);
  fill_random(buffer);
  // Random bytes give about 4096/256 = 16 zeros in the last 4 KiB, while an unfilled tail would
  // give 4096.
  const std::size_t zeros =
      static_cast<std::size_t>(std::count(buffer.end() - 4096, buffer.end(), 0));
  EXPECT_LT(zeros, 100u);
  EXPECT_FALSE(all_zero(std::span(buffer).last(64)));
}

}  // namespace
}  // namespace korvo
