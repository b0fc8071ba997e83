/*
 * Checks shell_execute_failure_text against every mapped result and some unmapped ones, including
 * a negative, comparing the exact text.
 */
#include "platform/installer_launcher.h"

#include <gtest/gtest.h>

namespace korvo::platform {
namespace {

TEST(ShellExecuteFailureText, EveryResultHasItsText) {
  // Putting the code in the returned text shows which code reached system_message: 5 gives
  // "message 5 (os error 5)".
  const auto message = [](int code) { return "message " + std::to_string(code); };
  const struct {
    std::intptr_t result;
    const char* text;
  } kCases[] = {
      {0, "the system is out of memory or resources"},
      {2, "message 2 (os error 2)"},
      {3, "message 3 (os error 3)"},
      {5, "message 5 (os error 5)"},
      {8, "message 8 (os error 8)"},
      {11, "message 11 (os error 11)"},
      {26, "a sharing violation occurred"},
      {27, "no application is associated with the installer"},
      {31, "no application is associated with the installer"},
      {28, "the DDE transaction failed"},
      {29, "the DDE transaction failed"},
      {30, "the DDE transaction failed"},
      {32, "the specified DLL was not found"},
      {1, "ShellExecuteW failed with code 1"},
      {4, "ShellExecuteW failed with code 4"},
      {25, "ShellExecuteW failed with code 25"},
      {-1, "ShellExecuteW failed with code -1"},
  };
  for (const auto& c : kCases) {
    // Streaming the result into the failure message shows which case failed, since one test walks
    // the whole table.
    EXPECT_EQ(shell_execute_failure_text(c.result, message), c.text) << c.result;
  }
}

}  // namespace
}  // namespace korvo::platform
