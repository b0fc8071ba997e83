/*
 * Prepares a folder laid out like the system certificate store, then runs code in a forked child
 * that sees that folder at /etc/ssl/certs. The child gets its own mount namespace, makes every
 * mount private, and bind-mounts the folder over the store; the parent only waits for the exit
 * code.
 */
#include "testing/system_store.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>

namespace korvo::testing {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// A proc map file takes its content in a single write, so a short write counts as a failure.
bool write_proc(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY);
  const bool ok =
      fd >= 0 && ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  if (fd >= 0) ::close(fd);
  return ok;
}

// A private mount namespace: directly as root, else inside a user namespace that maps us to root.
bool enter_private_mount_namespace() {
  if (::unshare(CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::getuid();
  const gid_t gid = ::getgid();
  // Without privilege, the new user namespace maps our uid and gid to root inside it; setgroups
  // must be denied before gid_map can be written.
  return ::unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0 &&
         write_proc("/proc/self/setgroups", "deny") &&
         write_proc("/proc/self/uid_map", fmt::format("0 {} 1", uid)) &&
         write_proc("/proc/self/gid_map", fmt::format("0 {} 1", gid));
}

}  // namespace

fs::path make_store_folder(const TestCa& ca, std::string_view tag) {
  const fs::path dir =
      fs::temp_directory_path() / fmt::format("korvo-store-{}-{}", tag, ::getpid());
  // The pid in the name keeps parallel test processes apart, and any leftovers from an earlier run
  // with the same name are removed first.
  fs::remove_all(dir);
  fs::create_directories(dir);
  write_file(dir / "ca-certificates.crt", ca.cert_pem());
  write_file(dir / ca.hashed_file_name(), ca.cert_pem());
  return dir;
}

int run_with_system_store(const fs::path& folder, const std::function<int()>& body) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Making / recursively private keeps the bind mount below from propagating to the host's
    // mounts.
    if (!enter_private_mount_namespace() ||
        ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount(folder.c_str(), "/etc/ssl/certs", nullptr, MS_BIND, nullptr) != 0) {
      ::_exit(kNoNamespace);
    }
    ::_exit(body());
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child that did not exit normally, such as one killed by a signal, reports 128.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

}  // namespace korvo::testing
