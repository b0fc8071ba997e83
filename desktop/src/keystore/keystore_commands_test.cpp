// The key-store commands as a page invokes them: through the dispatcher, as the program's table
// lists them.
#include "keystore/keystore_commands.h"

#include <gtest/gtest.h>

#include <string>

#include "app/invoke_harness.h"
#include "keystore/keyring.h"
#include "platform/fake/fake_credential_backend.h"

namespace korvo::keystore {
namespace {

using platform::FakeCredentialBackend;
using Op = FakeCredentialBackend::Op;

// Registers the three commands under their own names, so invoke() reaches them by name through the
// dispatcher and not by a direct call.
const app::CommandSpec kCommands[] = {
    {"korvo_keystore_get", app::CommandMode::kSync, &korvo_keystore_get},
    {"korvo_keystore_set", app::CommandMode::kSync, &korvo_keystore_set},
    {"korvo_keystore_delete", app::CommandMode::kSync, &korvo_keystore_delete},
};

class KeystoreCommandsTest : public ::testing::Test {
 protected:
  // The command's answer as korvo-invoke prints it: the JSON result, or "error: " and the text.
  std::string invoke(const std::string& command, const std::string& args, bool with_store = true) {
    // Passing nullptr makes the call see no credential backend, which the last test uses to reach
    // the state-not-available error.
    return app::invoke_command(kCommands, command, args, with_store ? &store_ : nullptr);
  }

  FakeCredentialBackend store_;
};

TEST_F(KeystoreCommandsTest, SetGetDelete) {
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"notes"})"), "null");
  EXPECT_EQ(invoke("korvo_keystore_delete", R"({"account":"notes"})"), "null");
  EXPECT_EQ(
      invoke("korvo_keystore_set", R"({"account":"notes","secret":"M\u1eadt \"kh\u1ea9u\""})"),
      "null");
  EXPECT_EQ(store_.peek(kServiceName, "notes"),
            "M\xE1\xBA\xAD"
            "t \"kh\xE1\xBA\xA9u\"");
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"notes"})"),
            "\"M\xE1\xBA\xAD"
            "t \\\"kh\xE1\xBA\xA9u\\\"\"");
  // An empty secret is still a stored value, so the next get answers an empty JSON string, not
  // null.
  EXPECT_EQ(invoke("korvo_keystore_set", R"({"account":"notes","secret":""})"), "null");
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"notes"})"), "\"\"");
  EXPECT_EQ(invoke("korvo_keystore_delete", R"({"account":"notes"})"), "null");
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"notes"})"), "null");
}

TEST_F(KeystoreCommandsTest, VaultAccountsAreOrdinaryAccounts) {
  store_.put(kServiceName, "vault:a.korvo", "stored key text");
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"vault:a.korvo"})"), "\"stored key text\"");
  EXPECT_EQ(invoke("korvo_keystore_delete", R"({"account":"vault:a.korvo"})"), "null");
  // The command's delete removed the only entry, because the vault prefix gets no special
  // handling.
  EXPECT_EQ(store_.entry_count(), 0u);
}

TEST_F(KeystoreCommandsTest, LimitsAreAnsweredAndNothingIsWritten) {
  // 513 is the longest account accepted and 514 the shortest refused, as the error texts below
  // show.
  const std::string account_513(513, 'a');
  const std::string account_514(514, 'a');
  std::string units_1280;
  // The 640 surrogate pairs make 1280 UTF-16 units. The first set shows that this length is
  // accepted, and the third, one unit longer, is refused at the 2560 limit.
  for (int i = 0; i < 640; ++i) units_1280 += "\\ud83d\\udd11";  // 640 surrogate pairs
  EXPECT_EQ(invoke("korvo_keystore_set",
                   R"({"account":")" + account_513 + R"(","secret":")" + units_1280 + R"("})"),
            "null");
  EXPECT_EQ(invoke("korvo_keystore_set", R"({"account":")" + account_514 + R"(","secret":"x"})"),
            "error: Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_EQ(invoke("korvo_keystore_set", R"({"account":"b","secret":")" + units_1280 + R"(x"})"),
            "error: Attribute 'password encoded as UTF-16' is longer than platform limit of 2560 "
            "chars");
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":")" + account_514 + R"("})"),
            "error: Attribute 'user' is longer than platform limit of 513 chars");
  EXPECT_EQ(invoke("korvo_keystore_delete", R"({"account":")" + account_514 + R"("})"),
            "error: Attribute 'user' is longer than platform limit of 513 chars");
  // Each over-limit call was refused without a write, so the store still holds only the entry from
  // the first set, written once.
  EXPECT_EQ(store_.entry_count(), 1u);
  EXPECT_EQ(store_.call_count(Op::kWrite), 1);
}

TEST_F(KeystoreCommandsTest, BadArgumentsLeaveTheStoreUntouched) {
  EXPECT_EQ(invoke("korvo_keystore_get", "{}"),
            "error: invalid args `account` for command `korvo_keystore_get`: command "
            "korvo_keystore_get missing required key account");
  EXPECT_EQ(invoke("korvo_keystore_set", R"({"account":"a"})"),
            "error: invalid args `secret` for command `korvo_keystore_set`: command "
            "korvo_keystore_set missing required key secret");
  // The first bad argument in the command's order is the one reported.
  EXPECT_EQ(invoke("korvo_keystore_set", R"({"secret":null})")
                .rfind("error: invalid args `account` for command `korvo_keystore_set`: ", 0),
            0u);
  // A number where text is required is a type error, reported with the argument's name.
  EXPECT_EQ(invoke("korvo_keystore_delete", R"({"account":7})")
                .rfind("error: invalid args `account` for command `korvo_keystore_delete`: invalid "
                       "type: ",
                       0),
            0u);
  // Argument errors are answered before the backend is touched: no read, write or remove was
  // counted, failed ones included.
  EXPECT_EQ(
      store_.call_count(Op::kRead) + store_.call_count(Op::kWrite) + store_.call_count(Op::kRemove),
      0);
}

TEST_F(KeystoreCommandsTest, StoreErrorsAreTheAnswer) {
  // Each failure kind is answered with its own prefix, followed by the store's detail text.
  store_.fail_always(Op::kRead,
                     platform::CredentialError::unavailable("the default keyring is locked"));
  store_.fail_always(Op::kWrite, platform::CredentialError::failure("no reply"));
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"a"})"),
            "error: Couldn't access platform secure storage: the default keyring is locked");
  EXPECT_EQ(invoke("korvo_keystore_set", R"({"account":"a","secret":"s"})"),
            "error: Platform secure storage failure: no reply");
  // put bypasses the injected failures, so these bytes are stored while reads still fail.
  // clear_failures then lets the get reach them and refuse them as not UTF-8.
  store_.put(kServiceName, "bytes", "\xC3\x28");
  store_.clear_failures();
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"bytes"})"),
            "error: Data is not UTF-8 encoded");
}

TEST_F(KeystoreCommandsTest, WithoutAStoreTheCommandsDoNotRun) {
  // Without a backend, the command stops at call.credentials() before its arguments or the store
  // are used.
  EXPECT_EQ(invoke("korvo_keystore_get", R"({"account":"a"})", /*with_store=*/false),
            "error: state not available for command korvo_keystore_get");
}

}  // namespace
}  // namespace korvo::keystore
