#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <mutex>
#include <vector>

#include "base/big_buffer.h"
#include "base/posix_file.h"
#include "vault/dropped_file.h"

namespace korvo::vault {
namespace {

// A lease broken by another program's open() raises SIGIO, whose default action ends the process.
void ignore_lease_break_signal() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct sigaction current {};
    if (sigaction(SIGIO, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL) return;
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGIO, &ignore, nullptr);
  });
}

// The kernel grants a write lease only while `fd` is the file's one open descriptor. The lease
// lasts until the descriptor is closed.
Result<void, OsError> take_write_lease(int fd) {
  ignore_lease_break_signal();
  if (fcntl(fd, F_SETLEASE, F_WRLCK) != 0) return make_unexpected(last_os_error());
  return {};
}

FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev, st.st_ino, static_cast<std::uint64_t>(st.st_size), st.st_mtim.tv_sec,
          st.st_mtim.tv_nsec};
}

OsError changed_while_read() { return custom_os_error("file changed while it was read"); }

Result<std::size_t, OsError> read_fully(int fd, std::uint8_t* data, std::size_t size) {
  std::size_t done = 0;
  while (done < size) {
    const ssize_t n = ::read(fd, data + done, size - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return make_unexpected(last_os_error());
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return done;
}

// Writes zeros over the first `size` bytes; stops at the first error. True when all were written.
bool overwrite_with_zeros(int fd, std::uint64_t size) {
  const std::vector<std::uint8_t> zeros(
      static_cast<std::size_t>(std::min<std::uint64_t>(size, kZeroWriteSize)), 0);
  std::uint64_t done = 0;
  while (done < size) {
    const std::size_t want =
        static_cast<std::size_t>(std::min<std::uint64_t>(size - done, zeros.size()));
    const ssize_t n = ::pwrite(fd, zeros.data(), want, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::uint64_t>(n);
  }
  return true;
}

struct DisposalHandle {
  OwnedFd fd;
  bool writable = false;
  bool through_link = false;  // the path is a symbolic link and `fd` is its target
};

// Opens the path for overwriting without following a link. A link is opened through, read-only, so
// that its target can be compared with what was read; a file that cannot be opened for writing is
// opened read-only and only deleted.
Result<DisposalHandle, int> open_for_disposal(const std::filesystem::path& path) {
  constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  DisposalHandle handle;
  handle.fd = OwnedFd(::open(path.c_str(), O_RDWR | kFlags));
  if (handle.fd) {
    handle.writable = true;
    return handle;
  }
  const int open_error = errno;
  switch (open_error) {
    case ELOOP:
      handle.through_link = true;
      handle.fd = OwnedFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
      break;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
      handle.fd = OwnedFd(::open(path.c_str(), O_RDONLY | kFlags));
      break;
    default:
      return make_unexpected(open_error);
  }
  if (!handle.fd) return make_unexpected(errno);
  return handle;
}

// True when `path` still leads to the file open as `st`: the name itself for a plain file, the
// target of the same link for a link.
bool still_names(const std::filesystem::path& path, const struct stat& st, bool through_link) {
  struct stat now {};
  if (::lstat(path.c_str(), &now) != 0) return false;
  if (through_link) {
    if (!S_ISLNK(now.st_mode) || ::stat(path.c_str(), &now) != 0) return false;
  } else if (S_ISLNK(now.st_mode)) {
    return false;
  }
  return now.st_dev == st.st_dev && now.st_ino == st.st_ino;
}

}  // namespace

Result<DroppedFile, OsError> read_dropped_file(const std::filesystem::path& path,
                                               std::uint64_t max_size) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return make_unexpected(last_os_error());
  struct stat before {};
  if (::fstat(fd.get(), &before) != 0) return make_unexpected(last_os_error());
  if (!S_ISREG(before.st_mode)) return make_unexpected(custom_os_error("not a regular file"));
  if (static_cast<std::uint64_t>(before.st_size) > max_size) {
    return make_unexpected(custom_os_error("file too large"));
  }
  KORVO_RETURN_IF_ERROR(take_write_lease(fd.get()));

  DroppedFile file;
  file.identity = identity_of(before);
  try {  // a file too large to hold is left for a later pass, like one that cannot be read
    reserve_big_buffer(file.content, static_cast<std::size_t>(before.st_size));
    file.content.resize(static_cast<std::size_t>(before.st_size));
  } catch (const std::exception&) {  // bad_alloc, or length_error for a size no vector can hold
    return make_unexpected(os_error_from(ENOMEM));
  }
  KORVO_ASSIGN_OR_RETURN(const std::size_t got,
                         read_fully(fd.get(), file.content.data(), file.content.size()));
  std::uint8_t extra = 0;
  KORVO_ASSIGN_OR_RETURN(const std::size_t beyond, read_fully(fd.get(), &extra, 1));
  struct stat after {};
  if (::fstat(fd.get(), &after) != 0) return make_unexpected(last_os_error());
  if (got != file.content.size() || beyond != 0 || identity_of(after) != file.identity) {
    return make_unexpected(changed_while_read());
  }
  return file;
}

DisposeOutcome dispose_dropped_file(const std::filesystem::path& path, const FileIdentity& read) {
  auto handle = open_for_disposal(path);
  if (!handle)
    return handle.error() == EWOULDBLOCK ? DisposeOutcome::kInUse : DisposeOutcome::kChanged;
  const int fd = handle->fd.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || identity_of(st) != read) {
    return DisposeOutcome::kChanged;
  }
  if (!take_write_lease(fd)) return DisposeOutcome::kInUse;

  const auto size = static_cast<std::uint64_t>(st.st_size);
  bool zeroed = false;
  if (handle->writable && st.st_nlink == 1 && size >= 1 && size <= kMaxZeroedSize) {
    zeroed = overwrite_with_zeros(fd, size);
    (void)::fsync(fd);
  }
  if (!still_names(path, st, handle->through_link)) return DisposeOutcome::kChanged;
  if (::unlink(path.c_str()) != 0) return DisposeOutcome::kDeleteFailed;
  return zeroed ? DisposeOutcome::kZeroedAndDeleted : DisposeOutcome::kDeleted;
}

}  // namespace korvo::vault
