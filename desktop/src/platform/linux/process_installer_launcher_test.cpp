/*
 * Tests ProcessInstallerLauncher with a FakeProcessRunner and once with the real
 * PosixProcessRunner. The FakeProcessRunner's outcomes are queued by push(), and the calls made to
 * it are recorded. The fake-runner tests pass an end-process hook that records its code, so a
 * success can be seen without the test process ending. The real test forks, because there
 * launch_and_exit really ends the calling process.
 */
#include "platform/linux/process_installer_launcher.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/fake/fake_process_runner.h"
#include "platform/linux/posix_process_runner.h"
#include "testing/scratch_dir.h"

namespace korvo::platform {
namespace {

namespace fs = std::filesystem;

// The argument "a b" holds a space, so the real test can show that it arrives as one argument. The
// third field is the same list written as one quoted command line.
InstallerCommand command_for(const fs::path& program) {
  return InstallerCommand{
      program.string(), {"/P", "/UPDATE", "/R", "/ARGS", "a b"}, "/P /UPDATE /R /ARGS \"a b\""};
}

TEST(ProcessInstallerLauncher, StartsTheInstallerDetachedThenEndsWithZero) {
  korvo::testing::ScratchDir dir("korvo-launcher-test");
  const fs::path installer = dir.path() / "setup.exe";
  std::ofstream(installer) << "installer";
  ::chmod(installer.c_str(), 0600);

  FakeProcessRunner runner;
  runner.push(FakeProcessRunner::exits(0));
  std::vector<int> ended;
  ProcessInstallerLauncher launcher(runner, [&](int code) { ended.push_back(code); });
  ASSERT_TRUE(launcher.launch_and_exit(command_for(installer)).has_value());
  EXPECT_EQ(runner.calls(), (std::vector<ProcessCall>{{ProcessCall::Mode::kDetached,
                                                       installer.string(),
                                                       {"/P", "/UPDATE", "/R", "/ARGS", "a b"}}}));
  EXPECT_EQ(ended, std::vector<int>{0});
  // The written installer is made executable for its owner.
  struct stat info {};
  ASSERT_EQ(::stat(installer.c_str(), &info), 0);
  // The file was set to 0600 above, so 0700 shows that exactly the owner's execute bit was added.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST(ProcessInstallerLauncher, AnInstallerThatCannotStartIsReportedAndNothingEnds) {
  korvo::testing::ScratchDir dir("korvo-launcher-test");
  const fs::path installer = dir.path() / "setup.exe";
  std::ofstream(installer) << "installer";
  FakeProcessRunner runner;
  runner.push(FakeProcessRunner::cannot_start(ENOEXEC));
  std::vector<int> ended;
  ProcessInstallerLauncher launcher(runner, [&](int code) { ended.push_back(code); });
  auto launched = launcher.launch_and_exit(command_for(installer));
  ASSERT_FALSE(launched.has_value());
  EXPECT_EQ(launched.error(), "Exec format error (os error 8)");

  auto missing = launcher.launch_and_exit(command_for(dir.path() / "gone.exe"));
  ASSERT_FALSE(missing.has_value());
  EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");
  EXPECT_TRUE(ended.empty());
  // gone.exe was never written, and the runner holds only the first call, so a missing installer
  // fails before the runner is asked to start anything.
  EXPECT_EQ(runner.calls().size(), 1u);
}

TEST(ProcessInstallerLauncher, ReportsTheRunningProgram) {
  FakeProcessRunner runner;
  ProcessInstallerLauncher launcher(runner);
  const RunningProgram program = launcher.running_program();
  ASSERT_TRUE(program.executable.has_value());
  EXPECT_EQ(program.executable->filename(), "korvo_platform_test");
  EXPECT_TRUE(program.executable->is_absolute());
}

// For real: a child process starts a script as the installer and ends with exit code 0; the script
// runs on after it with the argument list as given.
TEST(ProcessInstallerLauncher, RealLaunchRunsTheInstallerAndEndsTheProcess) {
  korvo::testing::ScratchDir dir("korvo-launcher-test");
  const fs::path installer = dir.path() / "setup.exe";
  const fs::path report = dir.path() / "report.txt";
  // The script writes its report under a .tmp name and then renames it, so the polling below never
  // reads a half-written file.
  std::ofstream(installer) << "#!/bin/sh\nprintf '%s|' \"$@\" > '" << report.string()
                           << ".tmp'\nmv '" << report.string() << ".tmp' '" << report.string()
                           << "'\n";
  ::chmod(installer.c_str(), 0600);

  const pid_t child = ::fork();
  // In the child, a launch that succeeds ends the process with 0, and _exit(3) is reached only
  // after a failure. A status of 0 therefore shows the launcher's own exit.
  if (child == 0) {
    PosixProcessRunner runner;
    ProcessInstallerLauncher launcher(runner);
    (void)launcher.launch_and_exit(command_for(installer));
    ::_exit(3);  // only when the launch failed
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);

  // The installer runs on, detached, after the child has ended, so the report is awaited: at most
  // 200 tries of 50 ms, about 10 seconds.
  for (int i = 0; i < 200 && !fs::exists(report); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::ifstream in(report);
  std::stringstream text;
  text << in.rdbuf();
  // printf '%s|' writes each argument followed by |, so "a b" appearing whole shows that it came
  // as a single argument.
  EXPECT_EQ(text.str(), "/P|/UPDATE|/R|/ARGS|a b|");
}

}  // namespace
}  // namespace korvo::platform
