/*
 * Checks the vault name rules case by case: which bare names validate_vault_filename accepts, how
 * vault_name_candidate numbers a base, and where split_name splits. Above all, it checks that
 * every base vault_name_base makes from a dropped name yields candidates the validator accepts,
 * for numbers up to kMaxCollisionNumber.
 */
#include "vault/vault_filename.h"

#include <gtest/gtest.h>

#include "vault/free_name.h"

namespace korvo::vault {
namespace {

TEST(ValidateVaultFilename, AcceptsOnlyBareVaultNames) {
  struct Case {
    std::string name;
    bool ok;
  } cases[] = {
      {"a.korvo", true},
      {"report.pdf.korvo", true},
      {"report (1).pdf.korvo", true},
      {".korvo", false},
      {"korvo", false},
      {"x.KORVO", false},
      {".x.korvo", false},
      {".tmp.123.x.korvo", false},
      {"../x.korvo", false},
      {"sub/x.korvo", false},
      {"sub\\x.korvo", false},
      {"a..b.korvo", false},
      {"x..korvo", false},
      {std::string("a\0b.korvo", 9), false},
      {"/a.korvo", false},
      {"a.korvo/", false},
  };
  for (const auto& c : cases) {
    const auto result = validate_vault_filename(c.name);
    EXPECT_EQ(result.has_value(), c.ok) << c.name;
    if (!result) {
      // Every refusal carries the same single message.
      EXPECT_EQ(result.error(), "invalid vault filename");
    }
  }
}

TEST(VaultNameCandidate, NumbersTheStemAndKeepsTheExtension) {
  EXPECT_EQ(vault_name_candidate("report.pdf", 0), "report.pdf.korvo");
  EXPECT_EQ(vault_name_candidate("report.pdf", 1), "report (1).pdf.korvo");
  EXPECT_EQ(vault_name_candidate("report.pdf", 2), "report (2).pdf.korvo");
  // Only the last extension is kept after the number, so ".tar" stays part of the stem.
  EXPECT_EQ(vault_name_candidate("archive.tar.gz", 1), "archive.tar (1).gz.korvo");
  EXPECT_EQ(vault_name_candidate("README", 0), "README.korvo");
  EXPECT_EQ(vault_name_candidate("README", 9999), "README (9999).korvo");
}

// Every name the watcher can give a dropped file must be one the decryption command accepts;
// otherwise the plaintext is deleted and its container can never be opened.
TEST(VaultNameBase, EveryCandidatePassesTheVaultNameRule) {
  struct Case {
    std::string dropped;
    std::string base;
  } cases[] = {
      {"notes.txt", "notes.txt"},
      {"my..notes.txt", "my_notes.txt"},
      {"x...y", "x_.y"},
      {"x....y", "x__y"},
      {"notes.", "notes_"},
      {"notes..", "notes_"},
      {"a.b.", "a.b_"},
      {"back\\slash.txt", "back_slash.txt"},
      {"a", "a"},
      {"C:x", "C:x"},
  };
  for (const auto& c : cases) {
    const std::string base = vault_name_base(c.dropped);
    EXPECT_EQ(base, c.base) << c.dropped;
    // The largest number gives the longest candidate, and a name that can't be validated would
    // leave a sealed file no command can open.
    for (unsigned n : {0u, 1u, 10u, kMaxCollisionNumber}) {
      const std::string name = vault_name_candidate(base, n);
      EXPECT_TRUE(validate_vault_filename(name)) << c.dropped << " -> " << name;
    }
  }
}

TEST(FreeName, SplitsAtTheLastDotUnlessItIsTheFirstByte) {
  struct Case {
    std::string name, stem, extension, first_number;
  } cases[] = {
      {"report.pdf", "report", ".pdf", "report (1).pdf"},
      {"archive.tar.gz", "archive.tar", ".gz", "archive.tar (1).gz"},
      {"README", "README", "", "README (1)"},
      {".profile", ".profile", "", ".profile (1)"},
      {"a.", "a", ".", "a (1)."},
  };
  for (const auto& c : cases) {
    const NameParts parts = split_name(c.name);
    EXPECT_EQ(parts.stem, c.stem) << c.name;
    EXPECT_EQ(parts.extension, c.extension) << c.name;
    EXPECT_EQ(numbered_name(parts, 1), c.first_number);
  }
}

}  // namespace
}  // namespace korvo::vault
