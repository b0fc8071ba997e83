// The credential-store operations of the program: one text per account under the service name
// "client.korvo.desktop".
//
// These hold the rules that do not depend on the platform: the size limits (checked before the
// store is called), the check that a stored value is text, and the error texts. A missing entry is
// a distinct outcome of keyring_get and success for keyring_delete. Callers pass the store; it
// must be safe to call from several threads (the vault watcher and the main thread use it at once),
// and no lock is taken here: a read followed by a write is not atomic.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_version.h"
#include "base/result.h"
#include "platform/credential_backend.h"

namespace korvo::keystore {

inline constexpr std::string_view kServiceName = kAppIdentifier;
// The longest account, in UTF-8 bytes, and the longest value, in UTF-16 code units: what the
// strictest supported store (a Windows generic credential) can hold, so entries move between
// platforms unchanged.
inline constexpr std::size_t kMaxAccountBytes = 513;
inline constexpr std::size_t kMaxValueUtf16Units = 1280;

// The entry of one account under kServiceName. Borrows the account text.
struct CredentialEntry {
  std::string_view service;
  std::string_view account;
};

// The entry for `account`; fails when the account is longer than kMaxAccountBytes.
Result<CredentialEntry, std::string> credential_entry(std::string_view account);

// The store's failure as the text a caller shows.
std::string credential_error_text(const platform::CredentialError& error);

// The value stored for `account`, or nullopt when there is none.
Result<std::optional<std::string>, std::string> keyring_get(platform::CredentialBackend& store,
                                                            std::string_view account);
// Creates the entry or replaces its value.
Result<void, std::string> keyring_set(platform::CredentialBackend& store, std::string_view account,
                                      std::string_view value);
// Deletes the entry; a missing entry is success.
Result<void, std::string> keyring_delete(platform::CredentialBackend& store,
                                         std::string_view account);

// The length of valid UTF-8 `text` in UTF-16 code units (two for a character outside the Basic
// Multilingual Plane).
std::size_t utf16_length(std::string_view text);

}  // namespace korvo::keystore
