// The vault listing: the container files of the drive's Vault folder with their sizes, for the
// Control Center's table.
//
// Reads the disk afresh on every call and keeps nothing. Any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/result.h"

namespace korvo::vault {

struct VaultEntry {
  std::string name;  // ends in ".korvo"
  std::uint64_t size_bytes = 0;

  bool operator==(const VaultEntry&) const = default;
};

// The regular files (links followed) of `vault_dir` whose names are valid UTF-8 of at least 6
// bytes ending in ".korvo", in ascending byte order of their names. No other name rule applies
// here: the decryption refuses what it must. A folder that cannot be listed gives the empty list,
// and an entry that cannot be read is left out.
std::vector<VaultEntry> list_vault_folder(const std::filesystem::path& vault_dir);

// Makes sure the drive tree under `root` exists (its error text is the answer), then lists
// `root`/Vault.
Result<std::vector<VaultEntry>, std::string> list_vault(const std::filesystem::path& root);

// [{"name":...,"sizeBytes":...},...], compact.
std::string vault_entries_json(const std::vector<VaultEntry>& entries);

}  // namespace korvo::vault
