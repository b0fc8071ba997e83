// The drive commands as a page invokes them: through the dispatcher, as the program's table lists
// them.
#include "drive/drive_commands.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/invoke_harness.h"
#include "base/task_runtime.h"
#include "platform/fake/fake_drive_platform.h"
#include "platform/fake/fake_host.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::drive {
namespace {

namespace fs = std::filesystem;

// The command table as the dispatcher sees it; every command is synchronous.
const app::CommandSpec kCommands[] = {
    {"korvo_desktop_info", app::CommandMode::kSync, &korvo_desktop_info},
    {"korvo_drive_mount", app::CommandMode::kSync, &korvo_drive_mount},
    {"korvo_drive_unmount", app::CommandMode::kSync, &korvo_drive_unmount},
    {"korvo_drive_open", app::CommandMode::kSync, &korvo_drive_open},
};

class DriveCommandsTest : public ::testing::Test {
 protected:
  // LOCALAPPDATA points at the scratch folder, so the drive root resolves to root_.
  void SetUp() override { env_.set("LOCALAPPDATA", base_.string()); }

  std::string invoke(const std::string& command, bool with_drive = true) {
    // Each call gets a new host and runtime; only the fake drive platform and the scratch folder
    // carry over between calls.
    platform::FakeHost host(platform::FakeHost::Posting::kQueued);
    TaskRuntime runtime;
    app::CommandContext context{&host, &runtime, nullptr};
    if (with_drive) context.drive = &drive_;
    app::HarnessOutcome outcome = app::invoke_once(kCommands, command, "{}", host, context);
    std::string answer = outcome.output;
    // The harness output ends in a newline, which is dropped before comparing.
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
  }

  std::string info_json(const std::string& letter_json, const std::string& drive_path) {
    // Builds the expected JSON. driveMounted follows from whether letter_json is null, and the
    // three folder paths always use root_.
    return R"({"os":"fake-os","version":"0.1.2","nativeCore":true,"driveMounted":)" +
           std::string(letter_json == "null" ? "false" : "true") + R"(,"driveLetter":)" +
           letter_json + R"(,"drivePath":")" + drive_path + R"(","inboxPath":")" + root_ +
           R"(/Inbox","vaultPath":")" + root_ + R"(/Vault","dropPath":")" + root_ +
           R"(/DropToEncrypt"})";
  }

  testing::ScratchDir scratch_{"korvo-drive-commands-test"};
  testing::ScopedEnv env_;
  const fs::path& base_ = scratch_.path();
  // Initialized from base_, which is declared before it.
  std::string root_ = (base_ / "KorvoChat" / "KorvoDrive").string();
  platform::FakeDrivePlatform drive_;
};

TEST_F(DriveCommandsTest, InfoMountUnmountRoundTrip) {
  EXPECT_EQ(invoke("korvo_desktop_info"), info_json("null", root_));
  EXPECT_EQ(invoke("korvo_drive_mount"), info_json("\"S:\"", "/fake-drives/S"));
  // The second mount reuses the existing mapping without running the mapping command again, so
  // only one command has run so far.
  EXPECT_EQ(invoke("korvo_drive_mount"), info_json("\"S:\"", "/fake-drives/S"));  // reused
  EXPECT_EQ(drive_.commands().size(), 1u);
  EXPECT_EQ(invoke("korvo_drive_unmount"), info_json("null", root_));
  EXPECT_EQ(invoke("korvo_drive_unmount"), info_json("null", root_));  // nothing to remove
  // The second unmount finds no mapping and runs nothing, leaving two commands in total.
  EXPECT_EQ(drive_.commands().size(), 2u);
}

TEST_F(DriveCommandsTest, OpenAnswersNull) {
  EXPECT_EQ(invoke("korvo_drive_open"), "null");
  EXPECT_EQ(drive_.opened(), std::vector<fs::path>{root_});
}

TEST_F(DriveCommandsTest, FailuresAreAnswered) {
  // Marks every letter from S to Z as occupied, so the search in mount_drive finds no free one.
  for (char letter = 'S'; letter <= 'Z'; ++letter) drive_.occupy(letter);
  EXPECT_EQ(invoke("korvo_drive_mount"), "error: No free drive letter available (S:..Z:)");

  // W now maps root_, so unmount targets W, and the injected exit status 2 makes it fail.
  drive_.map('W', root_);
  drive_.set_remove_status(platform::ExitStatus::exited(2));
  EXPECT_EQ(invoke("korvo_drive_unmount"), "error: subst W: /D exited with exit code: 2");

  fs::remove_all(base_ / "KorvoChat");
  fs::create_directories(root_);
  // A file named Inbox where that folder belongs makes the layout step fail before any folder is
  // opened.
  std::ofstream(root_ + "/Inbox").put('x');
  EXPECT_EQ(invoke("korvo_drive_open"), "error: File exists (os error 17)");
  // The information is answered even when the folders cannot be made.
  EXPECT_EQ(invoke("korvo_desktop_info"), info_json("\"W:\"", "/fake-drives/W"));
}

TEST_F(DriveCommandsTest, WithoutADrivePlatformTheCommandsDoNotRun) {
  // Without context.drive, call.drive() fails and the dispatcher answers with this error.
  EXPECT_EQ(invoke("korvo_desktop_info", /*with_drive=*/false),
            "error: state not available for command korvo_desktop_info");
}

}  // namespace
}  // namespace korvo::drive
