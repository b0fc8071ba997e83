#include "net/partial_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "net/file_operation.h"

namespace korvo::net {

Result<PartialFile, ContainerError> PartialFile::create(const std::filesystem::path& path,
                                                        TaskRuntime& runtime) {
  KORVO_ASSIGN_OR_RETURN(
      OwnedFd fd, run_file_operation(runtime, [&]() -> Result<OwnedFd, ContainerError> {
        int opened;
        do {
          opened =
              ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0666);
        } while (opened < 0 && errno == EINTR);
        if (opened < 0) return make_unexpected(ContainerError::io_error(last_os_error()));
        return OwnedFd(opened);
      }));
  return PartialFile(std::move(fd), runtime);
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
  if (!joined) {
    return make_unexpected(ContainerError::io_error(custom_os_error(joined.error().text)));
  }
  spare_ = std::move(joined->buffer);
  spare_.clear();
  if (!joined->outcome) {
    return make_unexpected(ContainerError::io_error(std::move(joined->outcome).error()));
  }
  return {};
}

void PartialFile::close() {
  if (pending_.valid()) (void)pending_.join();
  fd_.reset();
}

}  // namespace korvo::net
