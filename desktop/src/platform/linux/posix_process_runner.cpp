/*
 * Runs child programs with posix_spawnp in three modes: capture both output streams, wait for the
 * exit status, or start detached. Each mode builds file actions and spawn attributes in RAII
 * wrappers that release them at the end of the scope. It then spawns through spawn and reaps
 * through wait_for. Only run_capture also creates two close-on-exec pipes and drains them with
 * poll before waiting.
 */
#include "platform/linux/posix_process_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "base/posix_file.h"

// The current environment, passed unchanged to every child.
extern char** environ;

namespace korvo::platform {
namespace {

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

class SpawnAttributes {
 public:
  // Children start with no blocked signal and the default SIGPIPE action, whatever this process
  // (or the toolkit it runs) has set for itself.
  explicit SpawnAttributes(short extra_flags = 0) {
    posix_spawnattr_init(&attr_);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr_, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr_, &defaults);
    // The mask and defaults set above take effect only with these flags; extra_flags adds
    // mode-specific ones, such as a new session.
    posix_spawnattr_setflags(
        &attr_, static_cast<short>(POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | extra_flags));
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  posix_spawnattr_t* get() { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

struct Pipe {
  OwnedFd read_end;
  OwnedFd write_end;
};

Result<Pipe, OsError> make_pipe() {
  int fds[2];
  // Close-on-exec keeps both ends out of children; the dup2 actions give the child its own copies
  // at 1 and 2, which do not carry the flag.
  if (::pipe2(fds, O_CLOEXEC) != 0) return make_unexpected(last_os_error());
  Pipe pipe;
  pipe.read_end = OwnedFd(fds[0]);
  pipe.write_end = OwnedFd(fds[1]);
  return pipe;
}

Result<pid_t, OsError> spawn(const std::string& program, const std::vector<std::string>& args,
                             posix_spawn_file_actions_t* actions, posix_spawnattr_t* attr) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  // The program as given becomes argv[0]; the pointers stay valid because program and args outlive
  // the call.
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program.c_str(), actions, attr, argv.data(), environ);
  // posix_spawnp returns its error number instead of setting errno, so that number is converted
  // directly.
  if (rc != 0) return make_unexpected(os_error_from(rc));
  return pid;
}

Result<ExitStatus, OsError> wait_for(pid_t pid) {
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return make_unexpected(last_os_error());
  }
  if (WIFEXITED(status)) return ExitStatus::exited(static_cast<std::uint32_t>(WEXITSTATUS(status)));
  // With no waitpid options, only an exit or a signal ends the wait, so any status that is not an
  // exit is a signal.
  return ExitStatus::signaled(WTERMSIG(status));
}

// Reads both pipes to their end at the same time, so that a child filling one of them never blocks.
Result<void, OsError> drain(int out_fd, int err_fd, std::string& out, std::string& err) {
  pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
  std::string* sinks[2] = {&out, &err};
  int open_count = 2;
  char buffer[16384];
  while (open_count > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return make_unexpected(last_os_error());
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // A read of zero bytes means end of file. A read interrupted by EINTR is left for the next
      // poll round, and any other error ends the drain.
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        if (n < 0) return make_unexpected(last_os_error());
        fds[i].fd = -1;  // poll ignores negative descriptors
        --open_count;
      }
    }
  }
  return {};
}

}  // namespace

Result<ProcessOutput, OsError> PosixProcessRunner::run_capture(
    const std::string& program, const std::vector<std::string>& args) {
  KORVO_ASSIGN_OR_RETURN(Pipe out, make_pipe());
  KORVO_ASSIGN_OR_RETURN(Pipe err, make_pipe());
  FileActions actions;
  // A child that reads standard input gets end of file at once.
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), out.write_end.get(), STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(actions.get(), err.write_end.get(), STDERR_FILENO);
  // Also closes any descriptors that this process left open without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  SpawnAttributes attr;
  KORVO_ASSIGN_OR_RETURN(const pid_t pid, spawn(program, args, actions.get(), attr.get()));
  // The parent's write ends must close here; while this process still holds them, drain would
  // never see end of file.
  out.write_end.reset();
  err.write_end.reset();

  ProcessOutput output;
  const Result<void, OsError> drained =
      drain(out.read_end.get(), err.read_end.get(), output.standard_output, output.standard_error);
  out.read_end.reset();  // a child still writing gets SIGPIPE instead of blocking the wait
  err.read_end.reset();
  // The child is reaped even when draining failed, and only then is the drain's error returned.
  KORVO_ASSIGN_OR_RETURN(output.status, wait_for(pid));
  if (!drained) return make_unexpected(drained.error());
  return output;
}

Result<ExitStatus, OsError> PosixProcessRunner::run_wait(const std::string& program,
                                                         const std::vector<std::string>& args) {
  FileActions actions;
  // The child shares this process's standard input, output and error.
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  SpawnAttributes attr;
  KORVO_ASSIGN_OR_RETURN(const pid_t pid, spawn(program, args, actions.get(), attr.get()));
  return wait_for(pid);
}

Result<void, OsError> PosixProcessRunner::start_detached(const std::string& program,
                                                         const std::vector<std::string>& args) {
  FileActions actions;
  posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1);
  // POSIX_SPAWN_SETSID puts the child in a new session, apart from this process's terminal and
  // process group.
  SpawnAttributes attr(POSIX_SPAWN_SETSID);
  KORVO_ASSIGN_OR_RETURN(const pid_t pid, spawn(program, args, actions.get(), attr.get()));
  // Nobody waits for a detached child; a small thread reaps it when it ends. If that thread cannot
  // be made, the child is still running and only its exit status lingers until this process ends.
  try {
    std::thread([pid] { (void)wait_for(pid); }).detach();
  } catch (const std::system_error&) {
  }
  return {};
}

}  // namespace korvo::platform
