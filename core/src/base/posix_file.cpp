#include "base/posix_file.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <exception>

#include "base/big_buffer.h"

namespace korvo {

Result<void, OsError> write_all(int fd, ByteView bytes) {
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

Result<Bytes, OsError> read_whole_file(const std::filesystem::path& path, std::uint64_t max_size) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!fd) return make_unexpected(last_os_error());
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return make_unexpected(last_os_error());
  if (!S_ISREG(st.st_mode)) return make_unexpected(os_error_from(EINVAL));
  const std::uint64_t size = static_cast<std::uint64_t>(st.st_size);
  if (size > max_size) return make_unexpected(os_error_from(EFBIG));
  // Read straight into a buffer of the size fstat gave, and on should the file grow, but never
  // beyond the one byte past the limit that tells a file over it. A file too large to hold is an
  // error like any other, never an exception.
  const std::uint64_t most = std::max(max_size, max_size + 1);  // no wrap for "no limit"
  try {
    Bytes bytes;
    reserve_big_buffer(bytes, static_cast<std::size_t>(size + 1));
    bytes.resize(static_cast<std::size_t>(size + 1));
    std::size_t done = 0;
    for (;;) {
      if (done == bytes.size()) {
        if (done == most) return make_unexpected(os_error_from(EFBIG));
        bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(most, done * 2)));
      }
      const ssize_t n = ::read(fd.get(), bytes.data() + done, bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return make_unexpected(last_os_error());
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    bytes.resize(done);
    return bytes;
  } catch (const std::exception&) {  // bad_alloc, or length_error for a size no vector can hold
    return make_unexpected(os_error_from(ENOMEM));
  }
}

Result<void, OsError> rename_no_replace(const std::filesystem::path& from,
                                        const std::filesystem::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return make_unexpected(last_os_error());
  // The file system cannot refuse to replace in a rename; a new link can only be made new.
  if (::link(from.c_str(), to.c_str()) != 0) return make_unexpected(last_os_error());
  ::unlink(from.c_str());
  return {};
}

}  // namespace korvo
