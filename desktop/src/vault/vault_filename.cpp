/*
 * Implements the vault name rules: validation of a bare vault file name, and the key account and
 * legacy key file name derived from it. It also builds the watcher's vault names, cleaned by
 * vault_name_base and numbered by vault_name_candidate through split_name and numbered_name.
 */
#include "vault/vault_filename.h"

#include <algorithm>
#include <filesystem>
#include <iterator>

#include "vault/free_name.h"

namespace korvo::vault {

std::string vault_key_account(std::string_view name) { return "vault:" + std::string(name); }

std::string legacy_key_file_name(std::string_view name) {
  return std::string(name) + std::string(kLegacyKeySuffix);
}

Result<void, std::string> validate_vault_filename(std::string_view name) {
  // The length check requires at least one byte before ".korvo". ".korvo" alone fails on its
  // length of 6 and again on its leading dot.
  const bool ok = name.size() >= kVaultExtension.size() + 1 && name.front() != '.' &&
                  name.ends_with(kVaultExtension) &&
                  name.find_first_of("/\\") == std::string_view::npos &&
                  name.find("..") == std::string_view::npos &&
                  name.find('\0') == std::string_view::npos && is_single_path_component(name);
  if (!ok) return make_unexpected(std::string(kInvalidVaultFilename));
  return {};
}

bool is_single_path_component(std::string_view name) {
  const std::filesystem::path path{std::string(name)};
  // The path's own parse must give exactly one element equal to the input. For example, "/a.korvo"
  // parses into a root and a name.
  return std::distance(path.begin(), path.end()) == 1 && path.filename().native() == name;
}

std::string replace_double_dots(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    // A matched pair is consumed whole, so "x....y" becomes "x__y" and "x...y" becomes "x_.y".
    if (name.substr(i, 2) == "..") {
      out += '_';
      ++i;
    } else {
      out += name[i];
    }
  }
  return out;
}

std::string vault_name_base(std::string_view dropped_name) {
  std::string base = replace_double_dots(dropped_name);
  std::replace(base.begin(), base.end(), '\\', '_');
  // A final "." becomes "_", so "a.b." gives "a.b_" and no candidate has ".." before "korvo".
  if (!base.empty() && base.back() == '.') base.back() = '_';
  return base;
}

std::string vault_name_candidate(std::string_view base, unsigned n) {
  if (n == 0) return std::string(base) + std::string(kVaultExtension);
  // For n above 0 the number goes before the last extension: "archive.tar.gz" with n = 1 gives
  // "archive.tar (1).gz.korvo".
  return numbered_name(split_name(base), n) + std::string(kVaultExtension);
}

}  // namespace korvo::vault
