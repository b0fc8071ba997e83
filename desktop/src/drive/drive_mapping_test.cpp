// The drive letter logic on the fake platform (any system), on the Linux platform with scripted
// command runs, and on the Linux platform with the real korvo-subst program.
#include "drive/drive_mapping.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "appdata/app_data.h"
#include "drive/desktop_info.h"
#include "platform/fake/fake_drive_platform.h"
#include "platform/fake/fake_process_runner.h"
#include "platform/linux/linux_drive_platform.h"
#include "platform/linux/posix_process_runner.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::drive {
namespace {

namespace fs = std::filesystem;
using platform::ExitStatus;
using platform::FakeDrivePlatform;
using platform::FakeProcessRunner;
using platform::ProcessCall;

// A throwaway application data folder, runtime folder and configuration folder per test.
class DriveTestBase : public ::testing::Test {
 protected:
  // Creates the runtime folder that the Linux platform puts its letter links in, then points the
  // three variables into the scratch folder. The assertion stops the test early when
  // appdata::drive_root() does not follow LOCALAPPDATA, because every later path check compares
  // against root_.
  void SetUp() override {
    fs::create_directories(base_ / "run");
    env_.set("LOCALAPPDATA", (base_ / "Local Data").string())
        .set("XDG_RUNTIME_DIR", (base_ / "run").string())
        .set("XDG_CONFIG_HOME", (base_ / "config").string());
    ASSERT_EQ(appdata::drive_root(), root_);
  }

  // Puts a file where the Inbox folder belongs, so that the drive tree cannot be made.
  void block_drive_tree() {
    fs::create_directories(root_);
    // The file takes the Inbox name, so making the Inbox folder fails with EEXIST, which the tests
    // below read as "File exists (os error 17)".
    std::ofstream(root_ / "Inbox").put('x');
  }

  testing::ScratchDir scratch_{"korvo-drive-test"};
  testing::ScopedEnv env_;
  // base_ refers into scratch_ and root_ is built from base_. Members initialise in declaration
  // order, so these two must stay below scratch_.
  const fs::path& base_ = scratch_.path();
  fs::path root_ = base_ / "Local Data" / "KorvoChat" / "KorvoDrive";
};

class DriveMappingTest : public DriveTestBase {
 protected:
  FakeDrivePlatform drive_;
};

// With no letter taken, S is the first one offered: exactly one mapping command runs, the tree
// exists afterwards, and the new letter gets the label.
TEST_F(DriveMappingTest, FreshMountTakesSMakesTheTreeAndLabelsIt) {
  auto mount = mount_drive(drive_);
  ASSERT_TRUE(mount) << mount.error();
  EXPECT_EQ(mount->letter, 'S');
  EXPECT_EQ(mount->root, root_);
  EXPECT_TRUE(fs::is_directory(root_ / "DropToEncrypt"));
  EXPECT_TRUE(fs::exists(root_ / "README-KORVO.txt"));
  EXPECT_EQ(drive_.commands(), std::vector<std::string>{"S: " + root_.string()});
  EXPECT_EQ(drive_.labels(), (std::vector<std::pair<char, std::string>>{{'S', "Korvo"}}));
}

// A mapping of root_ already in the listing is found before any letter is tried, so no command
// runs even though M lies outside S..Z. The label is still set again.
TEST_F(DriveMappingTest, ExistingMappingIsReusedAndRelabelledOnAnyLetter) {
  drive_.map('D', "/srv/other");
  drive_.map('M', root_);
  auto mount = mount_drive(drive_);
  ASSERT_TRUE(mount) << mount.error();
  EXPECT_EQ(mount->letter, 'M');
  EXPECT_TRUE(drive_.commands().empty());
  EXPECT_EQ(drive_.labels(), (std::vector<std::pair<char, std::string>>{{'M', "Korvo"}}));
  DesktopInfo info = collect_desktop_info(drive_);
  EXPECT_EQ(info.drive_letter, "M:");
  EXPECT_EQ(info.drive_path, "/fake-drives/M");
}

// S is occupied, T already maps another folder, and U's command exits with 1, so only U and V are
// offered to the command and the search stops at the first acceptance.
TEST_F(DriveMappingTest, LettersInUseOrRefusedAreSkipped) {
  drive_.occupy('S');
  drive_.map('T', "/srv/other");  // mapped elsewhere: its root exists
  drive_.refuse_mapping('U', ExitStatus::exited(1));
  auto mount = mount_drive(drive_);
  ASSERT_TRUE(mount) << mount.error();
  EXPECT_EQ(mount->letter, 'V');
  // In-use letters are not offered to the command; a refusal moves on to the next letter.
  EXPECT_EQ(drive_.commands(),
            (std::vector<std::string>{"U: " + root_.string(), "V: " + root_.string()}));
  EXPECT_EQ(drive_.labels(), (std::vector<std::pair<char, std::string>>{{'V', "Korvo"}}));
}

TEST_F(DriveMappingTest, NoFreeLetterWhenEveryLetterIsTakenOrRefused) {
  // Tracing the loop: the odd codes S, U, W and Y are refused, each with its own code as exit
  // status, and T, V, X and Z are occupied. So exactly four commands run and every letter from S
  // to Z is used up.
  for (char letter = 'S'; letter <= 'Z'; ++letter) {
    if (letter % 2 == 0) {
      drive_.occupy(letter);
    } else {
      drive_.refuse_mapping(letter, ExitStatus::exited(letter));
    }
  }
  auto mount = mount_drive(drive_);
  ASSERT_FALSE(mount);
  EXPECT_EQ(mount.error(), "No free drive letter available (S:..Z:)");
  EXPECT_EQ(drive_.commands().size(), 4u);
  EXPECT_TRUE(drive_.labels().empty());
}

// A command that cannot be started ends the search at once instead of moving on to T. The start
// error is returned behind a "failed to run subst" prefix.
TEST_F(DriveMappingTest, CommandThatCannotStartStopsTheSearch) {
  drive_.fail_to_start(os_error_from(ENOENT));
  auto mount = mount_drive(drive_);
  ASSERT_FALSE(mount);
  EXPECT_EQ(mount.error(), "failed to run subst: No such file or directory (os error 2)");
  EXPECT_EQ(drive_.commands(), std::vector<std::string>{"S: " + root_.string()});
}

// The R line names root_ followed by "2", which still contains root_'s text, so the substring
// match takes R before the exact S line.
TEST_F(DriveMappingTest, LongerFolderListedFirstIsTakenForTheDrive) {
  drive_.set_listing("R:\\: => " + root_.string() + "2\r\nS:\\: => " + root_.string() + "\r\n");
  auto mount = mount_drive(drive_);
  ASSERT_TRUE(mount);
  EXPECT_EQ(mount->letter, 'R');
}

// Both mount and open stop when the tree cannot be made, before the listing is read or anything is
// opened. The information is still collected: it reports the drive as unmounted and names a Vault
// path without creating it.
TEST_F(DriveMappingTest, TreeThatCannotBeMadeFailsMountAndOpenButNotTheInformation) {
  block_drive_tree();
  auto mount = mount_drive(drive_);
  ASSERT_FALSE(mount);
  EXPECT_EQ(mount.error(), "File exists (os error 17)");
  auto opened = open_drive(drive_);
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), "File exists (os error 17)");
  EXPECT_EQ(drive_.listing_count(), 0);
  EXPECT_TRUE(drive_.opened().empty());

  DesktopInfo info = collect_desktop_info(drive_);
  EXPECT_FALSE(info.drive_mounted);
  EXPECT_EQ(info.vault_path, (root_ / "Vault").string());
  EXPECT_FALSE(fs::exists(root_ / "Vault"));
}

// While unmapped, open shows root_ itself; once S maps root_, it shows the letter's path. A
// failure to open returns the bare OS error text.
TEST_F(DriveMappingTest, OpenShowsTheLetterWhenMappedElseTheRoot) {
  ASSERT_TRUE(open_drive(drive_));
  drive_.map('S', root_);
  ASSERT_TRUE(open_drive(drive_));
  EXPECT_EQ(drive_.opened(), (std::vector<fs::path>{root_, "/fake-drives/S"}));

  drive_.fail_to_open(os_error_from(ENOENT));
  auto failed = open_drive(drive_);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "No such file or directory (os error 2)");
}

// With root_ mapped on T, unmount issues the removal for the letter that actually maps root_, not
// a fixed S.
TEST_F(DriveMappingTest, UnmountRemovesTheMappingOrDoesNothing) {
  ASSERT_TRUE(unmount_drive(drive_));  // nothing mapped: no removal is run
  EXPECT_TRUE(drive_.commands().empty());
  EXPECT_FALSE(fs::exists(root_));  // and no folder is made

  drive_.map('T', root_);
  ASSERT_TRUE(unmount_drive(drive_));
  EXPECT_EQ(drive_.commands(), std::vector<std::string>{"T: /D"});
  EXPECT_TRUE(drive_.mappings().empty());
}

// A fresh platform per case keeps each removal failure separate. The error quotes the command and
// its status: 1 in decimal, 0xC0000005 in lower-case hexadecimal, or the signal number.
TEST_F(DriveMappingTest, UnmountReportsTheExitStatus) {
  struct Case {
    ExitStatus status;
    const char* text;
  };
  const Case cases[] = {
      {ExitStatus::exited(1), "subst S: /D exited with exit code: 1"},
      {ExitStatus::exited(0xC0000005), "subst S: /D exited with exit code: 0xc0000005"},
      {ExitStatus::signaled(9), "subst S: /D exited with signal: 9"},
  };
  for (const Case& c : cases) {
    FakeDrivePlatform drive;
    drive.map('S', root_);
    drive.set_remove_status(c.status);
    auto result = unmount_drive(drive);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), c.text);
  }
}

// Before mounting there is no letter and the drive path is root_ itself, and collecting the
// information makes the tree.
TEST_F(DriveMappingTest, DesktopInfoBeforeAndAfterMounting) {
  DesktopInfo before = collect_desktop_info(drive_);
  EXPECT_EQ(before, (DesktopInfo{"fake-os", "0.1.2", true, false, std::nullopt, root_.string(),
                                 (root_ / "Inbox").string(), (root_ / "Vault").string(),
                                 (root_ / "DropToEncrypt").string()}));
  EXPECT_TRUE(fs::is_directory(root_ / "Inbox"));  // the tree is made on the way

  ASSERT_TRUE(mount_drive(drive_));
  DesktopInfo after = collect_desktop_info(drive_);
  EXPECT_TRUE(after.drive_mounted);
  EXPECT_EQ(after.drive_letter, "S:");
  EXPECT_EQ(after.drive_path, "/fake-drives/S");
  EXPECT_EQ(after.inbox_path, before.inbox_path);  // folders stay under the root, not the letter
}

// The keys come out in a fixed order, a missing letter is written as null, and the quote in the
// drive path is escaped.
TEST(DesktopInfoJsonTest, KeysInOrderAndNullLetter) {
  DesktopInfo info{"linux",      "0.1.2",      true,
                   false,        std::nullopt, "/d/K\"D",
                   "/d/K/Inbox", "/d/K/Vault", "/d/K/DropToEncrypt"};
  EXPECT_EQ(to_json(info),
            R"({"os":"linux","version":"0.1.2","nativeCore":true,"driveMounted":false,)"
            R"("driveLetter":null,"drivePath":"/d/K\"D","inboxPath":"/d/K/Inbox",)"
            R"("vaultPath":"/d/K/Vault","dropPath":"/d/K/DropToEncrypt"})");
  info.drive_mounted = true;
  info.drive_letter = "S:";
  info.drive_path = "/run/user/1000/korvo-drives/S";
  EXPECT_EQ(
      to_json(info),
      R"({"os":"linux","version":"0.1.2","nativeCore":true,"driveMounted":true,)"
      R"("driveLetter":"S:","drivePath":"/run/user/1000/korvo-drives/S",)"
      R"("inboxPath":"/d/K/Inbox","vaultPath":"/d/K/Vault","dropPath":"/d/K/DropToEncrypt"})");
}

// The Linux platform with scripted runs of the mapping program.
class ScriptedSubstTest : public DriveTestBase {
 protected:
  FakeProcessRunner runner_;
  // The Linux platform runs the named program through runner_, which hands out the pushed replies
  // in order and records each call.
  platform::LinuxDrivePlatform drive_{runner_, "korvo-subst"};
};

// The first reply answers the listing (a run with no arguments), where only D maps another folder.
// S's command then exits with 1 and T's succeeds, so T is taken; all three runs use capture mode.
TEST_F(ScriptedSubstTest, MountListsThenTriesLettersUntilOneIsAccepted) {
  runner_.push(FakeProcessRunner::exits(0, "D:\\: => /srv\n"));
  runner_.push(FakeProcessRunner::exits(1));
  runner_.push(FakeProcessRunner::exits(0));
  auto mount = mount_drive(drive_);
  ASSERT_TRUE(mount) << mount.error();
  EXPECT_EQ(mount->letter, 'T');
  using Mode = ProcessCall::Mode;
  EXPECT_EQ(runner_.calls(), (std::vector<ProcessCall>{
                                 {Mode::kCapture, "korvo-subst", {}},
                                 {Mode::kCapture, "korvo-subst", {"S:", root_.string()}},
                                 {Mode::kCapture, "korvo-subst", {"T:", root_.string()}},
                             }));
}

// The listing finds root_ on S and the removal then cannot start. The letter with its colon comes
// before the ": " that opens the OS error, hence "S::".
TEST_F(ScriptedSubstTest, UnmountThatCannotRunNamesTheDriveWithItsColon) {
  runner_.push(FakeProcessRunner::exits(0, "S:\\: => " + root_.string() + "\n"));
  runner_.push(FakeProcessRunner::cannot_start(ENOENT));
  auto result = unmount_drive(drive_);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "failed to unmount S:: No such file or directory (os error 2)");
}

// A listing that cannot run counts as no mapping, so unmount has nothing to remove and succeeds.
TEST_F(ScriptedSubstTest, ListingThatCannotRunReadsAsNotMapped) {
  // No scripted replies: every run fails to start.
  EXPECT_EQ(find_subst_letter(drive_, root_), std::nullopt);
  EXPECT_TRUE(unmount_drive(drive_));
  EXPECT_FALSE(collect_desktop_info(drive_).drive_mounted);
}

// The Linux platform with the real korvo-subst program.
class RealSubstTest : public DriveTestBase {
 protected:
  platform::PosixProcessRunner runner_;
  // KORVO_SUBST_PROGRAM is a preprocessor macro holding the real program's path.
  platform::LinuxDrivePlatform drive_{runner_, KORVO_SUBST_PROGRAM};
};

// The real program links each letter under XDG_RUNTIME_DIR/korvo-drives to the mapped folder. A
// second mount reuses S, and the bookmark line written under XDG_CONFIG_HOME points at the link.
// After unmount, the information falls back to root_ with no letter.
TEST_F(RealSubstTest, MountReuseInformationAndUnmount) {
  const fs::path links = base_ / "run" / "korvo-drives";
  auto mount = mount_drive(drive_);
  ASSERT_TRUE(mount) << mount.error();
  EXPECT_EQ(mount->letter, 'S');
  EXPECT_EQ(fs::read_symlink(links / "S"), root_);
  EXPECT_TRUE(fs::exists(links / "S" / "README-KORVO.txt"));  // the letter reaches the tree

  auto again = mount_drive(drive_);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->letter, 'S');

  DesktopInfo info = collect_desktop_info(drive_);
  EXPECT_EQ(info.os, "linux");
  EXPECT_TRUE(info.drive_mounted);
  EXPECT_EQ(info.drive_letter, "S:");
  EXPECT_EQ(info.drive_path, (links / "S").string());

  std::ifstream bookmarks(base_ / "config" / "gtk-3.0" / "bookmarks");
  std::string line;
  std::getline(bookmarks, line);
  EXPECT_EQ(line, "file://" + base_.string() + "/run/korvo-drives/S Korvo");

  ASSERT_TRUE(unmount_drive(drive_));
  EXPECT_FALSE(fs::is_symlink(links / "S"));
  DesktopInfo unmounted = collect_desktop_info(drive_);
  EXPECT_FALSE(unmounted.drive_mounted);
  EXPECT_EQ(unmounted.drive_letter, std::nullopt);
  EXPECT_EQ(unmounted.drive_path, root_.string());
  ASSERT_TRUE(unmount_drive(drive_));  // nothing left to remove
}

TEST_F(RealSubstTest, LettersMappedElsewhereAreSkipped) {
  fs::create_directories(base_ / "elsewhere");
  // A separate runner maps S to another folder outside the platform under test, so the search has
  // to skip it.
  platform::PosixProcessRunner runner;
  auto taken = runner.run_wait(KORVO_SUBST_PROGRAM, {"S:", (base_ / "elsewhere").string()});
  ASSERT_TRUE(taken && taken->success());
  // A mapping whose folder is gone cannot be queried, so it is offered to the command, which
  // refuses it: the search moves on.
  fs::create_directories(base_ / "gone");
  taken = runner.run_wait(KORVO_SUBST_PROGRAM, {"T:", (base_ / "gone").string()});
  ASSERT_TRUE(taken && taken->success());
  fs::remove(base_ / "gone");

  auto mount = mount_drive(drive_);
  ASSERT_TRUE(mount) << mount.error();
  EXPECT_EQ(mount->letter, 'U');
}

// A missing program is reported the same way as on the fake platform: ENOENT's text behind the
// "failed to run subst" prefix.
TEST_F(RealSubstTest, MissingProgramIsReported) {
  platform::LinuxDrivePlatform missing(runner_, base_ / "no-such-subst");
  auto mount = mount_drive(missing);
  ASSERT_FALSE(mount);
  EXPECT_EQ(mount.error(), "failed to run subst: No such file or directory (os error 2)");
}

}  // namespace
}  // namespace korvo::drive
