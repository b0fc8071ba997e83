/*
 * Tests the vault listing on real scratch folders: which entries are kept, their byte order and
 * sizes, JSON escaping, creation of a missing tree, and that a layout failure is list_vault's
 * answer.
 */
#include "vault/vault_listing.h"

#include <gtest/gtest.h>

#include "appdata/app_data.h"
#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

TEST(VaultListing, KeepsRegularKorvoFilesInByteOrder) {
  ScratchDir vault;
  ScratchDir outside;
  for (const char* name : {"a.korvo", "B.korvo", "ab.korvo", "a.korvo.korvo", ".korvo",
                           ".tmp.1.x.korvo", "X.KORVO", "notes.txt", "\xff.korvo"}) {
    write_file(vault / name, "12345");
  }
  fs::create_directory(vault / "folder.korvo");
  write_file(outside / "target", "0123456789");
  // The link to a regular file is kept with its target's 10 bytes; the dangling link and the link
  // to a directory fail the regular-file test.
  fs::create_symlink(outside / "target", vault / "link.korvo");
  fs::create_symlink(outside / "missing", vault / "dangling.korvo");
  fs::create_symlink(outside.path(), vault / "dirlink.korvo");

  // Byte order puts '.' before 'B' before 'a'.
  const std::vector<VaultEntry> expected = {
      {".korvo", 5},        {".tmp.1.x.korvo", 5}, {"B.korvo", 5},     {"a.korvo", 5},
      {"a.korvo.korvo", 5}, {"ab.korvo", 5},       {"link.korvo", 10},
  };
  EXPECT_EQ(list_vault_folder(vault.path()), expected);
}

TEST(VaultListing, AnswersJsonAndCreatesAMissingTree) {
  ScratchDir home;
  const fs::path root = home / "KorvoDrive";
  auto listed = list_vault(root);
  ASSERT_TRUE(listed) << listed.error();
  EXPECT_TRUE(listed->empty());
  EXPECT_TRUE(fs::is_directory(root / "Vault"));
  EXPECT_EQ(vault_entries_json(*listed), "[]");

  // The quote in this name checks that the JSON writer escapes it.
  write_file(root / "Vault" / "r\"1.korvo", "abc");
  write_file(root / "Vault" / "r2.korvo", "");
  listed = list_vault(root);
  ASSERT_TRUE(listed);
  EXPECT_EQ(vault_entries_json(*listed),
            R"([{"name":"r\"1.korvo","sizeBytes":3},{"name":"r2.korvo","sizeBytes":0}])");

  // A folder that does not exist lists as empty, not as an error.
  EXPECT_TRUE(list_vault_folder(home / "nowhere").empty());
}

TEST(VaultListing, ALayoutFailureIsTheAnswer) {
  ScratchDir home;
  // A file where the layout needs the Inbox folder makes ensure_drive_layout fail.
  write_file(home / "Inbox", "a file where a folder belongs");
  auto listed = list_vault(home.path());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error(), appdata::ensure_drive_layout(home.path()).error());
}

}  // namespace
}  // namespace korvo::vault
