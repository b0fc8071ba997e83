// The setup step on fakes: the mount decides whether the watcher starts, the tray is built either
// way, and a tray that cannot be made is the step's error.
#include "shell/setup_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/fake/fake_drive_platform.h"
#include "platform/fake/fake_host.h"
#include "platform/fake/fake_tray.h"
#include "testing/scoped_env.h"
#include "testing/scratch_dir.h"

namespace korvo::shell {
namespace {

namespace fs = std::filesystem;

// One recorded call of the watcher starter; the fixture's starter stores these instead of starting
// a thread, so tests can check the root and handle it got.
struct StartedWatcher {
  fs::path root;
  VaultWatcherStop stop;
};

class SetupApp : public ::testing::Test {
 protected:
  // LOCALAPPDATA points into the scratch directory, where the tests expect the drive tree at
  // root_; window main is added because setup_app is run once that window exists.
  void SetUp() override {
    env_.set("LOCALAPPDATA", scratch_.path().string());
    host_.add_window("main");
  }

  Result<void, std::string> run_setup() {
    const SetupServices services{host_, drive_, tray_, icon_,
                                 [this](fs::path root, VaultWatcherStop stop) {
                                   started_.push_back({std::move(root), std::move(stop)});
                                 }};
    // stop_ is passed by copy, so the fixture keeps its own handle and can compare it with the one
    // the starter received.
    return setup_app(services, stop_);
  }

  testing::ScratchDir scratch_{"korvo-setup-app-test"};
  testing::ScopedEnv env_;
  fs::path root_ = scratch_.path() / "KorvoChat" / "KorvoDrive";
  platform::FakeHost host_;
  platform::FakeDrivePlatform drive_;
  platform::FakeTray tray_;
  // A 2 by 2 icon of 16 bytes, all 0x7f, so the tray image can be checked byte for byte.
  std::optional<config::WindowIcon> icon_ =
      config::WindowIcon{Bytes(2 * 2 * 4, std::uint8_t{0x7f}), 2, 2};
  VaultWatcherStop stop_ = std::make_shared<std::atomic<bool>>(false);
  std::vector<StartedWatcher> started_;
};

TEST_F(SetupApp, AMountedDriveGetsTheWatcherOnItsRootAndTheTrayItsMenu) {
  ASSERT_TRUE(run_setup());
  // With no letter taken, the drive is mapped on S.
  EXPECT_EQ(drive_.mappings().at('S'), root_);
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].root, root_);  // the folder, never the letter
  EXPECT_EQ(started_[0].stop, stop_);  // the step's handle, moved into the watcher

  ASSERT_TRUE(tray_.spec());
  const platform::TraySpec& spec = *tray_.spec();
  EXPECT_EQ(spec.id, "korvo-tray");
  EXPECT_EQ(spec.tooltip, "Korvo-Chat — ORDAX (API v1 Verified)");
  std::vector<std::pair<std::string, std::string>> items;
  for (const platform::TrayMenuItem& item : spec.menu) items.emplace_back(item.id, item.text);
  EXPECT_EQ(items, (std::vector<std::pair<std::string, std::string>>{
                       {"open", "Open Korvo Chat"},
                       {"control", "Korvo Control Center (API v1 & S:)"},
                       {"drive", "Open Korvo Drive (S:)"},
                       {"quit", "Quit Korvo"}}));
  ASSERT_TRUE(spec.image);
  EXPECT_EQ(spec.image->rgba, icon_->rgba);
  EXPECT_EQ(spec.image->width, 2);
  EXPECT_EQ(spec.image->height, 2);
}

TEST_F(SetupApp, AReusedMappingOnAnotherLetterStartsTheWatcherAndKeepsTheLabels) {
  // A mapping of root_ already on W is reused: no mapping command runs, yet the menu labels still
  // name S:.
  drive_.map('W', root_);
  ASSERT_TRUE(run_setup());
  EXPECT_TRUE(drive_.commands().empty());  // no new mapping was made
  ASSERT_EQ(started_.size(), 1u);
  EXPECT_EQ(started_[0].root, root_);
  EXPECT_EQ(tray_.spec()->menu[1].text, "Korvo Control Center (API v1 & S:)");
  EXPECT_EQ(tray_.spec()->menu[2].text, "Open Korvo Drive (S:)");
}

// Each fault gets a fresh tray and stop handle; after each, drive_ is replaced and the scratch
// tree removed so one fault does not leak into the next.
TEST_F(SetupApp, AFailedMountStartsNoWatcherReleasesTheHandleAndStillBuildsTheTray) {
  const struct {
    const char* name;
    std::function<void(const fs::path& root, platform::FakeDrivePlatform& drive)> fault;
  } kFaults[] = {
      {"no drive tree",
       [](const fs::path& root, platform::FakeDrivePlatform&) {
         fs::create_directories(root);
         // Puts a plain file named Inbox inside the root; the case is named "no drive tree".
         std::ofstream(root / "Inbox").put('x');
       }},
      {"no free letter",
       [](const fs::path&, platform::FakeDrivePlatform& drive) {
         // Takes all eight letters S to Z.
         for (char letter = 'S'; letter <= 'Z'; ++letter) drive.occupy(letter);
       }},
      {"mapping command missing",
       [](const fs::path&, platform::FakeDrivePlatform& drive) {
         // Starting the mapping process fails with OS error 2.
         drive.fail_to_start(OsError{2, "No such file or directory"});
       }},
  };
  for (const auto& fault : kFaults) {
    platform::FakeTray tray;
    fault.fault(root_, drive_);
    VaultWatcherStop stop = std::make_shared<std::atomic<bool>>(false);
    std::vector<StartedWatcher> started;
    const SetupServices services{host_, drive_, tray, icon_,
                                 [&](fs::path root, VaultWatcherStop handle) {
                                   started.push_back({std::move(root), std::move(handle)});
                                 }};
    EXPECT_TRUE(setup_app(services, stop)) << fault.name;
    EXPECT_TRUE(started.empty()) << fault.name;
    // setup_app released its copy of the handle, so only the local one remains.
    EXPECT_EQ(stop.use_count(), 1) << fault.name;  // only the caller's handle is left
    ASSERT_TRUE(tray.spec()) << fault.name;
    EXPECT_EQ(tray.spec()->menu.size(), 4u) << fault.name;
    drive_ = platform::FakeDrivePlatform();
    fs::remove_all(scratch_.path() / "KorvoChat");
  }
}

TEST_F(SetupApp, WithoutADefaultIconTheTrayHasNoImage) {
  icon_.reset();
  ASSERT_TRUE(run_setup());
  ASSERT_TRUE(tray_.spec());
  EXPECT_FALSE(tray_.spec()->image);
}

// The watcher starts before the tray is made, so a tray failure returns the error with the watcher
// already recorded.
TEST_F(SetupApp, ATrayThatCannotBeMadeIsTheStepsErrorAfterTheWatcherStarted) {
  tray_.set_failure("no status area");
  auto setup = run_setup();
  ASSERT_FALSE(setup);
  EXPECT_EQ(setup.error(), "no status area");
  EXPECT_EQ(started_.size(), 1u);  // started before, and left running
  EXPECT_FALSE(tray_.spec());
}

// A left click released on the tray shows main again; choosing "control" opens a control window;
// choosing "quit" sets exit code 0.
TEST_F(SetupApp, TheTraysEventsReachTheCallbacks) {
  ASSERT_TRUE(run_setup());
  host_.window("main")->set_visible(false);
  tray_.pointer(
      {platform::TrayEventKind::kClick, platform::MouseButton::kLeft, platform::ButtonState::kUp});
  EXPECT_TRUE(host_.window("main")->visible());
  tray_.choose("control");
  EXPECT_NE(host_.window("control"), nullptr);
  tray_.choose("quit");
  EXPECT_EQ(host_.exit_code(), 0);
}

}  // namespace
}  // namespace korvo::shell
