// Moving a legacy key file ("{vault file}.key.txt" beside the vault file, holding the key as
// base64url text) into the credential store, with proof at every step: the key must decrypt the
// vault file before it is stored, the stored text is read back and must decrypt it again, and only
// then is the legacy file deleted. When the store already holds a key that decrypts the file,
// nothing is written and only the legacy file goes. When the proof after writing fails, the entry
// is put back as it was. Whatever fails, the legacy key file stays.
//
// Keeps no state; runs on the caller's thread (the watcher's at start-up, the main thread for a
// decryption) and blocks it while it reads and decrypts the vault file, up to three times.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "base/secret_key.h"
#include "platform/credential_backend.h"

namespace korvo::vault {

// A key, or the text of what went wrong. The key wipes itself when released.
using KeyOrError = Result<SecretKey, std::string>;

// Migrates the legacy key of vault file `name` (already accepted by validate_vault_filename) in
// `vault_dir`. Answers the key that is now in the store.
KeyOrError migrate_legacy_key(platform::CredentialBackend& store,
                              const std::filesystem::path& vault_dir, std::string_view name);

// Puts one entry back: writes `old` when it holds a text, deletes the entry otherwise. Results
// are dropped.
void store_or_delete_key(platform::CredentialBackend& store, const std::optional<std::string>& old,
                         std::string_view account);

// Lets go of a migration result; a key in it is zeroed.
void release_migration_key(KeyOrError result);

}  // namespace korvo::vault
