/*
 * Starts a helper program with posix_spawnp under exactly the given environment. Its standard
 * output can go to a close-on-exec pipe and its standard error to a truncated file, and the object
 * keeps the pid and the pipe's read end. running() polls waitpid without blocking and records the
 * status once, and wait_exit and the destructor build on it. read_line reads the pipe one byte at
 * a time under a single deadline. environment_with merges NAME=value overrides into the current
 * environment by name.
 */
#include "e2e/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <thread>

// POSIX leaves declaring environ to the program; environment_with reads it.
extern char** environ;

namespace korvo::e2e {

Result<std::unique_ptr<ChildProcess>, std::string> ChildProcess::start(
    const std::vector<std::string>& argv, const std::vector<std::string>& env, bool capture_stdout,
    const std::string& stderr_file) {
  // posix_spawnp takes null-terminated char* arrays; these pointers borrow the strings of argv and
  // env, which stay alive until it returns.
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  std::vector<char*> vars;
  for (const std::string& var : env) vars.push_back(const_cast<char*>(var.c_str()));
  vars.push_back(nullptr);

  int out[2] = {-1, -1};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (capture_stdout) {
    // O_CLOEXEC keeps both pipe ends out of the child, and the dup2 action gives the child a
    // stdout without that flag.
    if (pipe2(out, O_CLOEXEC) != 0) return make_unexpected(std::string("pipe failed"));
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  }
  if (!stderr_file.empty()) {
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, stderr_file.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  pid_t pid = 0;
  const int status = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), vars.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent drops its write end so that read() sees end of file once the child's side closes.
  // It happens before the status check, so it is closed on failure too.
  if (out[1] >= 0) close(out[1]);
  if (status != 0) {
    if (out[0] >= 0) close(out[0]);
    return make_unexpected("cannot start " + argv[0]);
  }
  return std::unique_ptr<ChildProcess>(new ChildProcess(pid, out[0]));
}

// Closing the pipe first means a child writing to it gets SIGPIPE instead of blocking. Up to 200
// polls 10 ms apart (two seconds) follow SIGTERM, then SIGKILL and a blocking reap.
ChildProcess::~ChildProcess() {
  if (stdout_fd_ >= 0) close(stdout_fd_);
  if (!running()) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 200; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
}

bool ChildProcess::running() {
  // Once reaped, the pid may be reused, so waitpid is never called for it again.
  if (reaped_) return false;
  int status = 0;
  if (waitpid(pid_, &status, WNOHANG) == pid_) {
    reaped_ = true;
    // This follows the shell's convention: exit(3) gives 3, and death by signal 15 gives 143.
    exit_code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  return !reaped_;
}

Result<int, std::string> ChildProcess::wait_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // running() is checked before the deadline, so even a zero timeout returns the code of a process
  // that has already ended.
  while (running()) {
    if (std::chrono::steady_clock::now() >= deadline) {
      return make_unexpected(std::string("the process is still running"));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exit_code_;
}

Result<std::string, std::string> ChildProcess::read_line(std::chrono::milliseconds timeout) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // Reading single bytes consumes nothing past the line break, so the next call starts at the next
  // line.
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd fd{stdout_fd_, POLLIN, 0};
    if (left.count() <= 0 || poll(&fd, 1, static_cast<int>(left.count())) <= 0) {
      return make_unexpected(std::string("no line in time"));
    }
    char c = 0;
    // 0 means the child closed its stdout, and the bytes gathered so far are dropped.
    if (read(stdout_fd_, &c, 1) != 1) return make_unexpected(std::string("output ended"));
    if (c == '\n') return line;
    line.push_back(c);
  }
}

std::vector<std::string> environment_with(const std::vector<std::string>& changes) {
  std::map<std::string, std::string> vars;
  // The key is the text before the first '='; an entry without '=' uses its whole text.
  for (char** var = environ; *var != nullptr; ++var) {
    const std::string text(*var);
    vars[text.substr(0, text.find('='))] = text;
  }
  // Later entries win, e.g. {"A=1","A=2"} yields A=2.
  for (const std::string& change : changes) vars[change.substr(0, change.find('='))] = change;
  std::vector<std::string> env;
  for (auto& [name, text] : vars) env.push_back(std::move(text));
  return env;
}

}  // namespace korvo::e2e
