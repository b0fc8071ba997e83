// FakeInstallerLauncher: an InstallerLauncher for tests. It reports a running program that the test
// sets, records every command it is asked to start, and answers with a failure the test sets or
// with success; it never ends the process.
//
// Threads: any thread.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/installer_launcher.h"

namespace korvo::platform {

class FakeInstallerLauncher final : public InstallerLauncher {
 public:
  FakeInstallerLauncher();

  RunningProgram running_program() override;
  Result<void, std::string> launch_and_exit(const InstallerCommand& command) override;

  void set_running_program(RunningProgram program);
  // Makes every later launch fail with `text` (nullopt: succeed again).
  void set_failure(std::optional<std::string> text);
  std::vector<InstallerCommand> launched() const;

 private:
  mutable std::mutex mutex_;
  RunningProgram program_;
  std::optional<std::string> failure_;
  std::vector<InstallerCommand> launched_;
};

}  // namespace korvo::platform
