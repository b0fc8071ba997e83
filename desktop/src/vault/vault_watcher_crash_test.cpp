// The watcher ended at each step of a pass: after every key stored or taken back, every vault file
// sealed, the flush of the pass, every rename, the flush of the folder and every removal. Whatever
// the step, each dropped file is afterwards either still in the drop folder as it was, or in the
// Vault under a name whose stored key opens it to the same content; and a watcher started anew
// takes every file that is left.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "appdata/app_data.h"
#include "base/posix_file.h"
#include "container/container_reader.h"
#include "keystore/file_key_text.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "vault/dropped_file.h"
#include "vault/vault_filename.h"
#include "vault/vault_test_support.h"
#include "vault/vault_watcher.h"

namespace korvo::vault {
namespace {

using platform::CredentialBackend;
using platform::CredentialError;
using platform::FakeCredentialBackend;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

// A store that outlives the process: every change is also appended to a log file, which the test
// reads back after the watcher's process has ended. Each change is a step the process may end at.
class LoggedStore final : public CredentialBackend {
 public:
  LoggedStore(const fs::path& log, std::function<void()> step)
      : log_(::open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600)),
        step_(std::move(step)) {}

  Result<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                           std::string_view account) override {
    return inner_.read(service, account);
  }
  Result<void, CredentialError> write(std::string_view service, std::string_view account,
                                      std::string_view secret) override {
    auto written = inner_.write(service, account, secret);
    append("W " + std::string(account) + " " + std::string(secret) + "\n");
    return written;
  }
  Result<void, CredentialError> remove(std::string_view service,
                                       std::string_view account) override {
    auto removed = inner_.remove(service, account);
    append("D " + std::string(account) + "\n");
    return removed;
  }

 private:
  void append(const std::string& line) {
    if (!write_all(log_.get(), as_bytes(line))) std::abort();
    step_();
  }

  OwnedFd log_;
  std::function<void()> step_;
  FakeCredentialBackend inner_;
};

// The keys as the log leaves them: account -> key text.
std::map<std::string, std::string> replay(const fs::path& log) {
  std::map<std::string, std::string> keys;
  std::istringstream in(read_file(log));
  for (std::string op, account, secret; in >> op >> account;) {
    if (op == "W" && in >> secret) keys[account] = secret;
    if (op == "D") keys.erase(account);
  }
  return keys;
}

struct Dropped {
  std::string name;
  std::string content;
};

std::vector<Dropped> dropped_files() {
  std::string text;
  while (text.size() < 3 * (1 << 20)) text += "line " + std::to_string(text.size()) + " of a log\n";
  std::string noise(300'000, '\0');
  std::uint64_t x = 88172645463325252ULL;
  for (char& c : noise) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    c = static_cast<char>(x);
  }
  return {{"notes.txt", "meeting notes"}, {"server.log", text}, {"photo.raw", noise}};
}

// Runs a watcher in a child process for two passes (the first records the files, the second
// vaults them) and ends the child at step `end_at`, counting from 0. True when the child ran out of
// steps before that one.
bool run_until_step(const fs::path& root, const fs::path& log, int end_at) {
  const pid_t child = ::fork();
  if (child == 0) {
    int steps = 0;
    const auto step = [&] {
      if (steps++ == end_at) ::_exit(0);
    };
    LoggedStore store(log, step);
    VaultWatcher watcher(root, store, [](std::string_view) {});
    watcher.set_step_hook([&](std::string_view) { step(); });
    watcher.scan_pass();
    watcher.scan_pass();
    ::_exit(3);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) std::abort();
  return WEXITSTATUS(status) == 3;
}

TEST(VaultWatcherCrash, EveryFileIsInTheDropFolderOrOpensFromTheVaultAfterAnEndAtAnyStep) {
  const std::vector<Dropped> files = dropped_files();
  int step = 0;
  for (bool ran_out = false; !ran_out; ++step) {
    SCOPED_TRACE("ended at step " + std::to_string(step));
    ScratchDir home;
    const fs::path root = home / "KorvoDrive";
    const fs::path drop_dir = root / appdata::kDropFolderName;
    ASSERT_TRUE(appdata::ensure_drive_layout(root));
    for (const Dropped& file : files) write_file(drop_dir / file.name, file.content);
    const fs::path log = home / "keys.log";
    ran_out = run_until_step(root, log, step);

    // What the next start of the program does first.
    restore_set_aside_files(drop_dir);
    const std::map<std::string, std::string> keys = replay(log);
    std::multiset<std::string> in_vault;
    for (const auto& entry : fs::directory_iterator(root / appdata::kVaultFolderName)) {
      const std::string name = entry.path().filename();
      if (name.starts_with(".tmp.")) continue;  // unfinished, never under a vault name
      SCOPED_TRACE(name);
      const auto key_text = keys.find(vault_key_account(name));
      ASSERT_NE(key_text, keys.end()) << "a vault file without its key";
      auto key = keystore::parse_key_b64url(key_text->second);
      ASSERT_TRUE(key);
      auto opened = decrypt_container(as_bytes(read_file(entry.path())), *key);
      ASSERT_TRUE(opened) << "a vault file that its stored key does not open";
      in_vault.emplace(opened->plaintext.begin(), opened->plaintext.end());
    }
    for (const Dropped& file : files) {
      SCOPED_TRACE(file.name);
      const bool in_drop =
          fs::exists(drop_dir / file.name) && read_file(drop_dir / file.name) == file.content;
      EXPECT_TRUE(in_drop || in_vault.contains(file.content)) << "lost";
    }

    // A new run takes whatever is left; nothing stays behind in the drop folder.
    FakeCredentialBackend store;
    for (const auto& [account, key_text] : keys) {
      store.put(keystore::kServiceName, account, key_text);
    }
    VaultWatcher again(root, store, [](std::string_view line) { ADD_FAILURE() << line; });
    again.scan_pass();
    again.scan_pass();
    EXPECT_TRUE(fs::is_empty(drop_dir));
  }
  // Keys for three files, three seals, the flush, three renames, the folder, three removals.
  EXPECT_GE(step, 14);
}

}  // namespace
}  // namespace korvo::vault
