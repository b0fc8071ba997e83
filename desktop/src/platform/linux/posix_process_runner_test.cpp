/*
 * Tests PosixProcessRunner against real programs. It covers captured output and exit codes,
 * arguments passed without a shell, empty standard input, and large output on both streams. It
 * also covers signal ends, start failures, the reaping of waited and detached children, and
 * descriptor closing. children_of_self reads the kernel's per-thread children lists to find
 * children that have not been reaped.
 */
#include "platform/linux/posix_process_runner.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace korvo::platform {
namespace {

// Children of this process that have not been reaped yet (running or zombie).
std::string children_of_self() {
  std::string all;
  // Each thread has its own children file, so the lists of all tasks are joined.
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream in(task.path() / "children");
    std::stringstream text;
    text << in.rdbuf();
    all += text.str();
  }
  return all;
}

TEST(PosixProcessRunnerTest, CapturesBothStreamsAndTheExitCode) {
  PosixProcessRunner runner;
  auto out = runner.run_capture("sh", {"-c", "printf 'out\\n'; printf 'err' >&2; exit 3"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->standard_output, "out\n");
  EXPECT_EQ(out->standard_error, "err");
  EXPECT_EQ(out->status, ExitStatus::exited(3));
}

TEST(PosixProcessRunnerTest, ArgumentsReachTheChildVerbatimWithoutAShell) {
  PosixProcessRunner runner;
  // printf repeats its format for each argument, giving "$HOME; echo x|a b||*|" with no expansion;
  // the empty argument shows as nothing between two bars.
  auto out = runner.run_capture("printf", {"%s|", "$HOME; echo x", "a b", "", "*"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->standard_output, "$HOME; echo x|a b||*|");
}

TEST(PosixProcessRunnerTest, StandardInputIsEmpty) {
  PosixProcessRunner runner;
  auto out = runner.run_capture("cat", {});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->standard_output, "");
  EXPECT_TRUE(out->status.success());
}

TEST(PosixProcessRunnerTest, LargeOutputOnBothStreamsDoesNotBlock) {
  PosixProcessRunner runner;
  // 1 MiB on each stream, far beyond a pipe's buffer, written to stderr first.
  auto out =
      runner.run_capture("sh", {"-c", "head -c 1048576 /dev/zero >&2; head -c 1048576 /dev/zero"});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_EQ(out->standard_output.size(), 1048576u);
  EXPECT_EQ(out->standard_error.size(), 1048576u);
}

TEST(PosixProcessRunnerTest, SignalEndIsReported) {
  PosixProcessRunner runner;
  // The shell kills itself with SIGKILL, so there is no exit code.
  auto status = runner.run_wait("sh", {"-c", "kill -9 $$"});
  ASSERT_TRUE(status) << status.error().text();
  EXPECT_EQ(*status, ExitStatus::signaled(SIGKILL));
}

TEST(PosixProcessRunnerTest, MissingProgramFailsToStartInEveryMode) {
  PosixProcessRunner runner;
  const std::string missing = "/nonexistent/korvo-no-such-program";
  auto captured = runner.run_capture(missing, {});
  ASSERT_FALSE(captured);
  // The error text is the system message followed by its number.
  EXPECT_EQ(captured.error().text(), "No such file or directory (os error 2)");
  auto waited = runner.run_wait(missing, {});
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().code, ENOENT);
  auto detached = runner.start_detached(missing, {});
  ASSERT_FALSE(detached);
  EXPECT_EQ(detached.error().code, ENOENT);
  // A name without a slash is searched for on PATH and fails the same way.
  auto on_path = runner.run_wait("korvo-no-such-program-on-path", {});
  ASSERT_FALSE(on_path);
  EXPECT_EQ(on_path.error().code, ENOENT);
}

TEST(PosixProcessRunnerTest, WaitedChildrenAreReapedAndDetachedOnesReapedWhenTheyEnd) {
  PosixProcessRunner runner;
  ASSERT_TRUE(runner.run_wait("true", {}));
  ASSERT_TRUE(runner.run_capture("true", {}));
  // Neither waited mode leaves a child behind.
  EXPECT_EQ(children_of_self(), "");

  // The file is named after this process's id, so parallel test runs use different files.
  const auto marker =
      std::filesystem::temp_directory_path() / ("korvo-detached-" + std::to_string(::getpid()));
  std::filesystem::remove(marker);
  // sh -c takes the argument after the script as $0, so the path reaches touch without quoting
  // problems.
  auto started = runner.start_detached("sh", {"-c", "touch \"$0\"", marker.string()});
  ASSERT_TRUE(started) << started.error().text();
  // The call does not wait; the child ends on its own and is reaped without a caller.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 10 ms until the file exists and no child remains, for at most 10 seconds.
  while ((!std::filesystem::exists(marker) || !children_of_self().empty()) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(std::filesystem::exists(marker));
  EXPECT_EQ(children_of_self(), "");
  std::filesystem::remove(marker);
}

TEST(PosixProcessRunnerTest, ChildrenDoNotInheritOurDescriptors) {
  PosixProcessRunner runner;
  // A descriptor opened without close-on-exec, as a library might leave one.
  const int fd = ::dup(STDIN_FILENO);
  ASSERT_GE(fd, 3);
  auto out = runner.run_capture("sh", {"-c", "ls /proc/self/fd"});
  ::close(fd);
  ASSERT_TRUE(out) << out.error().text();
  // The listing shows 0, 1, 2 and the descriptor ls itself uses to read the folder.
  std::istringstream lines(out->standard_output);
  std::string line;
  int count = 0;
  while (std::getline(lines, line)) ++count;
  // More than four lines would mean that an inherited descriptor reached the child.
  EXPECT_LE(count, 4) << out->standard_output;
}

}  // namespace
}  // namespace korvo::platform
