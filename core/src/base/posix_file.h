// Small POSIX file helpers: OwnedFd, a descriptor closed when its owner lets go of it, whole-buffer
// writes, whole-file reads and renames that never replace.
//
// OwnedFd is move-only; one owner. The functions may run on any thread.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <utility>

#include "base/bytes.h"
#include "base/os_error.h"
#include "base/result.h"

namespace korvo {

class OwnedFd {
 public:
  OwnedFd() = default;
  explicit OwnedFd(int fd) : fd_(fd) {}
  ~OwnedFd() { reset(); }

  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  OwnedFd(OwnedFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }

  int get() const { return fd_; }
  explicit operator bool() const { return fd_ >= 0; }

  // Closes now and returns what close() returned (0 when there was nothing to close).
  int reset() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1));
  }

 private:
  int fd_ = -1;
};

// Writes every byte, repeating interrupted and short writes. A write that takes nothing is the
// error "failed to write whole buffer".
Result<void, OsError> write_all(int fd, ByteView bytes);

// Reads the whole regular file at `path`, never through a link at its last component and never
// blocking on something that is not a file (a FIFO is refused, not waited for). Every file read
// this way has a size it cannot exceed: a file of more than `max_size` bytes fails with EFBIG,
// after reading no more than `max_size` + 1 bytes, so that a huge file costs no memory or time.
Result<Bytes, OsError> read_whole_file(const std::filesystem::path& path, std::uint64_t max_size);

// Renames `from` to `to` in one step unless `to` exists, which fails with EEXIST and leaves both as
// they were: renameat2 with RENAME_NOREPLACE, or on a file system without it, a hard link made new
// and the removal of `from` by its name, so `from` must be a name that only the caller uses. Both
// paths must lie on one file system.
Result<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                        const std::filesystem::path& to);

}  // namespace korvo
