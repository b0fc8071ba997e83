/*
 * Starts an installer as a detached child, then ends this process; also reports how this process
 * was started. running_program reads the executable from /proc/self/exe and the arguments from
 * /proc/self/cmdline. launch_and_exit makes the installer executable and starts it through the
 * injected ProcessRunner. It then calls the injected end function, or _exit when none was given.
 */
#include "platform/linux/process_installer_launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <system_error>

namespace korvo::platform {
namespace {

[[noreturn]] void end_now(int code) {
  // _exit skips stdio flushing, so buffered output is written here first.
  std::fflush(nullptr);
  ::_exit(code);
}

// The NUL-separated items of /proc/self/cmdline, without the first.
std::vector<std::string> own_arguments() {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::string> items;
  for (std::size_t start = 0; start < all.size();) {
    const std::size_t end = all.find('\0', start);
    items.push_back(all.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  // The first item is argv[0]; the executable is taken from /proc/self/exe instead.
  if (!items.empty()) items.erase(items.begin());
  return items;
}

// An installer written by the update is a plain file: it needs the owner's execute bit to start.
Result<void, OsError> make_executable(const std::string& program) {
  struct stat info {};
  if (::stat(program.c_str(), &info) != 0) return make_unexpected(last_os_error());
  // Only a regular file missing the owner's execute bit is changed, and its other mode bits are
  // kept: 0644 becomes 0744.
  if (S_ISREG(info.st_mode) && (info.st_mode & S_IXUSR) == 0 &&
      ::chmod(program.c_str(), (info.st_mode & 07777) | S_IXUSR) != 0) {
    return make_unexpected(last_os_error());
  }
  return {};
}

}  // namespace

ProcessInstallerLauncher::ProcessInstallerLauncher(ProcessRunner& runner,
                                                   std::function<void(int)> end_process)
    : runner_(runner), end_process_(std::move(end_process)) {}

RunningProgram ProcessInstallerLauncher::running_program() {
  RunningProgram program;
  std::error_code ec;
  std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) {
    program.executable = make_unexpected(os_error_from(ec));
  } else {
    program.executable = std::move(executable);
  }
  program.arguments = own_arguments();
  return program;
}

Result<void, std::string> ProcessInstallerLauncher::launch_and_exit(
    const InstallerCommand& command) {
  if (auto made = make_executable(command.program); !made)
    return make_unexpected(made.error().text());
  if (auto started = runner_.start_detached(command.program, command.arguments); !started) {
    return make_unexpected(started.error().text());
  }
  if (end_process_) {
    // An injected end function receives exit code 0; if it returns, launch_and_exit returns
    // success.
    end_process_(0);
    return {};
  }
  end_now(0);
}

}  // namespace korvo::platform
