// OwnedFd, a POSIX file descriptor closed when its owner lets go of it, and write_all, which writes
// a whole buffer to one.
//
// OwnedFd is move-only; one owner, any thread.
#pragma once

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/bytes.h"
#include "base/os_error.h"
#include "base/result.h"

namespace korvo::vault {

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
inline Result<void, OsError> write_all(int fd, ByteView bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return make_unexpected(last_os_error());
    if (n == 0) return make_unexpected(custom_os_error("failed to write whole buffer"));
    done += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace korvo::vault
