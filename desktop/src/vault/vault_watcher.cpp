#include "vault/vault_watcher.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <thread>
#include <unordered_set>

#include "appdata/app_data.h"
#include "base/base64.h"
#include "base/utf8.h"
#include "container/container_writer.h"
#include "keystore/keyring.h"
#include "vault/advisory_lock.h"
#include "vault/free_name.h"
#include "vault/legacy_key_migration.h"
#include "vault/vault_file_writer.h"
#include "vault/vault_filename.h"

namespace korvo::vault {
namespace {

namespace fs = std::filesystem;

struct Candidate {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
};

// Downloads in progress, temporary files and hidden files are never taken.
bool is_skipped_name(std::string_view name) {
  return name.starts_with('.') || name.ends_with(".part") || name.ends_with(".tmp") ||
         name.ends_with(".crdownload");
}

// A drop-folder entry that may be sealed: a regular file (links followed) with a UTF-8 name that
// is not skipped, of 1 byte to 256 MiB.
std::optional<Candidate> examine(const fs::path& path, std::string_view name) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  if (!is_valid_utf8(name) || is_skipped_name(name)) return std::nullopt;
  const auto size = static_cast<std::uint64_t>(st.st_size);
  if (size == 0 || size > kMaxDroppedFileSize) return std::nullopt;
  return Candidate{size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec};
}

std::string keyring_refusal(std::string_view name, std::string_view store_error) {
  return fmt::format("OS keyring unavailable; refused to encrypt {} without secure key storage: {}",
                     name, store_error);
}

}  // namespace

void log_to_stderr(std::string_view message) {
  const std::string line = fmt::format("{}{}\n", kVaultLogPrefix, message);
  std::fwrite(line.data(), 1, line.size(), stderr);
}

VaultWatcher::VaultWatcher(fs::path root, platform::CredentialBackend& store, VaultLog log)
    : root_(std::move(root)), store_(store), log_(std::move(log)) {}

void VaultWatcher::legacy_key_pass() {
  const fs::path vault_dir = root_ / appdata::kVaultFolderName;
  std::error_code ec;
  fs::directory_iterator it(vault_dir, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const std::string file_name = it->path().filename().native();
    if (!is_valid_utf8(file_name) || !file_name.ends_with(kLegacyKeySuffix)) continue;
    const std::string_view name =
        std::string_view(file_name).substr(0, file_name.size() - kLegacyKeySuffix.size());
    if (!name.ends_with(kVaultExtension) || !validate_vault_filename(name)) continue;
    KeyOrError key = migrate_legacy_key(store_, vault_dir, name);
    if (!key) log_(fmt::format("legacy migration error for {}: {}", name, key.error()));
    release_migration_key(std::move(key));
  }
}

void VaultWatcher::scan_pass() {
  std::error_code ec;
  fs::directory_iterator it(root_ / appdata::kDropFolderName, ec);
  if (ec) {
    pending_.clear();
    return;
  }
  std::unordered_set<std::string> seen;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().native();
    const std::optional<Candidate> candidate = examine(path, name);
    if (!candidate) continue;
    auto [entry, is_new] = pending_.try_emplace(path.native());
    PendingFile& pending = entry->second;
    if (is_new || pending.size != candidate->size || pending.mtime_ns != candidate->mtime_ns) {
      pending = PendingFile{candidate->size, candidate->mtime_ns, std::nullopt};
      seen.insert(path.native());
      continue;
    }
    if (process(path, name, pending) == Outcome::kRetry) seen.insert(path.native());
  }
  std::erase_if(pending_, [&](const auto& entry) { return !seen.contains(entry.first); });
}

VaultWatcher::Outcome VaultWatcher::process(const fs::path& path, std::string_view name,
                                            PendingFile& pending) {
  if (pending.sealed) return finish(path, *pending.sealed, pending);
  auto file = read_dropped_file(path, kMaxDroppedFileSize);
  if (!file) return Outcome::kRetry;  // open elsewhere, changed while read, or unreadable
  // What was read must be what stood still between the two passes.
  const std::int64_t read_mtime_ns =
      file->identity.mtime_sec * 1'000'000'000LL + file->identity.mtime_nsec;
  if (file->identity.size != pending.size || read_mtime_ns != pending.mtime_ns) {
    return Outcome::kRetry;
  }
  if (!seal_into_vault(name, std::move(file->content))) return Outcome::kRetry;
  return finish(path, file->identity, pending);
}

bool VaultWatcher::seal_into_vault(std::string_view name, Bytes plaintext) {
  auto container = encrypt_file(plaintext, name);
  plaintext = Bytes();
  if (!container) return false;  // tried again on the next pass, as an unreadable file is
  const std::string key_text = base64url_encode(container->file_key().bytes());
  const Bytes bytes = container_to_bytes(std::move(*container));

  const fs::path vault_dir = root_ / appdata::kVaultFolderName;
  // Watchers of one folder take turns from choosing a name until the file is under it, so that
  // two of them never store their keys under one name.
  const AdvisoryLock turn = AdvisoryLock::wait_on_folder(vault_dir);
  for (unsigned first = 0;;) {
    auto chosen = choose_vault_name(name, first);
    if (!chosen) {
      log_(chosen.error());
      return false;
    }
    const auto& [vault_name, number] = *chosen;
    const std::string account = vault_key_account(vault_name);
    // A vault file never exists without its key: the key goes first, and goes again if the file
    // cannot be put in place.
    if (auto stored = keystore::keyring_set(store_, account, key_text); !stored) {
      log_(keyring_refusal(name, stored.error()));
      return false;
    }
    auto written = write_vault_file(vault_dir, vault_name, bytes);
    if (written) return true;
    take_key_back(account, key_text);
    if (written.error().name_taken) {  // another program put a file there since; never replace it
      first = number + 1;
      continue;
    }
    log_(fmt::format("failed to write {}: {}", vault_name, written.error().message));
    return false;
  }
}

void VaultWatcher::take_key_back(const std::string& account, std::string_view key_text) {
  // Only the key this watcher stored: another program may have stored its own under the name since.
  auto stored = keystore::keyring_get(store_, account);
  if (stored && *stored == key_text) (void)keystore::keyring_delete(store_, account);
}

VaultWatcher::Outcome VaultWatcher::finish(const fs::path& path, const FileIdentity& sealed,
                                           PendingFile& pending) {
  FileIdentity left_as = sealed;
  switch (dispose_dropped_file(path, sealed, &left_as)) {
    case DisposeOutcome::kInUse:
      // The vault holds the content; remove the plaintext once the other program lets go, unless
      // it writes a new version meanwhile.
      pending.sealed = left_as;
      return Outcome::kRetry;
    case DisposeOutcome::kZeroedAndDeleted:
    case DisposeOutcome::kDeleted:
    case DisposeOutcome::kChanged:       // a new version: it starts again as a new file
    case DisposeOutcome::kDeleteFailed:  // recorded anew by the next pass
      break;
  }
  return Outcome::kFinished;
}

Result<VaultWatcher::ChosenName, std::string> VaultWatcher::choose_vault_name(std::string_view name,
                                                                              unsigned first) {
  const fs::path vault_dir = root_ / appdata::kVaultFolderName;
  const std::string base = vault_name_base(name);
  for (unsigned n = first; n <= kMaxCollisionNumber; ++n) {
    std::string candidate = vault_name_candidate(base, n);
    struct stat st {};
    if (::stat((vault_dir / candidate).c_str(), &st) == 0) continue;
    // A stored key also takes the name: its file may only have been moved away.
    auto stored = keystore::keyring_get(store_, vault_key_account(candidate));
    if (!stored) return make_unexpected(keyring_refusal(name, stored.error()));
    if (!stored->has_value()) return ChosenName{std::move(candidate), n};
  }
  return make_unexpected(fmt::format("too many filename collisions in Vault for {}", name));
}

void run_vault_watcher(fs::path root, std::shared_ptr<const std::atomic<bool>> stop,
                       platform::CredentialBackend& store) {
  run_vault_watcher_paced(std::move(root), std::move(stop), store, kScanPeriod);
}

void run_vault_watcher_paced(fs::path root, std::shared_ptr<const std::atomic<bool>> stop,
                             platform::CredentialBackend& store, std::chrono::milliseconds pause) {
  const auto stopped = [&] { return stop->load(std::memory_order_relaxed); };
  // A lock file that cannot be made (a drive folder that is not writable) stops nothing: this
  // watcher is then the only one that can be at work there.
  auto lock = AdvisoryLock::try_on_file(root / kWatcherLockFileName);
  if (!lock && lock.error().code == EWOULDBLOCK) {
    log_to_stderr(fmt::format("another watcher runs on {}; this one waits until it stops",
                              path_to_text(root)));
    while (!lock && lock.error().code == EWOULDBLOCK) {
      std::this_thread::sleep_for(pause);
      if (stopped()) return;
      lock = AdvisoryLock::try_on_file(root / kWatcherLockFileName);
    }
  }
  // Whatever an earlier run left aside when it ended in the middle of a disposal comes back first.
  restore_set_aside_files(root / appdata::kDropFolderName);
  VaultWatcher watcher(std::move(root), store);
  watcher.legacy_key_pass();
  while (!stopped()) {
    watcher.scan_pass();
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace korvo::vault
