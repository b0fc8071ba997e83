// ProcessRunner: starts child programs directly (no shell), waits for them and collects what they
// print.
//
// Every program and argument is passed as its own argument vector entry, so nothing in an argument
// is ever interpreted. The backends keep no state: any thread may call them at the same time.
// Children that are waited for are reaped before the call returns; detached children are reaped by
// the backend when they end, so none is left behind as a zombie.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

namespace korvo::platform {

// How a child ended: with an exit code, or (where the system has them) killed by a signal.
struct ExitStatus {
  std::optional<std::uint32_t> code;  // set when the child exited
  int signal = 0;                     // the signal that ended it, when `code` is empty

  static ExitStatus exited(std::uint32_t code) { return {code, 0}; }
  static ExitStatus signaled(int signal) { return {std::nullopt, signal}; }

  bool success() const { return code && *code == 0; }
  // "exit code: {}" with the code in decimal, or in hexadecimal with a 0x prefix when its highest
  // bit is set; "signal: {}" for a child ended by a signal.
  std::string text() const;

  bool operator==(const ExitStatus&) const = default;
};

// What a child printed, read whole, and how it ended.
struct ProcessOutput {
  ExitStatus status;
  std::string standard_output;
  std::string standard_error;
};

class ProcessRunner {
 public:
  virtual ~ProcessRunner() = default;

  // Runs `program` (looked up on PATH when it holds no slash) with `args`, standard input empty and
  // both output streams captured, and waits for it. Fails only when the child cannot be started or
  // waited for.
  virtual Result<ProcessOutput, OsError> run_capture(const std::string& program,
                                                     const std::vector<std::string>& args) = 0;

  // Runs `program` with `args` and this process's standard streams, and waits for it.
  virtual Result<ExitStatus, OsError> run_wait(const std::string& program,
                                               const std::vector<std::string>& args) = 0;

  // Starts `program` with `args` and this process's standard streams, and returns at once.
  virtual Result<void, OsError> start_detached(const std::string& program,
                                               const std::vector<std::string>& args) = 0;
};

}  // namespace korvo::platform
