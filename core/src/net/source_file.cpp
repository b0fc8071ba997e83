#include "net/source_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace korvo::net {

Result<SourceFile, OsError> SourceFile::open(const std::filesystem::path& path) {
  // Without O_NONBLOCK, opening a FIFO waits for a writer that may never come. Regular files
  // ignore the flag when they are read, so it stays set.
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  // Only a regular file holds a lease: another program (the vault watcher, for one) is reading it.
  // Wait for that program to give the lease up, as an open without the flag does.
  while (fd < 0 && errno == EWOULDBLOCK) fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return make_unexpected(last_os_error());
  OwnedFd owned(fd);
  // Only a regular file has the size that the upload was planned on and can be read at offsets;
  // a FIFO, a socket or a device is refused as the read of a folder fails.
  struct stat info {};
  if (::fstat(fd, &info) != 0) return make_unexpected(last_os_error());
  if (S_ISDIR(info.st_mode)) return make_unexpected(os_error_from(EISDIR));
  if (!S_ISREG(info.st_mode)) return make_unexpected(os_error_from(EINVAL));
  return SourceFile(std::move(owned));
}

Result<std::size_t, OsError> SourceFile::read_at(std::uint64_t offset,
                                                 std::span<std::uint8_t> buffer) const {
  std::size_t filled = 0;
  while (filled < buffer.size()) {
    const ssize_t got = ::pread(fd_.get(), buffer.data() + filled, buffer.size() - filled,
                                static_cast<off_t>(offset + filled));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return make_unexpected(last_os_error());
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  return filled;
}

Result<std::uint64_t, OsError> file_size_of(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return make_unexpected(last_os_error());
  return static_cast<std::uint64_t>(info.st_size);
}

}  // namespace korvo::net
