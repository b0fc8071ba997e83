// ChildProcess: a helper program that an end-to-end test starts and ends.
//
// start() runs the program found on PATH with its arguments and exactly the given environment;
// its standard output can be read through a pipe, and its standard error can go to a file. The
// destructor ends the process (SIGTERM, then SIGKILL after two seconds) and reaps it, so a test
// never leaves one behind.
//
// Test support. Threads: one owner.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvo::e2e {

class ChildProcess {
 public:
  static Result<std::unique_ptr<ChildProcess>, std::string> start(
      const std::vector<std::string>& argv, const std::vector<std::string>& env,
      bool capture_stdout = false, const std::string& stderr_file = "");
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Reads standard output up to the first line break (without it), waiting at most `timeout`.
  Result<std::string, std::string> read_line(std::chrono::milliseconds timeout);
  // Whether the process is still running.
  bool running();
  // Waits at most `timeout` for the process to end: its exit code, or 128 + the signal that
  // ended it.
  Result<int, std::string> wait_exit(std::chrono::milliseconds timeout);

 private:
  ChildProcess(pid_t pid, int stdout_fd) : pid_(pid), stdout_fd_(stdout_fd) {}

  pid_t pid_;
  int stdout_fd_;
  bool reaped_ = false;
  int exit_code_ = -1;  // once reaped
};

// The current environment with `changes` ("NAME=value") put over it.
std::vector<std::string> environment_with(const std::vector<std::string>& changes);

}  // namespace korvo::e2e
