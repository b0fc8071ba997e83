#include "vault/vault_watcher.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <random>
#include <set>
#include <thread>

#include "appdata/app_data.h"
#include "base/posix_file.h"
#include "container/container_reader.h"
#include "keystore/file_key_text.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "vault/advisory_lock.h"
#include "vault/vault_decrypt.h"
#include "vault/vault_file_writer.h"
#include "vault/vault_filename.h"
#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using platform::CredentialBackend;
using platform::CredentialError;
using platform::FakeCredentialBackend;
using Op = FakeCredentialBackend::Op;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

constexpr std::string_view kService = keystore::kServiceName;

std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir)) names.insert(entry.path().filename());
  return names;
}

// The fake store with hooks: before and after each write (the moments between the watcher's read
// of a dropped file and its removal, where another program may still get at the file or the name)
// and before every call (the time a real store takes to answer).
class HookedStore final : public CredentialBackend {
 public:
  explicit HookedStore(FakeCredentialBackend& inner) : inner_(inner) {}
  std::function<void()> before_write;
  std::function<void()> after_write;
  std::function<void()> before_each;

  Result<std::optional<std::string>, CredentialError> read(std::string_view service,
                                                           std::string_view account) override {
    if (before_each) before_each();
    return inner_.read(service, account);
  }
  Result<void, CredentialError> write(std::string_view service, std::string_view account,
                                      std::string_view secret) override {
    if (before_each) before_each();
    if (before_write) before_write();
    auto written = inner_.write(service, account, secret);
    if (after_write) after_write();
    return written;
  }
  Result<void, CredentialError> remove(std::string_view service,
                                       std::string_view account) override {
    if (before_each) before_each();
    return inner_.remove(service, account);
  }

 private:
  FakeCredentialBackend& inner_;
};

class VaultWatcherTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(appdata::ensure_drive_layout(root_)); }

  fs::path drop(std::string_view name, std::string_view content) {
    const fs::path path = drop_dir_ / name;
    write_file(path, content);
    return path;
  }
  // The content that decrypting `vault_name` puts into the Inbox.
  std::string decrypted(std::string_view vault_name) {
    auto result = decrypt_vault_file(store_, root_, vault_name);
    if (!result) return "error: " + result.error();
    return read_file(result->saved_path);
  }
  void passes(int n) {
    for (int i = 0; i < n; ++i) watcher_.scan_pass();
  }

  ScratchDir home_;
  fs::path root_ = home_ / "KorvoDrive";
  fs::path drop_dir_ = root_ / "DropToEncrypt";
  fs::path vault_dir_ = root_ / "Vault";
  FakeCredentialBackend fake_;
  HookedStore store_{fake_};
  std::vector<std::string> lines_;
  VaultWatcher watcher_{root_, store_,
                        [this](std::string_view line) { lines_.emplace_back(line); }};
};

TEST_F(VaultWatcherTest, AFileThatStaysTheSameForTwoPassesIsVaulted) {
  const fs::path notes = drop("notes.txt", "meeting notes");
  watcher_.scan_pass();
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_TRUE(names_in(vault_dir_).empty());
  EXPECT_EQ(watcher_.pending_files().count(notes.native()), 1u);

  watcher_.scan_pass();
  EXPECT_FALSE(fs::exists(notes));
  EXPECT_EQ(names_in(vault_dir_), std::set<std::string>{"notes.txt.korvo"});
  const auto key_text = fake_.peek(kService, "vault:notes.txt.korvo");
  ASSERT_TRUE(key_text);
  EXPECT_EQ(key_text->size(), 43u);
  EXPECT_TRUE(watcher_.pending_files().empty());
  EXPECT_TRUE(lines_.empty());
  EXPECT_EQ(decrypted("notes.txt.korvo"), "meeting notes");
}

// Text followed by noise: chunk 0 compresses, the others do not, so the sealer's guess of the
// header's length from chunk 0 is wrong and it moves the frames it wrote, reading them back from
// the temporary vault file.
TEST_F(VaultWatcherTest, AFileWhoseChunksCompressUnevenlyIsVaulted) {
  std::string content;
  for (int line = 0; content.size() < (1u << 20); ++line) {
    content += "line " + std::to_string(line) + ": the quick brown fox jumps\n";
  }
  content.resize(1u << 20);
  std::mt19937 noise(7);
  for (std::size_t i = 0; i < (2u << 20) + 10; ++i) content += static_cast<char>(noise());
  const fs::path mixed = drop("mixed.log", content);
  passes(2);
  EXPECT_TRUE(lines_.empty()) << lines_.front();
  EXPECT_FALSE(fs::exists(mixed));
  EXPECT_TRUE(decrypted("mixed.log.korvo") == content);
}

// Until the Vault folder's new names are on disk a crash could lose them, so no plaintext goes
// while the folder cannot be flushed; once it can, the vault copy made before serves.
TEST_F(VaultWatcherTest, APlaintextStaysWhileTheVaultFolderCannotBeFlushed) {
  const fs::path notes = drop("notes.txt", "meeting notes");
  watcher_.scan_pass();
  const fs::path vault = fs::canonical(vault_dir_);
  testing::g_failing_fsync.store(&vault);
  watcher_.scan_pass();
  watcher_.scan_pass();
  testing::g_failing_fsync.store(nullptr);
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_EQ(names_in(vault_dir_), std::set<std::string>{"notes.txt.korvo"});
  ASSERT_EQ(lines_.size(), 2u);
  EXPECT_TRUE(lines_[0].starts_with("failed to flush the Vault folder: Input/output error"))
      << lines_[0];

  watcher_.scan_pass();
  EXPECT_FALSE(fs::exists(notes));
  EXPECT_EQ(names_in(vault_dir_), std::set<std::string>{"notes.txt.korvo"});
  EXPECT_EQ(decrypted("notes.txt.korvo"), "meeting notes");
}

TEST_F(VaultWatcherTest, AFileThatKeepsChangingWaitsUntilItIsLeftAlone) {
  const fs::path log = drop("log.txt", "one");
  watcher_.scan_pass();
  write_file(log, "one two");  // grows
  watcher_.scan_pass();
  const struct timespec times[2] = {{0, UTIME_OMIT}, {12345, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, log.c_str(), times, 0), 0);  // same size, new time
  watcher_.scan_pass();
  EXPECT_TRUE(fs::exists(log));
  EXPECT_TRUE(names_in(vault_dir_).empty());
  watcher_.scan_pass();
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(decrypted("log.txt.korvo"), "one two");
}

TEST_F(VaultWatcherTest, SomeFilesAreNeverTouched) {
  std::vector<fs::path> untouched = {
      drop("empty.txt", ""),
      drop("movie.part", "x"),
      drop("setup.tmp", "x"),
      drop("x.crdownload", "x"),
      drop(".hidden", "x"),
      drop("\xff\xfe.txt", "x"),
      drop_dir_ / "folder" / "inner.txt",
  };
  fs::create_directory(drop_dir_ / "folder");
  write_file(untouched.back(), "inside a folder");
  untouched.push_back(drop_dir_ / "huge.bin");
  testing::make_sparse_file(untouched.back(), kMaxDroppedFileSize + 1);
  drop("REPORT.TMP", "upper-case endings are not skipped");

  passes(3);
  for (const fs::path& path : untouched) EXPECT_TRUE(fs::exists(path)) << path;
  EXPECT_EQ(names_in(vault_dir_), std::set<std::string>{"REPORT.TMP.korvo"});
  EXPECT_TRUE(watcher_.pending_files().empty());
}

TEST_F(VaultWatcherTest, TakenNamesInTheVaultAndTheStoreAreSkipped) {
  write_file(vault_dir_ / "notes.txt.korvo", "another file");
  fake_.put(kService, "vault:notes (1).txt.korvo", "a key whose file was moved away");
  drop("notes.txt", "first");
  drop("README", "second");
  passes(2);
  drop("README", "third");
  passes(2);
  EXPECT_EQ(names_in(vault_dir_), (std::set<std::string>{"notes.txt.korvo", "notes (2).txt.korvo",
                                                         "README.korvo", "README (1).korvo"}));
  EXPECT_EQ(decrypted("notes (2).txt.korvo"), "first");
  EXPECT_EQ(decrypted("README (1).korvo"), "third");
  EXPECT_TRUE(lines_.empty());
}

// Another program may store a key and put a file under the name that this watcher chose, after it
// chose it. Neither is touched: the watcher takes back only the key it stored, and the file goes
// under the next name.
TEST_F(VaultWatcherTest, ANameTakenAfterItWasChosenIsLeftToItsNewOwner) {
  drop("notes.txt", "mine");
  const testing::SealedFile theirs = testing::seal_for_test("theirs", "notes.txt");
  store_.after_write = [&] {
    store_.after_write = nullptr;
    fake_.put(kService, "vault:notes.txt.korvo", theirs.key_text);
    write_file(vault_dir_ / "notes.txt.korvo", theirs.bytes);
  };
  passes(2);
  EXPECT_EQ(decrypted("notes.txt.korvo"), "theirs");
  EXPECT_EQ(decrypted("notes (1).txt.korvo"), "mine");
  EXPECT_EQ(lines_, std::vector<std::string>{});
}

// These names would give vault names that no command accepts; the container would then be the
// only copy of a file that can never be opened again.
TEST_F(VaultWatcherTest, NamesThatTheVaultRuleRefusesAreMendedInTheVaultOnly) {
  drop("my..notes.txt", "double dot");
  drop("ends with dot.", "final dot");
  drop("back\\slash", "backslash");
  passes(2);
  EXPECT_EQ(
      names_in(vault_dir_),
      (std::set<std::string>{"my_notes.txt.korvo", "ends with dot_.korvo", "back_slash.korvo"}));
  EXPECT_EQ(decrypted("my_notes.txt.korvo"), "double dot");
  EXPECT_EQ(decrypted("ends with dot_.korvo"), "final dot");
  EXPECT_EQ(decrypted("back_slash.korvo"), "backslash");
  // The original name travels inside the container; the Inbox makes it safe its own way.
  EXPECT_TRUE(fs::exists(root_ / "Inbox" / "my_notes.txt"));
}

TEST_F(VaultWatcherTest, WithoutTheStoreNothingIsVaultedAndTheLineRepeats) {
  const fs::path notes = drop("notes.txt", "secret");
  const std::string refusal =
      "OS keyring unavailable; refused to encrypt notes.txt without secure key storage: "
      "Couldn't access platform secure storage: locked";
  fake_.fail_always(Op::kRead, CredentialError::unavailable("locked"));
  passes(3);
  EXPECT_EQ(lines_, (std::vector<std::string>{refusal, refusal}));
  fake_.clear_failures();
  fake_.fail_always(Op::kWrite, CredentialError::unavailable("locked"));
  passes(1);
  EXPECT_EQ(lines_.back(), refusal);
  EXPECT_TRUE(fs::exists(notes));
  EXPECT_TRUE(names_in(vault_dir_).empty());
  EXPECT_EQ(watcher_.pending_files().count(notes.native()), 1u);

  fake_.clear_failures();
  passes(1);
  EXPECT_FALSE(fs::exists(notes));
  EXPECT_EQ(decrypted("notes.txt.korvo"), "secret");
}

TEST_F(VaultWatcherTest, AFailedVaultWriteTakesItsKeyBackOut) {
  const fs::path notes = drop("notes.txt", "secret");
  // A file where the Vault folder should be: no temporary file can be made in it.
  fs::rename(vault_dir_, root_ / "Vault.away");
  write_file(vault_dir_, "not a folder");
  passes(2);
  EXPECT_EQ(lines_,
            std::vector<std::string>{"failed to write notes.txt.korvo: failed to create temp "
                                     "vault file: Not a directory (os error 20)"});
  EXPECT_EQ(fake_.entry_count(), 0u);
  EXPECT_TRUE(fs::exists(notes));

  // When the key cannot be taken out either, its stale entry makes the next try move on a name.
  fake_.fail_next(Op::kRemove, CredentialError::failure("busy"));
  passes(1);
  EXPECT_TRUE(fake_.peek(kService, "vault:notes.txt.korvo"));
  fs::remove(vault_dir_);
  fs::rename(root_ / "Vault.away", vault_dir_);
  passes(1);
  EXPECT_FALSE(fs::exists(notes));
  EXPECT_EQ(decrypted("notes (1).txt.korvo"), "secret");
}

// A dropped name of `bytes` bytes, made of `piece` (which must divide it).
std::string name_of(std::size_t bytes, std::string_view piece) {
  std::string name;
  while (name.size() < bytes) name += piece;
  EXPECT_EQ(name.size(), bytes);
  return name;
}

// The temporary name does not grow with the file's name, so a name whose vault name still fits in
// a folder entry (255 bytes) is vaulted like any other.
TEST_F(VaultWatcherTest, TheLongestNamesAreVaultedToo) {
  const std::string names[] = {
      name_of(250 - kVaultExtension.size(), "n"), name_of(255 - kVaultExtension.size(), "m"),
      name_of(255 - kVaultExtension.size(), "\xE1\xBB\x87"),  // 83 times a three-byte letter
  };
  for (const std::string& name : names) drop(name, "long name " + std::to_string(name.size()));
  passes(2);
  EXPECT_EQ(lines_, std::vector<std::string>{});
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(fs::exists(drop_dir_ / name));
    EXPECT_EQ(decrypted(name + ".korvo"), "long name " + std::to_string(name.size()));
  }
  EXPECT_EQ(fake_.call_count(Op::kWrite), 3);
}

// Names whose vault name cannot fit in a folder entry (a name of 250 bytes and more, or one of 249
// bytes whose plain vault name is taken, as the numbered ones are longer): each pass says so before
// it writes anything, and the file stays.
TEST_F(VaultWatcherTest, ANameTooLongForItsVaultNameIsToldEachPassAndNothingIsWritten) {
  const std::string taken = name_of(255 - kVaultExtension.size(), "t");
  write_file(vault_dir_ / (taken + ".korvo"), "another file");
  const std::string names[] = {name_of(250, "a"), name_of(255, "b"), taken};
  for (const std::string& name : names) drop(name, "too long a name");
  OwnedFd events(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  ASSERT_GE(::inotify_add_watch(events.get(), vault_dir_.c_str(), IN_CREATE | IN_MODIFY), 0);

  passes(3);
  std::vector<std::string> told;  // in the second pass and in the third
  for (const std::string& name : names) {
    told.insert(told.end(), 2,
                "refused to encrypt " + name + ": the name of its vault file would be too long");
  }
  std::sort(told.begin(), told.end());
  std::sort(lines_.begin(), lines_.end());
  EXPECT_EQ(lines_, told);
  char buffer[4096];
  EXPECT_EQ(::read(events.get(), buffer, sizeof buffer), -1) << "something was written in Vault";
  EXPECT_EQ(fake_.call_count(Op::kWrite), 0);
  EXPECT_EQ(names_in(vault_dir_), std::set<std::string>{taken + ".korvo"});
  for (const std::string& name : names) EXPECT_TRUE(fs::exists(drop_dir_ / name));
}

TEST_F(VaultWatcherTest, GivesUpAfterTenThousandNames) {
  drop("x.txt", "x");
  fake_.put(kService, "vault:x.txt.korvo", "taken");
  for (int n = 1; n <= 9999; ++n) {
    fake_.put(kService, "vault:x (" + std::to_string(n) + ").txt.korvo", "taken");
  }
  passes(2);
  EXPECT_EQ(lines_, std::vector<std::string>{"too many filename collisions in Vault for x.txt"});
  EXPECT_TRUE(fs::exists(drop_dir_ / "x.txt"));
}

TEST_F(VaultWatcherTest, AMissingDropFolderForgetsEveryPendingFile) {
  drop("a.txt", "a");
  watcher_.scan_pass();
  fs::rename(drop_dir_, root_ / "elsewhere");
  watcher_.scan_pass();
  EXPECT_TRUE(watcher_.pending_files().empty());
  fs::rename(root_ / "elsewhere", drop_dir_);
  watcher_.scan_pass();
  EXPECT_TRUE(fs::exists(drop_dir_ / "a.txt"));
  watcher_.scan_pass();
  EXPECT_FALSE(fs::exists(drop_dir_ / "a.txt"));
}

TEST_F(VaultWatcherTest, AFileStillOpenForWritingIsNotTaken) {
  const fs::path download = drop("download.iso", "first half");
  {
    OwnedFd writer(::open(download.c_str(), O_WRONLY | O_APPEND));
    passes(3);
    EXPECT_TRUE(names_in(vault_dir_).empty());
    EXPECT_EQ(fake_.entry_count(), 0u);
  }
  passes(1);
  EXPECT_FALSE(fs::exists(download));
  EXPECT_EQ(decrypted("download.iso.korvo"), "first half");
}

// Between the read and the removal of the plaintext, the user's program may save a new version.
// Whichever way it saves, the new version stays in the drop folder and is vaulted in turn.
TEST_F(VaultWatcherTest, AVersionSavedAfterTheReadIsNeitherZeroedNorDeleted) {
  struct Case {
    const char* what;
    std::function<void(const fs::path&)> save;
  } cases[] = {
      {"written longer", [](const fs::path& doc) { write_file(doc, "VERSION TWO!"); }},
      {"rewritten in place with its times put back",
       [](const fs::path& doc) { testing::rewrite_keeping_times(doc, "VERSION TWO"); }},
      {"renamed over",
       [&](const fs::path& doc) {
         write_file(drop_dir_ / ".doc.txt.swp", "VERSION TWO");
         fs::rename(drop_dir_ / ".doc.txt.swp", doc);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path doc = drop(c.what + std::string(".txt"), "version one");
    const std::string vault_name = doc.filename().string() + ".korvo";
    store_.before_write = [&] { c.save(doc); };
    passes(2);
    store_.before_write = nullptr;
    const std::string saved = read_file(doc);
    EXPECT_TRUE(saved.starts_with("VERSION TWO")) << saved;
    EXPECT_EQ(decrypted(vault_name), "version one");
    // The new version is a new file to the watcher.
    passes(2);
    EXPECT_FALSE(fs::exists(doc));
    EXPECT_EQ(decrypted(std::string(c.what) + " (1).txt.korvo"), saved);
  }
}

TEST_F(VaultWatcherTest, AFileOpenedAfterItWasReadIsRemovedOnceLeftAloneAndNotVaultedTwice) {
  const fs::path doc = drop("doc.txt", "content");
  OwnedFd reader;
  store_.before_write = [&] { reader = OwnedFd(::open(doc.c_str(), O_RDONLY)); };
  passes(2);
  store_.before_write = nullptr;
  EXPECT_EQ(read_file(doc), "content");
  ASSERT_TRUE(watcher_.pending_files().at(doc.native()).sealed);
  passes(2);
  EXPECT_TRUE(fs::exists(doc));
  reader.reset();
  passes(1);
  EXPECT_FALSE(fs::exists(doc));
  EXPECT_EQ(names_in(vault_dir_), std::set<std::string>{"doc.txt.korvo"});
  EXPECT_EQ(fake_.call_count(Op::kWrite), 1);
}

TEST_F(VaultWatcherTest, ALinkInTheDropFolderIsVaultedButItsTargetIsLeftAlone) {
  ScratchDir outside;
  write_file(outside / "target.txt", "outside the drop folder");
  fs::create_symlink(outside / "target.txt", drop_dir_ / "link.txt");
  passes(2);
  EXPECT_FALSE(fs::is_symlink(drop_dir_ / "link.txt"));
  EXPECT_EQ(read_file(outside / "target.txt"), "outside the drop folder");
  EXPECT_EQ(decrypted("link.txt.korvo"), "outside the drop folder");
}

// Two names of one file, opened at once, would each break the other's lease and both be left for
// the next pass, where the same could happen again, for ever. Whether it does depends on how the
// threads of a pass meet, so each case runs many times. One name is taken per pass, so the last
// name of n goes in pass n + 1, and each name is vaulted once.
TEST_F(VaultWatcherTest, EveryNameOfAFileWithSeveralLinksIsVaultedOneAfterTheOther) {
  for (const int links : {2, 3}) {
    for (int round = 0; round < 25; ++round) {
      const std::string content =
          "links " + std::to_string(links) + " round " + std::to_string(round);
      SCOPED_TRACE(content);
      std::set<std::string> expected;
      for (int i = 0; i < links; ++i) {
        const std::string name = content + " name " + std::to_string(i);
        if (i == 0) {
          drop(name, content);
        } else {
          fs::create_hard_link(drop_dir_ / (content + " name 0"), drop_dir_ / name);
        }
        expected.insert(name + ".korvo");
      }
      passes(links + 1);
      EXPECT_TRUE(fs::is_empty(drop_dir_));
      EXPECT_EQ(names_in(vault_dir_), expected);
      for (const std::string& name : names_in(vault_dir_)) {
        EXPECT_EQ(decrypted(name), content);
        fs::remove(vault_dir_ / name);
      }
      for (const auto& entry : fs::directory_iterator(drop_dir_)) fs::remove(entry.path());
      fs::remove_all(root_ / "Inbox");
      fs::create_directory(root_ / "Inbox");
    }
  }
  EXPECT_EQ(lines_, std::vector<std::string>{});
}

TEST_F(VaultWatcherTest, TheLegacyPassMigratesEveryMatchingKeyFile) {
  for (const char* name : {"a.txt.korvo", "b.txt.korvo"}) {
    const testing::SealedFile sealed = testing::seal_for_test(name, name);
    write_file(vault_dir_ / name, sealed.bytes);
    write_file(vault_dir_ / (std::string(name) + ".key.txt"), sealed.key_text + "\n");
  }
  write_file(vault_dir_ / "gone.korvo.key.txt", "whatever");
  write_file(vault_dir_ / "notes.key.txt", "not a vault key file");
  write_file(vault_dir_ / ".korvo.key.txt", "refused name");
  watcher_.legacy_key_pass();
  EXPECT_EQ(lines_,
            std::vector<std::string>{"legacy migration error for gone.korvo: vault file not "
                                     "found for migration: No such file or directory (os "
                                     "error 2)"});
  EXPECT_EQ(names_in(vault_dir_),
            (std::set<std::string>{"a.txt.korvo", "b.txt.korvo", "gone.korvo.key.txt",
                                   "notes.key.txt", ".korvo.key.txt"}));
  EXPECT_EQ(fake_.entry_count(), 2u);
  EXPECT_EQ(decrypted("b.txt.korvo"), "b.txt.korvo");
}

// Two watchers on one drive folder (a second instance of the program, or another program of the
// user's that does the same) may both seal one dropped file and want one vault name for it. The
// name, the key stored under it and the file written under it must still belong together, and
// every dropped file must reach the vault. Each round drops a batch and waits until both watchers
// have taken it all.
TEST(TwoVaultWatchers, EveryVaultFileOpensWithTheKeyStoredForItsName) {
  ScratchDir home;
  const fs::path root = home / "KorvoDrive";
  ASSERT_TRUE(appdata::ensure_drive_layout(root));
  FakeCredentialBackend fake;
  // A real store answers over D-Bus, in about a millisecond.
  HookedStore store(fake);
  store.before_each = [] { std::this_thread::sleep_for(std::chrono::milliseconds(1)); };
  std::mutex lines_mutex;
  std::vector<std::string> lines;
  std::atomic<bool> stop{false};
  auto watch = [&] {
    VaultWatcher watcher(root, store, [&](std::string_view line) {
      const std::lock_guard lock(lines_mutex);
      lines.emplace_back(line);
    });
    while (!stop.load()) watcher.scan_pass();
  };
  std::thread first(watch);
  std::thread second(watch);

  std::set<std::string> dropped;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  for (int round = 0; round < 200 && std::chrono::steady_clock::now() < deadline; ++round) {
    for (int i = 0; i < 8; ++i) {
      const std::string content = "round " + std::to_string(round) + " file " + std::to_string(i);
      write_file(root / "DropToEncrypt" / ("doc" + std::to_string(i) + ".txt"), content);
      dropped.insert(content);
    }
    while (!fs::is_empty(root / "DropToEncrypt")) std::this_thread::yield();
  }
  stop = true;
  first.join();
  second.join();

  EXPECT_EQ(lines, std::vector<std::string>{});
  std::set<std::string> vaulted;
  for (const auto& entry : fs::directory_iterator(root / "Vault")) {
    const std::string name = entry.path().filename();
    SCOPED_TRACE(name);
    const auto key_text = fake.peek(kService, vault_key_account(name));
    ASSERT_TRUE(key_text) << "a vault file without a key";
    auto key = keystore::parse_key_b64url(*key_text);
    ASSERT_TRUE(key);
    auto opened = decrypt_container(as_bytes(read_file(entry.path())), *key);
    ASSERT_TRUE(opened) << "a vault file that its stored key does not open";
    vaulted.emplace(opened->plaintext.begin(), opened->plaintext.end());
  }
  EXPECT_EQ(vaulted, dropped);
}

// What the drive layout puts into a drive folder: the watcher adds nothing beside it.
const std::set<std::string> kDriveLayout = {"DropToEncrypt", "Inbox", "README-KORVO.txt", "Vault"};

// A second instance of the program finds the drive folder watched by the first: its watcher says
// so once and waits, and takes over when the first one ends. Each keeps its keys in a store of its
// own, which tells which one sealed a file. Neither leaves anything in the user's drive.
TEST(RunVaultWatcher, ASecondInstanceWaitsUntilTheFirstStops) {
  using namespace std::chrono_literals;
  using testing::eventually;
  ScratchDir home;
  const fs::path root = home / "KorvoDrive";
  ASSERT_TRUE(appdata::ensure_drive_layout(root));
  const fs::path drop = root / "DropToEncrypt";
  FakeCredentialBackend first_store;
  FakeCredentialBackend second_store;
  const auto first_stop = std::make_shared<std::atomic<bool>>(false);
  const auto second_stop = std::make_shared<std::atomic<bool>>(false);
  const std::string waits = "[korvo-vault] another watcher runs on " + root.string() +
                            "; this one waits until it stops\n";

  std::thread first(run_vault_watcher_paced, root, first_stop, std::ref(first_store), 5ms);
  write_file(drop / "before.txt", "dropped before the second instance starts");
  EXPECT_TRUE(eventually([&] { return !fs::exists(drop / "before.txt"); }));
  EXPECT_EQ(names_in(root), kDriveLayout);

  std::string said;
  {
    testing::StderrToFile stderr_file(home / "stderr.txt");
    std::thread second(run_vault_watcher_paced, root, second_stop, std::ref(second_store), 5ms);
    EXPECT_TRUE(eventually([&] { return stderr_file.text() == waits; }));
    write_file(drop / "during.txt", "dropped while both run");
    EXPECT_TRUE(eventually([&] { return !fs::exists(drop / "during.txt"); }));
    EXPECT_EQ(first_store.entry_count(), 2u);
    EXPECT_EQ(second_store.entry_count(), 0u) << "a second watcher ran beside the first";

    first_stop->store(true);  // the first instance ends
    first.join();
    write_file(drop / "after.txt", "dropped after the first instance ended");
    EXPECT_TRUE(eventually([&] { return !fs::exists(drop / "after.txt"); }))
        << "the second watcher never took over";
    EXPECT_EQ(second_store.entry_count(), 1u);
    EXPECT_EQ(names_in(root), kDriveLayout);
    second_stop->store(true);
    second.join();
    said = stderr_file.text();
  }
  EXPECT_EQ(said, waits);
}

// A drive folder where an earlier version kept its lock file: the file goes once no watcher holds
// it.
TEST(RunVaultWatcher, TheLockFileOfAnEarlierVersionIsRemovedWhenNobodyHoldsIt) {
  ScratchDir home;
  const fs::path root = home / "KorvoDrive";
  ASSERT_TRUE(appdata::ensure_drive_layout(root));
  const fs::path old_lock = root / kOldWatcherLockFileName;
  write_file(old_lock, "");
  FakeCredentialBackend store;
  {
    OwnedFd held(::open(old_lock.c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    run_vault_watcher(root, std::make_shared<std::atomic<bool>>(true), store);
    EXPECT_TRUE(fs::exists(old_lock)) << "removed under a watcher of the earlier version";
  }
  run_vault_watcher(root, std::make_shared<std::atomic<bool>>(true), store);
  EXPECT_EQ(names_in(root), kDriveLayout);
}

// Before its first pass the watcher brings back what an earlier run left aside (here, as if by a
// process 999999999 that has ended) and migrates the legacy keys, even when it is stopped at once.
TEST(RunVaultWatcher, AStopFlagSetBeforeTheFirstPassEndsItAfterTheStartingWork) {
  ScratchDir home;
  const fs::path root = home / "KorvoDrive";
  ASSERT_TRUE(appdata::ensure_drive_layout(root));
  const testing::SealedFile sealed = testing::seal_for_test("legacy", "l.txt");
  write_file(root / "Vault" / "l.korvo", sealed.bytes);
  write_file(root / "Vault" / "l.korvo.key.txt", sealed.key_text);
  write_file(root / "DropToEncrypt" / ".korvo-aside.999999999.1.notes.txt", "left aside");
  // Temporary files of a process that has ended go; those of a live one, and any other name, stay.
  const std::string live = std::to_string(::getpid());
  std::set<std::string> kept_in_vault = {".tmp." + live + ".3", ".tmp.1.3", ".tmp.999999999.x",
                                         ".tmp.999999999", ".tmp." + live + ".notes.txt.korvo"};
  const std::set<std::string> kept_in_inbox = {".decrypting." + live + ".0", "notes.txt"};
  for (const std::string& name : kept_in_vault) write_file(root / "Vault" / name, "kept");
  for (const std::string& name : kept_in_inbox) write_file(root / "Inbox" / name, "kept");
  kept_in_vault.insert("l.korvo");
  write_file(root / "Vault" / ".tmp.999999999.12", "left by a crash");
  // Earlier versions named the temporary file after its vault file.
  write_file(root / "Vault" / ".tmp.999999999.notes.txt.korvo", "left by a crash");
  write_file(root / "Inbox" / ".decrypting.999999999.0", "left by a crash");
  FakeCredentialBackend store;
  run_vault_watcher(root, std::make_shared<std::atomic<bool>>(true), store);
  EXPECT_EQ(store.peek(kService, "vault:l.korvo"), sealed.key_text);
  EXPECT_EQ(read_file(root / "DropToEncrypt" / "notes.txt"), "left aside");
  EXPECT_EQ(names_in(root / "Vault"), kept_in_vault);
  EXPECT_EQ(names_in(root / "Inbox"), kept_in_inbox);
}

}  // namespace
}  // namespace korvo::vault
