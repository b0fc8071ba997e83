// The vault commands as a page invokes them: through the program's dispatcher and table, on the
// drive tree under LOCALAPPDATA.
#include "vault/vault_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>

#include "app/invoke_harness.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"
#include "testing/scoped_env.h"
#include "vault/app_data.h"
#include "vault/vault_test_support.h"

namespace korvo::vault {
namespace {

using testing::read_file;
using testing::write_file;
namespace fs = std::filesystem;

class VaultCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("LOCALAPPDATA", home_.path().string()); }

  // The command's answer as korvo-invoke prints it: the JSON result, or "error: " and the text.
  std::string invoke(const std::string& command, const std::string& args, bool with_store = true) {
    return app::invoke_command(command, args, with_store ? &store_ : nullptr);
  }

  testing::ScratchDir home_;
  korvo::testing::ScopedEnv env_;
  fs::path root_ = home_ / "KorvoChat" / "KorvoDrive";
  platform::FakeCredentialBackend store_;
};

TEST_F(VaultCommandsTest, ListThenDecrypt) {
  EXPECT_EQ(invoke("korvo_list_vault", "{}"), "[]");
  const testing::SealedFile sealed =
      testing::seal_for_test("h\xE1\xBB\x8Dp", "bi\xC3\xAAn b\xE1\xBA\xA3n.txt");
  write_file(root_ / "Vault" / "minutes.txt.korvo", sealed.bytes);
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
  EXPECT_EQ(invoke("korvo_decrypt_vault_file", R"({"filename":"../x.korvo"})"),
            "error: invalid vault filename");
  EXPECT_EQ(invoke("korvo_decrypt_vault_file", R"({"filename":"x.korvo"})", false),
            "error: state not available for command korvo_decrypt_vault_file");
}

// The korvo-invoke program starts with an empty in-memory store, so the key comes from a legacy key
// file, which the command migrates into that store first.
TEST_F(VaultCommandsTest, ThroughTheKorvoInvokeProgram) {
  ASSERT_TRUE(ensure_drive_layout(root_));
  const testing::SealedFile sealed = testing::seal_for_test("via the program", "program.txt");
  write_file(root_ / "Vault" / "p.korvo", sealed.bytes);
  write_file(root_ / "Vault" / "p.korvo.key.txt", sealed.key_text);
  const std::string command =
      std::string(KORVO_INVOKE_PATH) + R"( korvo_decrypt_vault_file '{"filename":"p.korvo"}' 2>&1)";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  std::array<char, 256> buffer;
  while (std::fgets(buffer.data(), buffer.size(), pipe) != nullptr) output += buffer.data();
  const int status = ::pclose(pipe);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << output;
  const fs::path saved = root_ / "Inbox" / "program.txt";
  EXPECT_EQ(output, R"({"filename":"program.txt","savedPath":")" + saved.string() +
                        R"(","sizeBytes":15})"
                        "\n");
  EXPECT_EQ(read_file(saved), "via the program");
}

}  // namespace
}  // namespace korvo::vault
