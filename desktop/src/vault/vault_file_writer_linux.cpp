/*
 * Implements the vault writer with POSIX calls. A temporary file is created exclusively under a
 * process-unique name in the vault folder, filled and fsynced, renamed onto the final name with
 * rename_no_replace, and then the folder itself is fsynced. write_vault_file runs these steps in
 * that order for one buffer, and the step functions let a streaming writer run them itself.
 * Temporary names carry the process id, which is how the leftover cleanup tells files of a live
 * writer from those left by an ended one.
 */
#include <fcntl.h>
#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <optional>

#include "base/os_error.h"
#include "base/posix_file.h"
#include "vault/vault_file_writer.h"
#include "vault/vault_filename.h"

namespace korvo::vault {

std::string temp_vault_name() {
  // The counter is shared by all threads. Relaxed order is enough because only distinct values
  // matter, and the pid keeps names of different processes apart.
  static std::atomic<std::uint64_t> counter{0};
  return fmt::format("{}{}.{}", kTempVaultPrefix, ::getpid(),
                     counter.fetch_add(1, std::memory_order_relaxed));
}

Result<TempVaultFile, VaultWriteError> create_temp_vault_file(
    const std::filesystem::path& vault_dir) {
  std::filesystem::path temp = vault_dir / temp_vault_name();
  // Read and write: the sealer reads back frames it moves when the header grows or shrinks.
  OwnedFd fd(::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
  // O_EXCL makes creation fail when the name already exists, and O_NOFOLLOW refuses a symlink
  // there, so a descriptor returned here always belongs to a file this call created.
  if (!fd) {
    return make_unexpected(VaultWriteError{
        fmt::format("failed to create temp vault file: {}", last_os_error().text())});
  }
  return TempVaultFile{std::move(temp), std::move(fd)};
}

VaultWriteError temp_write_error(const OsError& error) {
  return VaultWriteError{fmt::format("failed to write temp vault file: {}", error.text())};
}

Result<void, VaultWriteError> flush_temp_vault_file(const std::filesystem::path& path) {
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  // Either failure, open or fsync, is reported through temp_write_error with the error of the call
  // that failed.
  if (!fd || ::fsync(fd.get()) != 0) return make_unexpected(temp_write_error(last_os_error()));
  return {};
}

Result<void, VaultWriteError> commit_vault_file(const std::filesystem::path& temp,
                                                const std::filesystem::path& vault_dir,
                                                std::string_view name) {
  // Only EEXIST sets name_taken, so a caller tries another name only when the name is occupied. A
  // name that is too long, for example, is not retried.
  if (auto committed = rename_no_replace(temp, vault_dir / std::string(name)); !committed) {
    return make_unexpected(
        VaultWriteError{fmt::format("failed to commit vault file: {}", committed.error().text()),
                        committed.error().code == EEXIST});
  }
  return {};
}

namespace {

bool is_number(std::string_view text) {
  return !text.empty() && text.size() <= 9 &&
         text.find_first_not_of("0123456789") == std::string_view::npos;
}

// Earlier versions named a temporary vault file after its vault file: "{prefix}{pid}.{vault name}".
bool is_vault_name(std::string_view text) {
  return text.size() > kVaultExtension.size() && text.ends_with(kVaultExtension);
}

// The pid in "{prefix}{pid}.{tail}" when `tail_matches` the tail, or nothing for any other name.
std::optional<pid_t> writer_of(std::string_view name, std::string_view prefix,
                               bool (*tail_matches)(std::string_view)) {
  if (!name.starts_with(prefix)) return std::nullopt;
  name.remove_prefix(prefix.size());
  // The pid ends at the first dot after the prefix. For example, ".tmp.4121.7" with prefix ".tmp."
  // leaves "4121.7", which gives pid 4121 and tail "7".
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos || !is_number(name.substr(0, dot)) ||
      !tail_matches(name.substr(dot + 1))) {
    return std::nullopt;
  }
  pid_t pid = 0;
  for (const char c : name.substr(0, dot)) pid = pid * 10 + (c - '0');
  return pid;
}

void remove_files_of_ended_writers(const std::filesystem::path& dir, std::string_view prefix,
                                   bool (*tail_matches)(std::string_view)) {
  std::error_code ec;
  // Iteration stops at the first error, so a missing or unreadable folder simply removes nothing.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::optional<pid_t> pid =
        writer_of(it->path().filename().native(), prefix, tail_matches);
    // Files are kept for this process, for a pid that kill(pid, 0) finds alive, and for EPERM,
    // which means the pid exists under another user. Only an error such as ESRCH leads to
    // unlinking. A pid now reused by an unrelated process therefore also keeps its file.
    if (!pid || *pid == ::getpid() || ::kill(*pid, 0) == 0 || errno == EPERM) continue;
    (void)::unlink(it->path().c_str());
  }
}

}  // namespace

void remove_leftover_temp_files(const std::filesystem::path& dir, std::string_view prefix) {
  remove_files_of_ended_writers(dir, prefix, is_number);
}

void remove_leftover_temp_vault_files(const std::filesystem::path& vault_dir) {
  // The tail may be the current counter or, for older temporary files, a full vault name.
  remove_files_of_ended_writers(vault_dir, kTempVaultPrefix, [](std::string_view tail) {
    return is_number(tail) || is_vault_name(tail);
  });
}

Result<void, OsError> sync_vault_folder(const std::filesystem::path& vault_dir) {
  OwnedFd fd(::open(vault_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd || ::fsync(fd.get()) != 0) return make_unexpected(last_os_error());
  return {};
}

void remove_temp_vault_file(const std::filesystem::path& temp) { (void)::unlink(temp.c_str()); }

Result<void, VaultWriteError> write_vault_file(const std::filesystem::path& vault_dir,
                                               std::string_view name, ByteView bytes) {
  KORVO_ASSIGN_OR_RETURN(TempVaultFile temp, create_temp_vault_file(vault_dir));
  auto written = write_all(temp.fd.get(), bytes);
  // The file is fsynced only after a complete write, and the first error of either step is the one
  // reported.
  if (written && ::fsync(temp.fd.get()) != 0) written = make_unexpected(last_os_error());
  // The descriptor is closed before the temporary file is removed or renamed, on both paths.
  temp.fd.reset();
  if (!written) {
    remove_temp_vault_file(temp.path);
    return make_unexpected(temp_write_error(written.error()));
  }
  if (auto committed = commit_vault_file(temp.path, vault_dir, name); !committed) {
    remove_temp_vault_file(temp.path);
    return committed;
  }
  (void)sync_vault_folder(vault_dir);  // the file is in place either way
  return {};
}

}  // namespace korvo::vault
