#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "vault/advisory_lock.h"

namespace korvo::vault {
namespace {

int lock_fd(int fd, int operation) {
  int rc = 0;
  while ((rc = ::flock(fd, operation)) != 0 && errno == EINTR) {
  }
  return rc;
}

OwnedFd open_folder(const std::filesystem::path& folder) {
  return OwnedFd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

}  // namespace

AdvisoryLock AdvisoryLock::wait_on_folder(const std::filesystem::path& folder) {
  OwnedFd fd = open_folder(folder);
  // A folder that cannot be opened fails the work that the lock would guard, with its own error.
  if (fd) (void)lock_fd(fd.get(), LOCK_EX);
  return AdvisoryLock(std::move(fd));
}

Result<AdvisoryLock, OsError> AdvisoryLock::try_on_folder(const std::filesystem::path& folder) {
  OwnedFd fd = open_folder(folder);
  if (!fd) return make_unexpected(last_os_error());
  if (lock_fd(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return make_unexpected(last_os_error());
    // No locks on this file system: nothing to wait for.
  }
  return AdvisoryLock(std::move(fd));
}

void AdvisoryLock::remove_unheld_file(const std::filesystem::path& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!fd || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  if (lock_fd(fd.get(), LOCK_EX | LOCK_NB) == 0) (void)::unlink(path.c_str());
}

}  // namespace korvo::vault
