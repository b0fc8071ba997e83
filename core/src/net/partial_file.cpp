#include "net/partial_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "net/file_operation.h"

namespace korvo::net {
namespace {

Unexpected<ContainerError> io_failure(OsError error) {
  return make_unexpected(ContainerError::io_error(std::move(error)));
}

Unexpected<ContainerError> io_failure(const char* text) {
  return io_failure(custom_os_error(text));
}

constexpr char kInUse[] = "partial file is in use by another download";
constexpr char kNotRegular[] = "partial file name does not hold a regular file";
constexpr char kReplacedBefore[] = "partial file was replaced before its rename";
constexpr char kReplacedDuring[] = "final file was replaced during its rename";

// Whether `path` itself (a link is not followed) names the file open as `fd`.
bool names_file(const std::filesystem::path& path, int fd) {
  struct stat held {};
  struct stat named {};
  return ::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// Opened without O_TRUNC, so that a file another download is writing is not cut before its lock
// is seen; O_NONBLOCK so that a FIFO or a device never holds the thread (it has no effect on the
// writes to a regular file).
Result<OwnedFd, ContainerError> open_for_this_download(const std::filesystem::path& path) {
  int opened;
  do {
    opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  } while (opened < 0 && errno == EINTR);
  if (opened < 0) {
    // What a FIFO without a reader, or a device without its driver, answers to this open.
    if (errno == ENXIO) return io_failure(kNotRegular);
    return io_failure(last_os_error());
  }
  OwnedFd fd(opened);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return io_failure(last_os_error());
  if (!S_ISREG(st.st_mode)) return io_failure(kNotRegular);

  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // from 0 to the end, however far the file grows
  if (::fcntl(fd.get(), F_OFD_SETLK, &lock) != 0) {
    if (errno == EAGAIN || errno == EACCES) return io_failure(kInUse);
    return io_failure(last_os_error());
  }
  // The download that held the lock may have renamed or removed the file since it was opened;
  // the name then belongs to whoever comes next, not to this download.
  if (!names_file(path, fd.get())) return io_failure(kInUse);
  int cut;
  do {
    cut = ::ftruncate(fd.get(), 0);
  } while (cut != 0 && errno == EINTR);
  if (cut != 0) return io_failure(last_os_error());
  return fd;
}

}  // namespace

Result<PartialFile, ContainerError> PartialFile::create(const std::filesystem::path& path,
                                                        TaskRuntime& runtime) {
  KORVO_ASSIGN_OR_RETURN(OwnedFd fd,
                         run_file_operation(runtime, [&] { return open_for_this_download(path); }));
  return PartialFile(path, std::move(fd), runtime);
}

PartialFile::~PartialFile() { close(); }

Result<void, ContainerError> PartialFile::append(Bytes bytes) {
  KORVO_RETURN_IF_ERROR(finish_writes());
  pending_ = runtime_->spawn_blocking([fd = fd_.get(), bytes = std::move(bytes)]() mutable {
    Result<void, OsError> outcome = write_all(fd, bytes);
    return Written{std::move(outcome), std::move(bytes)};
  });
  return {};
}

Result<void, ContainerError> PartialFile::finish_writes() {
  if (!pending_.valid()) return {};
  auto joined = pending_.join();
  if (!joined) return io_failure(custom_os_error(joined.error().text));
  spare_ = std::move(joined->buffer);
  spare_.clear();
  if (!joined->outcome) return io_failure(std::move(joined->outcome).error());
  return {};
}

// The check and the rename follow each other in one pool job, so the time in which another
// process could put a file under the partial name between them is two system calls long; the
// check after the rename makes such a file fail this download rather than pass as its result.
Result<void, ContainerError> PartialFile::rename_onto(const std::filesystem::path& to) {
  return run_file_operation(*runtime_, [&]() -> Result<void, ContainerError> {
    if (!names_file(path_, fd_.get())) return io_failure(kReplacedBefore);
    if (std::rename(path_.c_str(), to.c_str()) != 0) return io_failure(last_os_error());
    if (!names_file(to, fd_.get())) return io_failure(kReplacedDuring);
    return {};
  });
}

void PartialFile::remove() {
  if (pending_.valid()) (void)pending_.join();
  (void)runtime_->run_blocking([&] {
    if (names_file(path_, fd_.get())) (void)::unlink(path_.c_str());
  });
}

void PartialFile::close() {
  if (pending_.valid()) (void)pending_.join();
  fd_.reset();
}

}  // namespace korvo::net
