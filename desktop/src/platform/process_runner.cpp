/*
 * Formats an ExitStatus as text: the signal when there is no exit code, otherwise the code, in hex
 * when its top bit is set.
 */
#include "platform/process_runner.h"

#include <fmt/format.h>

namespace korvo::platform {

std::string ExitStatus::text() const {
  if (!code) return fmt::format("signal: {}", signal);
  if (*code & 0x80000000u) return fmt::format("exit code: {:#x}", *code);
  return fmt::format("exit code: {}", *code);
}

}  // namespace korvo::platform
