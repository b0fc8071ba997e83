// InstallerLauncher: hands the process over to a downloaded update installer.
//
// The update install calls launch_and_exit() last, once the package has been verified and its
// installer written to disk. A real launcher starts the installer detached and ends the process
// with exit code 0 at once, with no clean-up of the program's own: starting the program again is
// the installer's part. It returns only when the installer could not be started. The launcher also
// reports the running program, whose own arguments the installer is given to start it again with.
//
// The Windows form starts the installer through ShellExecuteW ("open", the program, the command
// line, no working folder, shown normally); shell_execute_failure_text() is the text of its failed
// results. The Linux form starts it through the ProcessRunner with the argument list.
//
// Threads: any thread; the process ends on the calling one.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/os_error.h"
#include "base/result.h"

namespace korvo::platform {

// An installer and what it is started with.
struct InstallerCommand {
  std::string program;
  // One item per argument, as they are: what a system that passes a list receives.
  std::vector<std::string> arguments;
  // The arguments as one Windows command line, quoted by the rules of its receiver.
  std::string command_line;

  bool operator==(const InstallerCommand&) const = default;
};

// The running program as the system reports it.
struct RunningProgram {
  Result<std::filesystem::path, OsError> executable = std::filesystem::path();
  // The arguments it was started with, as the system gave them, without the first item (its path).
  std::vector<std::string> arguments;
};

class InstallerLauncher {
 public:
  virtual ~InstallerLauncher() = default;

  virtual RunningProgram running_program() = 0;

  // Starts `command` and ends the process with exit code 0. Returns only on failure, with the
  // reason; a test double records the command and returns success instead of ending anything.
  virtual Result<void, std::string> launch_and_exit(const InstallerCommand& command) = 0;
};

// The text of a ShellExecuteW result of 32 or less. `system_message` gives the system's message
// for an error code (FormatMessageW on Windows).
//   0                 "the system is out of memory or resources"
//   2, 3, 5, 8, 11    "{system message} (os error {code})"
//   26                "a sharing violation occurred"
//   27, 31            "no application is associated with the installer"
//   28, 29, 30        "the DDE transaction failed"
//   32                "the specified DLL was not found"
//   others            "ShellExecuteW failed with code {result}"
std::string shell_execute_failure_text(std::intptr_t result,
                                       const std::function<std::string(int)>& system_message);

}  // namespace korvo::platform
