// The vault end to end with the user's real keyring: a dropped file goes into the vault with its
// key in the keyring, and comes back byte for byte in the Inbox, directly and through the command
// dispatcher. Needs a D-Bus session with an unlocked keyring: run under scripts/with-session.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/invoke_harness.h"
#include "appdata/app_data.h"
#include "base/task_runtime.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_host.h"
#include "platform/linux/posix_process_runner.h"
#include "platform/linux/secret_service_backend.h"
#include "testing/scoped_env.h"
#include "vault/vault_commands.h"
#include "vault/vault_decrypt.h"
#include "vault/vault_test_support.h"
#include "vault/vault_watcher.h"

namespace korvo::vault {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

const app::CommandSpec kCommands[] = {
    {"korvo_decrypt_vault_file", app::CommandMode::kSync, &korvo_decrypt_vault_file},
};

class VaultWithTheRealKeyring : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("DBUS_SESSION_BUS_ADDRESS"), nullptr)
        << "the keyring tests need a D-Bus session: run under scripts/with-session";
    env_.set("LOCALAPPDATA", home_.path().string());
    ASSERT_TRUE(appdata::ensure_drive_layout(root_));
    // Every byte value, over more than one 1 MiB chunk.
    for (std::size_t i = 0; i < 3 * 1024 * 1024 + 17; ++i) {
      content_ += static_cast<char>((i * 131 + i / 7) & 0xFF);
    }
  }
  void TearDown() override { (void)keystore::keyring_delete(keyring_, "vault:" + vault_name_); }

  testing::ScratchDir home_;
  korvo::testing::ScopedEnv env_;
  fs::path root_ = home_ / "KorvoChat" / "KorvoDrive";
  platform::SecretServiceBackend keyring_;
  const std::string name_ = "e2e-" + std::to_string(::getpid()) + ".bin";
  const std::string vault_name_ = name_ + ".korvo";
  std::string content_;
};

TEST_F(VaultWithTheRealKeyring, DroppedFileIsVaultedAndDecryptedBack) {
  std::vector<std::string> lines;
  VaultWatcher watcher(root_, keyring_, [&](std::string_view line) { lines.emplace_back(line); });
  write_file(root_ / "DropToEncrypt" / name_, content_);
  watcher.scan_pass();
  watcher.scan_pass();
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_FALSE(fs::exists(root_ / "DropToEncrypt" / name_));
  ASSERT_TRUE(fs::exists(root_ / "Vault" / vault_name_));
  auto stored = keystore::keyring_get(keyring_, "vault:" + vault_name_);
  ASSERT_TRUE(stored) << stored.error();
  ASSERT_TRUE(stored->has_value());
  EXPECT_EQ((*stored)->size(), 43u);

  auto decrypted = decrypt_vault_file(keyring_, root_, vault_name_);
  ASSERT_TRUE(decrypted) << decrypted.error();
  EXPECT_EQ(decrypted->filename, name_);
  EXPECT_TRUE(read_file(decrypted->saved_path) == content_);

  // The same through the dispatcher, as the Control Center invokes it.
  platform::FakeHost host(platform::FakeHost::Posting::kQueued);
  TaskRuntime runtime;
  app::CommandContext context{&host, &runtime, nullptr};
  context.credentials = &keyring_;
  const app::HarnessOutcome outcome =
      app::invoke_once(kCommands, "korvo_decrypt_vault_file",
                       R"({"filename":")" + vault_name_ + R"("})", host, context);
  const fs::path second = root_ / "Inbox" / ("e2e-" + std::to_string(::getpid()) + " (1).bin");
  EXPECT_EQ(outcome.output, R"({"filename":")" + second.filename().string() + R"(","savedPath":")" +
                                second.string() + R"(","sizeBytes":)" +
                                std::to_string(content_.size()) + "}\n");
  EXPECT_TRUE(read_file(second) == content_);
}

TEST_F(VaultWithTheRealKeyring, TheWatcherThreadVaultsADroppedFile) {
  write_file(root_ / "DropToEncrypt" / name_, content_);
  auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread watcher(run_vault_watcher, root_, stop, std::ref(keyring_));
  // The file is taken on the second pass, about two seconds after the first.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (fs::exists(root_ / "DropToEncrypt" / name_) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stop->store(true);
  watcher.join();
  ASSERT_TRUE(fs::exists(root_ / "Vault" / vault_name_));
  auto decrypted = decrypt_vault_file(keyring_, root_, vault_name_);
  ASSERT_TRUE(decrypted) << decrypted.error();
  EXPECT_TRUE(read_file(decrypted->saved_path) == content_);
}

// The keyring daemon is replaced while the watcher runs (the desktop restarts it, or it crashed and
// was started again): a file dropped afterwards is still vaulted, with its key in the new daemon.
// Replacing the daemon would disturb other tests that share the session's keyring, so the test
// runs this program again in a D-Bus session of its own, with a throwaway HOME.
// Starts the session's keyring daemon, or with "--replace" a new one in its place, unlocked with
// the password that scripts/with-session uses.
std::string start_keyring(std::string_view options) {
  return "printf korvo-test | gnome-keyring-daemon " + std::string(options) +
         " --unlock --components=secrets >/dev/null 2>&1";
}

TEST(VaultKeyringRestart, AFileDroppedAfterTheKeyringIsReplacedIsVaulted) {
  testing::ScratchDir home;
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  const std::string child = "VaultKeyringRestartChild.DISABLED_AfterTheReplace";
  platform::PosixProcessRunner runner;
  auto out = runner.run_capture(
      "env",
      {"-u", "GNOME_KEYRING_CONTROL", "-u", "SSH_AUTH_SOCK", "HOME=" + home.path().string(),
       "XDG_RUNTIME_DIR=" + (home / "run").string(), "XDG_DATA_HOME=" + (home / "data").string(),
       "dbus-run-session", "--", "sh", "-c", start_keyring("") + "\nexec \"$0\" \"$@\"",
       fs::read_symlink("/proc/self/exe").string(), "--gtest_also_run_disabled_tests",
       "--gtest_filter=" + child});
  ASSERT_TRUE(out) << out.error().text();
  EXPECT_TRUE(out->status.success()) << out->standard_output << out->standard_error;
  EXPECT_NE(out->standard_output.find("[  PASSED  ] 1 test"), std::string::npos)
      << out->standard_output;
}

TEST(VaultKeyringRestartChild, DISABLED_AfterTheReplace) {
  using namespace std::chrono_literals;
  using testing::eventually;
  testing::ScratchDir home;
  const fs::path root = home / "KorvoDrive";
  const fs::path drop = root / appdata::kDropFolderName;
  ASSERT_TRUE(appdata::ensure_drive_layout(root));
  platform::SecretServiceBackend keyring;
  const auto stop = std::make_shared<std::atomic<bool>>(false);
  std::thread watcher(run_vault_watcher_paced, root, stop, std::ref(keyring), 50ms);

  write_file(drop / "before.txt", "dropped before the keyring is replaced");
  EXPECT_TRUE(eventually([&] { return !fs::exists(drop / "before.txt"); }));
  platform::PosixProcessRunner runner;
  auto replaced = runner.run_capture("sh", {"-c", start_keyring("--replace")});
  EXPECT_TRUE(replaced && replaced->status.success());
  write_file(drop / "after.txt", "dropped after the keyring was replaced");
  EXPECT_TRUE(eventually([&] { return !fs::exists(drop / "after.txt"); }))
      << "never vaulted after the keyring was replaced";
  stop->store(true);
  watcher.join();

  auto decrypted = decrypt_vault_file(keyring, root, "after.txt.korvo");
  ASSERT_TRUE(decrypted) << decrypted.error();
  EXPECT_EQ(read_file(decrypted->saved_path), "dropped after the keyring was replaced");
}

}  // namespace
}  // namespace korvo::vault
