// The setup step, the tray and the window callbacks of the real program, end to end: korvo-desktop
// on the test session's display, with the real keyring and the drive stand-in, its tray read and
// clicked over D-Bus as a desktop panel does, its windows closed as a window manager does.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "e2e/desktop_session.h"
#include "e2e/eventually.h"
#include "e2e/x11_windows.h"
#include "json/json_value.h"
#include "json/json_writer.h"

namespace korvo::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr char kMainTitle[] = "Korvo-Chat — ORDAX";
constexpr char kControlTitle[] = "Korvo Desktop Control Center — API v1 & Drive (S:)";
constexpr char kTooltip[] = "Korvo-Chat — ORDAX (API v1 Verified)";
// How long a test waits for what the program does (start, show or hide a window, seal a file,
// end): generous, since on a loaded machine the program has taken over 20 s to start.
constexpr auto kPatience = 60s;
const std::vector<std::string> kMenuLabels = {
    "Open Korvo Chat", "Korvo Control Center (API v1 & S:)", "Open Korvo Drive (S:)", "Quit Korvo"};

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> labels_of(const TrayItemView& item) {
  std::vector<std::string> labels;
  for (const TrayMenuEntry& entry : item.menu) labels.push_back(entry.label);
  return labels;
}

std::vector<fs::path> files_in(const fs::path& folder) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) files.push_back(entry.path());
  return files;
}

// The tray registered, with its four items and tooltip, as a panel reads it.
void expect_tray_as_built(StatusNotifierWatcher& tray) {
  auto item = tray.wait_for_item(kPatience);
  ASSERT_TRUE(item) << "the tray never registered with its menu: " << item.error();
  EXPECT_EQ(item->id, "korvo-tray");
  EXPECT_EQ(item->title, kTooltip);
  EXPECT_EQ(item->icon_description, kTooltip);
  EXPECT_EQ(item->status, "Active");
  EXPECT_EQ(labels_of(*item), kMenuLabels);
  for (const TrayMenuEntry& entry : item->menu) {
    EXPECT_TRUE(entry.enabled && entry.visible) << entry.label;
    EXPECT_EQ(entry.type, "") << entry.label;
    EXPECT_FALSE(entry.has_shortcut) << entry.label;
    EXPECT_FALSE(entry.has_children) << entry.label;
  }
}

// One program for the suite, driven, with the keyring and a panel's watcher.
class TrayE2e : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    DesktopSession::Options options;
    options.program = KORVO_DESKTOP_PROGRAM;
    options.keyring = true;
    options.status_notifier_watcher = true;
    auto started = DesktopSession::start(std::move(options));
    ASSERT_TRUE(started) << started.error();
    session_ = started->release();
    auto x11 = X11Windows::open(session_->display());
    ASSERT_TRUE(x11) << x11.error();
    x11_ = x11->release();
    ASSERT_TRUE(session_->wait_for_page("korvo://app/index.html", kPatience));
    // Every test may click the menu.
    auto tray = session_->tray().wait_for_item(kPatience);
    ASSERT_TRUE(tray) << "the tray never registered with its menu: " << tray.error();
    auto handle = session_->driver().window_handle();
    ASSERT_TRUE(handle && handle->is_string());
    main_handle_ = handle->as_string();
  }

  static void TearDownTestSuite() {
    delete x11_;
    delete session_;
  }

  void SetUp() override { ASSERT_NE(session_, nullptr) << "the program did not start"; }

  static std::string invoke(std::string_view name, std::string_view args_json = "{}") {
    auto outcome = session_->invoke(name, args_json);
    if (!outcome) return "driver: " + outcome.error();
    return (outcome->ok ? "ok " : "error ") + outcome->json;
  }

  static std::string script(std::string_view text) {
    auto value = session_->driver().execute(text);
    if (!value) return "driver: " + value.error();
    return json::JsonWriter().value(*value).take();
  }

  // The driver's handle of the one window that is not `main`, waiting for it to appear.
  static std::string other_handle() {
    std::string found;
    eventually(
        [&] {
          auto handles = session_->driver().window_handles();
          if (!handles || !handles->is_array()) return false;
          for (const json::JsonValue& handle : handles->as_array()) {
            if (handle.is_string() && handle.as_string() != main_handle_) {
              found = handle.as_string();
            }
          }
          return !found.empty();
        },
        kPatience);
    return found;
  }

  static inline DesktopSession* session_ = nullptr;
  static inline X11Windows* x11_ = nullptr;
  static inline std::string main_handle_;
};

TEST_F(TrayE2e, TheTrayRegistersWithItsFourItemsTooltipAndImage) {
  expect_tray_as_built(session_->tray());
  auto item = session_->tray().item();
  ASSERT_TRUE(item) << item.error();
  // The image: the default window icon, 32 x 32, as a PNG the panel can read.
  EXPECT_EQ(item->icon_name, "korvo-tray");
  const std::string png = read_file(fs::path(item->icon_theme_path) / "korvo-tray.png");
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.substr(1, 3), "PNG");
  EXPECT_EQ(png.substr(16, 8), std::string("\0\0\0\x20\0\0\0\x20", 8));  // width, height
}

TEST_F(TrayE2e, StartUpMapsTheDriveAndTheWatcherSealsADroppedFileIntoTheVault) {
  const fs::path root = session_->drive_root();
  std::error_code ec;
  EXPECT_EQ(fs::read_symlink(session_->runtime_dir() / "korvo-drives" / "S", ec), root);

  const std::string text = "Tài liệu mật: 42\n";
  write_file(root / "DropToEncrypt" / "note.txt", text);
  // The watcher takes a file once it has kept its size over a pass: a few seconds.
  ASSERT_TRUE(eventually(
      [&] {
        return files_in(root / "DropToEncrypt").empty() && files_in(root / "Vault").size() == 1;
      },
      kPatience))
      << "the dropped file was not sealed";
  const std::string vault_name = files_in(root / "Vault").front().filename().string();
  EXPECT_TRUE(vault_name.ends_with(".korvo")) << vault_name;

  // Its key went to the real keyring: the vault file opens again into the inbox.
  ASSERT_TRUE(session_->load("korvo://app/index.html"));
  EXPECT_NE(invoke("korvo_list_vault").find(vault_name), std::string::npos);
  const std::string decrypted = invoke(
      "korvo_decrypt_vault_file",
      json::JsonWriter().begin_object().key("filename").string(vault_name).end_object().take());
  EXPECT_TRUE(decrypted.starts_with(R"(ok {"filename":"note.txt",)")) << decrypted;
  EXPECT_EQ(read_file(root / "Inbox" / "note.txt"), text);
}

TEST_F(TrayE2e, ClosingMainHidesItAndOpenBringsItBackWithItsPage) {
  ASSERT_TRUE(session_->driver().switch_to_window(main_handle_));
  ASSERT_TRUE(session_->load("korvo://app/index.html?panel=kept"));
  ASSERT_EQ(script("window.korvoKept = 7; return 1;"), "1");
  ASSERT_TRUE(x11_->wait_viewable(kMainTitle, 1, kPatience));

  const std::vector<X11Window> main = x11_->find(kMainTitle);
  ASSERT_EQ(main.size(), 1u);
  ASSERT_TRUE(x11_->request_close(main.front().id));
  ASSERT_TRUE(x11_->wait_viewable(kMainTitle, 0, kPatience)) << "main is still shown";
  EXPECT_EQ(x11_->find(kMainTitle).size(), 1u) << "main is hidden, not gone";

  ASSERT_TRUE(session_->tray().click("Open Korvo Chat"));
  ASSERT_TRUE(x11_->wait_viewable(kMainTitle, 1, kPatience)) << "open did not bring main back";
  EXPECT_EQ(script("return [location.href, window.korvoKept];"),
            R"(["korvo://app/index.html?panel=kept",7])");
}

TEST_F(TrayE2e, ControlOpensOnceAndComesBackFreshAfterItIsClosed) {
  ASSERT_TRUE(session_->tray().click(kMenuLabels[1]));
  ASSERT_TRUE(x11_->wait_viewable(kControlTitle, 1, kPatience));
  ASSERT_TRUE(session_->tray().click(kMenuLabels[1]));
  const std::string first = other_handle();
  ASSERT_FALSE(first.empty());
  ASSERT_TRUE(session_->driver().switch_to_window(first));
  ASSERT_TRUE(session_->wait_for_page("korvo://app/control-center.html", kPatience));
  ASSERT_EQ(script("window.korvoKept = 7; return 1;"), "1");
  // The second choice brought the same window forward: still one.
  EXPECT_EQ(x11_->find(kControlTitle).size(), 1u);
  auto shot = session_->save_screenshot(fs::path(KORVO_ARTIFACT_DIR) / "e2e" / "control.png");
  EXPECT_TRUE(shot) << shot.error();

  // Closed, it is gone, and main stays.
  ASSERT_TRUE(x11_->request_close(x11_->find(kControlTitle).front().id));
  ASSERT_TRUE(eventually([] { return x11_->find(kControlTitle).empty(); }, kPatience));
  EXPECT_TRUE(x11_->wait_viewable(kMainTitle, 1, kPatience));

  // Chosen again: a new window whose page starts afresh.
  ASSERT_TRUE(session_->driver().switch_to_window(main_handle_));
  ASSERT_TRUE(session_->tray().click(kMenuLabels[1]));
  ASSERT_TRUE(x11_->wait_viewable(kControlTitle, 1, kPatience));
  const std::string second = other_handle();
  ASSERT_FALSE(second.empty());
  EXPECT_NE(second, first);
  ASSERT_TRUE(session_->driver().switch_to_window(second));
  ASSERT_TRUE(session_->wait_for_page("korvo://app/control-center.html", kPatience));
  EXPECT_EQ(script("return typeof window.korvoKept;"), R"("undefined")");
  ASSERT_TRUE(session_->driver().switch_to_window(main_handle_));
}

// A drive stand-in that maps no letter: no watcher, and the tray all the same.
TEST(TrayE2eWithoutDrive, AFailedMountStartsNoWatcherAndStillBuildsTheTray) {
  DesktopSession::Options options;
  options.program = KORVO_DESKTOP_PROGRAM;
  options.status_notifier_watcher = true;
  options.drive_mapping_fails = true;
  options.driven = false;
  auto session = DesktopSession::start(std::move(options));
  ASSERT_TRUE(session) << session.error();
  expect_tray_as_built((*session)->tray());

  const fs::path root = (*session)->drive_root();
  EXPECT_FALSE(fs::exists((*session)->runtime_dir() / "korvo-drives" / "S"));
  write_file(root / "DropToEncrypt" / "note.txt", "stays");
  // Longer than the watcher needs to take a file (two passes 2 s apart).
  std::this_thread::sleep_for(5s);
  EXPECT_TRUE(fs::exists(root / "DropToEncrypt" / "note.txt"));
  EXPECT_TRUE(files_in(root / "Vault").empty());
  EXPECT_FALSE(fs::exists(root / ".korvo-watcher.lock"));
  // Dropped without a trace: neither the mount's failure nor the mapping command's complaints.
  EXPECT_EQ((*session)->program_stderr(), "");
}

// Quit ends the program with code 0, also while main is hidden.
TEST(TrayE2eQuit, QuitEndsTheProgramWithCodeZeroWhileMainIsHidden) {
  DesktopSession::Options options;
  options.program = KORVO_DESKTOP_PROGRAM;
  options.status_notifier_watcher = true;
  options.driven = false;
  auto session = DesktopSession::start(std::move(options));
  ASSERT_TRUE(session) << session.error();
  auto tray = (*session)->tray().wait_for_item(kPatience);
  ASSERT_TRUE(tray) << "the tray never registered with its menu: " << tray.error();
  auto x11 = X11Windows::open((*session)->display());
  ASSERT_TRUE(x11) << x11.error();
  ASSERT_TRUE((*x11)->wait_viewable(kMainTitle, 1, kPatience));
  ASSERT_TRUE((*x11)->request_close((*x11)->find(kMainTitle).front().id));
  ASSERT_TRUE((*x11)->wait_viewable(kMainTitle, 0, kPatience));

  // The program may end before its menu answers the click, as a panel's clicks are not waited on.
  auto clicked = (*session)->tray().click("Quit Korvo");
  ASSERT_TRUE(clicked || clicked.error().find("NoReply") != std::string::npos) << clicked.error();
  auto code = (*session)->wait_for_exit(kPatience);
  ASSERT_TRUE(code) << code.error();
  EXPECT_EQ(*code, 0);
}

}  // namespace
}  // namespace korvo::e2e
