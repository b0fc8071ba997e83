/*
 * Tests where the application data folder is found and how ensure_drive_layout builds the drive
 * tree, each layout case in a fresh scratch folder. The folder cases set three variables per row
 * and check app_data_dir and drive_root together. The layout cases cover the exact read-me bytes,
 * a repeated call, folder modes, a read-me the user emptied or removed, a folder or dangling link
 * in the read-me's place, and files blocking a folder.
 */
#include "appdata/app_data.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::appdata {
namespace {

namespace fs = std::filesystem;

// Binary mode keeps CR LF endings byte for byte; a file that cannot be opened reads as an empty
// string.
std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(AppDataDirTest, FirstUsableVariableNamesTheFolder) {
  const std::nullopt_t unset = std::nullopt;
  struct Case {
    std::optional<std::string> local, xdg, home;
    const char* expected;
  };
  // Rows follow the lookup order: LOCALAPPDATA wins whenever set and valid UTF-8, even empty or
  // relative; XDG_DATA_HOME only when absolute; HOME only when absolute; else the working folder.
  // An empty LOCALAPPDATA joined with KorvoChat yields plain KorvoChat, without the leading ./ of
  // the last rows.
  const Case cases[] = {
      {"/data/local", "/xdg", "/home/u", "/data/local/KorvoChat"},
      {"/data/local/", unset, unset, "/data/local/KorvoChat"},  // no second separator
      {"", "/xdg", "/home/u", "KorvoChat"},                     // set but empty: relative
      {"rel", unset, unset, "rel/KorvoChat"},
      {"/bad\xFF", "/xdg", "/home/u", "/xdg/KorvoChat"},  // not Unicode: skipped
      {unset, "/xdg", "/home/u", "/xdg/KorvoChat"},
      {unset, "xdg-relative", "/home/u", "/home/u/.local/share/KorvoChat"},
      {unset, "", "/home/u", "/home/u/.local/share/KorvoChat"},
      {unset, unset, "/home/u", "/home/u/.local/share/KorvoChat"},
      {unset, unset, "/home/\xC0\x80", "./KorvoChat"},
      {unset, unset, "", "./KorvoChat"},
      {unset, unset, unset, "./KorvoChat"},
  };
  for (const Case& c : cases) {
    korvo::testing::ScopedEnv env;
    env.set("LOCALAPPDATA", c.local).set("XDG_DATA_HOME", c.xdg).set("HOME", c.home);
    EXPECT_EQ(app_data_dir(), fs::path(c.expected)) << c.expected;
    EXPECT_EQ(drive_root(), fs::path(c.expected) / "KorvoDrive");
  }
}

class DriveLayoutTest : public ::testing::Test {
 protected:
  korvo::testing::ScratchDir scratch_{"korvo-appdata-test"};
  // base_ refers into scratch_, which is declared first so it exists before base_ and root_ read
  // it.
  const fs::path& base_ = scratch_.path();
  fs::path root_ = base_ / "KorvoChat" / "KorvoDrive";
};

// The read-me on users' disks: these 13 lines, each ended by CR LF, 475 bytes, no byte-order mark.
TEST_F(DriveLayoutTest, ReadmeIsTheFixedText) {
  const std::string_view core_phrase = "C++ korvo::core";
  const std::string_view lines[] = {
      "=== KORVO DRIVE (E2EE Virtual Drive) ===",
      "",
      "1. DropToEncrypt\\",
      "   Keo tha bat ky file nao vao thu muc nay: nhan C++ korvo::core se tu dong",
      "   ma hoa thanh file .korvo v1 (AES-256-GCM + HKDF-SHA256), luu vao Vault\\",
      "   va xoa sach ban goc dang ro khoi DropToEncrypt\\.",
      "",
      "2. Vault\\",
      "   Kho chua cac file .korvo da ma hoa dau cuoi san sang gui qua Korvo Chat",
      "   hoac dong bo len Google Drive / OneDrive.",
      "",
      "3. Inbox\\",
      "   Noi luu cac file ban da tai va giai ma tu Korvo Chat.",
  };
  std::string expected;
  // Rebuilding the text line by line with CR LF makes any change to a byte or line ending in the
  // constant fail.
  for (std::string_view line : lines) (expected += line) += "\r\n";
  EXPECT_EQ(core_phrase.size(), 15u);
  EXPECT_NE(lines[3].find(core_phrase), std::string_view::npos);
  EXPECT_EQ(expected.size(), 475u);
  EXPECT_EQ(kReadmeText, expected);
}

TEST_F(DriveLayoutTest, FreshTreeIsCreatedWithTheReadmeAndASecondCallChangesNothing) {
  ASSERT_TRUE(ensure_drive_layout(root_));
  for (const char* folder : {"Inbox", "Vault", "DropToEncrypt"}) {
    EXPECT_TRUE(fs::is_directory(root_ / folder)) << folder;
  }
  EXPECT_EQ(read_file(root_ / "README-KORVO.txt"), kReadmeText);
  // The write time from the first call shows the second call left the existing read-me untouched.
  const auto written = fs::last_write_time(root_ / "README-KORVO.txt");

  ASSERT_TRUE(ensure_drive_layout(root_));
  EXPECT_EQ(fs::last_write_time(root_ / "README-KORVO.txt"), written);
  // Four entries: the three folders and the read-me, nothing more.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_), fs::directory_iterator()), 4);
}

// Other users of the machine must not see into the tree: plaintext waits in DropToEncrypt and
// decrypted files land in Inbox.
TEST_F(DriveLayoutTest, FoldersItMakesAreTheOwnersAlone) {
  // The umask is restored before the ASSERT, so a failing call does not leave it changed for later
  // tests.
  const mode_t saved_umask = ::umask(022);
  fs::create_directories(base_ / "KorvoChat");
  fs::permissions(base_ / "KorvoChat", fs::perms::owner_all | fs::perms::group_read |
                                           fs::perms::group_exec | fs::perms::others_read |
                                           fs::perms::others_exec);
  const auto layout = ensure_drive_layout(root_);
  ::umask(saved_umask);
  ASSERT_TRUE(layout);
  for (const fs::path& folder :
       {root_, root_ / "Inbox", root_ / "Vault", root_ / "DropToEncrypt"}) {
    // The drive root is included: create_dir_all makes it on the way to Inbox, with the same 0700
    // mode.
    EXPECT_EQ(fs::status(folder).permissions(), fs::perms::owner_all) << folder;
  }
  // A folder that was there before keeps its mode.
  EXPECT_EQ(fs::status(base_ / "KorvoChat").permissions() & fs::perms::others_read,
            fs::perms::others_read);
}

TEST_F(DriveLayoutTest, ReadmeIsLeftAloneWhileItExistsAndWrittenAgainWhenDeleted) {
  ASSERT_TRUE(ensure_drive_layout(root_));
  // An existing read-me counts even when empty: only a failed stat leads to a write.
  std::ofstream(root_ / "README-KORVO.txt", std::ios::trunc) << "";  // emptied by the user
  ASSERT_TRUE(ensure_drive_layout(root_));
  EXPECT_EQ(read_file(root_ / "README-KORVO.txt"), "");

  fs::remove(root_ / "README-KORVO.txt");
  ASSERT_TRUE(ensure_drive_layout(root_));
  EXPECT_EQ(read_file(root_ / "README-KORVO.txt"), kReadmeText);
}

TEST_F(DriveLayoutTest, FolderNamedLikeTheReadmeIsKeptWithoutError) {
  // stat succeeds on a folder as well, so no write is tried and no error is raised.
  fs::create_directories(root_ / "README-KORVO.txt");
  EXPECT_TRUE(ensure_drive_layout(root_));
  EXPECT_TRUE(fs::is_directory(root_ / "README-KORVO.txt"));
}

TEST_F(DriveLayoutTest, UnwritableReadmeIsNotReported) {
  fs::create_directories(root_);
  // A dangling link into a folder that does not exist: the read-me cannot be queried or written.
  fs::create_symlink(base_ / "missing" / "readme", root_ / "README-KORVO.txt");
  EXPECT_TRUE(ensure_drive_layout(root_));
  EXPECT_FALSE(fs::exists(base_ / "missing"));
}

TEST_F(DriveLayoutTest, FolderThatCannotBeCreatedStopsTheLayoutWithTheSystemText) {
  fs::create_directories(root_);
  std::ofstream(root_ / "Inbox").put('x');
  auto layout = ensure_drive_layout(root_);
  ASSERT_FALSE(layout);
  // Inbox comes first, so a file named Inbox stops the layout before anything else is made: mkdir
  // fails, is_folder is false, and that mkdir's error is returned.
  EXPECT_EQ(layout.error(), "File exists (os error 17)");
  EXPECT_FALSE(fs::exists(root_ / "Vault"));
  EXPECT_FALSE(fs::exists(root_ / "DropToEncrypt"));
  EXPECT_FALSE(fs::exists(root_ / "README-KORVO.txt"));

  // A file in place of the drive root itself.
  fs::remove_all(root_);
  // With the root itself a file, mkdir of root/Inbox fails with a not-a-directory error rather
  // than ENOENT, so no parent is attempted.
  std::ofstream(root_).put('x');
  layout = ensure_drive_layout(root_);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error(), "Not a directory (os error 20)");
}

TEST_F(DriveLayoutTest, LaterFolderFailureLeavesTheEarlierOnes) {
  fs::create_directories(root_);
  // The last folder in order fails here; the two made before it stay, with no rollback.
  std::ofstream(root_ / "DropToEncrypt").put('x');
  auto layout = ensure_drive_layout(root_);
  ASSERT_FALSE(layout);
  EXPECT_EQ(layout.error(), "File exists (os error 17)");
  EXPECT_TRUE(fs::is_directory(root_ / "Inbox"));
  EXPECT_TRUE(fs::is_directory(root_ / "Vault"));
}

}  // namespace
}  // namespace korvo::appdata
