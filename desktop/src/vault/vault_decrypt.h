// Decryption of one vault file into the Inbox: the key from the credential store (or, when the
// store has none, from a legacy key file that is migrated first), the container opened chunk by
// chunk on several cores into a hidden temporary file in the Inbox, which takes its name (the one
// stored in the container, made safe and made free) only once the root hash and the decoded size
// have checked out. A failure leaves nothing in the Inbox. The vault file and its key stay as they
// are.
//
// Runs on the caller's thread (the main thread for the command); memory holds a few chunks per
// core whatever the file's size. The 512 MiB limit on vault files stays the one callers know. The
// key is wiped on every way out.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/os_error.h"
#include "base/result.h"
#include "container/container_error.h"
#include "platform/credential_backend.h"

namespace korvo::vault {

// Vault files above 512 MiB are refused before they are read.
inline constexpr std::uint64_t kMaxDecryptedVaultFile = 536'870'912;
inline constexpr std::string_view kFallbackInboxName = "decrypted_file";

struct VaultDecryptResult {
  std::string filename;              // the Inbox name used, with its number when one was needed
  std::filesystem::path saved_path;  // the file written
  std::uint64_t size_bytes = 0;      // plaintext bytes written
};

// "failed to read vault file: {}".
std::string format_read_vault_error(const OsError& error);
// "decrypt failed: {}".
std::string format_decrypt_error(const ContainerError& error);

// The Inbox name for a decrypted file whose stored name, made safe by the reader, is `safe_name`:
// sanitized again, every ".." replaced by "_", and "decrypted_file" when what is left could still
// lead anywhere but into the Inbox itself.
std::string inbox_name_for(std::string_view safe_name);

// Decrypts vault file `filename` (a bare name as listed) of the drive tree under `root` into its
// Inbox. Errors are the texts the command answers.
Result<VaultDecryptResult, std::string> decrypt_vault_file(platform::CredentialBackend& store,
                                                           const std::filesystem::path& root,
                                                           std::string_view filename);

// {"filename":...,"savedPath":...,"sizeBytes":...}, compact.
std::string vault_decrypt_result_json(const VaultDecryptResult& result);

}  // namespace korvo::vault
