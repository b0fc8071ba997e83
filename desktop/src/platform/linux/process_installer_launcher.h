// ProcessInstallerLauncher: the InstallerLauncher of Linux. It starts the installer detached
// through a ProcessRunner, with the argument list, then flushes the standard streams and ends the
// process with _exit(0): no destructor or exit handler of the program runs, as none must race the
// threads that are still working. The running program is read from /proc/self.
//
// Threads: any thread.
#pragma once

#include <functional>

#include "platform/installer_launcher.h"
#include "platform/process_runner.h"

namespace korvo::platform {

class ProcessInstallerLauncher final : public InstallerLauncher {
 public:
  // `end_process` ends the process with its code; tests pass one that records it instead.
  explicit ProcessInstallerLauncher(ProcessRunner& runner,
                                    std::function<void(int)> end_process = {});

  RunningProgram running_program() override;
  Result<void, std::string> launch_and_exit(const InstallerCommand& command) override;

 private:
  ProcessRunner& runner_;
  std::function<void(int)> end_process_;
};

}  // namespace korvo::platform
