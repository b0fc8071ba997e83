// The stand-in `subst` program, run as the drive code runs it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/drive_links.h"
#include "platform/linux/posix_process_runner.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::platform {
namespace {

// Each test runs the built program as a child process against its own scratch folder, so mappings
// made by one test never reach another.
class KorvoSubstTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(base_ / "run");
    std::filesystem::create_directories(base_ / "My Folder" / "KorvoDrive");
    // Pointing the runtime folder into the scratch folder puts the drive-link folder at
    // base_/run/korvo-drives, which later tests alter directly.
    env_.set("XDG_RUNTIME_DIR", (base_ / "run").string());
  }

  // On a failed launch this records a test failure and returns an empty ProcessOutput, so the
  // checks that follow fail instead of crashing.
  ProcessOutput subst(const std::vector<std::string>& args) {
    auto out = runner_.run_capture(KORVO_SUBST_PROGRAM, args);
    EXPECT_TRUE(out) << out.error().text();
    return out ? *out : ProcessOutput{};
  }

  testing::ScratchDir scratch_{"korvo-subst-test"};
  testing::ScopedEnv env_;
  // A reference to the scratch path; it depends on scratch_ being declared, and so built, before
  // it.
  const std::filesystem::path& base_ = scratch_.path();
  PosixProcessRunner runner_;
};

TEST_F(KorvoSubstTest, CreateListAndRemoveLikeSubst) {
  const std::string folder = (base_ / "My Folder" / "KorvoDrive").string();
  const std::string other = (base_ / "My Folder").string();
  ProcessOutput empty = subst({});
  EXPECT_TRUE(empty.status.success());
  EXPECT_EQ(empty.standard_output, "");

  EXPECT_TRUE(subst({"T:", folder}).status.success());
  // The lowercase letter is accepted, and the trailing "/./" is dropped when the folder is
  // recorded, so the listing shows the plain path under M:.
  EXPECT_TRUE(subst({"m:", other + "/./"}).status.success());
  // Lines come out in letter order from A to Z, so M: is listed before T: even though T: was
  // mapped first.
  EXPECT_EQ(subst({}).standard_output, "M:\\: => " + other + "\n" + "T:\\: => " + folder + "\n");
  EXPECT_EQ(std::filesystem::read_symlink(drive_link_path('T')), folder);

  ProcessOutput removed = subst({"T:", "/D"});
  EXPECT_TRUE(removed.status.success());
  EXPECT_EQ(subst({}).standard_output, "M:\\: => " + other + "\n");
  EXPECT_TRUE(subst({"M:", "/d"}).status.success());
  EXPECT_EQ(subst({}).standard_output, "");
}

TEST_F(KorvoSubstTest, RelativeFolderIsRecordedAbsolute) {
  const std::filesystem::path cwd = std::filesystem::current_path();
  // The relative folder is resolved against the working directory, so the test moves into base_
  // and moves back before checking.
  std::filesystem::current_path(base_);
  ProcessOutput made = subst({"S:", "My Folder/KorvoDrive"});
  std::filesystem::current_path(cwd);
  EXPECT_TRUE(made.status.success()) << made.standard_error;
  EXPECT_EQ(subst({}).standard_output,
            "S:\\: => " + (base_ / "My Folder" / "KorvoDrive").string() + "\n");
}

// Each refusal must exit with 1, print exactly its one message on standard error and nothing on
// standard output.
TEST_F(KorvoSubstTest, RefusalsExitWithCodeOne) {
  const std::string folder = (base_ / "My Folder").string();
  ASSERT_TRUE(subst({"S:", folder}).status.success());
  std::ofstream(base_ / "a file").put('x');
  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  const Case cases[] = {
      {{"S:", folder}, "Drive already SUBSTed\n"},
      {{"T:", (base_ / "missing").string()},
       "Path not found - " + (base_ / "missing").string() + "\n"},
      {{"T:", (base_ / "a file").string()},
       "Path not found - " + (base_ / "a file").string() + "\n"},
      {{"T:", "/D"}, "Invalid parameter - T:\n"},
      {{"ST:", folder}, "Invalid parameter - ST:\n"},
      {{"1:", folder}, "Invalid parameter - 1:\n"},
      {{"S:"}, "Incorrect number of parameters - S:\n"},
      {{"S:", folder, "extra"}, "Incorrect number of parameters - S:\n"},
  };
  for (const Case& c : cases) {
    ProcessOutput out = subst(c.args);
    EXPECT_EQ(out.status, ExitStatus::exited(1)) << c.message;
    EXPECT_EQ(out.standard_error, c.message);
    EXPECT_EQ(out.standard_output, "");
  }
  // The refusals left the first mapping untouched and added no T: mapping.
  EXPECT_EQ(subst({}).standard_output, "S:\\: => " + folder + "\n");
}

// The drive code reads the listing line by line; a folder whose name holds a line break must not
// be able to add a line of its own, such as one that claims another letter for the drive folder.
TEST_F(KorvoSubstTest, AFolderNameCannotForgeAListingLine) {
  // The folder name holds a line feed and a carriage return, so writing it raw would add a second
  // listing line claiming S:.
  const std::filesystem::path forged =
      base_ / ("x\nS:\\: => " + (base_ / "My Folder" / "KorvoDrive").string() + "\r");
  std::filesystem::create_directories(forged);
  ProcessOutput refused = subst({"T:", forged.string()});
  EXPECT_EQ(refused.status, ExitStatus::exited(1));
  // The refusal comes before any link is made, so nothing is listed.
  EXPECT_EQ(subst({}).standard_output, "");

  // A link made by other means is listed on its one line, its control characters escaped.
  ASSERT_TRUE(subst({"U:", base_.string()}).status.success());
  // The link is made without the program, which only lists it. The line feed (byte 0x0a) is
  // printed as the four characters "\x0a", and the carriage return as "\x0d".
  std::filesystem::create_symlink(forged, drive_link_path('T'));
  EXPECT_EQ(subst({}).standard_output, "T:\\: => " + base_.string() + "/x\\x0aS:\\: => " +
                                           (base_ / "My Folder" / "KorvoDrive").string() +
                                           "\\x0d\n" + "U:\\: => " + base_.string() + "\n");
}

TEST_F(KorvoSubstTest, LinkFolderOthersCouldWriteToIsNotTrusted) {
  ASSERT_TRUE(subst({"S:", base_.string()}).status.success());
  // With the link folder open to every user, listing must print nothing and exit with 1, and a new
  // mapping must also be refused.
  std::filesystem::permissions(base_ / "run" / "korvo-drives", std::filesystem::perms::all);
  ProcessOutput listing = subst({});
  EXPECT_EQ(listing.standard_output, "");
  EXPECT_EQ(listing.status, ExitStatus::exited(1));
  EXPECT_EQ(subst({"T:", base_.string()}).status, ExitStatus::exited(1));
}

TEST_F(KorvoSubstTest, FileWhereTheLinkFolderBelongsFailsCleanly) {
  // A regular file sits where the link folder belongs; making a mapping must exit with 1 and print
  // a message, and the listing stays empty.
  std::ofstream(base_ / "run" / "korvo-drives").put('x');
  ProcessOutput made = subst({"S:", base_.string()});
  EXPECT_EQ(made.status, ExitStatus::exited(1));
  EXPECT_NE(made.standard_error, "");
  EXPECT_EQ(subst({}).standard_output, "");
}

}  // namespace
}  // namespace korvo::platform
