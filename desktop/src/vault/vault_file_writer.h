// Puts a container into the vault folder in one step: written and flushed under a temporary name
// ".tmp.{pid}.{n}" in the same folder, then renamed to the final name, then the folder itself is
// flushed so that the rename survives a crash. The temporary name does not grow with the final
// one, so every name that fits in a folder entry can be written. The rename never replaces: a
// file that took the final name meanwhile (another watcher's, or one the user put there) is left
// as it is, and the writer says so.
//
// A reader of the vault folder never sees a partly written file under its final name; it may see
// the temporary one, which starts with "." and so is refused by validate_vault_filename. Any
// thread.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "base/bytes.h"
#include "base/os_error.h"
#include "base/posix_file.h"
#include "base/result.h"

namespace korvo::vault {

// kTempVaultPrefix + "{process id}.{n}", with n counted up for every call in the process, so that
// two writers (in this process or another) never share one.
inline constexpr std::string_view kTempVaultPrefix = ".tmp.";
std::string temp_vault_name();

struct VaultWriteError {
  // "failed to create temp vault file: {}", "failed to write temp vault file: {}" or "failed to
  // commit vault file: {}".
  std::string message;
  // The final name exists: the caller may try another.
  bool name_taken = false;
};

// Writes `bytes` as `vault_dir`/`name` unless that name exists. On failure the temporary file is
// gone again.
Result<void, VaultWriteError> write_vault_file(const std::filesystem::path& vault_dir,
                                               std::string_view name, ByteView bytes);

// The same in steps, for a writer that streams into the temporary file and puts many files in
// place with one flush of the folder: create, write through `fd`, flush, commit, and once for all
// the files committed, sync_vault_folder. A step that fails leaves the temporary file for the
// caller to remove (remove_temp_vault_file).
struct TempVaultFile {
  std::filesystem::path path;
  OwnedFd fd;
};
Result<TempVaultFile, VaultWriteError> create_temp_vault_file(
    const std::filesystem::path& vault_dir);
// Flushes the temporary file at `path` to disk (through a descriptor of its own, so the file need
// not stay open meanwhile).
Result<void, VaultWriteError> flush_temp_vault_file(const std::filesystem::path& path);
// Renames the temporary file to `vault_dir`/`name` unless that name exists.
Result<void, VaultWriteError> commit_vault_file(const std::filesystem::path& temp,
                                                const std::filesystem::path& vault_dir,
                                                std::string_view name);
// Removes the temporary files named "{prefix}{pid}.{n}" in `dir` whose process has ended: what a
// writer left when it was stopped between creating such a file and giving it its name.
void remove_leftover_temp_files(const std::filesystem::path& dir, std::string_view prefix);
// The same for the temporary vault files in `vault_dir`, also those of earlier versions, which were
// named "{prefix}{pid}.{vault name}".
void remove_leftover_temp_vault_files(const std::filesystem::path& vault_dir);

// Flushes the folder's entries, so that the names committed into it survive a crash.
Result<void, OsError> sync_vault_folder(const std::filesystem::path& vault_dir);
void remove_temp_vault_file(const std::filesystem::path& temp);
// The message of a failed write into the temporary file.
VaultWriteError temp_write_error(const OsError& error);

}  // namespace korvo::vault
