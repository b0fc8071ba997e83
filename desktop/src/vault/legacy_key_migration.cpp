/*
 * Moves a vault file's legacy key text into the credential store, but only after proving it.
 * migrate_legacy_key checks both files with lstat and size limits, then reads and parses the key
 * file, then decrypts the whole vault file with it, all before the store is read. Migration then
 * reads the store entry. A stored key that already decrypts the file is kept, and only the legacy
 * file is deleted. Otherwise the trimmed text is written, read back, parsed and decrypted again,
 * and undo restores the earlier entry on any read-back failure. The legacy file is unlinked last,
 * so it survives every error.
 */
#include "vault/legacy_key_migration.h"

#include <fmt/format.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/posix_file.h"
#include "base/utf8.h"
#include "container/container_reader.h"
#include "crypto/file_key.h"
#include "keystore/file_key_text.h"
#include "keystore/keyring.h"
#include "vault/vault_filename.h"

namespace korvo::vault {
namespace {

namespace fs = std::filesystem;

// Both files are read as they are named: a link, a folder or anything else that is not a plain
// file is refused (reading a FIFO would block the caller for good).
Result<struct stat, OsError> stat_without_following(const fs::path& path) {
  struct stat st {};
  // lstat describes a link itself rather than its target, so the S_ISREG checks in
  // migrate_legacy_key refuse links; errno from a failed call becomes the OsError.
  if (::lstat(path.c_str(), &st) != 0) return make_unexpected(last_os_error());
  return st;
}

// A legacy key file holds a 43-character key and a little white space around it.
constexpr std::uint64_t kMaxLegacyKeyFileSize = 1024;

// Reads at most kMaxLegacyKeyFileSize bytes; a larger file comes back as an EFBIG error, which
// migrate_legacy_key turns into the invalid-key text. UTF-8 is checked before any parsing, so
// non-UTF-8 bytes give a read error, not a key error.
Result<std::string, OsError> read_text_file(const fs::path& path) {
  KORVO_ASSIGN_OR_RETURN(Bytes bytes, read_whole_file(path, kMaxLegacyKeyFileSize));
  std::string text(bytes.begin(), bytes.end());
  if (!is_valid_utf8(text))
    return make_unexpected(custom_os_error("file content is not valid UTF-8"));
  return text;
}

// Only whether decryption succeeds matters here; the container error is dropped, unlike the checks
// that report it.
bool decrypts(ByteView vault_bytes, const SecretKey& key) {
  return decrypt_container(vault_bytes, key).has_value();
}

// The steps after the legacy key has proven itself against the vault file.
class Migration {
 public:
  // The legacy path and the store account are both derived from the same vault file name; store_
  // is a reference, so the backend must outlive the Migration.
  Migration(platform::CredentialBackend& store, const fs::path& vault_dir, std::string_view name)
      : store_(store),
        legacy_path_(vault_dir / legacy_key_file_name(name)),
        account_(vault_key_account(name)) {}

  const fs::path& legacy_path() const { return legacy_path_; }

  // Expects legacy_text to be the trimmed text already proven against vault_bytes. The first store
  // read decides whether a write is needed and is also the value undo restores. Every error path
  // before the final unlink leaves the legacy file in place.
  KeyOrError store_proven_key(std::string_view legacy_text, ByteView vault_bytes) {
    auto old = keystore::keyring_get(store_, account_);
    if (!old)
      return fail("OS keyring unavailable during migration (keeping .key.txt): {}", old.error());
    // The stored key is kept when it opens the file, so nothing is written, and a retry after a
    // failed deletion only repeats the unlink.
    if (auto stored = working_stored_key(*old, vault_bytes)) {
      if (auto deleted = delete_legacy(); !deleted) {
        return fail("key already valid in keyring, but failed to delete legacy .key.txt: {}",
                    deleted.error().text());
      }
      return std::move(*stored);
    }
    // Reached when the entry is missing, unparseable, or a key that does not open this file; a
    // failed write returns without undo, while failures after it restore the old entry.
    if (auto set = keystore::keyring_set(store_, account_, legacy_text); !set) {
      return fail("OS keyring unavailable during migration (keeping .key.txt): {}", set.error());
    }
    KORVO_ASSIGN_OR_RETURN(SecretKey read_back, prove_read_back(*old, vault_bytes));
    if (auto deleted = delete_legacy(); !deleted) {
      return fail("key migrated to keyring, but failed to delete legacy .key.txt: {}",
                  deleted.error().text());
    }
    return read_back;
  }

 private:
  template <typename... Args>
  static KeyOrError fail(fmt::format_string<Args...> format, Args&&... args) {
    return make_unexpected(fmt::format(format, std::forward<Args>(args)...));
  }

  // The key the store already holds, when it decrypts the vault file.
  std::optional<SecretKey> working_stored_key(const std::optional<std::string>& old,
                                              ByteView vault_bytes) {
    // No entry, an unparseable entry, or one that fails to decrypt vault_bytes all lead to writing
    // the legacy key.
    if (!old) return std::nullopt;
    auto key = keystore::parse_key_b64url(*old);
    if (!key || !decrypts(vault_bytes, *key)) return std::nullopt;
    return std::move(*key);
  }

  // Reads the entry back and proves it; on any failure the entry is put back to `old` first.
  KeyOrError prove_read_back(const std::optional<std::string>& old, ByteView vault_bytes) {
    // This is the second store read of the migration, the one that checks what the write left
    // behind.
    auto read = keystore::keyring_get(store_, account_);
    if (!read) {
      undo(old);
      return fail("OS keyring readback failed (keeping .key.txt): {}", read.error());
    }
    if (!read->has_value()) {
      undo(old);
      return fail("OS keyring returned empty entry after write (keeping .key.txt)");
    }
    auto key = keystore::parse_key_b64url(**read);
    if (!key) {
      undo(old);
      return fail("OS keyring readback key invalid (keeping .key.txt): {}", key.error());
    }
    if (auto opened = decrypt_container(vault_bytes, *key); !opened) {
      undo(old);
      return fail("decrypt verification via keyring failed during migration (keeping .key.txt): {}",
                  container_error_text(opened.error()));
    }
    return std::move(*key);
  }

  // Rewrites the text read before the write, or deletes the entry if there was none; its own
  // failure is ignored, so the caller still reports the original error.
  void undo(const std::optional<std::string>& old) { store_or_delete_key(store_, old, account_); }

  // Returns errno, for example EPERM on an immutable file, so the caller can report it while the
  // proven key stays stored.
  Result<void, OsError> delete_legacy() {
    if (::unlink(legacy_path_.c_str()) != 0) return make_unexpected(last_os_error());
    return {};
  }

  platform::CredentialBackend& store_;
  fs::path legacy_path_;
  std::string account_;
};

}  // namespace

// Every file check, the parse and the first decryption run before Migration touches the store, so
// a bad key file or vault never causes a store read.
KeyOrError migrate_legacy_key(platform::CredentialBackend& store, const fs::path& vault_dir,
                              std::string_view name) {
  Migration migration(store, vault_dir, name);
  const fs::path vault_path = vault_dir / std::string(name);

  auto legacy_meta = stat_without_following(migration.legacy_path());
  if (!legacy_meta) {
    return make_unexpected(fmt::format("legacy key file not found ({}.key.txt): {}", name,
                                       legacy_meta.error().text()));
  }
  if (!S_ISREG(legacy_meta->st_mode)) {
    return make_unexpected(std::string("legacy key target is not a regular file"));
  }
  auto vault_meta = stat_without_following(vault_path);
  if (!vault_meta) {
    return make_unexpected(
        fmt::format("vault file not found for migration: {}", vault_meta.error().text()));
  }
  if (!S_ISREG(vault_meta->st_mode)) {
    return make_unexpected(std::string("vault target is not a regular file"));
  }
  // The size comes from metadata, so an oversized vault is refused before either file is read.
  if (static_cast<std::uint64_t>(vault_meta->st_size) > kMaxInMemoryPlaintext) {
    return make_unexpected(
        std::string("vault file exceeds 512 MiB migration verify limit (keeping .key.txt)"));
  }
  auto legacy_text = read_text_file(migration.legacy_path());
  // EFBIG is tested before the generic failure, so an oversized key file reports the same text as
  // a malformed key.
  if (!legacy_text && legacy_text.error().code == EFBIG) {
    // Far more than a key and its white space: a bad key, refused without reading it all.
    return make_unexpected(std::string(keystore::kInvalidKeyText));
  }
  if (!legacy_text) {
    return make_unexpected(
        fmt::format("failed to read legacy key file: {}", legacy_text.error().text()));
  }
  // trimmed views into *legacy_text, which lives to the end of the function; for a file "
  // <key>\r\n" it yields just the key, and that is both parsed and later stored.
  const std::string_view trimmed = trim_white_space(*legacy_text);
  KORVO_ASSIGN_OR_RETURN(SecretKey legacy_key, keystore::parse_key_b64url(trimmed));
  // The file may have changed since lstat, so the size limit is applied again while reading.
  auto vault_bytes = read_whole_file(vault_path, kMaxInMemoryPlaintext);
  if (!vault_bytes && vault_bytes.error().code == EFBIG) {  // grew past the limit since step 3
    return make_unexpected(
        std::string("vault file exceeds 512 MiB migration verify limit (keeping .key.txt)"));
  }
  if (!vault_bytes) {
    return make_unexpected(
        fmt::format("failed to read .korvo for migration verify (keeping .key.txt): {}",
                    vault_bytes.error().text()));
  }
  if (auto opened = decrypt_container(*vault_bytes, legacy_key); !opened) {
    return make_unexpected(
        fmt::format("decrypt verification failed during migration (keeping .key.txt): {}",
                    container_error_text(opened.error())));
  }
  // vault_bytes is passed on, so the stored and read-back keys are tested against the same bytes
  // without another read.
  return migration.store_proven_key(trimmed, *vault_bytes);
}

void store_or_delete_key(platform::CredentialBackend& store, const std::optional<std::string>& old,
                         std::string_view account) {
  if (old) {
    (void)keystore::keyring_set(store, account, *old);
  } else {
    (void)keystore::keyring_delete(store, account);
  }
}

// A key in the result is wiped before the result is destroyed; an error text is just dropped.
void release_migration_key(KeyOrError result) {
  if (result) wipe_key(*result);
}

}  // namespace korvo::vault
