/*
 * Runs the date checker over texts it must accept and texts it must refuse, and compares each
 * refusal's reason text exactly. The accepted ones cover a lowercase "t" and "z", a blank
 * separator, a nine-digit fraction, a leap second with a -23:59 offset, and February 29 in 2024
 * and 2000.
 */
#include "updater/rfc3339.h"

#include <gtest/gtest.h>

namespace korvo::updater {
namespace {

TEST(Rfc3339, AcceptsRealDatesAndTimes) {
  for (const char* text :
       {"2026-01-31T23:59:59Z", "2024-02-29T00:00:00z", "2026-06-30t12:00:00.123456789+05:30",
        "2026-12-31 23:59:60-23:59", "2000-02-29T10:00:00.5Z"}) {
    EXPECT_TRUE(check_rfc3339_date_time(text).has_value()) << text;
  }
}

TEST(Rfc3339, RefusesWithTheReason) {
  const struct {
    const char* text;
    const char* reason;
  } kCases[] = {
      {"", "premature end of input"},
      {"2026-01-31", "premature end of input"},
      {"2026-01-31T23:59:59", "premature end of input"},
      {"2026-01-31T23:59:59.Z", "input contains invalid characters"},
      {"2026/01/31T23:59:59Z", "input contains invalid characters"},
      {"2026-01-31T23:59:59+0100", "input contains invalid characters"},
      {"yesterday", "input contains invalid characters"},
      {"2026-13-01T00:00:00Z", "input is out of range"},
      {"2025-02-29T00:00:00Z", "input is out of range"},
      {"1900-02-29T00:00:00Z", "input is out of range"},
      {"2026-04-31T00:00:00Z", "input is out of range"},
      {"2026-01-31T24:00:00Z", "input is out of range"},
      {"2026-01-31T23:59:61Z", "input is out of range"},
      {"2026-01-31T23:59:59+24:00", "input is out of range"},
      {"2026-01-31T23:59:59Z ", "trailing input"},
  };
  // ASSERT stops at the first text that is wrongly accepted, since its error() would not exist.
  for (const auto& c : kCases) {
    auto checked = check_rfc3339_date_time(c.text);
    ASSERT_FALSE(checked.has_value()) << c.text;
    EXPECT_EQ(checked.error(), c.reason) << c.text;
  }
}

}  // namespace
}  // namespace korvo::updater
