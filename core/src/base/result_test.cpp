/*
 * Tests Result through small helpers that chain a check with the two macros, then a value and an
 * error of one type, a move-only value, and SecretKey's moving, explicit copying and wiping.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/secret_key.h"

namespace korvo {
namespace {

Result<int, std::string> parse_positive(int v) {
  if (v <= 0) return make_unexpected(std::string("not positive"));
  return v;
}

Result<int, std::string> doubled(int v) {
  // For -1 the macro returns parse_positive's error before the doubling runs; for 4 it yields 8.
  KORVO_ASSIGN_OR_RETURN(const int checked, parse_positive(v));
  return checked * 2;
}

Result<void, std::string> check(int v) {
  KORVO_RETURN_IF_ERROR(parse_positive(v));
  return {};
}

TEST(Result, CarriesValueOrErrorThroughTheMacros) {
  EXPECT_EQ(*doubled(4), 8);
  ASSERT_FALSE(doubled(-1));
  EXPECT_EQ(doubled(-1).error(), "not positive");
  EXPECT_TRUE(check(1));
  EXPECT_EQ(check(0).error(), "not positive");
}

TEST(Result, SameTypeForValueAndErrorStaysUnambiguous) {
  Result<std::string, std::string> ok = std::string("value");
  Result<std::string, std::string> bad = make_unexpected(std::string("error"));
  EXPECT_TRUE(ok.has_value());
  EXPECT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error(), "error");
}

TEST(Result, HoldsMoveOnlyValues) {
  // unique_ptr cannot be copied, so the value has to be taken out with the rvalue value().
  Result<std::unique_ptr<int>, int> r = std::make_unique<int>(7);
  std::unique_ptr<int> p = std::move(r).value();
  EXPECT_EQ(*p, 7);
}

TEST(SecretKey, MoveLeavesTheSourceZeroedAndCopyIsExplicit) {
  std::array<std::uint8_t, 32> raw{};
  raw.fill(0xAB);
  SecretKey a{std::span<const std::uint8_t, 32>(raw)};
  SecretKey b = a.copy();
  // Reading `a` after the move is valid here because the move constructor wipes it to zeros; `b`,
  // copied before, keeps 0xAB.
  SecretKey c = std::move(a);
  for (auto byte : a.bytes()) EXPECT_EQ(byte, 0);
  for (auto byte : b.bytes()) EXPECT_EQ(byte, 0xAB);
  for (auto byte : c.bytes()) EXPECT_EQ(byte, 0xAB);
  c.wipe();
  for (auto byte : c.bytes()) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace korvo
