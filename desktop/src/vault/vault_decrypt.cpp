/*
 * Decrypts one vault file into the inbox. decrypt_vault_file validates the name and ensures the
 * drive layout. It then checks the vault file with lstat and a size limit, and gets the key from
 * the store or by migrating a legacy key file. Next it reopens the vault without following links
 * and streams the container into an inbox temp file. That file is committed under a sanitized name
 * taken from the container, and errors come back as plain texts built by the format helpers.
 */
#include "vault/vault_decrypt.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>

#include "appdata/app_data.h"
#include "base/positional_io.h"
#include "base/posix_file.h"
#include "base/utf8.h"
#include "container/container_reader.h"
#include "container/stream_opener.h"
#include "json/json_writer.h"
#include "keystore/file_key_text.h"
#include "keystore/keyring.h"
#include "safety/filename_rules.h"
#include "vault/inbox_file.h"
#include "vault/legacy_key_migration.h"
#include "vault/vault_filename.h"

namespace korvo::vault {
namespace {

namespace fs = std::filesystem;

constexpr std::string_view kOverDecryptLimit = "vault file exceeds 512 MiB in-memory decrypt limit";

// The vault file as named, never through a link: anything but a plain file is refused.
Result<void, std::string> check_vault_file(const fs::path& path) {
  struct stat st {};
  // lstat makes a link fail the S_ISREG test instead of being followed.
  if (::lstat(path.c_str(), &st) != 0) {
    return make_unexpected(fmt::format("vault file not found: {}", last_os_error().text()));
  }
  if (!S_ISREG(st.st_mode))
    return make_unexpected(std::string("vault target is not a regular file"));
  if (static_cast<std::uint64_t>(st.st_size) > kMaxDecryptedVaultFile) {
    return make_unexpected(std::string(kOverDecryptLimit));
  }
  return {};
}

// The key from the store; when it holds none, from the legacy key file beside the vault file,
// which is migrated into the store first.
KeyOrError obtain_key(platform::CredentialBackend& store, const fs::path& vault_dir,
                      std::string_view filename) {
  // A store read error returns at once, without trying the legacy file.
  KORVO_ASSIGN_OR_RETURN(const std::optional<std::string> stored,
                         keystore::keyring_get(store, vault_key_account(filename)));
  // An entry that is present but unparseable yields the parse error; the legacy file is consulted
  // only when there is no entry.
  if (stored) return keystore::parse_key_b64url(*stored);
  struct stat st {};
  const fs::path legacy = vault_dir / legacy_key_file_name(filename);
  // Any stat failure gives the missing-key text; a link or folder that passes here is then refused
  // by migrate_legacy_key's lstat check.
  if (::stat(legacy.c_str(), &st) != 0) {
    return make_unexpected(fmt::format("missing encryption key in OS keyring for {}", filename));
  }
  return migrate_legacy_key(store, vault_dir, filename);
}

// Keeps the descriptor together with the size measured on it, so the stream uses the size of the
// file actually opened.
struct VaultFile {
  OwnedFd fd;
  std::uint64_t size = 0;
};

// Opened as checked: never through a link, never waiting on something that is not a file, and
// refused when it grew past the limit since.
Result<VaultFile, std::string> open_vault_file(const fs::path& path) {
  // O_NOFOLLOW makes open fail on a link, and O_NONBLOCK stops a FIFO put there after the check
  // from blocking the open.
  OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // When open fails, fstat is skipped and open's errno is reported.
  if (!fd || ::fstat(fd.get(), &st) != 0) {
    return make_unexpected(format_read_vault_error(last_os_error()));
  }
  if (!S_ISREG(st.st_mode)) {
    return make_unexpected(std::string("vault target is not a regular file"));
  }
  // Checked again on the open descriptor because the file may have changed after check_vault_file.
  if (static_cast<std::uint64_t>(st.st_size) > kMaxDecryptedVaultFile) {
    return make_unexpected(std::string(kOverDecryptLimit));
  }
  return VaultFile{std::move(fd), static_cast<std::uint64_t>(st.st_size)};
}

// Source errors read like other vault read failures, and sink errors name the decrypted file.
std::string stream_error_text(const StreamError& error) {
  switch (error.stage) {
    case StreamStage::kSource:
      return format_read_vault_error(error.error.io);
    case StreamStage::kSink:
      return fmt::format("failed to write decrypted file: {}", error.error.io.text());
    case StreamStage::kContainer:
      break;
  }
  return format_decrypt_error(error.error);
}

}  // namespace

std::string format_read_vault_error(const OsError& error) {
  return fmt::format("failed to read vault file: {}", error.text());
}

std::string format_decrypt_error(const ContainerError& error) {
  return fmt::format("decrypt failed: {}", container_error_text(error));
}

// Sanitizing and double-dot replacement come first; a result that is empty, starts with a dot,
// holds a slash or backslash, or is not a single path component becomes kFallbackInboxName.
std::string inbox_name_for(std::string_view safe_name) {
  std::string name = replace_double_dots(sanitize_filename(safe_name));
  if (name.empty() || name.front() == '.' || name.find_first_of("/\\") != std::string::npos ||
      !is_single_path_component(name)) {
    return std::string(kFallbackInboxName);
  }
  return name;
}

Result<VaultDecryptResult, std::string> decrypt_vault_file(platform::CredentialBackend& store,
                                                           const fs::path& root,
                                                           std::string_view filename) {
  // Name validation runs before anything touches the disk, so "../x.korvo" fails without creating
  // folders.
  KORVO_RETURN_IF_ERROR(validate_vault_filename(filename));
  KORVO_RETURN_IF_ERROR(appdata::ensure_drive_layout(root));
  const fs::path vault_dir = root / appdata::kVaultFolderName;
  const fs::path inbox_dir = root / appdata::kInboxFolderName;
  const fs::path vault_path = vault_dir / std::string(filename);

  KORVO_RETURN_IF_ERROR(check_vault_file(vault_path));
  // The key is fetched only after the vault file passes its check, so a missing or oversized file
  // neither reads the store nor migrates.
  KORVO_ASSIGN_OR_RETURN(const SecretKey key, obtain_key(store, vault_dir, filename));
  KORVO_ASSIGN_OR_RETURN(const VaultFile vault_file, open_vault_file(vault_path));
  FdSource source(vault_file.fd.get());

  auto temp = create_inbox_temp(inbox_dir);
  if (!temp) {
    // What is wrong with the container itself is told before where its plaintext would go.
    auto checked = open_stream(source, vault_file.size, key, nullptr);
    if (!checked) return make_unexpected(stream_error_text(checked.error()));
    return make_unexpected(std::move(temp).error());
  }
  FdSink sink(temp->fd());
  auto opened = open_stream(source, vault_file.size, key, &sink);
  if (!opened) return make_unexpected(stream_error_text(opened.error()));  // the temp file goes

  // safe_name comes from the opened container, so the final name is only known after decryption.
  const std::string name = inbox_name_for(opened->safe_name);
  KORVO_ASSIGN_OR_RETURN(InboxFile written, commit_inbox_file(std::move(*temp), inbox_dir, name));
  // size_bytes is the header's original_size, the plaintext length rather than the vault file
  // size.
  return VaultDecryptResult{std::move(written.name), std::move(written.path),
                            opened->header.original_size};
}

std::string vault_decrypt_result_json(const VaultDecryptResult& result) {
  json::JsonWriter out;
  out.begin_object();
  out.key("filename").string(result.filename);
  out.key("savedPath").string(path_to_text(result.saved_path));
  out.key("sizeBytes").u64(result.size_bytes);
  out.end_object();
  return out.take();
}

}  // namespace korvo::vault
