/*
 * Table test of parse_content_length: each input is paired with the expected length or nullopt,
 * covering the 64-bit limit, signs, leading zeros, blanks, tabs and non-ASCII bytes.
 */
#include "updater/content_length.h"

#include <gtest/gtest.h>

namespace korvo::updater {
namespace {

TEST(ContentLength, ReadsUnsignedDecimalsThatFit64Bits) {
  const struct {
    const char* value;
    // An empty optional means the value must be refused, as for "-0", where only a plus is dropped
    // and the minus then fails the digit check.
    std::optional<std::uint64_t> length;
  } kCases[] = {
      {"400", 400},
      {"+400", 400},
      {"0", 0},
      {"000400", 400},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"-0", std::nullopt},
      {"+", std::nullopt},
      {"++4", std::nullopt},
      {"", std::nullopt},
      {"4o0", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"4 00", std::nullopt},
      {"400\t", std::nullopt},
      {"4\xc3\xa9", std::nullopt},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(parse_content_length(c.value), c.length) << c.value;
  }
}

}  // namespace
}  // namespace korvo::updater
