// Names of vault files: the rule a bare vault file name must pass before the commands touch it, the
// names the watcher gives to the container of a dropped file, and the names derived from a vault
// file's name (its key's account, its legacy key file).
//
// Pure functions; any thread.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace korvo::vault {

inline constexpr std::string_view kVaultExtension = ".korvo";
inline constexpr std::string_view kInvalidVaultFilename = "invalid vault filename";

// "vault:{name}": the credential-store account that holds the key of vault file `name`.
std::string vault_key_account(std::string_view name);

// "{name}.key.txt": the legacy key file that older versions kept beside vault file `name`.
inline constexpr std::string_view kLegacyKeySuffix = ".key.txt";
std::string legacy_key_file_name(std::string_view name);

// Accepts only a bare vault file name: at least 7 bytes, no leading ".", ending in ".korvo", no "/"
// or "\", no "..", no NUL, and exactly one path component that is the whole name.
Result<void, std::string> validate_vault_filename(std::string_view name);

// True when `name`, read as a path, is exactly one component and that component is all of it.
bool is_single_path_component(std::string_view name);

// `name` with every "..", from left to right and without overlap, replaced by "_".
std::string replace_double_dots(std::string_view name);

// The dropped file's name made fit to carry a vault name. Every "..", from left to right, and every
// "\" becomes "_", and so does a final ".", which would meet the dot of ".korvo". Without this a
// file such as "my..notes.txt" would be sealed and deleted under a vault name that no command
// accepts. The original name still goes into the container unchanged.
std::string vault_name_base(std::string_view dropped_name);

// Candidate `n` for the vault name of a file whose `vault_name_base` is `base`: "{base}.korvo" for
// n = 0, "{stem} ({n}){extension}.korvo" for n = 1 to kMaxCollisionNumber.
std::string vault_name_candidate(std::string_view base, unsigned n);

}  // namespace korvo::vault
