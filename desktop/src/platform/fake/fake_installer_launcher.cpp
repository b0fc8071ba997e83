/*
 * Records launch requests under one mutex, answering with the scripted failure or with success,
 * and reports a running program whose executable path defaults to a fixed path set in the
 * constructor.
 */
#include "platform/fake/fake_installer_launcher.h"

namespace korvo::platform {

FakeInstallerLauncher::FakeInstallerLauncher() {
  program_.executable = std::filesystem::path("/opt/korvo/korvo-desktop");
}

RunningProgram FakeInstallerLauncher::running_program() {
  std::lock_guard lock(mutex_);
  return program_;
}

Result<void, std::string> FakeInstallerLauncher::launch_and_exit(const InstallerCommand& command) {
  std::lock_guard lock(mutex_);
  // Recorded before the failure check, so failed launches also appear in launched().
  launched_.push_back(command);
  if (failure_) return make_unexpected(*failure_);
  return {};
}

void FakeInstallerLauncher::set_running_program(RunningProgram program) {
  std::lock_guard lock(mutex_);
  program_ = std::move(program);
}

void FakeInstallerLauncher::set_failure(std::optional<std::string> text) {
  std::lock_guard lock(mutex_);
  failure_ = std::move(text);
}

std::vector<InstallerCommand> FakeInstallerLauncher::launched() const {
  std::lock_guard lock(mutex_);
  return launched_;
}

}  // namespace korvo::platform
