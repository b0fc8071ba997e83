/*
 * Checks how ExitStatus turns into text and which statuses count as success, one table row for
 * each text rule.
 */
#include "platform/process_runner.h"

#include <gtest/gtest.h>

namespace korvo::platform {
namespace {

// 0x7FFFFFFF is the largest code with the top bit clear, so it stays decimal; 0x80000000 and
// 0xC0000005 have the top bit set, so they show as lowercase hexadecimal.
TEST(ExitStatusTest, TextShowsDecimalCodesHexWhenTopBitSetAndSignals) {
  struct Case {
    ExitStatus status;
    const char* text;
  };
  const Case cases[] = {
      {ExitStatus::exited(0), "exit code: 0"},
      {ExitStatus::exited(1), "exit code: 1"},
      {ExitStatus::exited(0x7FFFFFFF), "exit code: 2147483647"},
      {ExitStatus::exited(0x80000000), "exit code: 0x80000000"},
      {ExitStatus::exited(0xC0000005), "exit code: 0xc0000005"},
      {ExitStatus::signaled(9), "signal: 9"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.status.text(), c.text);
  EXPECT_TRUE(ExitStatus::exited(0).success());
  EXPECT_FALSE(ExitStatus::exited(1).success());
  EXPECT_FALSE(ExitStatus::signaled(15).success());
}

}  // namespace
}  // namespace korvo::platform
