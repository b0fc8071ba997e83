/*
 * Tests LinuxDrivePlatform against a FakeProcessRunner that records each call and answers with
 * scripted replies, and against a scratch folder that XDG_RUNTIME_DIR and XDG_CONFIG_HOME point
 * into. Process tests compare the recorded calls, while link and label tests inspect the real
 * files in that folder.
 */
#include "platform/linux/linux_drive_platform.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/fake/fake_process_runner.h"
#include "platform/linux/drive_links.h"
#include "platform/linux/gtk_bookmarks.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::platform {
namespace {

using Mode = ProcessCall::Mode;

// Reads the file's bytes unchanged, line breaks included, so the tests can compare the exact
// bookmark text.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class LinuxDrivePlatformTest : public ::testing::Test {
 protected:
  // Runs before each test body; only run is made, so config and its bookmarks folder are left for
  // set_label to create.
  void SetUp() override {
    std::filesystem::create_directories(base_ / "run");
    env_.set("XDG_RUNTIME_DIR", (base_ / "run").string())
        .set("XDG_CONFIG_HOME", (base_ / "config").string());
  }

  testing::ScratchDir scratch_{"korvo-drive-platform-test"};
  testing::ScopedEnv env_;
  // Declared after scratch_, so the folder exists by the time this reference is bound to its path.
  const std::filesystem::path& base_ = scratch_.path();
  FakeProcessRunner runner_;
  LinuxDrivePlatform drive_{runner_, "/opt/korvo/korvo-subst"};
};

TEST_F(LinuxDrivePlatformTest, MappingCommandsRunTheStandInWithSubstArguments) {
  // Replies are taken in the order pushed: the listing gets exit code 1 with output, the creation
  // 0 and the removal 7.
  runner_.push(FakeProcessRunner::exits(1, "S:\\: => /x\n"));
  runner_.push(FakeProcessRunner::exits(0));
  runner_.push(FakeProcessRunner::exits(7));
  auto listing = drive_.list_mappings();
  ASSERT_TRUE(listing);
  EXPECT_EQ(*listing, "S:\\: => /x\n");  // the exit code of a listing is not looked at
  auto created = drive_.create_mapping("S:", "/home/u/My Drive");
  ASSERT_TRUE(created);
  EXPECT_EQ(*created, ExitStatus::exited(0));
  auto removed = drive_.remove_mapping("S:");
  ASSERT_TRUE(removed);
  EXPECT_EQ(*removed, ExitStatus::exited(7));
  EXPECT_EQ(runner_.calls(),
            (std::vector<ProcessCall>{
                {Mode::kCapture, "/opt/korvo/korvo-subst", {}},
                // Their output is read and dropped, as from a program without a console.
                {Mode::kCapture, "/opt/korvo/korvo-subst", {"S:", "/home/u/My Drive"}},
                {Mode::kCapture, "/opt/korvo/korvo-subst", {"S:", "/D"}},
            }));
}

TEST_F(LinuxDrivePlatformTest, StartFailuresArePassedOn) {
  auto listing = drive_.list_mappings();  // no scripted reply: the program is missing
  ASSERT_FALSE(listing);
  // The start failure reaches the caller as an OsError, not as an exit status.
  EXPECT_EQ(listing.error().code, ENOENT);
}

TEST_F(LinuxDrivePlatformTest, OpenFolderStartsXdgOpenDetached) {
  auto missing = drive_.open_folder("/x");  // no scripted reply: xdg-open is missing
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text(), "No such file or directory (os error 2)");
  runner_.push(FakeProcessRunner::exits(0));
  EXPECT_TRUE(drive_.open_folder("/a b"));
  const auto calls = runner_.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1], (ProcessCall{Mode::kDetached, "xdg-open", {"/a b"}}));
}

TEST_F(LinuxDrivePlatformTest, LetterRootIsTheLinkAndInUseFollowsIt) {
  EXPECT_EQ(drive_.letter_root('S'), base_ / "run" / "korvo-drives" / "S");
  EXPECT_FALSE(drive_.letter_in_use('S'));
  std::filesystem::create_directories(base_ / "run" / "korvo-drives");
  std::filesystem::create_directory_symlink(base_, base_ / "run" / "korvo-drives" / "S");
  std::filesystem::create_directory_symlink(base_ / "gone", base_ / "run" / "korvo-drives" / "T");
  // stat follows the link, so S, which points at the existing scratch folder, is in use, while T,
  // which points at a missing folder, is not.
  EXPECT_TRUE(drive_.letter_in_use('S'));
  EXPECT_FALSE(drive_.letter_in_use('T'));  // a mapping whose folder is gone cannot be queried
}

TEST_F(LinuxDrivePlatformTest, LinkFolderFallsBackToAPrivateTmpFolder) {
  const std::string fallback = "/tmp/korvo-drives-" + std::to_string(::geteuid());
  // Without XDG_RUNTIME_DIR, or with a relative one, the links go under /tmp in a folder named for
  // the effective user id.
  env_.unset("XDG_RUNTIME_DIR");
  EXPECT_EQ(drive_links_dir(), fallback);
  env_.set("XDG_RUNTIME_DIR", "relative/run");
  EXPECT_EQ(drive_links_dir(), fallback);
}

TEST_F(LinuxDrivePlatformTest, LabelIsOneBookmarkLineReplacingOurEarlierOne) {
  const std::filesystem::path file = base_ / "config" / "gtk-3.0" / "bookmarks";
  const std::string links_uri = file_uri(base_ / "run" / "korvo-drives");
  drive_.set_label('S', "Korvo");
  EXPECT_EQ(read_file(file), links_uri + "/S Korvo\n");

  // The other bookmarks stay in place, labelled or not; the earlier S line, which starts with the
  // links folder's URI, goes, and the T line is appended last.
  std::ofstream(file, std::ios::app) << "file:///home/u/Music Music\nfile:///home/u/Docs\n";
  drive_.set_label('T', "Korvo");
  EXPECT_EQ(read_file(file),
            "file:///home/u/Music Music\nfile:///home/u/Docs\n" + links_uri + "/T Korvo\n");

  // A file without a final line break keeps its last line.
  std::ofstream(file, std::ios::trunc) << "file:///srv Server";
  drive_.set_label('U', "Korvo");
  EXPECT_EQ(read_file(file), "file:///srv Server\n" + links_uri + "/U Korvo\n");
}

TEST_F(LinuxDrivePlatformTest, LabelFailureIsSilent) {
  // A regular file named config blocks the bookmarks folder, and set_label reports nothing, so the
  // test can only check that nothing was made under it.
  std::ofstream(base_ / "config").put('x');  // a file where the configuration folder belongs
  drive_.set_label('S', "Korvo");
  EXPECT_FALSE(std::filesystem::exists(base_ / "config" / "gtk-3.0"));
}

TEST(FileUriTest, EncodesEverythingButUnreservedCharactersAndSlashes) {
  EXPECT_EQ(file_uri("/run/user/1000/korvo-drives/S"), "file:///run/user/1000/korvo-drives/S");
  // A space becomes %20, a percent sign %25 and each byte of é's UTF-8 form is escaped, while ~, _
  // and . stay.
  EXPECT_EQ(file_uri("/a b/%/\xC3\xA9/x~y_z.q"), "file:///a%20b/%25/%C3%A9/x~y_z.q");
}

}  // namespace
}  // namespace korvo::platform
