/*
 * Checks both overloads on equal inputs, empty inputs, a prefix one byte shorter, a difference in
 * the last or first byte, and a case difference.
 */
#include "crypto/constant_time.h"

#include <gtest/gtest.h>

namespace korvo {
namespace {

TEST(ConstantTimeEqual, ComparesWholeTexts) {
  const std::string a(64, 'a');
  std::string last = a;
  last.back() = 'b';
  std::string first = a;
  first.front() = 'b';
  struct Case {
    std::string_view x, y;
    bool equal;
  } cases[] = {
      {a, a, true},     {"", "", true},    {a, std::string_view(a).substr(0, 63), false},
      {a, last, false}, {a, first, false}, {"ABCD", "abcd", false},
  };
  for (const auto& c : cases) EXPECT_EQ(constant_time_equal(c.x, c.y), c.equal) << c.x << c.y;
}

TEST(ConstantTimeEqual, ComparesBytes) {
  const Bytes a(32, 1);
  Bytes b = a;
  EXPECT_TRUE(constant_time_equal(ByteView(a), ByteView(b)));
  b[31] = 2;
  EXPECT_FALSE(constant_time_equal(ByteView(a), ByteView(b)));
  // A 31-byte prefix of equal bytes still compares unequal, by length alone.
  EXPECT_FALSE(constant_time_equal(ByteView(a), ByteView(a).first(31)));
}

}  // namespace
}  // namespace korvo
