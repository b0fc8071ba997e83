// The vault watcher: turns the drive's drop folder into an encrypting inbox.
//
// A regular file of 1 byte to 256 MiB in DropToEncrypt that kept its size and modification time
// from one scan pass to the next is sealed chunk by chunk into a temporary file in Vault (memory
// stays flat in the file's size), its key is stored in the credential store under
// "vault:{vault name}", and the temporary file takes that name by one rename. A pass does this for
// all its files first, flushing the temporary files before any rename and the folder after the
// last; only then is each plaintext overwritten with zeros (up to 128 MiB) and deleted. Of several
// names of one file (hard links), one is taken per pass. Before its first scan the watcher hands
// every legacy key file in Vault to the key migration, once. Failures are lines on standard error
// ("[korvo-vault] ..."); the file concerned stays where it was and is tried again on a later pass.
//
// VaultWatcher holds the per-file state between passes and runs one pass per call, so tests can
// drive it pass by pass; run_vault_watcher is the thread's body around it. A VaultWatcher belongs
// to one thread. It shares only the file system and the credential store with the rest of the
// program.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/credential_backend.h"
#include "vault/dropped_file.h"
#include "vault/vault_file_writer.h"

namespace korvo::vault {

inline constexpr std::chrono::seconds kScanPeriod{2};
inline constexpr std::uint64_t kMaxDroppedFileSize = 268'435'456;  // 256 MiB, inclusive
inline constexpr std::string_view kVaultLogPrefix = "[korvo-vault] ";

// Receives each failure message, without the prefix.
using VaultLog = std::function<void(std::string_view message)>;

// Writes "[korvo-vault] {message}\n" to standard error in one write.
void log_to_stderr(std::string_view message);

class VaultWatcher {
 public:
  // What the watcher remembers of a drop-folder file between passes.
  struct PendingFile {
    std::uint64_t size = 0;
    std::int64_t mtime_ns = 0;
    // Set when the file's content is already in the vault but the plaintext could not be removed
    // yet because another program had it open: a later pass only retries the removal.
    std::optional<FileIdentity> sealed;
  };

  VaultWatcher(std::filesystem::path root, platform::CredentialBackend& store,
               VaultLog log = log_to_stderr);

  // Hands every legacy key file of Vault to the migration; run once, before the first scan.
  void legacy_key_pass();
  // One scan of the drop folder.
  void scan_pass();

  // Keyed by the path as the listing gives it.
  const std::unordered_map<std::string, PendingFile>& pending_files() const { return pending_; }

  // Called at each step of a pass that a crash could fall between: "sealed" (a file's temporary
  // vault file written), "flushed" (every temporary file of the pass on disk), "committed" (one
  // renamed to its vault name), "folder flushed", "removed" (one plaintext disposed of). For tests
  // that end the process there.
  void set_step_hook(std::function<void(std::string_view step)> hook) { step_ = std::move(hook); }

 private:
  struct Stable;
  struct Sealed;
  struct Disposal;

  // The stable files of a pass: each sealed into a temporary vault file, then all of them flushed
  // and committed, the folder flushed once, and only then every plaintext removed. Files that must
  // be tried again go into `retry`.
  void process(std::vector<Stable>& stable, std::unordered_set<std::string>& retry);
  // What sealing one file into a temporary vault file left: the temporary file when it was
  // sealed, and a write failure to be told.
  struct TempSeal {
    std::optional<std::filesystem::path> temp;
    FileIdentity identity{};
    std::string key_text;
    std::optional<VaultWriteError> write_failure;
  };
  // Seals one file into a temporary vault file. Touches neither the store nor the log, so that
  // several files may be sealed at once.
  TempSeal seal_into_temp(const Stable& file) const;
  // Tells a failed write, and for a sealed file, stores its key under the name it takes; nothing
  // (with a line where one is due) when it cannot be done now.
  std::optional<Sealed> claim_name(const Stable& file, TempSeal temp);
  // Flushes and renames the sealed files; gives those now in the vault.
  std::vector<Sealed> commit(std::vector<Sealed> sealed);
  // Logs a failed write of the temporary vault file of the dropped file `name`.
  void report_write_failure(std::string_view name, const std::string& key_text,
                            const VaultWriteError& error);
  void dispose(std::vector<Disposal>& disposals, std::unordered_set<std::string>& retry);
  struct ChosenName {
    std::string name;
    unsigned number = 0;  // 0 for the plain name, else its collision number
  };
  // The first free vault name for the dropped file `name`, from collision number `first` on, with
  // `key_text` stored for it.
  Result<ChosenName, std::string> claim_vault_name(std::string_view name, unsigned first,
                                                   const std::string& key_text);
  // Which takes a vault name: a file of that name in Vault, or also a key stored under it.
  enum class TakenBy { kFile, kFileOrKey };
  // The first free vault name for the dropped file `name`, from collision number `first` on. With
  // TakenBy::kFile it only tells, before anything is written for the file, whether one can be had.
  Result<ChosenName, std::string> choose_vault_name(std::string_view name, unsigned first,
                                                    TakenBy taken_by = TakenBy::kFileOrKey);
  // Deletes the key stored under `account` if it is still `key_text`.
  void take_key_back(const std::string& account, std::string_view key_text);
  void step(std::string_view name) {
    if (step_) step_(name);
  }

  std::filesystem::path root_;
  platform::CredentialBackend& store_;
  VaultLog log_;
  std::unordered_map<std::string, PendingFile> pending_;
  std::function<void(std::string_view)> step_;
};

// Where earlier versions kept the lock of a drive folder's one watcher, in the drive folder itself.
// A watcher that starts removes it when no watcher holds it.
inline constexpr std::string_view kOldWatcherLockFileName = ".korvo-watcher.lock";

// The body of the watcher thread: the legacy-key pass, then scan passes 2 seconds apart until
// `stop` is seen set (it is looked at before the first pass and after every
// pause). Uses the credential store `store`, which must outlive the thread.
//
// One watcher runs per drive folder; it holds a lock on the folder itself, which leaves nothing in
// the user's drive. When another one (a second instance of the program) holds it, this one writes a
// line that says so and waits, trying the lock again after every pause, so that it takes over when
// the other one ends.
void run_vault_watcher(std::filesystem::path root, std::shared_ptr<const std::atomic<bool>> stop,
                       platform::CredentialBackend& store);

// run_vault_watcher with another pause between passes: for tests and the soak.
void run_vault_watcher_paced(std::filesystem::path root,
                             std::shared_ptr<const std::atomic<bool>> stop,
                             platform::CredentialBackend& store, std::chrono::milliseconds pause);

}  // namespace korvo::vault
