// The vault commands as a page invokes them: through the dispatcher, as the program's table lists
// them, on the drive tree under LOCALAPPDATA.
#include "vault/vault_commands.h"

#include <gtest/gtest.h>

#include "app/invoke_harness.h"
#include "appdata/app_data.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "testing/scoped_env.h"
#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

// Uses the same names, modes and handlers as the program's command table, so the dispatcher path
// matches what a page gets.
const app::CommandSpec kCommands[] = {
    {"korvo_list_vault", app::CommandMode::kSync, &korvo_list_vault},
    {"korvo_decrypt_vault_file", app::CommandMode::kSync, &korvo_decrypt_vault_file},
};

class VaultCommandsTest : public ::testing::Test {
 protected:
  // drive_root() is built from LOCALAPPDATA, so pointing it at home_ puts the drive tree inside
  // the scratch folder, at root_.
  void SetUp() override { env_.set("LOCALAPPDATA", home_.path().string()); }

  // The command's answer as korvo-invoke prints it: the JSON result, or "error: " and the text.
  std::string invoke(const std::string& command, const std::string& args, bool with_store = true) {
    // Passing nullptr gives the call no credential store.
    return app::invoke_command(kCommands, command, args, with_store ? &store_ : nullptr);
  }

  testing::ScratchDir home_;
  korvo::testing::ScopedEnv env_;
  fs::path root_ = home_ / "KorvoChat" / "KorvoDrive";
  platform::FakeCredentialBackend store_;
};

TEST_F(VaultCommandsTest, ListThenDecrypt) {
  // Before any vault file exists, the listing is an empty JSON array.
  EXPECT_EQ(invoke("korvo_list_vault", "{}"), "[]");
  // The content is five bytes of UTF-8 (1 + 3 + 1), which matches sizeBytes 5 below, and the
  // non-ASCII inner name must survive into the inbox name and the JSON.
  const testing::SealedFile sealed =
      testing::seal_for_test("h\xE1\xBB\x8Dp", "bi\xC3\xAAn b\xE1\xBA\xA3n.txt");
  write_file(root_ / "Vault" / "minutes.txt.korvo", sealed.bytes);
  // The key is already in the store, so decryption does not take the legacy migration path.
  store_.put(keystore::kServiceName, "vault:minutes.txt.korvo", sealed.key_text);

  EXPECT_EQ(invoke("korvo_list_vault", "{}"), R"([{"name":"minutes.txt.korvo","sizeBytes":)" +
                                                  std::to_string(sealed.bytes.size()) + "}]");
  const std::string saved = (root_ / "Inbox" / "bi\xC3\xAAn b\xE1\xBA\xA3n.txt").string();
  EXPECT_EQ(invoke("korvo_decrypt_vault_file", R"({"filename":"minutes.txt.korvo"})"),
            R"({"filename":"bi)"
            "\xC3\xAA"
            R"(n b)"
            "\xE1\xBA\xA3"
            R"(n.txt","savedPath":")" +
                saved + R"(","sizeBytes":5})");
  EXPECT_EQ(read_file(saved), "h\xE1\xBB\x8Dp");
}

TEST_F(VaultCommandsTest, ArgumentAndNameErrors) {
  EXPECT_EQ(invoke("korvo_decrypt_vault_file", "{}"),
            "error: invalid args `filename` for command `korvo_decrypt_vault_file`: command "
            "korvo_decrypt_vault_file missing required key filename");
  // A name that climbs out of the folder is refused by name validation.
  EXPECT_EQ(invoke("korvo_decrypt_vault_file", R"({"filename":"../x.korvo"})"),
            "error: invalid vault filename");
  // Without a store, credentials() fails, and the error names the command.
  EXPECT_EQ(invoke("korvo_decrypt_vault_file", R"({"filename":"x.korvo"})", false),
            "error: state not available for command korvo_decrypt_vault_file");
}

}  // namespace
}  // namespace korvo::vault
