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
#include "base/result.h"

namespace korvo::vault {

// ".tmp.{process id}.{n}", with n counted up for every call in the process, so that two writers
// (in this process or another) never share one.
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

}  // namespace korvo::vault
