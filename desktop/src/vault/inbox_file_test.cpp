/*
 * Tests write_inbox_file in a scratch folder: how taken names are numbered, that links count as
 * taken, the limit of 9,999 numbers, the exact error texts, and that a failure leaves nothing
 * behind.
 */
#include "vault/inbox_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using testing::read_file;
using testing::ScratchDir;
using testing::write_file;
namespace fs = std::filesystem;

class InboxFileTest : public ::testing::Test {
 protected:
  // Returns the name used, or "error: " and the message. On success it also checks that the path
  // and content match.
  std::string write(std::string_view name, std::string_view content = "data") {
    auto written = write_inbox_file(dir_.path(), name, as_bytes(content));
    if (!written) return "error: " + written.error();
    EXPECT_EQ(written->path, dir_ / written->name);
    EXPECT_EQ(read_file(written->path), content);
    return written->name;
  }

  ScratchDir dir_;
};

TEST_F(InboxFileTest, NeverReplacesAnExistingName) {
  EXPECT_EQ(write("report.pdf", "one"), "report.pdf");
  EXPECT_EQ(write("report.pdf", "two"), "report (1).pdf");
  EXPECT_EQ(write("report.pdf", "three"), "report (2).pdf");
  EXPECT_EQ(read_file(dir_ / "report.pdf"), "one");
  EXPECT_EQ(write("archive.tar.gz"), "archive.tar.gz");
  // Split at the last dot, so the number goes before ".gz".
  EXPECT_EQ(write("archive.tar.gz"), "archive.tar (1).gz");
  EXPECT_EQ(write(".profile"), ".profile");
  // A leading dot is not an extension, so the number follows the whole name.
  EXPECT_EQ(write(".profile"), ".profile (1)");
  EXPECT_EQ(write("empty", ""), "empty");
}

TEST_F(InboxFileTest, ALinkCountsAsTakenAndIsNotWrittenThrough) {
  ScratchDir outside;
  // The link dangles, yet its name still counts as taken.
  fs::create_symlink(outside / "target", dir_ / "doc.txt");
  EXPECT_EQ(write("doc.txt"), "doc (1).txt");
  EXPECT_FALSE(fs::exists(outside / "target"));
}

TEST_F(InboxFileTest, GivesUpAfter9999Numbers) {
  write_file(dir_ / "x.bin", "");
  // Together with x.bin this fills all 10,000 candidates.
  for (int n = 1; n <= 9999; ++n) write_file(dir_ / ("x (" + std::to_string(n) + ").bin"), "");
  EXPECT_EQ(write("x.bin"), "error: too many filename collisions in Inbox");
}

TEST_F(InboxFileTest, ReportsCreateAndWriteFailures) {
  write_file(dir_ / "not-a-folder", "");
  auto written = write_inbox_file(dir_ / "not-a-folder", "a.txt", as_bytes("data"));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "failed to create inbox file: Not a directory (os error 20)");

  {
    // A 3-byte limit makes the 6-byte write fail; the limit ends with the scope, before the folder
    // is listed.
    testing::FileSizeLimit limit(3);
    written = write_inbox_file(dir_.path(), "partial.txt", as_bytes("abcdef"));
  }
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error(), "failed to write decrypted file: File too large (os error 27)");
  // Nothing partial is left, under the name or under a temporary one.
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_.path())) {
    left.push_back(entry.path().filename().string());
  }
  // Only the file made before remains, so the temporary file was removed.
  EXPECT_EQ(left, std::vector<std::string>{"not-a-folder"});
}

}  // namespace
}  // namespace korvo::vault
