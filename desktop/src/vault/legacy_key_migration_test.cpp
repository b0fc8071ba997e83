/*
 * Tests migrate_legacy_key against a fake credential store wrapped in TamperingStore, with a real
 * sealed vault file and a padded legacy key file written into a scratch folder before each test.
 * Tests cover the success path, an already working stored key, refusals before any store access,
 * store read and write failures, a failed read-back with its undo, an oversized key file, and a
 * legacy file that cannot be deleted. Fixture state persists across loop iterations within a test,
 * so loops reset the folder, the store entry or the read counter themselves.
 */
#include "vault/legacy_key_migration.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/fs.h>
#include <sys/ioctl.h>

#include <functional>

#include "base/posix_file.h"
#include "keystore/file_key_text.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "testing/peak_memory.h"
#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using platform::CredentialBackend;
using platform::CredentialError;
using platform::FakeCredentialBackend;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

// kAccount must be the account that migrate uses for kName, since stored() and put() reach the
// entry through it.
constexpr std::string_view kName = "report.pdf.korvo";
constexpr std::string_view kAccount = "vault:report.pdf.korvo";
constexpr std::string_view kService = keystore::kServiceName;

using ReadResult = Result<std::optional<std::string>, CredentialError>;

// The fake store, with a hook that may replace what the n-th read (from 1) answers: the way to
// make the read-back after a write go wrong while the first read works.
class TamperingStore final : public CredentialBackend {
 public:
  explicit TamperingStore(FakeCredentialBackend& inner) : inner_(inner) {}
  // The counter persists across migrations, so a test that migrates repeatedly resets it to number
  // each migration's reads from 1.
  void reset_count() { reads_ = 0; }
  // Returning nullopt keeps the real answer, and any value replaces it.
  std::function<std::optional<ReadResult>(int read_number)> tamper;

  ReadResult read(std::string_view service, std::string_view account) override {
    // The inner read always runs first, so the fake's read counts include reads whose answer was
    // replaced.
    ReadResult real = inner_.read(service, account);
    if (tamper) {
      // The counter only advances while a hook is set, so reads made before tamper was assigned
      // are not numbered.
      if (auto replaced = tamper(++reads_)) return std::move(*replaced);
    }
    return real;
  }
  Result<void, CredentialError> write(std::string_view service, std::string_view account,
                                      std::string_view secret) override {
    // Writes and removes pass straight through, so the fake ends up holding whatever migrate wrote
    // and undo restored.
    return inner_.write(service, account, secret);
  }
  Result<void, CredentialError> remove(std::string_view service,
                                       std::string_view account) override {
    return inner_.remove(service, account);
  }

 private:
  FakeCredentialBackend& inner_;
  int reads_ = 0;
};

class LegacyKeyMigrationTest : public ::testing::Test {
 protected:
  // The key text is padded with two spaces and CRLF, so every successful migration also shows the
  // trimming.
  void SetUp() override {
    write_file(vault_path_, sealed_.bytes);
    write_file(legacy_path_, "  " + sealed_.key_text + "\r\n");
  }

  KeyOrError migrate() { return migrate_legacy_key(store_, vault_.path(), kName); }
  std::optional<std::string> stored() const { return fake_.peek(kService, kAccount); }
  // Each failure must leave the legacy file in place; ASSERT_FALSE only returns from this helper.
  void expect_error(const KeyOrError& result, std::string_view text) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), text);
    EXPECT_TRUE(fs::exists(legacy_path_)) << "the legacy key file must stay";
  }
  // Compares the returned key bytes with the sealed file's parsed key; false when either is an
  // error.
  bool is_file_key(const KeyOrError& result) {
    auto expected = keystore::parse_key_b64url(sealed_.key_text);
    return result && expected &&
           std::equal(result->bytes().begin(), result->bytes().end(), expected->bytes().begin());
  }

  ScratchDir vault_;
  fs::path vault_path_ = vault_ / kName;
  fs::path legacy_path_ = vault_ / "report.pdf.korvo.key.txt";
  testing::SealedFile sealed_ = testing::seal_for_test("quarterly figures", "report.pdf");
  // other_ supplies a well-formed key that does not open sealed_, for the wrong-key cases.
  testing::SealedFile other_ = testing::seal_for_test("something else", "other.txt");
  FakeCredentialBackend fake_;
  TamperingStore store_{fake_};
};

TEST_F(LegacyKeyMigrationTest, StoresTheTrimmedTextAndDeletesTheLegacyFile) {
  const KeyOrError result = migrate();
  EXPECT_TRUE(is_file_key(result));
  // The store holds the bare key text, not the padded file content.
  EXPECT_EQ(stored(), sealed_.key_text);
  EXPECT_FALSE(fs::exists(legacy_path_));
  EXPECT_TRUE(fs::exists(vault_path_));
}

TEST_F(LegacyKeyMigrationTest, AWorkingStoredKeyIsKeptWithoutAWrite) {
  fake_.put(kService, kAccount, sealed_.key_text);
  EXPECT_TRUE(is_file_key(migrate()));
  // No write at all shows the stored key was kept as it was.
  EXPECT_EQ(fake_.call_count(FakeCredentialBackend::Op::kWrite), 0);
  EXPECT_FALSE(fs::exists(legacy_path_));
}

TEST_F(LegacyKeyMigrationTest, AStoredTextThatDoesNotOpenTheFileIsOverwritten) {
  // "not a key" fails parsing, and other_.key_text parses but fails decryption; both must lead to
  // a write.
  for (const std::string& old : {std::string("not a key"), other_.key_text}) {
    // SetUp rewrites the legacy key file that the previous iteration deleted.
    SetUp();
    fake_.put(kService, kAccount, old);
    EXPECT_TRUE(is_file_key(migrate()));
    EXPECT_EQ(stored(), sealed_.key_text);
    EXPECT_FALSE(fs::exists(legacy_path_));
  }
}

TEST_F(LegacyKeyMigrationTest, FilesThatCannotServeAreRefusedBeforeTheStoreIsTouched) {
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string error;
  } cases[] = {
      {"no legacy file", [&] { fs::remove(legacy_path_); },
       "legacy key file not found (report.pdf.korvo.key.txt): No such file or directory (os error "
       "2)"},
      {"legacy folder",
       [&] {
         fs::remove(legacy_path_);
         fs::create_directory(legacy_path_);
       },
       "legacy key target is not a regular file"},
      {"legacy link",
       [&] {
         // The link points at a real regular file, so only the lstat check can refuse it.
         fs::rename(legacy_path_, vault_ / "elsewhere");
         fs::create_symlink(vault_ / "elsewhere", legacy_path_);
       },
       "legacy key target is not a regular file"},
      {"no vault file", [&] { fs::remove(vault_path_); },
       "vault file not found for migration: No such file or directory (os error 2)"},
      {"vault link",
       [&] {
         // The vault link likewise leads to a valid vault file, so decryption would succeed if the
         // link were followed.
         fs::rename(vault_path_, vault_ / "elsewhere.korvo");
         fs::create_symlink(vault_ / "elsewhere.korvo", vault_path_);
       },
       "vault target is not a regular file"},
      {"vault over 512 MiB", [&] { testing::make_sparse_file(vault_path_, 536'870'913); },
       "vault file exceeds 512 MiB migration verify limit (keeping .key.txt)"},
      {"legacy not UTF-8", [&] { write_file(legacy_path_, "\xff\xfe"); },
       "failed to read legacy key file: file content is not valid UTF-8"},
      {"legacy padded", [&] { write_file(legacy_path_, sealed_.key_text + "="); },
       "invalid base64url key"},
      {"legacy too short", [&] { write_file(legacy_path_, std::string(42, 'A')); },
       "fileKey must be exactly 32 bytes"},
      {"legacy key of another file", [&] { write_file(legacy_path_, other_.key_text); },
       "decrypt verification failed during migration (keeping .key.txt): inner header "
       "authentication failed"},
      {"vault file damaged", [&] { write_file(vault_path_, sealed_.bytes.substr(1)); },
       "decrypt verification failed during migration (keeping .key.txt): invalid .korvo magic"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Emptying the folder undoes the previous case's arrange, such as a directory or a link at the
    // legacy path.
    for (const auto& entry : fs::directory_iterator(vault_.path())) fs::remove_all(entry.path());
    SetUp();
    c.arrange();
    // Taken after arrange, so a link or folder at the legacy path must still be there unchanged
    // afterwards.
    const fs::file_type legacy_before = fs::symlink_status(legacy_path_).type();
    const KeyOrError result = migrate();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.error);
    EXPECT_EQ(fs::symlink_status(legacy_path_).type(), legacy_before);
    // The fake's counters accumulate over all cases, so zero here means that no case read the
    // store.
    EXPECT_EQ(fake_.call_count(FakeCredentialBackend::Op::kRead), 0);
    EXPECT_EQ(fake_.entry_count(), 0u);
  }
}

TEST_F(LegacyKeyMigrationTest, AFailedStoreReadOrWriteKeepsEverything) {
  const CredentialError down = CredentialError::unavailable("locked");
  // "old text" is not a valid key, so once the read succeeds, migrate goes on to write.
  fake_.put(kService, kAccount, "old text");
  // The first migrate fails on its first store read.
  fake_.fail_next(FakeCredentialBackend::Op::kRead, down);
  expect_error(migrate(),
               "OS keyring unavailable during migration (keeping .key.txt): Couldn't access "
               "platform secure storage: locked");
  // The second migrate reads successfully, finds no working key and fails on the write; no undo
  // runs, so the old entry stays.
  fake_.fail_next(FakeCredentialBackend::Op::kWrite, CredentialError::failure("disk full"));
  expect_error(migrate(),
               "OS keyring unavailable during migration (keeping .key.txt): Platform secure "
               "storage failure: disk full");
  EXPECT_EQ(stored(), "old text");
}

// A key file holds 43 characters and a little white space; a huge one (a sparse file of 64 MiB
// here) is refused as a bad key after reading no more than its limit, not read whole first.
TEST_F(LegacyKeyMigrationTest, AHugeKeyFileIsRefusedWithoutBeingReadWhole) {
  // 64 << 20 is 67,108,864 bytes, and a sparse file of that size costs no real disk space to
  // create.
  testing::make_sparse_file(legacy_path_, 64 << 20);
  const korvo::testing::PeakMemory memory;
  if (!memory.available()) GTEST_SKIP() << "the peak memory of the process cannot be measured";
  expect_error(migrate(), "invalid base64url key");
  // Reading the key file whole would grow the peak by about 64 MiB, far above this 8 MiB bound.
  EXPECT_LT(memory.growth_bytes(), 8u << 20);
  EXPECT_EQ(fake_.call_count(FakeCredentialBackend::Op::kRead), 0);
}

// Whatever goes wrong in the proof after the write, the entry is put back as it was before:
// rewritten with its old text, or deleted when there was none.
TEST_F(LegacyKeyMigrationTest, AFailedReadBackPutsTheEntryBack) {
  struct Case {
    const char* what;
    std::function<ReadResult()> read_back;
    std::string error;
  } cases[] = {
      {"store error", [] { return ReadResult(make_unexpected(CredentialError::failure("gone"))); },
       "OS keyring readback failed (keeping .key.txt): Platform secure storage failure: gone"},
      {"no entry", [] { return ReadResult(std::optional<std::string>()); },
       "OS keyring returned empty entry after write (keeping .key.txt)"},
      {"not a key", [] { return ReadResult(std::optional<std::string>("garbled")); },
       "OS keyring readback key invalid (keeping .key.txt): invalid base64url key"},
      {"another key", [&] { return ReadResult(std::optional<std::string>(other_.key_text)); },
       "decrypt verification via keyring failed during migration (keeping .key.txt): inner "
       "header authentication failed"},
  };
  for (const Case& c : cases) {
    for (const std::optional<std::string>& before :
         {std::optional<std::string>(), std::optional<std::string>("old text")}) {
      SCOPED_TRACE(std::string(c.what) + (before ? ", with an old entry" : ", without one"));
      (void)fake_.remove(kService, kAccount);
      // Restarts the numbering so that read 2 is this migration's read-back.
      store_.reset_count();
      if (before) fake_.put(kService, kAccount, *before);
      // Read 1 is the entry check in store_proven_key and read 2 is the read-back, so only the
      // proof after the write is tampered with.
      store_.tamper = [&](int n) -> std::optional<ReadResult> {
        if (n == 2) return c.read_back();
        return std::nullopt;
      };
      expect_error(migrate(), c.error);
      // With no earlier entry, undo deletes the written one; with "old text", undo writes that
      // text back.
      EXPECT_EQ(stored(), before);
    }
  }
}

// Root may delete anything, but not a file marked immutable; skipped where that mark cannot be set.
class ImmutableFile {
 public:
  explicit ImmutableFile(const fs::path& path) : fd_(::open(path.c_str(), O_RDONLY)) {
    // Setting FS_IMMUTABLE_FL needs privilege and file-system support; without them active() is
    // false and the test skips.
    set_ = fd_ && set(FS_IMMUTABLE_FL);
  }
  ~ImmutableFile() {
    if (set_) set(0);
  }
  bool active() const { return set_; }
  // Clears the mark early so the next unlink can succeed; set_ is then false, so the destructor
  // does not clear it again.
  void release() {
    if (set_) set(0);
    set_ = false;
  }

 private:
  // Clears only the immutable bit and then ORs in flag, so set(0) removes the mark and keeps every
  // other attribute flag.
  bool set(int flag) {
    int flags = 0;
    if (::ioctl(fd_.get(), FS_IOC_GETFLAGS, &flags) != 0) return false;
    flags = (flags & ~FS_IMMUTABLE_FL) | flag;
    return ::ioctl(fd_.get(), FS_IOC_SETFLAGS, &flags) == 0;
  }
  OwnedFd fd_;
  bool set_ = false;
};

TEST_F(LegacyKeyMigrationTest, AnUndeletableLegacyFileLeavesTheProvenKeyStored) {
  ImmutableFile pinned(legacy_path_);
  if (!pinned.active()) GTEST_SKIP() << "cannot mark a file immutable here";
  // The first migrate writes and proves the key, then fails to unlink the immutable file with
  // EPERM.
  expect_error(migrate(),
               "key migrated to keyring, but failed to delete legacy .key.txt: Operation not "
               "permitted (os error 1)");
  EXPECT_EQ(stored(), sealed_.key_text);
  // The next attempt finds the working key in the store and only retries the deletion.
  expect_error(migrate(),
               "key already valid in keyring, but failed to delete legacy .key.txt: Operation not "
               "permitted (os error 1)");
  pinned.release();
  // With the mark gone, the third migrate again keeps the stored key and now deletes the file.
  EXPECT_TRUE(is_file_key(migrate()));
  // Only the first migrate wrote; the second and third both found the working stored key.
  EXPECT_EQ(fake_.call_count(FakeCredentialBackend::Op::kWrite), 1);
  EXPECT_FALSE(fs::exists(legacy_path_));
}

TEST(ReleaseMigrationKey, ZeroesTheKey) {
  auto key = keystore::parse_key_b64url("AQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQEBAQE");
  ASSERT_TRUE(key);
  SecretKey* held = &*key;
  // The key is moved into the release, which wipes it; the moved-from original is wiped too.
  release_migration_key(std::move(key));
  for (std::uint8_t byte : held->bytes()) EXPECT_EQ(byte, 0);
}

}  // namespace
}  // namespace korvo::vault
