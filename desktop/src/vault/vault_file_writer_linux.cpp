#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>

#include "base/os_error.h"
#include "base/posix_file.h"
#include "vault/vault_file_writer.h"

namespace korvo::vault {
namespace {

void sync_folder(const std::filesystem::path& dir) {
  OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd) (void)::fsync(fd.get());
}

}  // namespace

std::string temp_vault_name() {
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format(".tmp.{}.{}", ::getpid(), counter.fetch_add(1, std::memory_order_relaxed));
}

Result<void, VaultWriteError> write_vault_file(const std::filesystem::path& vault_dir,
                                               std::string_view name, ByteView bytes) {
  const std::filesystem::path temp = vault_dir / temp_vault_name();
  const std::filesystem::path final_path = vault_dir / std::string(name);

  OwnedFd fd(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (!fd) {
    return make_unexpected(VaultWriteError{
        fmt::format("failed to create temp vault file: {}", last_os_error().text())});
  }
  auto written = write_all(fd.get(), bytes);
  if (written && ::fsync(fd.get()) != 0) written = make_unexpected(last_os_error());
  if (!written) {
    fd.reset();
    ::unlink(temp.c_str());
    return make_unexpected(VaultWriteError{
        fmt::format("failed to write temp vault file: {}", written.error().text())});
  }
  fd.reset();
  if (auto committed = rename_no_replace(temp, final_path); !committed) {
    ::unlink(temp.c_str());
    return make_unexpected(
        VaultWriteError{fmt::format("failed to commit vault file: {}", committed.error().text()),
                        committed.error().code == EEXIST});
  }
  sync_folder(vault_dir);
  return {};
}

}  // namespace korvo::vault
