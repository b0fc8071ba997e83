/*
 * Lists the ".korvo" files of the drive's Vault folder with their sizes and renders them as
 * compact JSON. list_vault first ensures the drive tree and passes on its error text, then
 * list_vault_folder reads the folder afresh; vault_entries_json serialises the result.
 */
#include "vault/vault_listing.h"

#include <sys/stat.h>

#include <algorithm>
#include <system_error>

#include "appdata/app_data.h"
#include "base/utf8.h"
#include "json/json_writer.h"
#include "vault/vault_filename.h"

namespace korvo::vault {

std::vector<VaultEntry> list_vault_folder(const std::filesystem::path& vault_dir) {
  std::vector<VaultEntry> entries;
  std::error_code ec;
  // The error_code forms never throw: a missing folder or a failed step just ends the loop with
  // what was gathered.
  std::filesystem::directory_iterator it(vault_dir, ec);
  for (; !ec && it != std::filesystem::directory_iterator(); it.increment(ec)) {
    struct stat st {};
    // ::stat follows links, so a link to a regular file counts with its target's size; dangling
    // links and directories are skipped.
    if (::stat(it->path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    std::string name = it->path().filename().native();
    if (!is_valid_utf8(name) || name.size() < kVaultExtension.size() ||
        !name.ends_with(kVaultExtension)) {
      continue;
    }
    entries.push_back({std::move(name), static_cast<std::uint64_t>(st.st_size)});
  }
  // std::string's < compares bytes, so "B.korvo" sorts before "a.korvo".
  std::stable_sort(entries.begin(), entries.end(),
                   [](const VaultEntry& a, const VaultEntry& b) { return a.name < b.name; });
  return entries;
}

Result<std::vector<VaultEntry>, std::string> list_vault(const std::filesystem::path& root) {
  KORVO_RETURN_IF_ERROR(appdata::ensure_drive_layout(root));
  return list_vault_folder(root / appdata::kVaultFolderName);
}

std::string vault_entries_json(const std::vector<VaultEntry>& entries) {
  json::JsonWriter out;
  out.begin_array();
  for (const VaultEntry& entry : entries) {
    out.begin_object().key("name").string(entry.name).key("sizeBytes").u64(entry.size_bytes);
    out.end_object();
  }
  out.end_array();
  return out.take();
}

}  // namespace korvo::vault
