/*
 * Tests decrypt_vault_file end to end against a scratch drive tree and a fake credential store.
 * Each test seals content with the test helpers and places the container in the Vault folder, with
 * its key under the "vault:{name}" account. It then checks the Inbox name chosen, the bytes
 * written and the exact error text for each way the command can fail. On every success the
 * fixture's decrypt helper also checks the returned path against the returned name and the
 * reported size against the file on disk. Where a test lists the Inbox as a set of names, any
 * leftover temporary or partial file would show up as an extra name.
 */
#include "vault/vault_decrypt.h"

#include <gtest/gtest.h>

#include <set>

#include "appdata/app_data.h"
#include "container/container_format.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using platform::CredentialError;
using platform::FakeCredentialBackend;
using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

// The keyring's service name: the tests put and peek accounts under it, so they see the same
// entries that decrypt_vault_file reads.
constexpr std::string_view kService = keystore::kServiceName;

class VaultDecryptTest : public ::testing::Test {
 protected:
  // Seals `content` as the watcher would for a file named `original` and puts the container into
  // the vault as `vault_name`, with its key in the store.
  testing::SealedFile add(std::string_view vault_name, std::string_view content,
                          std::string_view original, bool store_key = true) {
    // Only the Vault folder is made here, so creating the Inbox is left to decrypt_vault_file.
    // RefusedNamesTouchNothing never calls add, so its drive root stays absent.
    fs::create_directories(vault_dir_);
    testing::SealedFile sealed = testing::seal_for_test(content, original);
    write_file(vault_dir_ / vault_name, sealed.bytes);
    // With store_key false the key stays out of the store, so a test can supply it through a
    // legacy key file or leave it missing.
    if (store_key) store_.put(kService, "vault:" + std::string(vault_name), sealed.key_text);
    return sealed;
  }
  // The file name written, or "error: " and the text.
  std::string decrypt(std::string_view filename) {
    auto result = decrypt_vault_file(store_, root_, filename);
    // Prefixing failures with "error: " lets a test compare a written file name and a failure text
    // through one returned string.
    if (!result) return "error: " + result.error();
    // Every success must land directly in the Inbox under the name it reports, and must report the
    // size of what is actually on disk.
    EXPECT_EQ(result->saved_path, inbox_dir_ / result->filename);
    EXPECT_EQ(result->size_bytes, fs::file_size(result->saved_path));
    return result->filename;
  }

  std::set<std::string> inbox_names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(inbox_dir_)) {
      names.insert(entry.path().filename().string());
    }
    return names;
  }

  ScratchDir home_;
  fs::path root_ = home_ / "KorvoDrive";
  fs::path vault_dir_ = root_ / "Vault";
  fs::path inbox_dir_ = root_ / "Inbox";
  FakeCredentialBackend store_;
};

// The vault file and its key are only read, so the same file can be decrypted again and again.
// Each result takes the next free Inbox name, numbered before the extension.
TEST_F(VaultDecryptTest, WritesEachDecryptionUnderAFreeInboxName) {
  add("report.pdf.korvo", "%PDF-1.7 quarterly", "report.pdf");
  EXPECT_EQ(decrypt("report.pdf.korvo"), "report.pdf");
  EXPECT_EQ(decrypt("report.pdf.korvo"), "report (1).pdf");
  EXPECT_EQ(decrypt("report.pdf.korvo"), "report (2).pdf");
  EXPECT_EQ(read_file(inbox_dir_ / "report (2).pdf"), "%PDF-1.7 quarterly");
  EXPECT_TRUE(fs::exists(vault_dir_ / "report.pdf.korvo"));
  EXPECT_TRUE(store_.peek(kService, "vault:report.pdf.korvo"));

  // A zero-byte plaintext under a stored name with no extension still succeeds, and its JSON
  // carries sizeBytes 0.
  add("a.korvo", "", "empty");
  auto result = decrypt_vault_file(store_, root_, "a.korvo");
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ(vault_decrypt_result_json(*result), R"({"filename":"empty","savedPath":")" +
                                                    (inbox_dir_ / "empty").string() +
                                                    R"(","sizeBytes":0})");
}

// "my..notes.txt" loses its double dot to "_", and the parent steps of "../../etc/passwd" are
// gone, so the file lands in the Inbox as "passwd".
TEST_F(VaultDecryptTest, TheStoredNameIsMadeSafeForTheInbox) {
  add("x.korvo", "notes", "my..notes.txt");
  EXPECT_EQ(decrypt("x.korvo"), "my_notes.txt");
  add("y.korvo", "notes", "../../etc/passwd");
  EXPECT_EQ(decrypt("y.korvo"), "passwd");
  EXPECT_TRUE(fs::exists(inbox_dir_ / "passwd"));
  // Dots are replaced left to right without overlap: in "a...b" the first pair becomes "_" and the
  // third dot stays.
  EXPECT_EQ(inbox_name_for("a...b"), "a_.b");
  EXPECT_EQ(inbox_name_for("report.pdf"), "report.pdf");
}

// Each of these names fails the vault name rule: too short, a path, a leading dot (as in a
// writer's temporary name), a double dot, the extension in other case, or empty.
TEST_F(VaultDecryptTest, RefusedNamesTouchNothing) {
  for (const char* name : {".korvo", "../x.korvo", "sub/x.korvo", "sub\\x.korvo", ".x.korvo",
                           "a..b.korvo", "x.KORVO", ".tmp.1.x.korvo", ""}) {
    EXPECT_EQ(decrypt(name), "error: invalid vault filename") << name;
  }
  // The drive root was never created, so a refused name stops the command before even the Inbox is
  // made.
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(VaultDecryptTest, TheVaultFileMustBeAPlainFileWithinTheLimit) {
  fs::create_directories(vault_dir_ / "folder.korvo");
  add("real.korvo", "content", "real.txt");
  fs::create_symlink(vault_dir_ / "real.korvo", vault_dir_ / "link.korvo");
  // The link gets a valid key, so the only reason left for refusing it is that it is not a regular
  // file.
  store_.put(kService, "vault:link.korvo", store_.peek(kService, "vault:real.korvo").value());
  EXPECT_EQ(decrypt("missing.korvo"),
            "error: vault file not found: No such file or directory (os error 2)");
  EXPECT_EQ(decrypt("folder.korvo"), "error: vault target is not a regular file");
  EXPECT_EQ(decrypt("link.korvo"), "error: vault target is not a regular file");

  // A sparse file reaches one byte over the limit without writing 512 MiB. It is refused on its
  // size alone.
  testing::make_sparse_file(vault_dir_ / "big.korvo", kMaxDecryptedVaultFile + 1);
  EXPECT_EQ(decrypt("big.korvo"), "error: vault file exceeds 512 MiB in-memory decrypt limit");
  // Exactly 512 MiB passes the limit and goes on to the key, which comes before any read.
  fs::resize_file(vault_dir_ / "big.korvo", kMaxDecryptedVaultFile);
  EXPECT_EQ(decrypt("big.korvo"), "error: missing encryption key in OS keyring for big.korvo");
}

TEST_F(VaultDecryptTest, KeysComeFromTheStoreOrAMigratedLegacyFile) {
  const testing::SealedFile sealed = add("doc.txt.korvo", "body", "doc.txt", false);
  const testing::SealedFile other = testing::seal_for_test("other", "other.txt");
  const fs::path legacy = vault_dir_ / "doc.txt.korvo.key.txt";

  // Neither a stored key nor a legacy key file exists.
  EXPECT_EQ(decrypt("doc.txt.korvo"),
            "error: missing encryption key in OS keyring for doc.txt.korvo");

  // A legacy file holding another container's key fails verification, and the migration then keeps
  // the key file rather than storing the wrong key.
  write_file(legacy, other.key_text);
  EXPECT_EQ(decrypt("doc.txt.korvo"),
            "error: decrypt verification failed during migration (keeping .key.txt): inner header "
            "authentication failed");

  // A trailing newline in the legacy file is accepted. After a verified decryption the file is
  // deleted and the key text is stored without the newline.
  write_file(legacy, sealed.key_text + "\n");
  EXPECT_EQ(decrypt("doc.txt.korvo"), "doc.txt");
  EXPECT_FALSE(fs::exists(legacy));
  EXPECT_EQ(store_.peek(kService, "vault:doc.txt.korvo"), sealed.key_text);

  // A stored text is used as it is; a legacy file beside it is not looked at.
  write_file(legacy, sealed.key_text);
  // The appended "=" padding makes the stored text invalid base64url, and the command reports that
  // instead of falling back to the legacy file.
  store_.put(kService, "vault:doc.txt.korvo", sealed.key_text + "=");
  EXPECT_EQ(decrypt("doc.txt.korvo"), "error: invalid base64url key");
  store_.put(kService, "vault:doc.txt.korvo", other.key_text);
  // A wrong stored key yields the plain decrypt message, not the migration one, and the legacy
  // file beside it is left in place.
  EXPECT_EQ(decrypt("doc.txt.korvo"), "error: decrypt failed: inner header authentication failed");
  EXPECT_TRUE(fs::exists(legacy));

  // A failed read of the credential store is answered with the platform's own text.
  store_.fail_next(FakeCredentialBackend::Op::kRead, CredentialError::unavailable("locked"));
  EXPECT_EQ(decrypt("doc.txt.korvo"), "error: Couldn't access platform secure storage: locked");
}

TEST_F(VaultDecryptTest, NothingUnverifiedReachesTheInbox) {
  // Three chunks: the damage lies in the last frame, after two chunks' plaintext went out.
  std::string content(2 * kWriterChunkSize + 100, 'x');
  // Every seventh byte is varied, so the chunks do not all carry the same plaintext.
  for (std::size_t i = 0; i < content.size(); i += 7) content[i] = static_cast<char>(i * 31);
  testing::SealedFile sealed = add("late.korvo", content, "late.bin");
  // Flipping the last byte damages the final frame. The damaged bytes then overwrite the container
  // that add wrote.
  sealed.bytes.back() ^= 1;
  write_file(vault_dir_ / "late.korvo", sealed.bytes);
  // Only the prefix is compared, since the reason after it comes from the container reader.
  EXPECT_EQ(decrypt("late.korvo").rfind("error: decrypt failed: ", 0), 0u);
  EXPECT_TRUE(inbox_names().empty());

  // A good one of the same size is whole under its name.
  add("whole.korvo", content, "whole.bin");
  EXPECT_EQ(decrypt("whole.korvo"), "whole.bin");
  EXPECT_EQ(read_file(inbox_dir_ / "whole.bin"), content);
  EXPECT_EQ(inbox_names(), std::set<std::string>{"whole.bin"});
}

TEST_F(VaultDecryptTest, InboxFailuresAreAnswered) {
  // A stored name of 255 bytes fits once; its numbered form does not.
  const std::string long_name = std::string(251, 'n') + ".txt";
  add("long.korvo", "x", long_name);
  EXPECT_EQ(decrypt("long.korvo"), long_name);
  EXPECT_EQ(decrypt("long.korvo"),
            "error: failed to create inbox file: File name too long (os error 36)");

  add("part.korvo", "abcdef", "part.txt");
  {
    // A file size limit of 2 bytes makes writing the 6-byte plaintext fail partway.
    testing::FileSizeLimit limit(2);
    EXPECT_EQ(decrypt("part.korvo"),
              "error: failed to write decrypted file: File too large (os error 27)");
  }
  // Only the long name from earlier remains, so the failed write left no partial file behind.
  EXPECT_EQ(inbox_names(), std::set<std::string>{long_name});

  fs::remove_all(inbox_dir_);
  // A regular file stands where the Inbox folder belongs, so the drive layout cannot be ensured.
  write_file(inbox_dir_, "a file where the Inbox belongs");
  auto result = decrypt_vault_file(store_, root_, "part.korvo");
  ASSERT_FALSE(result);
  // The layout error is passed through unchanged, so the test compares it with a direct call to
  // ensure_drive_layout.
  EXPECT_EQ(result.error(), appdata::ensure_drive_layout(root_).error());
}

}  // namespace
}  // namespace korvo::vault
