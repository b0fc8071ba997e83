#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>

#include "base/os_error.h"
#include "base/posix_file.h"
#include "vault/free_name.h"
#include "vault/inbox_file.h"

namespace korvo::vault {
namespace {

struct Created {
  OwnedFd fd;
  InboxFile file;
};

OwnedFd create_new(const std::filesystem::path& path) {
  return OwnedFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
}

Result<Created, std::string> create_free(const std::filesystem::path& inbox_dir,
                                         std::string_view name) {
  const NameParts parts = split_name(name);
  for (unsigned n = 0; n <= kMaxCollisionNumber; ++n) {
    std::string candidate = n == 0 ? std::string(name) : numbered_name(parts, n);
    std::filesystem::path path = inbox_dir / candidate;
    OwnedFd fd = create_new(path);
    if (fd) return Created{std::move(fd), {std::move(candidate), std::move(path)}};
    if (errno != EEXIST) {
      return make_unexpected(
          fmt::format("failed to create inbox file: {}", last_os_error().text()));
    }
  }
  return make_unexpected(std::string("too many filename collisions in Inbox"));
}

}  // namespace

Result<InboxFile, std::string> write_inbox_file(const std::filesystem::path& inbox_dir,
                                                std::string_view name, ByteView bytes) {
  KORVO_ASSIGN_OR_RETURN(Created created, create_free(inbox_dir, name));
  if (auto written = write_all(created.fd.get(), bytes); !written) {
    return make_unexpected(
        fmt::format("failed to write decrypted file: {}", written.error().text()));
  }
  (void)::fsync(created.fd.get());
  return std::move(created.file);
}

}  // namespace korvo::vault
