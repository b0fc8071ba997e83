#include "vault/vault_watcher.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <set>
#include <thread>
#include <unordered_set>
#include <utility>

#include "appdata/app_data.h"
#include "base/base64.h"
#include "base/utf8.h"
#include "container/chunk_workers.h"
#include "container/stream_sealer.h"
#include "crypto/file_key.h"
#include "keystore/keyring.h"
#include "vault/advisory_lock.h"
#include "vault/free_name.h"
#include "vault/inbox_file.h"
#include "vault/legacy_key_migration.h"
#include "vault/vault_file_writer.h"
#include "vault/vault_filename.h"

namespace korvo::vault {
namespace {

namespace fs = std::filesystem;

// The device and inode of a file: what all of its names share.
using FileId = std::pair<dev_t, ino_t>;

struct Candidate {
  std::uint64_t size = 0;
  std::int64_t mtime_ns = 0;
  FileId file;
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
  return Candidate{
      size, st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec, {st.st_dev, st.st_ino}};
}

// Files below this size are sealed several at once, each on one core.
constexpr std::uint64_t kSmallFileSize = std::uint64_t{2} << 20;
// How many small files may be sealed ahead of the one whose name is being taken.
constexpr std::size_t kSealWindow = 64;

// Descriptors of zeroed plaintexts are flushed together once this many are open.
constexpr std::size_t kZeroFlushBatch = 256;

// From this many files on, one flush of the whole file system they lie on costs less than a flush
// of each (a journal commit each, on a disk); below it, other programs' unwritten data would cost
// more than it saves.
constexpr std::size_t kFlushWholeFileSystemFrom = 32;

// Flushes files 0 .. count - 1 to disk: with flush(i) on up to 8 threads (a file system joins
// flushes that wait at the same time into one commit), or for many files, by one flush of the file
// system that `any_fd` lies on, when it is given (not -1). When that one flush fails, each flush(i)
// runs to tell its own outcome.
void flush_files(std::size_t count, int any_fd, const std::function<void(std::size_t)>& flush) {
  if (count >= kFlushWholeFileSystemFrom && any_fd >= 0 && ::syncfs(any_fd) == 0) return;
  run_chunk_tasks(count, static_cast<unsigned>(std::min<std::size_t>(count, 8)), flush,
                  [](std::size_t) {});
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

// A file that kept its size and modification time since the previous pass.
struct VaultWatcher::Stable {
  fs::path path;
  std::string name;
  PendingFile* pending;
  FileId file;  // the file the name led to when listed
};

// A file sealed into a temporary vault file in this pass, its key stored under `vault_name`.
struct VaultWatcher::Sealed {
  const Stable* file;
  FileIdentity identity;  // of the plaintext that was sealed
  fs::path temp;
  ChosenName vault_name;
  std::string key_text;
};

// A plaintext whose content is in the vault, to be removed.
struct VaultWatcher::Disposal {
  const Stable* file;
  FileIdentity identity;
};

void VaultWatcher::scan_pass() {
  std::error_code ec;
  fs::directory_iterator it(root_ / appdata::kDropFolderName, ec);
  if (ec) {
    pending_.clear();
    return;
  }
  std::unordered_set<std::string> seen;
  std::vector<Stable> stable;
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path& path = it->path();
    std::string name = path.filename().native();
    const std::optional<Candidate> candidate = examine(path, name);
    if (!candidate) continue;
    auto [entry, is_new] = pending_.try_emplace(path.native());
    PendingFile& pending = entry->second;
    if (is_new || pending.size != candidate->size || pending.mtime_ns != candidate->mtime_ns) {
      pending = PendingFile{candidate->size, candidate->mtime_ns, std::nullopt};
      seen.insert(path.native());
      continue;
    }
    stable.push_back({path, std::move(name), &pending, candidate->file});  // entries stay put
  }
  process(stable, seen);
  std::erase_if(pending_, [&](const auto& entry) { return !seen.contains(entry.first); });
}

void VaultWatcher::process(std::vector<Stable>& stable, std::unordered_set<std::string>& retry) {
  const fs::path vault_dir = root_ / appdata::kVaultFolderName;
  std::vector<Sealed> sealed;
  std::vector<Disposal> disposals;
  std::vector<const Stable*> to_seal;
  std::set<FileId> files_to_seal;
  bool all_small = true;
  for (const Stable& file : stable) {
    if (file.pending->sealed) {  // in the vault already; only its removal is left
      disposals.push_back({&file, *file.pending->sealed});
      continue;
    }
    // A file that can have no vault name is told so before anything is written for it.
    if (auto named = choose_vault_name(file.name, 0, TakenBy::kFile); !named) {
      log_(named.error());
      retry.insert(file.path.native());
      continue;
    }
    // One name of a file per pass: two names of one file opened at once would each break the
    // other's lease, and both would be left, again on every pass. The others wait their turn.
    if (!files_to_seal.insert(file.file).second) {
      retry.insert(file.path.native());
      continue;
    }
    to_seal.push_back(&file);
    all_small = all_small && file.pending->size < kSmallFileSize;
  }
  if (!to_seal.empty()) {
    // Watchers of one folder take turns from choosing a name until the file is under it, so that
    // two of them never store their keys under one name.
    const AdvisoryLock turn = AdvisoryLock::wait_on_folder(vault_dir);
    // Small files are sealed several at once (their cost is in the system's calls, which run on
    // every core); a larger one is sealed on every core by itself. Names and keys are taken one
    // file after the other, in order.
    std::vector<TempSeal> temps(to_seal.size());
    const unsigned workers = all_small ? available_cores() : 1;
    run_chunk_tasks(
        to_seal.size(), workers, [&](std::size_t i) { temps[i] = seal_into_temp(*to_seal[i]); },
        [&](std::size_t i) {
          if (auto one = claim_name(*to_seal[i], std::move(temps[i]))) {
            sealed.push_back(std::move(*one));
          } else {
            retry.insert(to_seal[i]->path.native());
          }
        },
        kSealWindow);
    const std::size_t sealed_count = sealed.size();
    const std::vector<Sealed> committed = commit(std::move(sealed));
    for (const Sealed& in_vault : committed)
      disposals.push_back({in_vault.file, in_vault.identity});
    if (committed.size() != sealed_count) {  // sealed but not committed: tried again
      std::vector<bool> in_vault(stable.size());
      for (const Sealed& file : committed) in_vault[file.file - stable.data()] = true;
      for (std::size_t i = 0; i < stable.size(); ++i) {
        if (!stable[i].pending->sealed && !in_vault[i]) retry.insert(stable[i].path.native());
      }
    }
  }
  // The new names survive a crash once the folder is on disk: only then may plaintexts go. That
  // holds for files of an earlier pass whose removal is left too, since their flush may have
  // failed.
  if (!disposals.empty()) {
    if (auto synced = sync_vault_folder(vault_dir); !synced) {
      log_(fmt::format("failed to flush the Vault folder: {}; dropped files stay until it succeeds",
                       synced.error().text()));
      for (const Disposal& disposal : disposals) {
        disposal.file->pending->sealed = disposal.identity;
        retry.insert(disposal.file->path.native());
      }
      disposals.clear();
    }
    step("folder flushed");
  }
  dispose(disposals, retry);
}

VaultWatcher::TempSeal VaultWatcher::seal_into_temp(const Stable& file) const {
  const fs::path vault_dir = root_ / appdata::kVaultFolderName;
  TempSeal result;
  // Open elsewhere, or unreadable: tried again on the next pass, without a line.
  auto dropped = open_dropped_file(file.path, kMaxDroppedFileSize);
  if (!dropped) return result;
  // What is read must be what stood still between the two passes.
  const FileIdentity identity = dropped->identity;
  if (identity.size != file.pending->size ||
      identity.mtime_sec * 1'000'000'000LL + identity.mtime_nsec != file.pending->mtime_ns) {
    return result;
  }

  // The lease is held only while the file is read: a program that opens the file meanwhile waits
  // for it.
  const FileKey key = generate_file_key();
  result.key_text = base64url_encode(key.bytes());
  auto temp = create_temp_vault_file(vault_dir);
  if (!temp) {
    result.write_failure = std::move(temp).error();
    return result;
  }
  FdSource source(dropped->fd.get());
  FdSink sink(temp->fd.get());
  auto sealed = seal_stream(key, identity.size, file.name, source, sink);
  auto unchanged = sealed ? check_unchanged(*dropped) : Result<void, OsError>{};
  dropped->fd.reset();  // lets go of the lease
  if (!sealed || !unchanged) {
    remove_temp_vault_file(temp->path);
    // A file that cannot be read or sealed, or changed meanwhile, is tried again without a line.
    if (!sealed && sealed.error().stage == StreamStage::kSink) {
      result.write_failure = temp_write_error(sealed.error().error.io);
    }
    return result;
  }
  // Not flushed yet: the pass flushes all of its files at once.
  result.temp = std::move(temp->path);
  result.identity = identity;
  return result;
}

std::optional<VaultWatcher::Sealed> VaultWatcher::claim_name(const Stable& file, TempSeal temp) {
  if (temp.write_failure) report_write_failure(file.name, temp.key_text, *temp.write_failure);
  if (!temp.temp) return std::nullopt;
  // A vault file never exists without its key: the key is stored under the chosen name before
  // the file takes it, and goes again if the file cannot be put in place.
  auto chosen = claim_vault_name(file.name, 0, temp.key_text);
  if (!chosen) {
    remove_temp_vault_file(*temp.temp);
    log_(chosen.error());
    return std::nullopt;
  }
  step("sealed");
  return Sealed{&file, temp.identity, std::move(*temp.temp), std::move(*chosen),
                std::move(temp.key_text)};
}

void VaultWatcher::report_write_failure(std::string_view name, const std::string& key_text,
                                        const VaultWriteError& error) {
  // Told under the vault name the file would have had, claimed with its key and given back as
  // after any failed write, so that a key that cannot be taken back moves the next try on a name.
  auto chosen = claim_vault_name(name, 0, key_text);
  if (!chosen) {
    log_(chosen.error());
    return;
  }
  take_key_back(vault_key_account(chosen->name), key_text);
  log_(fmt::format("failed to write {}: {}", chosen->name, error.message));
}

std::vector<VaultWatcher::Sealed> VaultWatcher::commit(std::vector<Sealed> sealed) {
  std::vector<Sealed> committed;
  if (sealed.empty()) return committed;
  // Every temporary file reaches the disk before any of them takes its name.
  const fs::path vault_dir = root_ / appdata::kVaultFolderName;
  std::vector<std::optional<VaultWriteError>> flushed(sealed.size());
  OwnedFd vault_fd(::open(vault_dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  flush_files(sealed.size(), vault_fd.get(), [&](std::size_t i) {
    if (auto ok = flush_temp_vault_file(sealed[i].temp); !ok) flushed[i] = std::move(ok).error();
  });
  step("flushed");
  for (std::size_t i = 0; i < sealed.size(); ++i) {
    Sealed& file = sealed[i];
    auto failed = [&](const VaultWriteError& error) {
      remove_temp_vault_file(file.temp);
      take_key_back(vault_key_account(file.vault_name.name), file.key_text);
      log_(fmt::format("failed to write {}: {}", file.vault_name.name, error.message));
    };
    if (flushed[i]) {
      failed(*flushed[i]);
      continue;
    }
    for (;;) {
      auto renamed = commit_vault_file(file.temp, vault_dir, file.vault_name.name);
      if (renamed) {
        step("committed");
        committed.push_back(std::move(file));
        break;
      }
      if (!renamed.error().name_taken) {
        failed(renamed.error());
        break;
      }
      // Another program put a file there since; never replace it: the next free name instead.
      take_key_back(vault_key_account(file.vault_name.name), file.key_text);
      auto next = claim_vault_name(file.file->name, file.vault_name.number + 1, file.key_text);
      if (!next) {
        remove_temp_vault_file(file.temp);
        log_(next.error());
        break;
      }
      file.vault_name = std::move(*next);
    }
  }
  return committed;
}

void VaultWatcher::dispose(std::vector<Disposal>& disposals,
                           std::unordered_set<std::string>& retry) {
  std::vector<OwnedFd> unflushed;
  const auto flush_zeros = [&] {
    if (unflushed.empty()) return;
    // A file without a name is written by a flush of its file system like any other for as long
    // as a descriptor holds it open.
    flush_files(unflushed.size(), unflushed.front().get(),
                [&](std::size_t i) { (void)::fsync(unflushed[i].get()); });
    unflushed.clear();
  };
  for (const Disposal& disposal : disposals) {
    FileIdentity left_as = disposal.identity;
    OwnedFd zeroed;
    const DisposeOutcome outcome =
        dispose_dropped_file(disposal.file->path, disposal.identity, &left_as, {}, &zeroed);
    if (zeroed) unflushed.push_back(std::move(zeroed));
    if (unflushed.size() >= kZeroFlushBatch) flush_zeros();
    switch (outcome) {
      case DisposeOutcome::kInUse:
        // The vault holds the content; remove the plaintext once the other program lets go,
        // unless it writes a new version meanwhile.
        disposal.file->pending->sealed = left_as;
        retry.insert(disposal.file->path.native());
        break;
      case DisposeOutcome::kZeroedAndDeleted:
      case DisposeOutcome::kDeleted:
      case DisposeOutcome::kChanged:       // a new version: it starts again as a new file
      case DisposeOutcome::kDeleteFailed:  // recorded anew by the next pass
        break;
    }
    step("removed");
  }
  flush_zeros();
}

Result<VaultWatcher::ChosenName, std::string> VaultWatcher::claim_vault_name(
    std::string_view name, unsigned first, const std::string& key_text) {
  KORVO_ASSIGN_OR_RETURN(ChosenName chosen, choose_vault_name(name, first));
  if (auto stored = keystore::keyring_set(store_, vault_key_account(chosen.name), key_text);
      !stored) {
    return make_unexpected(keyring_refusal(name, stored.error()));
  }
  return chosen;
}

void VaultWatcher::take_key_back(const std::string& account, std::string_view key_text) {
  // Only the key this watcher stored: another program may have stored its own under the name since.
  auto stored = keystore::keyring_get(store_, account);
  if (stored && *stored == key_text) (void)keystore::keyring_delete(store_, account);
}

Result<VaultWatcher::ChosenName, std::string> VaultWatcher::choose_vault_name(std::string_view name,
                                                                              unsigned first,
                                                                              TakenBy taken_by) {
  const fs::path vault_dir = root_ / appdata::kVaultFolderName;
  const std::string base = vault_name_base(name);
  for (unsigned n = first; n <= kMaxCollisionNumber; ++n) {
    std::string candidate = vault_name_candidate(base, n);
    struct stat st {};
    if (::stat((vault_dir / candidate).c_str(), &st) == 0) continue;
    // No file could take this name, nor any later one, which is longer still.
    if (errno == ENAMETOOLONG) {
      return make_unexpected(
          fmt::format("refused to encrypt {}: the name of its vault file would be too long", name));
    }
    if (taken_by == TakenBy::kFile) return ChosenName{std::move(candidate), n};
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
  // A drive folder that cannot be opened stops nothing: there is nothing to watch in it either.
  auto lock = AdvisoryLock::try_on_folder(root);
  if (!lock && lock.error().code == EWOULDBLOCK) {
    log_to_stderr(fmt::format("another watcher runs on {}; this one waits until it stops",
                              path_to_text(root)));
    while (!lock && lock.error().code == EWOULDBLOCK) {
      std::this_thread::sleep_for(pause);
      if (stopped()) return;
      lock = AdvisoryLock::try_on_folder(root);
    }
  }
  AdvisoryLock::remove_unheld_file(root / kOldWatcherLockFileName);
  // Whatever an earlier run left aside when it ended in the middle of a disposal comes back first.
  restore_set_aside_files(root / appdata::kDropFolderName);
  // Temporary files of a run that ended between sealing or decrypting and naming hold nothing
  // that is not elsewhere: the plaintext is still in the drop folder, the container in the Vault.
  remove_leftover_temp_vault_files(root / appdata::kVaultFolderName);
  remove_leftover_temp_files(root / appdata::kInboxFolderName, kInboxTempPrefix);
  VaultWatcher watcher(std::move(root), store);
  watcher.legacy_key_pass();
  while (!stopped()) {
    watcher.scan_pass();
    std::this_thread::sleep_for(pause);
  }
}

}  // namespace korvo::vault
