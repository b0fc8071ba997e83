#include <fcntl.h>
#include <fmt/format.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/big_buffer.h"
#include "base/posix_file.h"
#include "vault/dropped_file.h"
#include "vault/free_name.h"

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

// Another program's open() of the file breaks the lease: the open waits until the holder lets go,
// and meanwhile the kernel reports the lease it is to be brought down to. Someone is about to read
// or write the file.
bool lease_broken(int fd) { return ::fcntl(fd, F_GETLEASE) != F_WRLCK; }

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

// Reads at most one byte from `offset`: a file that grew past the size it had shows it here.
Result<std::size_t, OsError> read_at_end(int fd, std::uint64_t offset, std::uint8_t* byte) {
  for (;;) {
    const ssize_t n = ::pread(fd, byte, 1, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_unexpected(last_os_error());
    return static_cast<std::size_t>(n);
  }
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

constexpr std::string_view kAsidePrefix = ".korvo-aside.";

// A private name in the folder of `path`, where the disposal moves the file before it checks and
// removes it: ".korvo-aside.{pid}.{n}", followed by "." and the file's own name when that fits in a
// folder entry, so that a file left aside by a process that ended in between can go back under its
// name. It begins with "." so that no scan takes it for a dropped file.
std::filesystem::path aside_path(const std::filesystem::path& path) {
  static std::atomic<std::uint64_t> counter{0};
  const std::string bare = fmt::format("{}{}.{}", kAsidePrefix, ::getpid(),
                                       counter.fetch_add(1, std::memory_order_relaxed));
  const std::string named = bare + "." + path.filename().string();
  return path.parent_path() / (named.size() <= NAME_MAX ? named : bare);
}

// The parts of an aside name: the process that made it, its number, and the file's own name (empty
// when it did not fit).
struct AsideName {
  pid_t pid = 0;
  std::string number;
  std::string original;
};

std::optional<AsideName> parse_aside_name(std::string_view name) {
  if (!name.starts_with(kAsidePrefix)) return std::nullopt;
  name.remove_prefix(kAsidePrefix.size());
  const std::size_t dot = name.find('.');
  if (dot == 0 || dot == std::string_view::npos || dot > 9) return std::nullopt;
  AsideName parts;
  for (const char c : name.substr(0, dot)) {
    if (c < '0' || c > '9') return std::nullopt;
    parts.pid = parts.pid * 10 + (c - '0');
  }
  name.remove_prefix(dot + 1);
  const std::size_t end = name.find('.');
  parts.number = std::string(name.substr(0, end));
  if (parts.number.empty() || parts.number.find_first_not_of("0123456789") != std::string::npos) {
    return std::nullopt;
  }
  if (end != std::string_view::npos) parts.original = std::string(name.substr(end + 1));
  return parts;
}

bool is_running(pid_t pid) { return ::kill(pid, 0) == 0 || errno == EPERM; }

// True when the entry moved to `aside` is the one the disposal opened as `st`: that file itself,
// or for a link, a link to it.
bool is_opened_file(const std::filesystem::path& aside, const struct stat& st, bool through_link) {
  struct stat moved {};
  if (::lstat(aside.c_str(), &moved) != 0) return false;
  if (through_link) {
    if (!S_ISLNK(moved.st_mode) || ::stat(aside.c_str(), &moved) != 0) return false;
  } else if (S_ISLNK(moved.st_mode)) {
    return false;
  }
  return moved.st_dev == st.st_dev && moved.st_ino == st.st_ino;
}

// Puts an entry moved aside back under its name. Should a new file have taken the name meanwhile,
// the entry goes under the first free numbered name beside it ("notes (1).txt"), where the next
// pass finds it; nothing is ever replaced.
void put_back(const std::filesystem::path& aside, const std::filesystem::path& path) {
  auto back = rename_no_replace(aside, path);
  const std::string name = path.filename().string();
  for (unsigned n = 1; !back && back.error().code == EEXIST && n <= kMaxCollisionNumber; ++n) {
    back = rename_no_replace(aside, path.parent_path() / numbered_name(split_name(name), n));
  }
}

}  // namespace

FileIdentity identity_of(const struct stat& st) {
  return {st.st_dev,         st.st_ino,          static_cast<std::uint64_t>(st.st_size),
          st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
          st.st_ctim.tv_nsec};
}

Result<OpenDroppedFile, OsError> open_dropped_file(const std::filesystem::path& path,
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
  return OpenDroppedFile{std::move(fd), identity_of(before)};
}

Result<void, OsError> check_unchanged(const OpenDroppedFile& file) {
  std::uint8_t extra = 0;
  KORVO_ASSIGN_OR_RETURN(const std::size_t beyond,
                         read_at_end(file.fd.get(), file.identity.size, &extra));
  struct stat after {};
  if (::fstat(file.fd.get(), &after) != 0) return make_unexpected(last_os_error());
  if (beyond != 0 || identity_of(after) != file.identity) {
    return make_unexpected(changed_while_read());
  }
  if (lease_broken(file.fd.get())) return make_unexpected(os_error_from(EWOULDBLOCK));
  return {};
}

Result<DroppedFile, OsError> read_dropped_file(const std::filesystem::path& path,
                                               std::uint64_t max_size) {
  KORVO_ASSIGN_OR_RETURN(const OpenDroppedFile open, open_dropped_file(path, max_size));
  DroppedFile file;
  file.identity = open.identity;
  try {  // a file too large to hold is left for a later pass, like one that cannot be read
    reserve_big_buffer(file.content, static_cast<std::size_t>(open.identity.size));
    file.content.resize(static_cast<std::size_t>(open.identity.size));
  } catch (const std::exception&) {  // bad_alloc, or length_error for a size no vector can hold
    return make_unexpected(os_error_from(ENOMEM));
  }
  KORVO_ASSIGN_OR_RETURN(const std::size_t got,
                         read_fully(open.fd.get(), file.content.data(), file.content.size()));
  if (got != file.content.size()) return make_unexpected(changed_while_read());
  KORVO_RETURN_IF_ERROR(check_unchanged(open));
  return file;
}

void restore_set_aside_files(const std::filesystem::path& drop_dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(drop_dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    const auto parts = parse_aside_name(it->path().filename().string());
    if (!parts || parts->pid == ::getpid() || is_running(parts->pid)) continue;
    const std::string name = parts->original.empty()
                                 ? fmt::format("recovered-{}-{}", parts->pid, parts->number)
                                 : parts->original;
    put_back(it->path(), drop_dir / name);
  }
}

DisposeOutcome dispose_dropped_file(const std::filesystem::path& path, const FileIdentity& read,
                                    FileIdentity* left_as, const LeaseHeldProbe& probe,
                                    OwnedFd* unflushed) {
  auto handle = open_for_disposal(path);
  if (!handle)
    return handle.error() == EWOULDBLOCK ? DisposeOutcome::kInUse : DisposeOutcome::kChanged;
  const int fd = handle->fd.get();
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return DisposeOutcome::kChanged;
  if (!take_write_lease(fd)) return DisposeOutcome::kInUse;
  // While the lease holds, nobody else has the file open, so it stays what fstat says now.
  if (::fstat(fd, &st) != 0 || identity_of(st) != read) return DisposeOutcome::kChanged;
  if (probe) probe(fd);

  // The name is taken out of everyone's way before anything is removed, and only then checked: a
  // new version renamed over the path a moment earlier is moved aside with it and put back,
  // never deleted. Removing by name after a check would leave a window for exactly that.
  const std::filesystem::path aside = aside_path(path);
  if (::rename(path.c_str(), aside.c_str()) != 0) {
    return errno == ENOENT ? DisposeOutcome::kChanged : DisposeOutcome::kDeleteFailed;
  }
  if (!is_opened_file(aside, st, handle->through_link)) {
    put_back(aside, path);
    return DisposeOutcome::kChanged;
  }
  // A program opening the file now waits on the lease to write a new version: let it have the
  // file at once and leave it for the next pass.
  if (lease_broken(fd)) {
    put_back(aside, path);
    // The program that broke the lease waits for it still, so nothing has changed but the moves.
    if (left_as != nullptr && ::fstat(fd, &st) == 0) *left_as = identity_of(st);
    return DisposeOutcome::kInUse;
  }
  if (::unlink(aside.c_str()) != 0) {
    put_back(aside, path);
    return DisposeOutcome::kDeleteFailed;
  }
  // No name leads to the file any more; its blocks are overwritten before they are freed.
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (!handle->writable || st.st_nlink != 1 || size < 1 || size > kMaxZeroedSize) {
    return DisposeOutcome::kDeleted;
  }
  const bool zeroed = overwrite_with_zeros(fd, size);
  if (unflushed != nullptr) {
    *unflushed = std::move(handle->fd);
  } else {
    (void)::fsync(fd);
  }
  return zeroed ? DisposeOutcome::kZeroedAndDeleted : DisposeOutcome::kDeleted;
}

}  // namespace korvo::vault
