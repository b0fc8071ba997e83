#include "net/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "net/file_operation.h"

namespace korvo::net {
namespace {

Result<void, OsError> write_whole(int fd, ByteView bytes) {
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

ContainerError joined_write_error(Result<Result<void, OsError>, JoinError> joined) {
  if (!joined) return ContainerError::io_error(custom_os_error(joined.error().text));
  return ContainerError::io_error(std::move(*joined).error());
}

}  // namespace

Result<PartialFile, ContainerError> PartialFile::create(const std::filesystem::path& path,
                                                        TaskRuntime& runtime) {
  KORVO_ASSIGN_OR_RETURN(const int fd, run_file_operation(runtime, [&]() -> Result<int, ContainerError> {
    int opened;
    do {
      opened = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (opened < 0 && errno == EINTR);
    if (opened < 0) return make_unexpected(ContainerError::io_error(last_os_error()));
    return opened;
  }));
  return PartialFile(fd, runtime);
}

PartialFile::PartialFile(PartialFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      runtime_(other.runtime_),
      pending_(std::move(other.pending_)) {}

PartialFile::~PartialFile() { close(); }

Result<void, ContainerError> PartialFile::append(Bytes bytes) {
  KORVO_RETURN_IF_ERROR(finish_writes());
  pending_ = runtime_->spawn_blocking(
      [fd = fd_, bytes = std::move(bytes)] { return write_whole(fd, bytes); });
  return {};
}

Result<void, ContainerError> PartialFile::finish_writes() {
  if (!pending_.valid()) return {};
  auto joined = pending_.join();
  if (joined && *joined) return {};
  return make_unexpected(joined_write_error(std::move(joined)));
}

void PartialFile::close() {
  if (pending_.valid()) (void)pending_.join();
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
}

}  // namespace korvo::net
